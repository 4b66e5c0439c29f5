/*
 * Builds the wizard's modal dialog from a DialogSpec and runs the action of the button that closes
 * it. setupUi() creates all the fixed widgets for both kinds of dialog, and the constructor then
 * fills in the texts, shows either yes and no or OK, and connects each button to closeAndRun().
 * The detail and note lines are added to the same layout only when first asked for. Showing the
 * dialog puts the focus on the default button and then, from the event loop, calls the show hook
 * that all dialogs share.
 */
#include "BaseDialog.h"

#include "KeyboardNavigation.h"
#include "UiFonts.h"
#include "Utility/MessageBox.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

namespace {

// Used for both yes and OK. makeButton() joins the focus style directly to the end, so this text
// must consist of complete, closed rules.
const char* const kYesStyle = "QPushButton {\nbackground-color:#4200ea;\ncolor:#ffffff;\nborder-radius: 4px;\n}\n"
                              "QPushButton:pressed {\nbackground-color:#2a0096;\ncolor:#ffffff;\nborder-radius: 4px;\n}";
const char* const kNoStyle = "QPushButton {\nbackground-color:#89898d;\ncolor:#ffffff;\nborder-radius: 4px;\n}\n"
                             "QPushButton:pressed {\nbackground-color:#5f5f62;\ncolor:#ffffff;\nborder-radius: 4px;\n}";

// One hook for the whole process, created on first use. It is returned by reference so that
// setShowHook() replaces the very object showEvent() reads.
BaseDialog::ShowHook& showHook()
{
    static BaseDialog::ShowHook hook;
    return hook;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QRect& geometry, const char* style)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setFont(UiFonts::font(18, 75));
    button->setStyleSheet(QString::fromLatin1(style) + QLatin1String(KeyboardNavigation::kFocusStyle));
    return button;
}

} // namespace

// Creates the widgets as children of the dialog, which deletes them; this class only keeps
// pointers to them. Both button sets are made here, whatever the dialog's kind.
void Ui_BaseDialog::setupUi(QDialog* BaseDialog)
{
    if (BaseDialog->objectName().isEmpty()) {
        BaseDialog->setObjectName(QStringLiteral("BaseDialog"));
    }
    BaseDialog->resize(640, 400);
    // A style sheet without a selector also reaches the child widgets, so the labels get the white
    // background too, while the buttons override it with their own sheets.
    BaseDialog->setStyleSheet(QStringLiteral("background-color:#ffffff;\nborder-radius: 4px;"));

    label_title_base_dialog = new QLabel(BaseDialog);
    label_title_base_dialog->setObjectName(QStringLiteral("label_title_base_dialog"));
    label_title_base_dialog->setGeometry(QRect(10, 24, 620, 32));
    label_title_base_dialog->setFont(UiFonts::font(18, 75));
    label_title_base_dialog->setStyleSheet(QStringLiteral("color:#000000"));
    label_title_base_dialog->setAlignment(Qt::AlignCenter);

    // Yes and no share the strip that OK fills alone: no spans x 10 to 315, yes 325 to 630, and OK
    // 10 to 630. They overlap, so the constructor must show only one set.
    button_yes_base_dialog = makeButton(BaseDialog, "button_yes_base_dialog", QRect(325, 330, 305, 60), kYesStyle);
    button_no_base_dialog = makeButton(BaseDialog, "button_no_base_dialog", QRect(10, 330, 305, 60), kNoStyle);

    // The content area spans y 70 to 321, between the title, which ends at 56, and the buttons,
    // which start at 330. Added text lines share this fixed height.
    widget = new QWidget(BaseDialog);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setGeometry(QRect(10, 70, 621, 251));
    verticalLayout_3 = new QVBoxLayout(widget);
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    verticalLayout_3->setSpacing(0);
    verticalLayout_3->setContentsMargins(0, 0, 0, 0);

    label_content_blue_base_dialog = new QLabel(widget);
    label_content_blue_base_dialog->setObjectName(QStringLiteral("label_content_blue_base_dialog"));
    label_content_blue_base_dialog->setFont(UiFonts::font(14, 75));
    label_content_blue_base_dialog->setStyleSheet(QStringLiteral("color:#448aff"));
    label_content_blue_base_dialog->setScaledContents(false);
    label_content_blue_base_dialog->setAlignment(Qt::AlignCenter);
    verticalLayout_3->addWidget(label_content_blue_base_dialog);

    label_content_black_base_dialog = new QLabel(widget);
    label_content_black_base_dialog->setObjectName(QStringLiteral("label_content_black_base_dialog"));
    label_content_black_base_dialog->setFont(UiFonts::font(14, 50));
    label_content_black_base_dialog->setStyleSheet(QStringLiteral("color:#000000"));
    label_content_black_base_dialog->setAlignment(Qt::AlignCenter);
    label_content_black_base_dialog->setWordWrap(true);
    verticalLayout_3->addWidget(label_content_black_base_dialog);

    button_ok_base_dialog = makeButton(BaseDialog, "button_ok_base_dialog", QRect(10, 330, 620, 60), kYesStyle);

    retranslateUi(BaseDialog);
    // Matches slots to children by object name, so it has to come after the names are set.
    QMetaObject::connectSlotsByName(BaseDialog);
}

// Writes placeholder texts, which the constructor then replaces except for the OK label. Calling
// this on a finished dialog would overwrite its title, contents and button labels.
void Ui_BaseDialog::retranslateUi(QDialog* BaseDialog)
{
    BaseDialog->setWindowTitle(QCoreApplication::translate("BaseDialog", "Dialog", nullptr));
    label_title_base_dialog->setText(QCoreApplication::translate("BaseDialog", "Title", nullptr));
    button_yes_base_dialog->setText(QCoreApplication::translate("BaseDialog", "예", nullptr));
    button_no_base_dialog->setText(QCoreApplication::translate("BaseDialog", "아니요", nullptr));
    label_content_blue_base_dialog->setText(QCoreApplication::translate("BaseDialog", "content_blue", nullptr));
    label_content_black_base_dialog->setText(QCoreApplication::translate("BaseDialog", "content_black", nullptr));
    button_ok_base_dialog->setText(QCoreApplication::translate("BaseDialog", "확인", nullptr));
}

// Copies the three actions, so the description need not outlive the constructor. setupUi() must
// run first, because the widget pointers are null until then.
BaseDialog::BaseDialog(const DialogSpec& description, QWidget* parent)
    : QDialog(parent), ui(new Ui_BaseDialog), yesAction(description.yesAction), noAction(description.noAction),
      okAction(description.okAction)
{
    ui->setupUi(this);
    setDialogFrame(this);
    setWindowTitle(description.title);
    ui->label_title_base_dialog->setText(description.title);
    ui->label_content_blue_base_dialog->setText(description.blueText);
    ui->label_content_black_base_dialog->setText(description.blackText);
    ui->button_yes_base_dialog->setText(description.yesText);
    ui->button_no_base_dialog->setText(description.noText);

    const bool twoButtons = description.kind == 0;
    ui->button_yes_base_dialog->setVisible(twoButtons);
    ui->button_no_base_dialog->setVisible(twoButtons);
    ui->button_ok_base_dialog->setVisible(!twoButtons);
    // Enter answers the default (yes, or no where yes ends or erases something) or OK;
    // Tab goes left to right.
    if (!twoButtons) {
        defaultButton = ui->button_ok_base_dialog;
    } else if (description.defaultAnswer == DialogSpec::Default::No) {
        defaultButton = ui->button_no_base_dialog;
    } else {
        defaultButton = ui->button_yes_base_dialog;
    }
    defaultButton->setDefault(true);
    // Yes is created before no, so without this call Tab would reach the right button before the
    // left one.
    QWidget::setTabOrder(ui->button_no_base_dialog, ui->button_yes_base_dialog);
    // The layout skips a hidden label, which leaves its space to the black text.
    if (description.blueText.isEmpty()) {
        ui->label_content_blue_base_dialog->hide();
    }

    connect(ui->button_yes_base_dialog, &QPushButton::clicked, this,
            [this] { closeAndRun(QDialog::Accepted, yesAction); });
    connect(ui->button_no_base_dialog, &QPushButton::clicked, this,
            [this] { closeAndRun(QDialog::Rejected, noAction); });
    connect(ui->button_ok_base_dialog, &QPushButton::clicked, this,
            [this] { closeAndRun(QDialog::Accepted, okAction); });
}

BaseDialog::~BaseDialog() = default;

void BaseDialog::setOkButtonText(const QString& text)
{
    ui->button_ok_base_dialog->setText(text);
}

// The first call creates the label and later calls find it by object name, so repeated calls
// change one line instead of adding more. An empty text hides it.
void BaseDialog::setDetailText(const QString& text)
{
    auto* detail = findChild<QLabel*>(QStringLiteral("label_detail_base_dialog"));
    if (!detail) {
        detail = new QLabel(ui->widget);
        detail->setObjectName(QStringLiteral("label_detail_base_dialog"));
        detail->setFont(UiFonts::font(10));
        detail->setStyleSheet(QStringLiteral("color:#89898d"));
        detail->setAlignment(Qt::AlignCenter);
        detail->setWordWrap(true);
        // Otherwise QLabel could take a text containing tags for rich text and not show it
        // literally.
        detail->setTextFormat(Qt::PlainText);
        detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
        ui->verticalLayout_3->addWidget(detail);
    }
    detail->setText(text);
    detail->setVisible(!text.isEmpty());
}

// May be called before or after setDetailText(). Blue has layout index 0, even when hidden, and
// black 1, so the note goes in at 2 and an existing detail line moves to 3.
void BaseDialog::setNoteText(const QString& text)
{
    auto* note = findChild<QLabel*>(QStringLiteral("label_note_base_dialog"));
    if (!note) {
        note = new QLabel(ui->widget);
        note->setObjectName(QStringLiteral("label_note_base_dialog"));
        note->setFont(UiFonts::font(12));
        note->setStyleSheet(QStringLiteral("color:#000000"));
        note->setAlignment(Qt::AlignCenter);
        note->setWordWrap(true);
        note->setTextFormat(Qt::PlainText);
        // Apart from the black text as its blank lines are.
        note->setContentsMargins(0, 12, 0, 0);
        // Right under the black text, above the detail line if there is one.
        ui->verticalLayout_3->insertWidget(
            ui->verticalLayout_3->indexOf(ui->label_content_black_base_dialog) + 1, note);
    }
    note->setText(text);
    note->setVisible(!text.isEmpty());
}

void BaseDialog::setContentSelectable()
{
    QLabel* content = ui->label_content_black_base_dialog;
    content->setTextFormat(Qt::PlainText);
    content->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

BaseDialog::ShowHook BaseDialog::setShowHook(ShowHook hook)
{
    // The caller gets the previous hook back and can restore it later; an empty hook turns the
    // calls off.
    return std::exchange(showHook(), std::move(hook));
}

// The no button still closes the dialog with Rejected, because closeAndRun() calls done() directly
// and never passes through here.
void BaseDialog::reject() {}

void BaseDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    defaultButton->setFocus(Qt::OtherFocusReason);
    if (showHook()) {
        // The zero delay lets the show finish first. With this as context, the call is dropped if
        // the dialog is destroyed before it fires.
        QTimer::singleShot(0, this, [this] {
            // Checked again, since the hook may have been removed or the dialog closed in the
            // meantime.
            if (showHook() && isVisible()) {
                showHook()(this);
            }
        });
    }
}

// Under exec() the action runs before exec() returns, because the click is handled inside its
// event loop. An empty action just closes the dialog.
void BaseDialog::closeAndRun(int result, const DialogSpec::Action& action)
{
    // Hide first: an action that shows another dialog must not stack it on this one.
    done(result);
    if (action) {
        // A copy: the action may lead to this dialog's deletion.
        const DialogSpec::Action run = action;
        // Nothing may touch a member after this call, as the dialog may be gone.
        run();
    }
}
