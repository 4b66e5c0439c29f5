// The one modal dialog of the wizard: a title, a blue and a black content
// text and either yes/no or a single OK button, each running its action
// after the dialog has closed.
#ifndef ORVO4_BASEDIALOG_H
#define ORVO4_BASEDIALOG_H

#include "DialogSpec.h"

#include <QDialog>
#include <QScopedPointer>
#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

class Ui_BaseDialog
{
public:
    QLabel* label_title_base_dialog = nullptr;
    QPushButton* button_yes_base_dialog = nullptr;
    QPushButton* button_no_base_dialog = nullptr;
    QWidget* widget = nullptr;
    QVBoxLayout* verticalLayout_3 = nullptr;
    QLabel* label_content_blue_base_dialog = nullptr;
    QLabel* label_content_black_base_dialog = nullptr;
    QPushButton* button_ok_base_dialog = nullptr;

    void setupUi(QDialog* BaseDialog);
    void retranslateUi(QDialog* BaseDialog);
};

class BaseDialog : public QDialog
{
    Q_OBJECT

public:
    BaseDialog(const DialogSpec& description, QWidget* parent = nullptr);
    ~BaseDialog() override;

    void setOkButtonText(const QString& text);

    // Test seam: called (from the event loop) each time a BaseDialog is shown,
    // so a test can read it and click one of its real buttons.
    using ShowHook = std::function<void(BaseDialog*)>;
    static void setShowHook(ShowHook hook);

signals:
    void signal_button_yes_base_dialog_clicked();
    void signal_button_no_base_dialog_clicked();
    void signal_button_ok_base_dialog_clicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void closeAndRun(int result, const DialogSpec::Action& action);

    QScopedPointer<Ui_BaseDialog> ui;
    DialogSpec::Action yesAction;
    DialogSpec::Action noAction;
    DialogSpec::Action okAction;
};

#endif // ORVO4_BASEDIALOG_H
