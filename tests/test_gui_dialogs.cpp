// Dialogs, message boxes and the busy indicator, driven through their real widgets.
#include "BaseDialog.h"
#include "BusyOverlay.h"
#include "CloseLoadingDialog.h"
#include "OkDialog.h"
#include "SpinningProgressBar.h"
#include "Utility/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtMath>
#include <QtTest>

#include <cmath>

namespace {

// Looks the button up by object name through the whole widget tree below the dialog. The result is
// null when no child has that name, and callers use it unchecked, so the names must match those
// the dialogs set.
QPushButton* button(QWidget* dialog, const char* name)
{
    return dialog->findChild<QPushButton*>(QString::fromLatin1(name));
}

QLabel* label(QWidget* dialog, const char* name)
{
    return dialog->findChild<QLabel*>(QString::fromLatin1(name));
}

// Answers the next modal message box by clicking its button with the given index.
void answerNextMessageBox(int buttonIndex, std::function<void(QMessageBox*)> inspect)
{
    // showMessageBox() blocks in a modal event loop, so the answer has to come from a timer that
    // is already running when the box opens. Call this helper before showMessageBox().
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [poll, buttonIndex, inspect] {
        // Ticks that arrive before the box is up find no modal message box and simply wait for the
        // next one.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            return;
        }
        // Stopping first keeps a later tick from answering a second time. The deletion is deferred
        // because this code runs inside the timer's own signal.
        poll->stop();
        poll->deleteLater();
        // Inspection comes before the click, since the click ends the box and its properties must
        // be read while it still exists.
        inspect(box);
        const QList<QAbstractButton*> buttons = box->buttons();
        // Buttons were added in order 0, 1: find the one Qt maps to the index.
        QAbstractButton* target = buttons.value(0);
        // The match is by caption, so tests that choose between two buttons must name them "first"
        // and "second". With another caption, such as "&OK", nothing matches and the first button
        // in the list is clicked.
        for (QAbstractButton* b : buttons) {
            if (box->buttonRole(b) != QMessageBox::InvalidRole &&
                b->text() == (buttonIndex == 0 ? QStringLiteral("first") : QStringLiteral("second"))) {
                target = b;
            }
        }
        QTest::mouseClick(target, Qt::LeftButton);
    });
    poll->start(10);
}

} // namespace

// Qt Test runs the private slots as test functions. A slot ending in _data fills a table for the
// slot of the same name without that ending, which then runs once per row.
class DialogsTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function and every data row. The hook is static and the tests' hooks
    // capture locals by reference, so one left installed would refer to dead variables when a
    // later test shows a dialog.
    void cleanup() { BaseDialog::setShowHook({}); }

    void buttonsFollowKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("twoButtons");
        QTest::newRow("kind 0: yes and no") << 0 << true;
        QTest::newRow("kind 1: OK") << 1 << false;
        QTest::newRow("any other kind: OK") << 7 << false;
    }

    void buttonsFollowKind()
    {
        QFETCH(int, kind);
        QFETCH(bool, twoButtons);
        BaseDialog dialog(DialogSpec(quint8(kind), "Title", "blue", "black"));
        // A child widget counts as visible only once its parent is shown, so the checks below need
        // this call.
        dialog.show();
        QCOMPARE(button(&dialog, "button_yes_base_dialog")->isVisible(), twoButtons);
        QCOMPARE(button(&dialog, "button_no_base_dialog")->isVisible(), twoButtons);
        QCOMPARE(button(&dialog, "button_ok_base_dialog")->isVisible(), !twoButtons);
        if (twoButtons) {
            // "No" on the left, "yes" on the right, each half the width.
            QCOMPARE(button(&dialog, "button_no_base_dialog")->geometry(), QRect(10, 330, 305, 60));
            QCOMPARE(button(&dialog, "button_yes_base_dialog")->geometry(), QRect(325, 330, 305, 60));
        } else {
            // The single button fills the span of the pair: 10 + 620 = 630, the same right edge as
            // 325 + 305.
            QCOMPARE(button(&dialog, "button_ok_base_dialog")->geometry(), QRect(10, 330, 620, 60));
            QCOMPARE(button(&dialog, "button_ok_base_dialog")->text(), QStringLiteral("확인"));
        }
    }

    void textsComeFromTheSpec()
    {
        // The empty QString is the blue text, and the two captions after the black text are those
        // for yes and no, in that order. The three empty values at the end leave the buttons
        // without actions.
        BaseDialog dialog(
            DialogSpec(0, "Network Error", QString(), "black text", "Retry", "Cancel", {}, {}, {}));
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Network Error"));
        QCOMPARE(label(&dialog, "label_title_base_dialog")->text(), QStringLiteral("Network Error"));
        QCOMPARE(label(&dialog, "label_content_black_base_dialog")->text(), QStringLiteral("black text"));
        QCOMPARE(button(&dialog, "button_yes_base_dialog")->text(), QStringLiteral("Retry"));
        QCOMPARE(button(&dialog, "button_no_base_dialog")->text(), QStringLiteral("Cancel"));
        // Without a blue text the black one has the content area alone.
        QVERIFY(!label(&dialog, "label_content_blue_base_dialog")->isVisible());
        QVERIFY(label(&dialog, "label_content_black_base_dialog")->isVisible());

        // This spec gives no captions, so the default ones must appear. The texts can be read
        // without showing the dialog.
        BaseDialog withDefaults(DialogSpec(0, "t", "b", "k"));
        QCOMPARE(button(&withDefaults, "button_yes_base_dialog")->text(), QStringLiteral("예"));
        QCOMPARE(button(&withDefaults, "button_no_base_dialog")->text(), QStringLiteral("아니오"));
        // The OK button exists in a yes/no dialog too, so its caption can be set and read back
        // there.
        withDefaults.setOkButtonText("Go to Homepage");
        QCOMPARE(button(&withDefaults, "button_ok_base_dialog")->text(), QStringLiteral("Go to Homepage"));
    }

    void actionRunsAfterTheDialogClosed_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("buttonName");
        QTest::addColumn<QString>("expectedAction");
        QTest::newRow("yes") << 0 << "button_yes_base_dialog"
                             << "yes";
        QTest::newRow("no") << 0 << "button_no_base_dialog"
                            << "no";
        QTest::newRow("ok") << 1 << "button_ok_base_dialog"
                            << "ok";
    }

    // Checks an order of events: the click hides the dialog, then the action runs, and only then
    // does exec() return. Each step adds a line to the list, so a wrong order or a second action
    // call changes the result.
    void actionRunsAfterTheDialogClosed()
    {
        QFETCH(int, kind);
        QFETCH(QString, buttonName);
        QFETCH(QString, expectedAction);
        QStringList events;
        BaseDialog* dialog = nullptr;
        // The returned action captures the dialog pointer by reference because that pointer is
        // still null while the spec is being built. It is read when the action runs, after the
        // assignment below.
        auto record = [&](const QString& name) {
            return [&events, &dialog, name] {
                events << name + (dialog->isVisible() ? " while visible" : " after close");
            };
        };
        dialog = new BaseDialog(
            DialogSpec(quint8(kind), "t", "b", "k", record("yes"), record("no"), record("ok")));
        // exec() blocks until the dialog is closed, so the click has to come from the hook, which
        // receives the dialog being shown.
        BaseDialog::setShowHook([&](BaseDialog* shown) {
            QTest::mouseClick(shown->findChild<QPushButton*>(buttonName), Qt::LeftButton);
        });
        dialog->exec();
        events << "exec returned";
        QCOMPARE(events, QStringList({expectedAction + " after close", "exec returned"}));
        delete dialog;
    }

    void actionShowingAnotherDialogRunsAfterTheFirstIsHidden()
    {
        // Starts as true so that the test also fails if the second dialog is never shown and the
        // hook never writes to it.
        bool firstVisibleDuringSecond = true;
        BaseDialog* first = nullptr;
        first = new BaseDialog(DialogSpec(1, "first", "", "k", {}, {}, [&] {
            BaseDialog second(DialogSpec(1, "second", "", "k"));
            second.exec();
        }));
        // One hook serves both dialogs. For the first it just clicks OK, which leads to the action
        // that opens the second; for the second it notes whether the first is still visible, then
        // clicks OK so that both exec() calls can return.
        BaseDialog::setShowHook([&](BaseDialog* shown) {
            if (shown->windowTitle() == "second") {
                firstVisibleDuringSecond = first->isVisible();
            }
            QTest::mouseClick(shown->findChild<QPushButton*>("button_ok_base_dialog"), Qt::LeftButton);
        });
        first->exec();
        QVERIFY(!firstVisibleDuringSecond);
        delete first;
    }

    void closeLoadingAndOkDialogs()
    {
        // Neither dialog here is shown, so the sizes, texts and modality checked must already be
        // set by the constructors.
        CloseLoadingDialog closing;
        QCOMPARE(closing.objectName(), QStringLiteral("CloseLoadingDialog"));
        QCOMPARE(closing.size(), QSize(400, 140));
        auto* bar = closing.findChild<QProgressBar*>("progressBar_close_loading");
        QVERIFY(bar);
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 0); // busy animation
        QCOMPARE(label(&closing, "label")->text(), QStringLiteral("프로그램 종료 중입니다."));

        OkDialog ok;
        QCOMPARE(ok.size(), QSize(220, 140));
        QCOMPARE(ok.windowModality(), Qt::ApplicationModal);
        QCOMPARE(label(&ok, "label")->text(), QStringLiteral("OK"));
    }

    // The busy overlay covers the whole window with one dimmed cover and one large
    // spinner in the middle, however often it is shown, and leaves nothing behind.
    void busyOverlayIsOneCoverAndOneSpinner()
    {
        QWidget window;
        window.resize(900, 620);
        BusyOverlay overlay(&window);
        // Counts covers by their exact style sheet, adding 1 for each match. Changing the
        // overlay's colour or the spelling of the rule means changing this string as well.
        const auto covers = [&window] {
            int count = 0;
            for (QLabel* cover : window.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
                count += cover->styleSheet() == QLatin1String("background-color: rgba(0, 0, 0, 128);");
            }
            return count;
        };
        const auto spinners = [&window] {
            return window.findChildren<SpinningProgressBar*>(QString(), Qt::FindDirectChildrenOnly);
        };
        QVERIFY(!overlay.isShown());
        overlay.hide(); // nothing shown: nothing happens

        // Repeated show() calls must not pile up widgets. QTRY_COMPARE processes events until the
        // value matches or a timeout ends the wait, which leaves room for widgets that are removed
        // or created late.
        for (int shown = 0; shown < 3; ++shown) {
            overlay.show();
            QTRY_COMPARE(covers(), 1);
            QTRY_COMPARE(spinners().size(), 1);
        }
        QVERIFY(overlay.isShown());
        const QLabel* cover = window.findChild<QLabel*>();
        QCOMPARE(cover->geometry(), window.rect());
        // Centred in the 900 by 620 window: (900 - 90) / 2 = 405 and (620 - 90) / 2 = 265.
        QCOMPARE(spinners().first()->geometry(), QRect(405, 265, 90, 90));

        // A single hide() undoes all three show() calls, so shows are not counted.
        overlay.hide();
        QVERIFY(!overlay.isShown());
        QTRY_COMPARE(covers(), 0);
        QTRY_COMPARE(spinners().size(), 0);
    }

    void spinnerTurnsClockwiseAndWraps()
    {
        SpinningProgressBar spinner(90, 6);
        QCOMPARE(spinner.size(), QSize(90, 90));
        QCOMPARE(spinner.angle(), 0);
        for (int i = 0; i < 71; ++i) {
            // Calling the slot by name turns the spinner one step at once. No event loop runs in
            // between, so the spinner's own timer cannot add steps.
            QMetaObject::invokeMethod(&spinner, "updateAngle");
        }
        // Angles are in sixteenths of a degree and a step is -80, or 5 degrees clockwise: 71 * -80
        // = -5680. The next step would reach -5760, a full turn, and gives 0 instead.
        QCOMPARE(spinner.angle(), -5680);
        QMetaObject::invokeMethod(&spinner, "updateAngle");
        QCOMPARE(spinner.angle(), 0); // never -5760
    }

    // What is drawn: a white arc of 120 degrees from the current angle,
    // counter-clockwise, on the circle inside the widget; the rest of that
    // circle shows the background. Ticks turn it clockwise.
    void spinnerDrawsItsArc_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("lineWidth");
        QTest::addColumn<int>("ticks");
        // At 5 degrees a tick, 18 ticks make 90 degrees, 71 make 355 and 48 make 240.
        QTest::newRow("catalog loading, start") << 90 << 6 << 0;
        QTest::newRow("catalog loading, quarter turn") << 90 << 6 << 18;
        QTest::newRow("catalog loading, just before the wrap") << 90 << 6 << 71;
        QTest::newRow("connecting, two thirds of a turn") << 40 << 4 << 48;
    }

    void spinnerDrawsItsArc()
    {
        QFETCH(int, size);
        QFETCH(int, lineWidth);
        QFETCH(int, ticks);
        SpinningProgressBar spinner(size, lineWidth);
        for (int i = 0; i < ticks; ++i) {
            QMetaObject::invokeMethod(&spinner, "updateAngle");
        }
        // Grabbing paints at once, without the timer getting a turn.
        const QImage image = spinner.grab().toImage();
        // Whole degrees, with no rounding, because 80 / 16 is exactly 5. For 48 ticks this is
        // -240, and the angle must be -3840.
        const int startDegrees = -ticks * 80 / 16;
        QCOMPARE(spinner.angle(), startDegrees * 16);

        const QRgb white = qRgba(255, 255, 255, 255);
        const QRgb background = image.pixel(0, 0); // a corner, off the circle
        // On a white background the arc could not be told from the rest, and the pixel checks
        // below would prove nothing.
        QVERIFY(background != white);
        const double centre = size / 2.0;
        // Radius of the middle of the stroke, so that samples fall well inside the line: (90 - 6)
        // / 2 = 42 for the large spinner, (40 - 4) / 2 = 18 for the small one.
        const double radius = (size - lineWidth) / 2.0;
        // Every 10 degrees round the circle, clear of the arc's round ends.
        for (int degrees = 0; degrees < 360; degrees += 10) {
            // Angle from the arc's start, counter-clockwise, brought into 0 to 359. With 18 ticks
            // the start is -90, so the sample at 30 degrees lies 120 from it, right at the arc's
            // end, and is skipped.
            const int fromStart = ((degrees - startDegrees) % 360 + 360) % 360;
            // The arc spans 0 to 120, and both ranges stay 15 degrees away from its ends. A round
            // end reaches half a line width further: about 4 degrees on the large spinner (3
            // pixels at radius 42) and 6 on the small one (2 at 18).
            const bool onArc = fromStart >= 15 && fromStart <= 105;
            const bool offArc = fromStart >= 135 && fromStart <= 345;
            if (!onArc && !offArc) {
                continue;
            }
            const double radians = qDegreesToRadians(double(degrees));
            // The sine is subtracted because image rows count downwards while angles run
            // counter-clockwise. At 90 degrees the large spinner is sampled at (45, 3), the top of
            // the circle.
            const QPoint point(int(centre + radius * std::cos(radians)),
                               int(centre - radius * std::sin(radians)));
            const QRgb seen = image.pixel(point);
            QVERIFY2(onArc ? seen == white : seen == background,
                     qPrintable(QStringLiteral("%1 degrees, %2 from the arc's start: #%3")
                                    .arg(degrees)
                                    .arg(fromStart)
                                    .arg(seen, 8, 16, QLatin1Char('0'))));
        }
    }

    void messageBoxByKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("answer");
        // The columns after the kind are the expected icon, the number of buttons and the index of
        // the button to click, which is also the expected return value.
        QTest::newRow("0 information") << 0 << int(QMessageBox::Information) << 1 << 0;
        QTest::newRow("1 information") << 1 << int(QMessageBox::Information) << 1 << 0;
        QTest::newRow("2 warning, second button") << 2 << int(QMessageBox::Warning) << 2 << 1;
        QTest::newRow("3 critical") << 3 << int(QMessageBox::Critical) << 1 << 0;
        QTest::newRow("4 question, first button") << 4 << int(QMessageBox::Question) << 2 << 0;
    }

    void messageBoxByKind()
    {
        QFETCH(int, kind);
        QFETCH(int, icon);
        QFETCH(int, buttons);
        QFETCH(int, answer);
        // -1 is no valid icon or count, so the comparisons fail if the box was never inspected.
        int seenIcon = -1;
        int seenButtons = -1;
        QString seenTitle;
        answerNextMessageBox(answer, [&](QMessageBox* box) {
            seenIcon = box->icon();
            seenButtons = box->buttons().size();
            seenTitle = box->windowTitle();
        });
        // Both captions are passed for every kind; the kinds with one button must leave the second
        // out.
        const int result = showMessageBox(nullptr, kind, "Norbex V6", "text", "first", "second");
        QCOMPARE(seenIcon, icon);
        QCOMPARE(seenButtons, buttons);
        QCOMPARE(seenTitle, QStringLiteral("Norbex V6"));
        QCOMPARE(result, answer);
    }

    // Enter presses the box's default button, where the focus starts: the
    // first unless the caller makes the second the safe answer.
    void messageBoxEnterPressesItsDefault_data()
    {
        QTest::addColumn<int>("defaultButton");
        QTest::newRow("first") << 0;
        QTest::newRow("second, the safe answer") << 1;
    }

    // Uses its own timer instead of answerNextMessageBox() because it must press a key on the
    // focused widget, not click a button picked by the test.
    void messageBoxEnterPressesItsDefault()
    {
        QFETCH(int, defaultButton);
        QString focused;
        auto* poll = new QTimer(qApp);
        connect(poll, &QTimer::timeout, [poll, &focused] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QWidget* focus = QApplication::focusWidget();
            // The box can be the active modal widget before focus has moved into it. A key sent
            // too early would miss the button, so the timer keeps polling until the focus is
            // inside the box.
            if (!box || !focus || !box->isAncestorOf(focus)) {
                return;
            }
            poll->deleteLater();
            // The caption is read before the key press closes the box. If something other than a
            // button has the focus, the text stays empty and the comparison at the end fails.
            focused = qobject_cast<QAbstractButton*>(focus) ? qobject_cast<QAbstractButton*>(focus)->text()
                                                            : QString();
            QTest::keyClick(focus, Qt::Key_Return);
        });
        poll->start(10);
        const int result =
            showMessageBox(nullptr, MessageBoxQuestion, "Warning", "text", "first", "second", defaultButton);
        QCOMPARE(result, defaultButton);
        QCOMPARE(focused, QString::fromLatin1(defaultButton == 0 ? "first" : "second"));
    }

    // Every dialog's window: a title, and no close, minimise, maximise or help button.
    void dialogsHaveOnlyATitle()
    {
        // Both hints must be set and none of the listed buttons may be. The customize hint matters
        // because it turns off the default title bar hints, so that the flags given decide what
        // appears.
        const auto onlyTitle = [](QWidget* dialog) {
            const Qt::WindowFlags flags = dialog->windowFlags();
            return flags.testFlag(Qt::CustomizeWindowHint) && flags.testFlag(Qt::WindowTitleHint) &&
                   !(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint |
                              Qt::WindowContextHelpButtonHint | Qt::WindowFullscreenButtonHint));
        };
        BaseDialog question(DialogSpec(0, "Title", QString(), "text"));
        QVERIFY(onlyTitle(&question));
        BaseDialog message(DialogSpec(1, "Title", QString(), "text"));
        QVERIFY(onlyTitle(&message));
        bool boxOnlyTitle = false;
        // The message box exists only while showMessageBox() runs, so its flags are checked from
        // the timer. The flag starts as false, so a box that was not inspected fails the test.
        answerNextMessageBox(0, [&](QMessageBox* box) { boxOnlyTitle = onlyTitle(box); });
        showMessageBox(nullptr, MessageBoxWarning, "Norbex V6", "text", "&OK");
        QVERIFY(boxOnlyTitle);
    }

    void unknownMessageBoxKindShowsNothing()
    {
        // Nothing is set up to answer a box here: one that did open would block the test instead
        // of returning -1.
        QCOMPARE(showMessageBox(nullptr, 5, "t", "x", "&OK"), -1);
        QVERIFY(!QApplication::activeModalWidget());
    }
};

// Supplies main(), which creates the QApplication these widgets need before running the tests. The
// .moc include that follows is needed because a Q_OBJECT class is defined in this source file.
QTEST_MAIN(DialogsTest)
#include "test_gui_dialogs.moc"
