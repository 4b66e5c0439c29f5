// The main window as the program starts it: geometry, window flags, version
// labels, label font scaling and the close confirmation.
#include "BaseDialog.h"
#include "Cmd/FailureCatalogue.h"
#include "MainWindow.h"
#include "Package/TemporaryWorkingFolder.h"
#include "Utility/ShutdownDeadline.h"

#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTabWidget>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <cstring>

class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        // Qt Test calls this after a failed test too. A hook may hold references to the locals of
        // the test that set it, so it must not outlive that test.
        BaseDialog::setShowHook({});
        // A test that said Yes to closing armed the end of the process; this one goes on.
        ShutdownDeadline::disarm();
    }

    void startsOnTheLanguagePageWithFixedGeometry()
    {
        MainWindow window;
        window.prepareTopLevel();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), QSize(900, 620));
        // Equal minimum and maximum sizes are what make the geometry fixed; size() alone would
        // also match a window that can be resized.
        QCOMPARE(window.minimumSize(), QSize(900, 620));
        QCOMPARE(window.maximumSize(), QSize(900, 620));
        QVERIFY(window.isWindow());
        const Qt::WindowFlags flags = window.windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowTitleHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(window.windowTitle(), QStringLiteral("Orvo4 Recovery Tool"));
        QVERIFY(!window.windowIcon().isNull());

        QCOMPARE(window.findChild<QStackedWidget*>("stackedWidget")->currentIndex(), 0);
        for (const char* name : {"label_program_version_select_language", "label_program_version_main"}) {
            QCOMPARE(window.findChild<QLabel*>(name)->text(), QStringLiteral("Ver.1.2.6"));
        }
        // isHidden() asks whether the widget itself is hidden. !isVisible() would also hold merely
        // because its page is not the current one.
        QVERIFY(window.findChild<QWidget*>("checkBox_format_firmware_info")->isHidden());
    }

    void labelFontsFollowTheScreenDpi_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("designedSize");
        // The resolution at which designedSize applies as it stands. On a 96 dpi screen the title
        // gets 42 * 96 / 112 = 36 points and the download hint 16 * 96 / 120 = 12.8.
        QTest::addColumn<double>("designDpi");
        QTest::newRow("title") << "label_title_select_language" << 42.0 << 112.0;
        QTest::newRow("step caption") << "label_step3_text_download" << 14.0 << 112.0;
        QTest::newRow("download hint") << "label_info_download_2" << 16.0 << 120.0;
    }

    void labelFontsFollowTheScreenDpi()
    {
        QFETCH(QString, name);
        QFETCH(double, designedSize);
        QFETCH(double, designDpi);
        MainWindow window;
        const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
        auto* label = window.findChild<QLabel*>(name);
        QVERIFY(label);
        QCOMPARE(label->font().pointSizeF(), designedSize * dpi / designDpi);
        // Scaling again (on a resize) starts from the designed size, not the scaled one.
        window.resize(901, 621);
        window.resize(900, 620);
        // Scaling the scaled size would show here: at 96 dpi the title's 36 points would shrink to
        // about 30.9.
        QCOMPARE(label->font().pointSizeF(), designedSize * dpi / designDpi);
    }

    void closeAsksAndNoKeepsTheWindowOpen()
    {
        MainWindow window;
        window.prepareTopLevel();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QString title;
        QString text;
        bool overlayShown = false;
        BaseDialog::setShowHook([&](BaseDialog* dialog) {
            title = dialog->findChild<QLabel*>("label_title_base_dialog")->text();
            text = dialog->findChild<QLabel*>("label_content_black_base_dialog")->text();
            // The window is dimmed behind the dialog.
            for (QWidget* child : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                overlayShown |= child->styleSheet() == QLatin1String("background-color: rgba(0, 0, 0, 128);") &&
                                child->isVisible() && child->geometry() == QRect(0, 0, 900, 620);
            }
            QTest::mouseClick(dialog->findChild<QPushButton*>("button_no_base_dialog"), Qt::LeftButton);
        });
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        QTRY_COMPARE(title, QStringLiteral("프로그램 종료"));
        QCOMPARE(text, QStringLiteral("지금 프로그램을 종료하시겠습니까?"));
        QVERIFY(overlayShown);
        QVERIFY(!window.isStopRequested());
    }

    void closeYesQuitsTheEventLoop()
    {
        MainWindow window;
        window.prepareTopLevel();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        BaseDialog::setShowHook([](BaseDialog* dialog) {
            QTest::mouseClick(dialog->findChild<QPushButton*>("button_yes_base_dialog"), Qt::LeftButton);
        });
        QEventLoop loop;
        // The close is queued so that it runs inside loop.exec(); an exit requested before the
        // loop runs would have no effect on it.
        QTimer::singleShot(0, &window, [&window] { window.close(); });
        QTimer failsafe;
        failsafe.setSingleShot(true);
        bool timedOut = false;
        // Without this timer a close that does not end the loop would hang the test. The flag, not
        // the exit code, tells the two endings apart.
        connect(&failsafe, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            loop.exit(1);
        });
        failsafe.start(5000);
        loop.exec();
        QVERIFY(!timedOut);
        QVERIFY(window.isStopRequested());
    }

    // The language switch retranslates the form, whose own title is a placeholder;
    // the partition widget builds jobs and is never shown; the device failure text
    // follows the window's language.
    void languageSwitchKeepsTheTitle()
    {
        MainWindow window;
        window.prepareTopLevel();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!window.findChild<QTabWidget*>("tabWidget")->isVisible());
        auto* languages = window.findChild<QComboBox*>("comboBox_select_language");
        for (int index : {1, 0}) {
            emit languages->activated(index);
            QCOMPARE(window.windowTitle(), QStringLiteral("Orvo4 Recovery Tool"));
            QVERIFY(!window.findChild<QTabWidget*>("tabWidget")->isVisible());
            RunFailure lost;
            lost.code = FailureCatalogue::Code::DeviceLost;
            lost.engineCode = -1;
            lost.technical = QStringLiteral("device disconnected");
            const QString text = failureWords(lost).dialogText();
            const bool korean = std::any_of(text.begin(), text.end(), [](QChar c) {
                return c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3;
            });
            QCOMPARE(korean, index == 0);
        }
    }

    // A start says nothing: every warning Qt prints there is one a person's log would carry for ever.
    void startsWithoutAWarning()
    {
        // A message handler is a plain function pointer, so the lambda can capture nothing and
        // needs a static list.
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext&, const QString& message) {
                if (type != QtDebugMsg && type != QtInfoMsg) {
                    warnings << message;
                }
            });
        {
            // The inner scope destroys the window while the handler is still installed, so
            // warnings from its destruction count too.
            MainWindow window;
            window.prepareTopLevel();
        }
        // Restored before the check, because a failing QVERIFY2 returns at once and would leave
        // the handler installed.
        qInstallMessageHandler(previous);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    // A second start of the program leaves alone what is not its own: a working
    // folder another run still uses, a folder whose name only resembles its own,
    // and a "merged" beside the program that it did not make.
    void aSecondStartKeepsWhatIsNotItsOwn()
    {
        const QDir temp(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
        QProcess holder;
        holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-working-folder")});
        // The holder prints its path only after its folder exists, so output means the folder is
        // in use.
        QVERIFY(holder.waitForReadyRead(30000));
        const QString inUse = QString::fromUtf8(holder.readLine()).trimmed();
        QVERIFY2(QFileInfo(inUse).isDir() && QFileInfo(inUse).fileName().startsWith(QLatin1String("Orvo4")),
                 qPrintable(inUse));
        QVERIFY(QDir().mkpath(temp.filePath("orvo4-notes")));
        // The counterpart to the folders that must stay: it carries the program's name and no
        // process holds it, so it has to go.
        QVERIFY(QDir().mkpath(temp.filePath("Orvo4_Recovery_Tool-leftover")));
        const QDir appDir(QCoreApplication::applicationDirPath());
        QVERIFY(QDir().mkpath(appDir.filePath("merged/mine")));

        {
            // The window's constructor runs under the program's name; the test's own name returns
            // right after it.
            QCoreApplication::setApplicationName(QStringLiteral("Orvo4_Recovery_Tool"));
            MainWindow window;
            QCoreApplication::setApplicationName(QStringLiteral("test_gui_mainwindow"));
        }
        // Only recorded here and judged last, so that a failed expectation does not skip ending
        // the holder and removing the folders.
        const bool kept = QFileInfo(inUse).isDir() && temp.exists("orvo4-notes") &&
                          appDir.exists("merged/mine") && !temp.exists("Orvo4_Recovery_Tool-leftover");
        // End of input lets readAll() in the holder return, and the holder then exits.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(30000));
        QDir(temp.filePath("orvo4-notes")).removeRecursively();
        QDir(appDir.filePath("merged")).removeRecursively();
        QVERIFY2(kept, "a folder that was not the program's own went, or its own leftover stayed");
    }
};

// The other run: holds a working folder of this program until its input closes.
int holdWorkingFolder(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvo4_Recovery_Tool"));
    TemporaryWorkingFolder folder;
    if (!folder.isValid()) {
        // Nothing has been printed by then, so the test's wait for output fails.
        return 1;
    }
    std::printf("%s\n", qPrintable(folder.path()));
    // Output to a pipe is buffered, so without the flush the path would stay in this process while
    // both sides wait.
    std::fflush(stdout);
    QFile input;
    input.open(stdin, QIODevice::ReadOnly);
    input.readAll(); // until the test closes the channel
    return 0;
}

int main(int argc, char* argv[])
{
    // Decided before a QApplication exists and before Qt Test parses the arguments, since this
    // option is not one of its own.
    if (argc > 1 && std::strcmp(argv[1], "--hold-working-folder") == 0) {
        return holdWorkingFolder(argc, argv);
    }
    QApplication app(argc, argv);
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_gui_mainwindow.moc"
