// Shown while the program shuts down an open device session; never closed.
#ifndef ORVO4_CLOSELOADINGDIALOG_H
#define ORVO4_CLOSELOADINGDIALOG_H

#include <QDialog>

class QLabel;
class QProgressBar;

class CloseLoadingDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CloseLoadingDialog(QWidget* parent = nullptr);

    // It stays until the process ends: Escape and the window manager's close do nothing.
    void reject() override;

signals:
    void signal_closeLoadingDialog_shown();

private:
    QProgressBar* progressBar_close_loading = nullptr;
    QLabel* label = nullptr;
};

#endif // ORVO4_CLOSELOADINGDIALOG_H
