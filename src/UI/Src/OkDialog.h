// A minimal fixed-size message box showing "OK".
#ifndef ORVO4_OKDIALOG_H
#define ORVO4_OKDIALOG_H

#include <QDialog>

class QLabel;

class OkDialog : public QDialog
{
    Q_OBJECT

public:
    explicit OkDialog(QWidget* parent = nullptr);

private:
    QLabel* label = nullptr;
};

#endif // ORVO4_OKDIALOG_H
