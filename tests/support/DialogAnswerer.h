// For window tests: answers every BaseDialog the window shows by clicking one
// of its real buttons, and records what each dialog showed. Header-only, since
// only the tests that link the window layer use it.
#ifndef ORVO4_TEST_DIALOGANSWERER_H
#define ORVO4_TEST_DIALOGANSWERER_H

#include "BaseDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <functional>

struct ShownDialog
{
    QString title;
    QString blueText;
    QString text;        // the black text
    QString note;        // the smaller text under the black one, empty when the dialog has none
    QString detail;      // the small detail line, empty when the dialog has none
    QStringList buttons; // captions of the visible buttons, in child order
    QString focused;     // object name of the widget with the keyboard's focus as it showed
};

// The button name that answers a dialog by the Enter key, as a person at the
// keyboard does: whatever button has the focus is pressed.
inline const char* const kEnterKey = "<Enter>";

// Presses Enter where the keyboard's focus is in the dialog; false when the
// focus never reached it.
inline bool pressEnterIn(QWidget* dialog)
{
    const bool focused = QTest::qWaitFor([dialog] {
        return QApplication::focusWidget() && dialog->isAncestorOf(QApplication::focusWidget());
    });
    if (!focused) {
        return false;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    return true;
}

class DialogAnswerer
{
public:
    // Chooses the object name of the button to click for each dialog in turn; an
    // empty name leaves the dialog open, unanswered (it goes with its window).
    using Chooser = std::function<QString(const ShownDialog&, int index)>;

    explicit DialogAnswerer(const QString& buttonName)
        : DialogAnswerer([buttonName](const ShownDialog&, int) { return buttonName; })
    {
    }

    explicit DialogAnswerer(Chooser chooser)
    {
        previous_ = BaseDialog::setShowHook([this, chooser](BaseDialog* dialog) {
            ShownDialog shown;
            shown.title = dialog->findChild<QLabel*>("label_title_base_dialog")->text();
            auto* blue = dialog->findChild<QLabel*>("label_content_blue_base_dialog");
            shown.blueText = blue->isHidden() ? QString() : blue->text();
            shown.text = dialog->findChild<QLabel*>("label_content_black_base_dialog")->text();
            if (auto* note = dialog->findChild<QLabel*>("label_note_base_dialog")) {
                shown.note = note->isHidden() ? QString() : note->text();
            }
            if (auto* detail = dialog->findChild<QLabel*>("label_detail_base_dialog")) {
                shown.detail = detail->isHidden() ? QString() : detail->text();
            }
            for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
                if (!button->isHidden()) {
                    shown.buttons << button->text();
                }
            }
            // Where the focus is in the dialog (the application's once its window is active).
            if (QWidget* focused = dialog->focusWidget()) {
                shown.focused = focused->objectName();
            }
            dialogs << shown;
            const QString name = chooser(shown, dialogs.size() - 1);
            if (name.isEmpty()) {
                return;
            }
            if (name == QLatin1String(kEnterKey)) {
                if (!pressEnterIn(dialog)) {
                    dialog->QDialog::reject(); // recorded without an answer; the test fails on what follows
                }
                return;
            }
            QTest::mouseClick(dialog->findChild<QPushButton*>(name), Qt::LeftButton);
        });
    }

    ~DialogAnswerer() { BaseDialog::setShowHook(previous_); }

    DialogAnswerer(const DialogAnswerer&) = delete;
    DialogAnswerer& operator=(const DialogAnswerer&) = delete;

    QList<ShownDialog> dialogs;

private:
    BaseDialog::ShowHook previous_;
};

// Closes any dialog no test expected, so a wrong turn fails the test instead of
// hanging it on a modal dialog; install one for a whole test program.
class UnexpectedDialogGuard
{
public:
    UnexpectedDialogGuard()
    {
        BaseDialog::setShowHook([this](BaseDialog* dialog) {
            titles << dialog->windowTitle();
            dialog->QDialog::reject();
        });
    }
    ~UnexpectedDialogGuard() { BaseDialog::setShowHook({}); }

    QStringList titles;
};

// Watches for standard message boxes (which have no show hook), records their
// texts and presses their first button, so they never block a test.
class MessageBoxWatcher
{
public:
    MessageBoxWatcher()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box && box->isVisible() && !box->buttons().isEmpty()) {
                texts << box->windowTitle() + QLatin1String(": ") + box->text();
                box->buttons().constFirst()->click();
            }
        });
        timer_.start(20);
    }

    QStringList texts;

private:
    QTimer timer_;
};

// Answers standard message boxes (a question from a worker's hook, say) by
// clicking the button with the given caption, and records what each showed.
// A box without that button is answered with its first button and recorded
// all the same, so the test can tell.
class MessageBoxAnswerer
{
public:
    explicit MessageBoxAnswerer(const QString& buttonText)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this, buttonText] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box->buttons().isEmpty()) {
                return;
            }
            ShownDialog shown;
            shown.title = box->windowTitle();
            shown.text = box->text();
            QAbstractButton* chosen = box->buttons().constFirst();
            for (QAbstractButton* button : box->buttons()) {
                shown.buttons << button->text();
                if (button->text() == buttonText) {
                    chosen = button;
                }
            }
            boxes << shown;
            if (beforeAnswer) {
                beforeAnswer();
            }
            if (buttonText == QLatin1String(kEnterKey)) {
                timer_.stop(); // waits for the focus below; no second answer meanwhile
                if (!pressEnterIn(box)) {
                    chosen->click();
                }
                timer_.start();
                return;
            }
            chosen->click();
        });
        timer_.start(20);
    }

    QList<ShownDialog> boxes;
    // Runs while each box is still open, before its button is clicked.
    std::function<void()> beforeAnswer;

private:
    QTimer timer_;
};

#endif // ORVO4_TEST_DIALOGANSWERER_H
