// Standard message boxes by kind; used where the wizard asks with a plain box.
#ifndef ORVO4_MESSAGEBOX_H
#define ORVO4_MESSAGEBOX_H

#include <QString>

class QWidget;

enum MessageBoxKind : int
{
    MessageBoxInformation = 0,
    MessageBoxInformationAlt = 1,
    MessageBoxWarning = 2,
    MessageBoxCritical = 3,
    MessageBoxQuestion = 4,
};

// Shows a modal box of the kind and returns the index of the button pressed
// (0 or 1); an unknown kind shows nothing and returns -1. Enter presses the
// default button: 0 unless a question's first answer ends or risks something.
int showMessageBox(QWidget* parent, int kind, const QString& title, const QString& text,
                   const QString& button0Text, const QString& button1Text = QString(), int defaultButton = 0);

// Gives a dialog's window a title bar and nothing else: it is left only through
// its own buttons, and is never minimised, maximised or asked for help.
void setDialogFrame(QWidget* dialog);

#endif // ORVO4_MESSAGEBOX_H
