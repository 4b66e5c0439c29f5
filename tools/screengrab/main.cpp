// Saves a PNG of the X screen, optionally cropped, after an optional delay.
// Used to take pictures of the real program under Xvfb.
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>

// Parses the command line, sleeps, grabs the primary screen, crops and saves, exiting with 2 for a
// wrong argument count and 1 when grabbing or saving fails.
int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument("output", "PNG file to write");
    QCommandLineOption delay("delay", "Milliseconds to wait before grabbing.", "ms", "0");
    QCommandLineOption crop("crop", "Region x,y,w,h of the screen to keep.", "rect");
    parser.addOption(delay);
    parser.addOption(crop);
    parser.addHelpOption();
    parser.process(app);
    // showHelp() ends the process, so first() below can rely on exactly one path.
    if (parser.positionalArguments().size() != 1) {
        parser.showHelp(2);
    }
    QThread::msleep(parser.value(delay).toULong());

    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "no screen\n");
        return 1;
    }
    // Window id 0 stands for the whole screen.
    QPixmap shot = screen->grabWindow(0);
    if (parser.isSet(crop)) {
        const QStringList parts = parser.value(crop).split(',');
        // "10,20,300,200" keeps 300x200 pixels from (10,20); any other number of fields leaves the
        // full shot.
        if (parts.size() == 4) {
            shot = shot.copy(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
        }
    }
    // Naming the format makes the output PNG whatever the file's extension.
    if (shot.isNull() || !shot.save(parser.positionalArguments().first(), "PNG")) {
        std::fprintf(stderr, "could not grab or save the screen\n");
        return 1;
    }
    return 0;
}
