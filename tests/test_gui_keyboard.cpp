// The window without a mouse. Each key goes to the widget that has the
// keyboard focus, as a person's keys do: the Tab order of the pages, the
// focus each page gives its way forward, the device chosen with the arrow
// keys, the names of the buttons that show only a picture, a focus that can be
// seen, and the dialogs answered with Enter, Space and Tab. The last test
// walks a whole update against the virtual device by keys alone: language,
// device, firmware information, "Firmware Download", "Start Update", the end
// page and its closing question.
#include "BaseDialog.h"
#include "MainWindow.h"
#include "UpdateSite.h"
#include "Utility/ShutdownDeadline.h"
#include "VirtualDeviceFolder.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr int kWaitMs = 30000;
constexpr int kPartitions = 7;
constexpr qint64 kImageSize = 64 * 1024;
constexpr int kDeviceSpeed = 4 * 1024 * 1024;

QString focusName()
{
    QWidget* focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QStringLiteral("(no focus)");
}

// A key on whatever has the keyboard focus, as a person's key goes.
void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* focus = QApplication::focusWidget();
    QVERIFY2(focus, "nothing has the keyboard focus");
    QTest::keyClick(focus, Qt::Key(key), modifiers);
}

} // namespace

class KeyboardTest : public QObject
{
    Q_OBJECT

    UpdateSite site;
    std::unique_ptr<MainWindow> window;

    template <class T = QWidget> T* child(const char* name)
    {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    int page(const char* stack) { return child<QStackedWidget>(stack)->currentIndex(); }

    void showWindow()
    {
        window = std::make_unique<MainWindow>();
        window->setCatalogAddress(site.catalogAddress());
        window->prepareTopLevel();
        window->show();
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    void showMainPage(int index)
    {
        child<QStackedWidget>("stackedWidget")->setCurrentIndex(1);
        child<QStackedWidget>("stackedWidget_main")->setCurrentIndex(index);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(site.startWithCatalog({kPartitions, kImageSize, 0, QStringLiteral(ORVO4_SLA_FOLDER)}),
                 qPrintable(site.errorText()));
    }

    void cleanupTestCase() { QCOMPARE(site.stop(), 0); }

    void init() { UpdateSite::removeLocalFiles(); }

    void cleanup()
    {
        BaseDialog::setShowHook({});
        ShutdownDeadline::disarm();
        window.reset();
        UpdateSite::removeLocalFiles();
    }

    // Each page gives the keyboard focus to its way forward, so Enter goes on.
    void pageFocus_data()
    {
        QTest::addColumn<int>("mainPage"); // -1: the language page
        QTest::addColumn<QString>("focused");
        QTest::newRow("language") << -1 << "button_start_select_language";
        QTest::newRow("device") << int(MainWindow::PageSelectDevice) << "button_next_select_device";
        QTest::newRow("firmware information")
            << int(MainWindow::PageFirmwareInfo) << "button_next_firmware_info_2";
        QTest::newRow("update complete") << int(MainWindow::PageUpdateComplete) << "button_quit_program";
    }

    void pageFocus()
    {
        QFETCH(int, mainPage);
        QFETCH(QString, focused);
        showWindow();
        // From another page, so that the page is really changed to.
        showMainPage(mainPage == int(MainWindow::PageFirmwareInfo) ? int(MainWindow::PageSelectDevice)
                                                                   : int(MainWindow::PageFirmwareInfo));
        QTRY_VERIFY(QApplication::focusWidget());
        if (mainPage < 0) {
            child<QStackedWidget>("stackedWidget")->setCurrentIndex(0);
        } else {
            showMainPage(mainPage);
        }
        QTRY_COMPARE(focusName(), focused);
    }

    // Tab goes left to right over the buttons that show, and around.
    void tabOrder_data()
    {
        QTest::addColumn<int>("mainPage");
        QTest::addColumn<QStringList>("chain"); // from the focused button on, one Tab each
        QTest::newRow("language") << -1
                                  << QStringList{"button_start_select_language", "comboBox_select_language",
                                                 "button_start_select_language"};
        QTest::newRow("device") << int(MainWindow::PageSelectDevice)
                                << QStringList{"button_next_select_device", "button_next_select_device"};
        QTest::newRow("firmware information")
            << int(MainWindow::PageFirmwareInfo)
            << QStringList{"button_next_firmware_info_2", "button_release_note_firmware_info",
                           "button_previous_firmware_info_2", "button_next_firmware_info_2"};
        QTest::newRow("update complete")
            << int(MainWindow::PageUpdateComplete)
            << QStringList{"button_quit_program", "button_goto_first", "button_quit_program"};
    }

    void tabOrder()
    {
        QFETCH(int, mainPage);
        QFETCH(QStringList, chain);
        showWindow();
        if (mainPage >= 0) {
            showMainPage(mainPage);
        }
        QTRY_COMPARE(focusName(), chain.first());
        for (int i = 1; i < chain.size(); ++i) {
            press(Qt::Key_Tab);
            QCOMPARE(focusName(), chain[i]);
        }
        // Back the other way.
        for (int i = chain.size() - 2; i >= 0; --i) {
            press(Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(focusName(), chain[i]);
        }
    }

    // Left and Right choose among the models the arrows lead to, and stop at the ends.
    void deviceArrowKeys_data()
    {
        QTest::addColumn<QString>("keys"); // L and R
        QTest::addColumn<int>("model");
        QTest::newRow("none") << "" << 0;
        QTest::newRow("right") << "R" << 1;
        QTest::newRow("right twice") << "RR" << 2;
        QTest::newRow("past the last") << "RRRR" << 2;
        QTest::newRow("there and back") << "RRL" << 1;
        QTest::newRow("past the first") << "LL" << 0;
    }

    void deviceArrowKeys()
    {
        QFETCH(QString, keys);
        QFETCH(int, model);
        showWindow();
        showMainPage(MainWindow::PageSelectDevice);
        QTRY_COMPARE(focusName(), QStringLiteral("button_next_select_device"));
        for (const QChar key : keys) {
            press(key == QLatin1Char('L') ? Qt::Key_Left : Qt::Key_Right);
        }
        QCOMPARE(page("stackedWidget_select_device"), model);
        // The focus stays where Enter goes on.
        QCOMPARE(focusName(), QStringLiteral("button_next_select_device"));
        press(Qt::Key_Return);
        QCOMPARE(page("stackedWidget_main"), int(MainWindow::PageFirmwareInfo));
    }

    // Buttons that show only a picture are named for screen readers, in the window's language.
    void accessibleNames_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("korean");
        QTest::addColumn<QString>("english");
        QTest::newRow("next device") << "button_next_device_orvo3_2" << QStringLiteral("다음 기기")
                                     << "Next device";
        QTest::newRow("previous device")
            << "button_previous_device_orvo2lite_3" << QStringLiteral("이전 기기") << "Previous device";
        QTest::newRow("previous device, side preview")
            << "button_previous_device_orvo2lite_2" << QStringLiteral("이전 기기") << "Previous device";
        QTest::newRow("next guide page")
            << "button_next_install_info_3" << QStringLiteral("다음 페이지") << "Next page";
        QTest::newRow("previous guide page")
            << "button_previous_install_info_4" << QStringLiteral("이전 페이지") << "Previous page";
        QTest::newRow("release notes")
            << "button_release_note_firmware_info" << QStringLiteral("릴리즈 노트") << "Release note";
    }

    void accessibleNames()
    {
        QFETCH(QString, button);
        QFETCH(QString, korean);
        QFETCH(QString, english);
        showWindow();
        auto* box = child<QComboBox>("comboBox_select_language");
        auto* named = window->findChild<QPushButton*>(button);
        QVERIFY(named);
        QCOMPARE(named->accessibleName(), korean);
        box->setFocus();
        press(Qt::Key_Down); // English
        QTRY_COMPARE(named->accessibleName(), english);
        box->setFocus();
        press(Qt::Key_Up); // back to Korean
        QTRY_COMPARE(named->accessibleName(), korean);
    }

    // A focused button looks different from the same button without the focus.
    void focusVisible_data()
    {
        QTest::addColumn<int>("mainPage");
        QTest::addColumn<QString>("button");
        QTest::newRow("blue") << int(MainWindow::PageFirmwareInfo) << "button_next_firmware_info_2";
        QTest::newRow("grey") << int(MainWindow::PageFirmwareInfo) << "button_previous_firmware_info_2";
        QTest::newRow("picture frame")
            << int(MainWindow::PageFirmwareInfo) << "button_release_note_firmware_info";
        QTest::newRow("start") << -1 << "button_start_select_language";
    }

    void focusVisible()
    {
        QFETCH(int, mainPage);
        QFETCH(QString, button);
        showWindow();
        if (mainPage >= 0) {
            showMainPage(mainPage);
        }
        auto* shown = window->findChild<QPushButton*>(button);
        QVERIFY(shown);
        auto* other = child<QComboBox>("comboBox_select_language");
        QWidget* away = mainPage < 0 ? static_cast<QWidget*>(other)
                                     : (button == QLatin1String("button_next_firmware_info_2")
                                            ? child("button_previous_firmware_info_2")
                                            : child("button_next_firmware_info_2"));
        away->setFocus();
        QTRY_VERIFY(!shown->hasFocus());
        const QImage without = shown->grab().toImage();
        shown->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(shown->hasFocus());
        QTRY_VERIFY(shown->grab().toImage() != without);
    }

    // The dialogs: Enter and Space press the focused button, which is yes or OK
    // at first, or no where yes ends or erases something; Tab goes to the
    // other; Escape leaves the dialog open.
    void dialogKeys_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("noByDefault");
        QTest::addColumn<QVector<int>>("keys");
        QTest::addColumn<QString>("answer");
        QTest::newRow("yes by Enter") << 0 << false << QVector<int>{Qt::Key_Return} << "yes";
        QTest::newRow("yes by keypad Enter") << 0 << false << QVector<int>{Qt::Key_Enter} << "yes";
        QTest::newRow("yes by Space") << 0 << false << QVector<int>{Qt::Key_Space} << "yes";
        QTest::newRow("no by Tab and Enter")
            << 0 << false << QVector<int>{Qt::Key_Tab, Qt::Key_Return} << "no";
        QTest::newRow("around to yes")
            << 0 << false << QVector<int>{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return} << "yes";
        QTest::newRow("Escape, then Enter")
            << 0 << false << QVector<int>{Qt::Key_Escape, Qt::Key_Return} << "yes";
        QTest::newRow("safe: no by Enter") << 0 << true << QVector<int>{Qt::Key_Return} << "no";
        QTest::newRow("safe: no by keypad Enter") << 0 << true << QVector<int>{Qt::Key_Enter} << "no";
        QTest::newRow("safe: Escape, then Enter")
            << 0 << true << QVector<int>{Qt::Key_Escape, Qt::Key_Return} << "no";
        QTest::newRow("safe: yes only by Tab and Enter")
            << 0 << true << QVector<int>{Qt::Key_Tab, Qt::Key_Return} << "yes";
        QTest::newRow("OK by Enter") << 1 << false << QVector<int>{Qt::Key_Return} << "ok";
        QTest::newRow("OK by Space") << 1 << false << QVector<int>{Qt::Key_Space} << "ok";
    }

    void dialogKeys()
    {
        QFETCH(int, kind);
        QFETCH(bool, noByDefault);
        QFETCH(QVector<int>, keys);
        QFETCH(QString, answer);
        showWindow();
        QStringList answers;
        QString focusAtShow;
        BaseDialog::setShowHook([&](BaseDialog* dialog) {
            QTRY_VERIFY(QApplication::focusWidget() && dialog->isAncestorOf(QApplication::focusWidget()));
            focusAtShow = focusName();
            for (const int key : keys) {
                press(key);
            }
        });
        DialogSpec question(
            quint8(kind), QStringLiteral("Title"), QString(), QStringLiteral("Text"),
            [&] { answers << "yes"; }, [&] { answers << "no"; }, [&] { answers << "ok"; });
        if (noByDefault) {
            question.noByDefault();
        }
        window->showDialogOverOverlay(new BaseDialog(question, window.get()));
        QTRY_COMPARE(answers, QStringList{answer});
        QCOMPARE(focusAtShow, QString::fromLatin1(kind != 0     ? "button_ok_base_dialog"
                                                  : noByDefault ? "button_no_base_dialog"
                                                                : "button_yes_base_dialog"));
    }

    // A whole update with keys only, from the language page to the end page.
    void happyPathByKeys()
    {
        VirtualDeviceFolder device;
        QVERIFY(device.create(QString()));
        device.set(QStringLiteral("speed"), QString::number(kDeviceSpeed));
        device.set(QStringLiteral("da_sla"), QStringLiteral("ENABLED"));
        showWindow();

        // English by the arrow key in the language box; the focus goes back to START.
        QTRY_COMPARE(focusName(), QStringLiteral("button_start_select_language"));
        press(Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("comboBox_select_language"));
        press(Qt::Key_Down);
        QTRY_COMPARE(child<QPushButton>("button_next_firmware_info_2")->text(),
                     QStringLiteral("Firmware Download"));
        QTRY_COMPARE(focusName(), QStringLiteral("button_start_select_language"));
        press(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(page("stackedWidget"), 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(page("stackedWidget_main"), int(MainWindow::PageFirmwareInfo), kWaitMs);
        QTRY_COMPARE(focusName(), QStringLiteral("button_next_firmware_info_2"));

        // Back to the device choice and forward again.
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focusName(), QStringLiteral("button_previous_firmware_info_2"));
        press(Qt::Key_Space);
        QCOMPARE(page("stackedWidget_main"), int(MainWindow::PageSelectDevice));
        QTRY_COMPARE(focusName(), QStringLiteral("button_next_select_device"));
        press(Qt::Key_Right);
        QCOMPARE(page("stackedWidget_select_device"), 1);
        press(Qt::Key_Return);
        QCOMPARE(page("stackedWidget_main"), int(MainWindow::PageFirmwareInfo));
        QTRY_COMPARE(focusName(), QStringLiteral("button_next_firmware_info_2"));

        // "Firmware Download": download, unpacking, then the device connects.
        press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(page("stackedWidget_main") == MainWindow::PageConnectDevice &&
                                     page("stackedWidget_connect_device") == 1 &&
                                     child<QPushButton>("button_update_device_connected")->isEnabled(),
                                 kWaitMs);
        QTRY_COMPARE(focusName(), QStringLiteral("button_update_device_connected"));
        QCOMPARE(child<QPushButton>("button_update_device_connected")->text(),
                 QStringLiteral("Start Update"));
        press(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(page("stackedWidget_main"), int(MainWindow::PageUpdateComplete), kWaitMs);
        QTRY_COMPARE(focusName(), QStringLiteral("button_quit_program"));
        QString report;
        QVERIFY2(device.control({QStringLiteral("verify"), site.sampleLoadPath()}, &report) == 0,
                 qPrintable(report));

        // The closing question, answered "No" by Tab and Enter: the window stays.
        QStringList titles;
        BaseDialog::setShowHook([&](BaseDialog* dialog) {
            QTRY_VERIFY(QApplication::focusWidget() && dialog->isAncestorOf(QApplication::focusWidget()));
            titles << dialog->windowTitle();
            QCOMPARE(focusName(), QStringLiteral("button_yes_base_dialog"));
            press(Qt::Key_Tab);
            QCOMPARE(focusName(), QStringLiteral("button_no_base_dialog"));
            press(Qt::Key_Return);
        });
        press(Qt::Key_Return);
        QTRY_COMPARE(titles, QStringList{QStringLiteral("Close Program")});
        QVERIFY(window->isVisible());
        QCOMPARE(page("stackedWidget_main"), int(MainWindow::PageUpdateComplete));
        // The window keeps its focus for when it is active again.
        QVERIFY(window->focusWidget());
        QCOMPARE(window->focusWidget()->objectName(), QStringLiteral("button_quit_program"));
    }
};

QTEST_MAIN(KeyboardTest)
#include "test_gui_keyboard.moc"
