// The wizard driven through the real window: page buttons, the step
// indicator, the end page, a run's stages as its pages show them, and the
// closing question.
#include "DialogAnswerer.h"
#include "Fixtures.h"
#include "MainWindow.h"
#include "Package/WorkingFolder.h"
#include "RunDialogs.h"
#include "RunPages.h"
#include "SpinningProgressBar.h"

#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Loaded through QPixmap like a label's picture, so that both sides of a comparison are images
// made in the same way.
QImage picture(const QString& name)
{
    return QPixmap(":/new/prefix1/ruv-06/xxxhdpi/" + name).toImage();
}

} // namespace

// Each test and data row gets a window of its own from init, destroyed in cleanup, so no page or
// run state passes from one to the next. The temporary folder and the program's folder are shared,
// so a test that writes there tidies up itself.
class WizardTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> window;

    // Finds a widget by object name and type. A wrong name or type gives null, which most callers
    // use without a check, so renaming a widget in the form means renaming it here.
    template <class T> T* child(const char* name) { return window->findChild<T*>(QString::fromLatin1(name)); }
    QStackedWidget* stack(const char* name) { return child<QStackedWidget>(name); }
    // A failed QVERIFY2 returns from this helper only: the test is marked as failed, but its next
    // lines still run.
    void click(const char* name)
    {
        QPushButton* button = child<QPushButton>(name);
        QVERIFY2(button, name);
        // A button on a page that is not current counts as hidden, so the test must show its page
        // before clicking.
        QVERIFY2(button->isVisible(), name);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Jumps straight to a wizard page without the steps before it. Outer page 1 holds the wizard,
    // page 0 the start page with the language choice; both stacks must be set for the widgets of
    // the page to be visible.
    void showMainPage(int index)
    {
        stack("stackedWidget")->setCurrentIndex(1);
        stack("stackedWidget_main")->setCurrentIndex(index);
    }

private slots:
    // Also called directly by startUpRemovesLeftoversOfEarlierRuns, which needs a second start-up
    // within one test.
    void init()
    {
        window = std::make_unique<MainWindow>();
        window->prepareTopLevel();
        window->show();
        // Visibility checks and mouse clicks need a window that is really on the screen, so the
        // test waits for that first.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // QtTest calls this after a failed test too, so the old window is gone before the next one is
    // made.
    void cleanup() { window.reset(); }

    void nextAndBackBetweenDeviceAndFirmwarePages()
    {
        showMainPage(MainWindow::PageSelectDevice);
        click("button_next_select_device");
        // The cast gives QCOMPARE the same type on both sides, as it does not compare an int with
        // an enumerator.
        QCOMPARE(stack("stackedWidget_main")->currentIndex(), int(MainWindow::PageFirmwareInfo));
        click("button_previous_firmware_info_2");
        QCOMPARE(stack("stackedWidget_main")->currentIndex(), int(MainWindow::PageSelectDevice));
    }

    // Each row starts on a model page, clicks one arrow there and names the page expected
    // afterwards. Where the two numbers are equal, the click must change nothing.
    void modelPageArrows_data()
    {
        QTest::addColumn<int>("startPage");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("expectedPage");
        // The arrows inside the side previews move between the first three pages.
        QTest::newRow("orvo2: preview right") << 1 << "button_next_device_orvo3_2" << 2;
        // From page 1 the left preview leads to 0, as the right one leads to 2.
        QTest::newRow("orvo2: preview left") << 1 << "button_previous_device_orvo2lite_2" << 0;
        QTest::newRow("orvo2 lite: preview left") << 2 << "button_previous_device_orvo2lite_3" << 1;
        // All other arrows do nothing.
        QTest::newRow("orvo2: right arrow") << 1 << "button_next_device_orvo2" << 1;
        QTest::newRow("orvo2: left arrow") << 1 << "button_previous_device_orvo2" << 1;
        QTest::newRow("orvo: right arrow") << 3 << "button_next_device_orvo" << 3;
        QTest::newRow("orvo: left arrow") << 3 << "button_previous_device_orvo" << 3;
        QTest::newRow("pelta: right arrow") << 4 << "button_next_device_pelta10" << 4;
        QTest::newRow("pelta: left arrow") << 4 << "button_previous_device_pelta10" << 4;
        QTest::newRow("quillbox: left arrow") << 5 << "button_previous_device_quillbox" << 5;
    }

    void modelPageArrows()
    {
        QFETCH(int, startPage);
        QFETCH(QString, button);
        QFETCH(int, expectedPage);
        showMainPage(MainWindow::PageSelectDevice);
        // The start page has to be current before the click, since the arrow belongs to that page
        // and is hidden on the others.
        stack("stackedWidget_select_device")->setCurrentIndex(startPage);
        // The temporary byte array lives until the whole statement ends, so the pointer stays
        // valid during the click.
        click(button.toLatin1().constData());
        QCOMPARE(stack("stackedWidget_select_device")->currentIndex(), expectedPage);
        // An arrow changes the model only; the wizard itself stays on the device page.
        QCOMPARE(stack("stackedWidget_main")->currentIndex(), int(MainWindow::PageSelectDevice));
    }

    void stepIndicator_data()
    {
        QTest::addColumn<int>("page");
        // Pages 1 to 5 are the steps with a picture. Page 0, the device page, is checked at the
        // end of each row instead.
        for (int page = 1; page <= 5; ++page) {
            QTest::newRow(qPrintable(QString("page %1").arg(page))) << page;
        }
    }

    // Compares pictures, captions and connecting lines with what the page calls for. On page 3,
    // steps 1 and 2 show the check mark, step 3 its selected picture, and steps 4 and 5 the normal
    // one; captions 1 to 3 and the first two lines are purple, the rest grey.
    void stepIndicator()
    {
        QFETCH(int, page);
        // The three arrays are indexed by step - 1, so their order must follow the steps.
        const char* icons[] = {"label_step2_firmware_info", "label_step3_download", "label_step4_connect_device",
                               "label_step5_update", "label_step6_complete"};
        const char* captions[] = {"label_step2_text_firmware_info", "label_step3_text_download",
                                  "label_step4_text_connect_device", "label_step5_text_update",
                                  "label_step6_text_complete"};
        const char* lines[] = {"line_2", "line_3", "line_4", "line_5"};
        const QString purple = "color:#4200ea";
        const QString grey = "color:#a8a8a8";

        showMainPage(page);
        for (int step = 1; step <= 5; ++step) {
            const QString expectedPicture = step < page    ? QString("step_check.png")
                                            : step == page ? QString("step_%1_sel.png").arg(step)
                                                           : QString("step_%1_nor.png").arg(step);
            const QImage shown = child<QLabel>(icons[step - 1])->pixmap(Qt::ReturnByValue).toImage();
            QVERIFY2(shown == picture(expectedPicture), qPrintable(QString("step %1").arg(step)));
            QCOMPARE(child<QLabel>(captions[step - 1])->styleSheet(), step <= page ? purple : grey);
            // Five steps have four lines between them, so the last step has none to check.
            if (step <= 4) {
                QCOMPARE(child<QFrame>(lines[step - 1])->styleSheet(), step < page ? purple : grey);
            }
        }

        // The device page leaves the indicator as it was.
        stack("stackedWidget_main")->setCurrentIndex(MainWindow::PageSelectDevice);
        // The caption of the page just left is still purple and the next one still grey, so the
        // indicator did not fall back to the start.
        QCOMPARE(child<QLabel>(captions[page - 1])->styleSheet(), purple);
        // After page 5 there is no next caption, and captions[5] would lie past the array.
        if (page < 5) {
            QCOMPARE(child<QLabel>(captions[page])->styleSheet(), grey);
        }
    }

    // Goes through the button twice, because only the second time is there an earlier working
    // folder to replace.
    void toTheMainRenewsTheWorkingFolder()
    {
        showMainPage(MainWindow::PageUpdateComplete);
        click("button_goto_first");
        QCOMPARE(stack("stackedWidget")->currentIndex(), 0);
        QCOMPARE(stack("stackedWidget_main")->currentIndex(), int(MainWindow::PageFirmwareInfo));
        const QString first = window->currentWorkingPath();
        QVERIFY(!first.isEmpty());
        QVERIFY(QDir(first).exists());

        showMainPage(MainWindow::PageUpdateComplete);
        click("button_goto_first");
        const QString second = window->currentWorkingPath();
        // The second visit must give a new path, make its folder and delete the first one, so
        // nothing from the finished run is left to the next.
        QVERIFY(second != first);
        QVERIFY(QDir(second).exists());
        QVERIFY(!QDir(first).exists());
    }

    void closeButtonOnTheEndPageAsks()
    {
        // Made before the click, so it is already waiting when the dialog opens. It records the
        // dialog's title, text, buttons and focus and presses the button named here.
        DialogAnswerer answerer("button_no_base_dialog");
        showMainPage(MainWindow::PageUpdateComplete);
        click("button_quit_program");
        // QTRY_COMPARE keeps the event loop running until the dialog has been recorded; a plain
        // comparison could look too early.
        QTRY_COMPARE(answerer.dialogs.size(), 1);
        QCOMPARE(answerer.dialogs[0].title, QStringLiteral("프로그램 종료"));
        QCOMPARE(answerer.dialogs[0].text, QStringLiteral("지금 프로그램을 종료 하시겠습니까?"));
        // After a "no" the window must still be there and no stop may have been asked for.
        QVERIFY(window->isVisible());
        QVERIFY(!window->isStopRequested());
    }

    // A stalled update (the run's watchdog gave up on it) is said in the
    // person's words, with one button that connects again.
    void aStalledUpdateOffersToConnectAgain()
    {
        DialogAnswerer answerer("button_ok_base_dialog");
        // Built by hand, so the dialog can be tested without a device or a run that really stalls.
        RunFailure stalled;
        stalled.code = FailureCatalogue::Code::Stalled;
        stalled.retryable = true;
        // Starts with the opposite of the expected answer, so Retry at the end can only have come
        // through the callback.
        RunDialogs::Answer answered = RunDialogs::Answer::GiveUp;
        window->showDialogOverOverlay(RunDialogs::failure(
            stalled, [&answered](RunDialogs::Answer answer) { answered = answer; }, window.get()));
        QTRY_COMPARE(answerer.dialogs.size(), 1);
        QCOMPARE(answerer.dialogs[0].title, QStringLiteral("기기 연결 오류"));
        QCOMPARE(answerer.dialogs[0].text,
                 QStringLiteral("기기 연결에 문제가 발생했습니다.\n업데이트할 기기를 다시 연결해 주세요."));
        QCOMPARE(answerer.dialogs[0].buttons.size(), 1);
        // OK tries again: the run connects afresh from the connect page.
        QCOMPARE(int(answered), int(RunDialogs::Answer::Retry));
    }

    // The update page shows a percentage from the start, never a bare "%".
    void updateProgressShowsAPercentage()
    {
        showMainPage(MainWindow::PageConnectDevice);
        QCOMPARE(child<QLabel>("label_percentage_update")->text(), QStringLiteral("0%"));
        // showStage itself moves the wizard to the update page; the test does not change the page
        // here.
        window->runPages().showStage(UpdateRun::Stage::Writing);
        QCOMPARE(stack("stackedWidget_main")->currentIndex(), int(MainWindow::PageUpdateStart));
        QCOMPARE(child<QLabel>("label_percentage_update")->text(), QStringLiteral("0%"));
        // "%p" is the placeholder QProgressBar replaces with the percentage, so "%p%" at 8 must
        // read "8%" in the label as well.
        window->runPages().showWriteProgress(8, "%p%");
        QCOMPARE(child<QLabel>("label_percentage_update")->text(), QStringLiteral("8%"));
        QCOMPARE(child<QProgressBar>("progressBar_update")->value(), 8);
        // A language switch keeps the percentage shown.
        auto* combo = child<QComboBox>("comboBox_select_language");
        // Emitted by hand, since activated reports a person's choice and is not sent when code
        // changes the index. Entry 1 is English and entry 0 Korean.
        emit combo->activated(1);
        QCOMPARE(child<QLabel>("label_percentage_update")->text(), QStringLiteral("8%"));
        emit combo->activated(0);
        // Both the bar and the label go back, so a second write does not begin with the figures of
        // the first.
        window->runPages().resetWriteProgress();
        QCOMPARE(child<QProgressBar>("progressBar_update")->value(), 0);
        QCOMPARE(child<QLabel>("label_percentage_update")->text(), QStringLiteral("0%"));
    }

    // Follows the connect page through a run: looking for a device, device found with the button
    // locked behind a spinner, button free once the device is ready, then on to the update page.
    void deviceConnectedThenDownloadAgentReady()
    {
        showMainPage(MainWindow::PageConnectDevice);
        RunPages& pages = window->runPages();
        pages.showStage(UpdateRun::Stage::WaitingForDevice);
        QVERIFY(pages.isLooking());
        // Ends the looking and starts the wait in which the button is disabled, so the person
        // cannot go on before the device is ready.
        pages.showStage(UpdateRun::Stage::DeviceAnswered);
        QVERIFY(!pages.isLooking());
        auto* button = child<QPushButton>("button_update_device_connected");
        // The spinner is a child of the button, so it is found by type below it and its position
        // counts from the button's corner.
        auto* spinner = button->findChild<SpinningProgressBar*>();
        QVERIFY(spinner);
        QVERIFY(spinner->isVisible());
        QCOMPARE(spinner->pos(), QPoint(240, 10));
        QCOMPARE(spinner->size(), QSize(40, 40));
        QVERIFY(!button->isEnabled());
        QCOMPARE(stack("stackedWidget_connect_device")->currentIndex(), 1);
        QCOMPARE(child<QLabel>("label_info_connect_device_2")->text(),
                 QStringLiteral("PC에 업데이트 하려는 기기를 연결해 주세요."));

        pages.showStage(UpdateRun::Stage::DeviceReady);
        QVERIFY(button->isEnabled());
        // Tried repeatedly, because the spinner may be deleted only when the event loop runs
        // again, after showStage has returned.
        QTRY_VERIFY(!button->findChild<SpinningProgressBar*>());

        pages.showStage(UpdateRun::Stage::Writing);
        QCOMPARE(stack("stackedWidget_main")->currentIndex(), int(MainWindow::PageUpdateStart));
        // The connect page is back on its first view although it is no longer shown, ready for
        // another run.
        QCOMPARE(stack("stackedWidget_connect_device")->currentIndex(), 0);
    }

    // The closing question says what closing does now.
    void closeQuestionSaysWhatClosingDoes_data()
    {
        // Passed as an int, so the enumeration needs no registration with Qt's type system.
        QTest::addColumn<int>("impact");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("focused");
        // With nothing to lose, "yes" has the focus. In the two rows below, closing would disturb
        // a device, so "no" has it and a hasty Enter keeps the program open.
        QTest::newRow("nothing runs")
            << int(UpdateRun::CloseImpact::Nothing) << QStringLiteral("지금 프로그램을 종료하시겠습니까?")
            << QStringLiteral("button_yes_base_dialog");
        QTest::newRow("a device waits")
            << int(UpdateRun::CloseImpact::DeviceWaiting) << QStringLiteral("기기가 연결되어 있습니다.")
            << QStringLiteral("button_no_base_dialog");
        QTest::newRow("a write runs")
            << int(UpdateRun::CloseImpact::HalfWritten) << QStringLiteral("기기 업데이트 중입니다.")
            << QStringLiteral("button_no_base_dialog");
    }

    void closeQuestionSaysWhatClosingDoes()
    {
        QFETCH(int, impact);
        QFETCH(QString, start);
        QFETCH(QString, focused);
        DialogAnswerer answerer("button_no_base_dialog");
        // The question is made directly from the impact, with an empty callback, so no device or
        // write has to be running.
        window->showDialogOverOverlay(
            RunDialogs::closeQuestion(UpdateRun::CloseImpact(impact), false, {}, window.get()));
        QTRY_COMPARE(answerer.dialogs.size(), 1);
        QCOMPARE(answerer.dialogs[0].title, QStringLiteral("프로그램 종료"));
        // Only the beginning is compared; the rest of the text may go on to explain the
        // consequences.
        QVERIFY2(answerer.dialogs[0].text.startsWith(start), qPrintable(answerer.dialogs[0].text));
        // The text looked for means "30 seconds": no such time may be mentioned in these three
        // cases.
        QVERIFY2(!answerer.dialogs[0].text.contains(QStringLiteral("30초")),
                 qPrintable(answerer.dialogs[0].text));
        QCOMPARE(answerer.dialogs[0].focused, focused);
    }

    void theEndPageSaysWhatComesNext()
    {
        showMainPage(MainWindow::PageUpdateComplete);
        auto* next = child<QLabel>("label_next_step_update_complete");
        QVERIFY(next);
        QVERIFY(next->isVisible());
        // The word looked for means "disconnect", so the Korean text has to tell the person to
        // unplug the device.
        QVERIFY2(next->text().contains(QStringLiteral("분리")), qPrintable(next->text()));
        auto* combo = child<QComboBox>("comboBox_select_language");
        emit combo->activated(1);
        QCOMPARE(next->text(),
                 QStringLiteral("The device restarts by itself.\nOnce it has restarted, disconnect "
                                "it from the PC."));
        // Back to Korean, since the question below is compared with its Korean text.
        emit combo->activated(0);
        // The session is over: closing asks the short question.
        DialogAnswerer answerer("button_no_base_dialog");
        // Closing the window brings up the question first. On the end page it is the text of the
        // "nothing runs" case, not a warning about a device.
        window->close();
        QTRY_COMPARE(answerer.dialogs.size(), 1);
        QCOMPARE(answerer.dialogs.value(0).text, QStringLiteral("지금 프로그램을 종료하시겠습니까?"));
    }

    // Plays both results of loading the catalog on one window, the failure first, by calling the
    // slots directly, so no server is needed.
    void catalogOutcomes()
    {
        {
            // In a scope of its own, so the answerer is gone before the successful load is played.
            DialogAnswerer answerer("button_no_base_dialog");
            window->slot_on_json_load_failed("host not found");
            QTRY_COMPARE(answerer.dialogs.size(), 1);
            QCOMPARE(answerer.dialogs[0].title, QStringLiteral("네트워크 오류"));
            QCOMPARE(answerer.dialogs[0].text, QStringLiteral("host not found"));
            QCOMPARE(answerer.dialogs[0].buttons.size(), 2);
            // After the failure and a "no" the window stays on the start page, from which START
            // can be pressed again.
            QCOMPARE(stack("stackedWidget")->currentIndex(), 0);
        }
        window->slot_on_server_json_loaded();
        QCOMPARE(stack("stackedWidget")->currentIndex(), 1);
        QCOMPARE(stack("stackedWidget_main")->currentIndex(), int(MainWindow::PageFirmwareInfo));
        // Once loaded, START goes straight to the firmware page.
        stack("stackedWidget")->setCurrentIndex(0);
        // With the catalog present, the click must change the page at once, which is why a plain
        // comparison follows and not a waiting one.
        click("button_start_select_language");
        QCOMPARE(stack("stackedWidget")->currentIndex(), 1);
        QCOMPARE(stack("stackedWidget_main")->currentIndex(), int(MainWindow::PageFirmwareInfo));
    }

    void startUpRemovesLeftoversOfEarlierRuns()
    {
        // The leftovers are removed while a window starts up, so the one init made has to go and a
        // new one must come after the files are in place.
        window.reset();
        const QDir temp(QDir::tempPath());
        QDir app(QCoreApplication::applicationDirPath());
        // One folder carries the tool's name with a suffix and holds a subfolder, so removal has
        // to be recursive. The other has a foreign name and must survive.
        QVERIFY(temp.mkpath("Orvo4_Recovery_Tool-earlier/sub"));
        QVERIFY(temp.mkpath("unrelated"));
        // Whatever an earlier test run of this program may have left.
        QDir(app.filePath("merged")).removeRecursively();
        // The result is not checked: remove returns false when the file is not there, which is the
        // usual case.
        app.remove("KXT07_v1.0.0.dat");
        // What an earlier run made beside the program: a container it extracted and
        // the load folder it marked as its own.
        QVERIFY(WorkingFolder::recordContainer(app.path(), "KXT07_v1.0.0.dat"));
        QVERIFY(app.mkpath("merged/download_agent"));
        QFile container(app.filePath("KXT07_v1.0.0.dat"));
        QVERIFY(container.open(QIODevice::WriteOnly));
        container.close();
        // The person's own container of another name stays.
        QVERIFY(Fixtures::writeFile(app.filePath("kxt07_mine.dat"), "mine"));

        // Makes the new window, and with it the start-up under test.
        init();
        // Noted and then deleted before the checks, so a failing check cannot leave the file
        // beside the program for later runs.
        const bool mineKept = app.exists("kxt07_mine.dat");
        app.remove("kxt07_mine.dat");
        QVERIFY(!temp.exists("Orvo4_Recovery_Tool-earlier"));
        QVERIFY(temp.exists("unrelated"));
        QVERIFY(!app.exists("merged"));
        QVERIFY(!app.exists("KXT07_v1.0.0.dat"));
        QVERIFY(mineKept);
        // rmdir removes only an empty folder, so this tidies up and also shows that nothing was
        // put into it.
        QVERIFY(temp.rmdir("unrelated"));
    }

    void languageSwitchRetranslatesTheForm()
    {
        auto* combo = child<QComboBox>("comboBox_select_language");
        // Kept from the fresh window, to show later that switching back gives exactly the first
        // text again.
        const QString korean = child<QLabel>("label_11")->text();
        // Setting the index moves the box and the signal then reports the choice, which together
        // match what a person's click does.
        combo->setCurrentIndex(1);
        emit combo->activated(1);
        QCOMPARE(child<QLabel>("label_11")->text(), QStringLiteral("Select the device to update."));
        QCOMPARE(child<QPushButton>("button_next_firmware_info_2")->text(), QStringLiteral("Firmware Download"));
        // Retranslating sets the form's texts anew; the version must be in the labels afterwards
        // and not some text of the form.
        QCOMPARE(child<QLabel>("label_program_version_main")->text(), QStringLiteral("Ver.1.2.6"));
        QCOMPARE(child<QLabel>("label_program_version_select_language")->text(), QStringLiteral("Ver.1.2.6"));
        // After choosing a language the focus is on START, so Enter goes on.
        QVERIFY(child<QPushButton>("button_start_select_language")->hasFocus());
        // A text without a catalogue row stays Korean in English.
        QCOMPARE(child<QLabel>("label_6")->text(), QStringLiteral("페이지"));

        combo->setCurrentIndex(0);
        emit combo->activated(0);
        QCOMPARE(child<QLabel>("label_11")->text(), korean);
        QCOMPARE(child<QLabel>("label_program_version_main")->text(), QStringLiteral("Ver.1.2.6"));
    }

    void downloadProgressTexts()
    {
        RunPages& pages = window->runPages();
        const QString remaining = "About 2 minutes left";
        // 512 << 20 is 536870912 bytes, half of 1 << 30, hence 50 percent and "0.50GB / 1.00GB".
        pages.showDownloadProgress(512LL << 20, 1LL << 30, remaining);
        QCOMPARE(child<QProgressBar>("progressBar_download_2")->value(), 50);
        QCOMPARE(child<QLabel>("label_fileSize_download_2")->text(), QStringLiteral("0.50GB / 1.00GB"));
        QCOMPARE(child<QLabel>("label_remainingTime_download")->text(), remaining);
        // A total of 0 allows no percentage. The whole call has to be dropped, so even its
        // remaining-time text must not appear.
        pages.showDownloadProgress(1, 0, "ignored"); // no total yet: ignored
        QCOMPARE(child<QLabel>("label_remainingTime_download")->text(), remaining);
        // Sizes past 4 GiB keep their precision.
        pages.showDownloadProgress(5LL << 30, 6LL << 30, remaining);
        QCOMPARE(child<QLabel>("label_fileSize_download_2")->text(), QStringLiteral("5.00GB / 6.00GB"));
        QCOMPARE(child<QProgressBar>("progressBar_download_2")->value(), 83);
    }
};

// Creates a QApplication, which the widgets need.
QTEST_MAIN(WizardTest)
#include "test_gui_wizard.moc"
