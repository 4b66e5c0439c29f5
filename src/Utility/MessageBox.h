// Standard message boxes by kind; used where the wizard asks with a plain box.
#ifndef ORVO4_MESSAGEBOX_H
#define ORVO4_MESSAGEBOX_H

#include <QString>

class QWidget;

enum MessageBoxKind : int {
    MessageBoxInformation = 0,
    MessageBoxInformationAlt = 1,
    MessageBoxWarning = 2,
    MessageBoxCritical = 3,
    MessageBoxQuestion = 4,
};

// Shows a modal box of the kind and returns the index of the button pressed
// (0 or 1); an unknown kind shows nothing and returns -1.
int showMessageBox(QWidget* parent, int kind, const QString& title, const QString& text,
                   const QString& button0Text, const QString& button1Text = QString());

#endif // ORVO4_MESSAGEBOX_H
