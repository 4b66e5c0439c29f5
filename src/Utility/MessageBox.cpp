#include "MessageBox.h"

#include <QList>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Enter presses the focused button, so the focus starts on the default one;
// the button box lays its buttons out as it shows and leaves the focus on the
// first, hence after the show.
class FocusedDefaultBox : public QMessageBox
{
public:
    FocusedDefaultBox(Icon icon, const QString& title, const QString& text, QWidget* parent)
        : QMessageBox(icon, title, text, QMessageBox::NoButton, parent)
    {
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        if (defaultButton()) {
            defaultButton()->setFocus(Qt::OtherFocusReason);
        }
    }
};

} // namespace

int showMessageBox(QWidget* parent, int kind, const QString& title, const QString& text,
                   const QString& button0Text, const QString& button1Text, int defaultButton)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool secondButton = false;
    switch (kind) {
    case MessageBoxInformation:
    case MessageBoxInformationAlt:
        icon = QMessageBox::Information;
        break;
    case MessageBoxWarning:
        icon = QMessageBox::Warning;
        secondButton = true;
        break;
    case MessageBoxCritical:
        icon = QMessageBox::Critical;
        break;
    case MessageBoxQuestion:
        icon = QMessageBox::Question;
        secondButton = true;
        break;
    default:
        return -1;
    }
    FocusedDefaultBox box(icon, title, text, parent);
    QList<QPushButton*> buttons;
    buttons << box.addButton(button0Text.isEmpty() ? QMessageBox::tr("OK") : button0Text,
                             QMessageBox::ActionRole);
    if (secondButton && !button1Text.isEmpty()) {
        buttons << box.addButton(button1Text, QMessageBox::ActionRole);
    }
    box.setDefaultButton(buttons.value(defaultButton, buttons.first()));
    // No escape button: Escape never picks an answer.
    box.setEscapeButton(static_cast<QAbstractButton*>(nullptr));
    setDialogFrame(&box);
    box.exec();
    return int(buttons.indexOf(static_cast<QPushButton*>(box.clickedButton())));
}

void setDialogFrame(QWidget* dialog)
{
    Qt::WindowFlags flags = dialog->windowFlags();
    flags &= ~(Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint | Qt::WindowMinMaxButtonsHint |
               Qt::WindowFullscreenButtonHint);
    // Without the customize hint the window manager is free to add every button back.
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    dialog->setWindowFlags(flags);
}
