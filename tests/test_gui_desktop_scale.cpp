// The window's display scale as the program starts it, on a real X server
// (Xvfb) whose screen has 100 physical dpi: a desktop that sets no scale (no
// Xft.dpi resource) gets the window at 100 %, a desktop's Xft.dpi is followed
// exactly, and a scale the person sets through Qt's variables is Qt's to apply.
// Each row starts the program (this binary again, through the program's own
// start-up) on that server and reads the scale of its shown window.
#include <QtTest>

#ifdef Q_OS_WIN

class DesktopScaleTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QSKIP("the scale here comes from the X server (Xft.dpi on Xvfb), which a Windows program does not "
              "read; on Windows it is the desktop's LogPixels, checked by test_gui_windows_platform");
    }
};

QTEST_GUILESS_MAIN(DesktopScaleTest)

#else

#include "WindowChild.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <cstdlib>
#include <xcb/xcb.h>

namespace {

constexpr int kWaitMs = 60000;

} // namespace

class DesktopScaleTest : public QObject
{
    Q_OBJECT

    QProcess xvfb;
    QByteArray display;
    // Held for the whole test, as a desktop session holds its display: when its
    // last client leaves, the X server resets and the resources are gone.
    xcb_connection_t* session = nullptr;

    // Sets the display's X resources as a desktop (xrdb) does; empty removes them all.
    bool setResources(const QByteArray& resources)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(session)).data->root;
        if (resources.isEmpty()) {
            xcb_delete_property(session, root, XCB_ATOM_RESOURCE_MANAGER);
        } else {
            xcb_change_property(session, XCB_PROP_MODE_REPLACE, root, XCB_ATOM_RESOURCE_MANAGER,
                                XCB_ATOM_STRING, 8, static_cast<uint32_t>(resources.size()),
                                resources.constData());
        }
        // A round trip: the server has applied the change before the program starts.
        std::free(xcb_get_input_focus_reply(session, xcb_get_input_focus(session), nullptr));
        return xcb_connection_has_error(session) == 0;
    }

private slots:
    void initTestCase()
    {
        const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (server.isEmpty()) {
            QSKIP("Xvfb is not installed (scripts/setup.sh installs it, package xvfb)");
        }
        // A free display number, written by the server once it accepts connections.
        xvfb.start(server, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                            QStringLiteral("1920x1200x24"), QStringLiteral("-dpi"), QStringLiteral("100")});
        QVERIFY(xvfb.waitForStarted());
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += xvfb.readAllStandardOutput()).contains('\n') ||
                                     xvfb.state() == QProcess::NotRunning,
                                 kWaitMs);
        QVERIFY2(xvfb.state() == QProcess::Running, xvfb.readAllStandardError().constData());
        display = ':' + output.trimmed();
        session = xcb_connect(display.constData(), nullptr);
        QVERIFY2(xcb_connection_has_error(session) == 0, display.constData());
    }

    void cleanupTestCase()
    {
        if (session != nullptr) {
            xcb_disconnect(session);
        }
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            xvfb.waitForFinished(kWaitMs);
        }
    }

    void windowFollowsTheDesktop_data()
    {
        QTest::addColumn<QByteArray>("resources");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<double>("factor");

        QTest::newRow("no desktop scale: 100 %") << QByteArray() << QStringList() << 1.0;
        QTest::newRow("resources without Xft.dpi: 100 %")
            << QByteArray("Xft.antialias:\t1\nXft.hinting:\t1\n") << QStringList() << 1.0;
        QTest::newRow("Xft.dpi 96") << QByteArray("Xft.dpi:\t96\n") << QStringList() << 1.0;
        QTest::newRow("Xft.dpi 120 among others")
            << QByteArray("Xft.antialias:\t1\nXft.dpi:\t120\nXft.hinting:\t1\n") << QStringList() << 1.25;
        QTest::newRow("Xft.dpi 144") << QByteArray("Xft.dpi:\t144\n") << QStringList() << 1.5;
        QTest::newRow("Xft.dpi 192") << QByteArray("Xft.dpi:\t192\n") << QStringList() << 2.0;
        // The person's variables: Qt's own rules, on the physical 100 dpi where nothing else is set.
        QTest::newRow("QT_SCALE_FACTOR, no Xft.dpi")
            << QByteArray() << QStringList{"QT_SCALE_FACTOR=1.5"} << 1.5 * 100 / 96;
        QTest::newRow("QT_FONT_DPI, no Xft.dpi") << QByteArray() << QStringList{"QT_FONT_DPI=120"} << 1.25;
        QTest::newRow("QT_SCREEN_SCALE_FACTORS, Xft.dpi 144")
            << QByteArray("Xft.dpi:\t144\n") << QStringList{"QT_SCREEN_SCALE_FACTORS=1.25"} << 1.25;
    }

    void windowFollowsTheDesktop()
    {
        QFETCH(QByteArray, resources);
        QFETCH(QStringList, environment);
        QFETCH(double, factor);
        QVERIFY(setResources(resources));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name :
             {"QT_QPA_PLATFORM", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
              "QT_ENABLE_HIGHDPI_SCALING", "QT_FONT_DPI", "QT_USE_PHYSICAL_DPI",
              "QT_SCALE_FACTOR_ROUNDING_POLICY", "WAYLAND_DISPLAY"}) {
            env.remove(QString::fromLatin1(name));
        }
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        for (const QString& setting : environment) {
            env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
        }
        const WindowChild::Shown window = WindowChild::show(env, {}, kWaitMs);
        QVERIFY2(window.problem.isEmpty(), window.problem.constData());
        const QByteArray shown =
            QStringLiteral("shown at %1 x %2 pixels (factor %3, logical dpi %4), wanted factor %5")
                .arg(qRound(window.width * window.factor))
                .arg(qRound(window.height * window.factor))
                .arg(window.factor)
                .arg(window.dpi)
                .arg(factor)
                .toUtf8();
        QVERIFY2(qAbs(window.factor - factor) < 0.001, shown.constData());
        QCOMPARE(QSize(window.width, window.height), QSize(900, 620));
    }
};

int main(int argc, char* argv[])
{
    if (WindowChild::isChild(argc, argv)) {
        return WindowChild::run(argc, argv);
    }
    QCoreApplication app(argc, argv);
    DesktopScaleTest test;
    return QTest::qExec(&test, argc, argv);
}

#endif

#include "test_gui_desktop_scale.moc"
