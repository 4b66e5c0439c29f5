// The one modal dialog of the wizard: a title, a blue and a black content
// text and either yes/no or a single OK button, each running its action
// after the dialog has closed.
#ifndef ORVO4_BASEDIALOG_H
#define ORVO4_BASEDIALOG_H

#include <QDialog>
#include <QObject>
#include <QScopedPointer>
#include <QString>
#include <functional>
#include <utility>

// The description of one dialog: its kind, texts and up to three actions.
struct DialogSpec
{
    using Action = std::function<void()>;

    // 0: yes and no buttons; any other value: one OK button.
    quint8 kind = 1;
    QString title;
    QString blueText;
    QString blackText;
    QString yesText;
    QString noText;
    Action yesAction;
    Action noAction;
    Action okAction;
    // The button Enter presses and the focus starts on. "Yes" unless yes ends,
    // erases or gives up something: then the safe answer, "no".
    enum class Default
    {
        Yes,
        No,
    };
    Default defaultAnswer = Default::Yes;

    DialogSpec(quint8 kind_, QString title_, QString blueText_, QString blackText_, Action yesAction_ = {},
               Action noAction_ = {}, Action okAction_ = {})
        : DialogSpec(kind_, std::move(title_), std::move(blueText_), std::move(blackText_), QObject::tr("예"),
                     QObject::tr("아니오"), std::move(yesAction_), std::move(noAction_), std::move(okAction_))
    {
    }

    DialogSpec(quint8 kind_, QString title_, QString blueText_, QString blackText_, QString yesText_,
               QString noText_, Action yesAction_, Action noAction_, Action okAction_)
        : kind(kind_), title(std::move(title_)), blueText(std::move(blueText_)), blackText(std::move(blackText_)),
          yesText(std::move(yesText_)), noText(std::move(noText_)), yesAction(std::move(yesAction_)),
          noAction(std::move(noAction_)), okAction(std::move(okAction_))
    {
    }

    DialogSpec& noByDefault()
    {
        defaultAnswer = Default::No;
        return *this;
    }
};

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
    // Escape and the window manager's close end in reject(): the dialog is left
    // only through its buttons, so their actions always run.
    void reject() override;
    // A small grey line under the content for the technical reason (an engine's
    // own words and code); the plain words above stay the message.
    void setDetailText(const QString& text);
    // A smaller black text under the black one, for what adds to the message
    // (what the PC saw while it waited, what OK does); hidden when empty.
    void setNoteText(const QString& text);
    // The black text as plain text the person can select and copy (an address).
    void setContentSelectable();

    // Test seam: called (from the event loop) each time a BaseDialog is shown,
    // so a test can read it and click one of its real buttons. Returns the
    // hook it replaces.
    using ShowHook = std::function<void(BaseDialog*)>;
    static ShowHook setShowHook(ShowHook hook);

signals:
    void signal_button_yes_base_dialog_clicked();
    void signal_button_no_base_dialog_clicked();
    void signal_button_ok_base_dialog_clicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void closeAndRun(int result, const DialogSpec::Action& action);

    QScopedPointer<Ui_BaseDialog> ui;
    QPushButton* defaultButton = nullptr;
    DialogSpec::Action yesAction;
    DialogSpec::Action noAction;
    DialogSpec::Action okAction;
};

#endif // ORVO4_BASEDIALOG_H
