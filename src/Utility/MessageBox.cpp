#include "MessageBox.h"

#include <QMessageBox>

int showMessageBox(QWidget* parent, int kind, const QString& title, const QString& text,
                   const QString& button0Text, const QString& button1Text)
{
    // Default button 0 and no escape button, so Esc never picks an answer.
    constexpr int defaultButton = 0;
    constexpr int noEscape = -1;
    switch (kind) {
    case MessageBoxInformation:
    case MessageBoxInformationAlt:
        return QMessageBox::information(parent, title, text, button0Text, QString(), QString(), defaultButton,
                                        noEscape);
    case MessageBoxWarning:
        return QMessageBox::warning(parent, title, text, button0Text, button1Text, QString(), defaultButton,
                                    noEscape);
    case MessageBoxCritical:
        return QMessageBox::critical(parent, title, text, button0Text, QString(), QString(), defaultButton,
                                     noEscape);
    case MessageBoxQuestion:
        return QMessageBox::question(parent, title, text, button0Text, button1Text, QString(), defaultButton,
                                     noEscape);
    default:
        return -1;
    }
}
