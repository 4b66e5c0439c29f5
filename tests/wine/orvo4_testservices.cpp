// The test services broker the Wine test runner starts beside each Windows test
// (run_test.sh): orvo4_testservices --address-file FILE
// Writes "PORT:TOKEN" to FILE (readable by its owner only) once it listens, and
// runs until it is sent SIGTERM, SIGINT or SIGHUP or the process that started
// it ends; then every service it started stops.
#include "TestServicesBroker.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>

#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // Nothing else is safe in a signal handler; the event loop does the rest.
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
}

QByteArray newToken()
{
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return bytes.toHex();
}

bool writeAddress(const QString& path, quint16 port, const QByteArray& token)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return false;
    }
    file.write(QByteArray::number(port) + ':' + token + '\n');
    return file.commit();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Services on loopback for Windows tests run under Wine"));
    parser.addHelpOption();
    const QCommandLineOption addressFile(QStringLiteral("address-file"),
                                         QStringLiteral("Where to write PORT:TOKEN once listening."),
                                         QStringLiteral("file"));
    parser.addOption(addressFile);
    parser.process(app);
    if (!parser.isSet(addressFile)) {
        std::fprintf(stderr, "orvo4_testservices: --address-file is required\n");
        return 2;
    }

    if (socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        std::perror("orvo4_testservices: socketpair");
        return 1;
    }
    QSocketNotifier signalled(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalled, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(number, &action, nullptr);
    }
    // A runner killed outright cannot stop the broker: the broker notices it is gone.
    const pid_t parent = getppid();
    QTimer parentWatch;
    QObject::connect(&parentWatch, &QTimer::timeout, &app, [parent] {
        if (getppid() != parent) {
            QCoreApplication::quit();
        }
    });
    parentWatch.start(500);

    TestServicesBroker broker(newToken());
    if (!broker.listen()) {
        std::fprintf(stderr, "orvo4_testservices: cannot listen: %s\n", qPrintable(broker.errorText()));
        return 1;
    }
    if (!writeAddress(parser.value(addressFile), broker.port(), broker.token())) {
        std::fprintf(stderr, "orvo4_testservices: cannot write %s\n", qPrintable(parser.value(addressFile)));
        return 1;
    }
    return app.exec();
}
