#include "DesktopScale.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QList>

#if defined(Q_OS_LINUX)
#include <cstdlib>
#include <xcb/xcb.h>
#endif

namespace {

// Variables through which a person sets Qt's scale; when one is set, Qt's own rules apply unchanged.
const char* const kScaleVariables[] = {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                                       "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_ENABLE_HIGHDPI_SCALING",
                                       "QT_FONT_DPI"};

bool personSetScale()
{
    for (const char* name : kScaleVariables) {
        if (qEnvironmentVariableIsSet(name)) {
            return true;
        }
    }
    return false;
}

#if defined(Q_OS_LINUX)
// The value of one of Qt's own options ("-platform name", also "--platform name").
QByteArray qtOption(int argc, char* argv[], const QByteArray& name)
{
    for (int i = 1; i + 1 < argc; ++i) {
        QByteArray argument(argv[i]);
        if (argument.startsWith("--")) {
            argument.remove(0, 1);
        }
        if (argument == name) {
            return QByteArray(argv[i + 1]);
        }
    }
    return {};
}

// Qt 5 on Linux starts on X unless told otherwise; of a list ("wayland;xcb") it tries the first.
bool startsOnX(int argc, char* argv[])
{
    QByteArray platform = qtOption(argc, argv, "-platform");
    if (platform.isEmpty()) {
        platform = qgetenv("QT_QPA_PLATFORM");
    }
    platform = platform.split(';').constFirst().split(':').constFirst().trimmed();
    return platform.isEmpty() || platform == "xcb";
}

// True when the X display answers and its desktop sets no dpi: the RESOURCE_MANAGER
// property of the screen's root window, read as Qt's X platform reads it, has no
// positive "Xft.dpi". Qt then scales by the screen's physical dpi instead, which no
// desktop setting chose (100 dpi shows the window at 104 %, every picture resampled).
bool xDesktopSetsNoDpi(const QByteArray& display)
{
    int screenNumber = 0;
    xcb_connection_t* connection =
        xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem <= 0) {
        xcb_disconnect(connection);
        return false;
    }
    QByteArray resources;
    for (;;) {
        const xcb_get_property_cookie_t cookie =
            xcb_get_property(connection, 0, screens.data->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING,
                             static_cast<uint32_t>(resources.size() / 4), 8192);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
        bool more = false;
        if (reply != nullptr && reply->format == 8 && reply->type == XCB_ATOM_STRING) {
            resources.append(static_cast<const char*>(xcb_get_property_value(reply)),
                             xcb_get_property_value_length(reply));
            more = reply->bytes_after != 0;
        }
        std::free(reply);
        if (!more) {
            break;
        }
    }
    xcb_disconnect(connection);

    const QByteArray key("Xft.dpi:\t");
    for (const QByteArray& line : resources.split('\n')) {
        if (line.startsWith(key)) {
            bool ok = false;
            const int dpi = line.mid(key.size()).toInt(&ok);
            if (ok && dpi > 0) {
                return false;
            }
        }
    }
    return true;
}
#endif

} // namespace

namespace DesktopScale {

void prepare(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    // Qt rounds 1.5 up to 2 by default, and the 900 x 620 window then needs
    // 1800 x 1240 pixels: 125 % and 150 % desktops get their exact factor.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    if (personSetScale()) {
        return;
    }
#if defined(Q_OS_LINUX)
    // The logical dpi of a desktop at 100 %: the factor is 1 and the fonts are sized
    // as on such a desktop. Only Qt's start reads it; it stays for programs this one
    // starts on the same display, which then open at 100 % as well.
    if (startsOnX(argc, argv) && xDesktopSetsNoDpi(qtOption(argc, argv, "-display"))) {
        qputenv("QT_FONT_DPI", "96");
    }
#else
    Q_UNUSED(argc)
    Q_UNUSED(argv)
#endif
}

} // namespace DesktopScale
