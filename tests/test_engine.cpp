// The flash engine stand-in's life cycle, sessions and own log.
#include "Cmd/FlashToolApi.h"

#include <QDir>
#include <cstring>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The stand-in's refusals, each with a status of its own.
constexpr int kNotStarted = -100;
constexpr int kUnknownSession = -101;

// Every call that takes a status, on a session handle that may be null or stale.
int callAll(const char* which, FLASHTOOL_SESSION session)
{
    const QByteArray name(which);
    char port[FLASHTOOL_PORT_NAME_SIZE] = {};
    if (name == "scan") {
        return flashtool_scan_device("COM://", port, sizeof port, 10, nullptr);
    }
    if (name == "connect") {
        return flashtool_connect_device(session, "orvo4-virtual", nullptr, nullptr, nullptr, nullptr);
    }
    if (name == "enter mode") {
        return flashtool_enter_mode(session, "FLASH-MODE-DA", "flash.xml", "<da/>", nullptr);
    }
    if (name == "execute") {
        return flashtool_execute_command(session, "<da/>", nullptr);
    }
    if (name == "destroy") {
        return flashtool_destroy_session(session);
    }
    if (name == "log") {
        return flashtool_env_set_log(1, "/nonexistent");
    }
    return flashtool_cleanup();
}

const char* const kCalls[] = {"scan", "connect", "enter mode", "execute", "destroy", "log", "cleanup"};

} // namespace

class EngineTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { QCOMPARE(flashtool_startup(nullptr), 0); }
    void cleanup() { QCOMPARE(flashtool_cleanup(), 0); }

    void sessionsLiveUntilDestroyedOnce()
    {
        FLASHTOOL_SESSION a = flashtool_create_session();
        FLASHTOOL_SESSION b = flashtool_create_session();
        QVERIFY(a && b && a != b);
        QCOMPARE(flashtool_destroy_session(a), 0);
        // A second destruction of the same handle is refused with its own status, not a double free.
        QCOMPARE(flashtool_destroy_session(a), kUnknownSession);
        QCOMPARE(flashtool_get_last_error_msg(a), nullptr);
        QCOMPARE(flashtool_destroy_session(b), 0);
    }

    void failuresLeaveTheirReasonInTheSession()
    {
        FLASHTOOL_SESSION s = flashtool_create_session();
        QCOMPARE(QByteArray(flashtool_get_last_error_msg(s)), QByteArray());
        QVERIFY(flashtool_connect_device(s, "port", nullptr, nullptr, nullptr, nullptr) < 0);
        QVERIFY(!QByteArray(flashtool_get_last_error_msg(s)).isEmpty());

        char port[FLASHTOOL_PORT_NAME_SIZE];
        std::memset(port, 'x', sizeof port);
        QVERIFY(flashtool_scan_device(nullptr, port, sizeof port, 10, nullptr) < 0);
        QCOMPARE(port[0], '\0');
        QCOMPARE(flashtool_destroy_session(s), 0);
    }

    // Out of order, as a real engine refuses it: nothing before the start or
    // after the clean-up, each refusal with its own status and reason.
    void callsOutsideTheEnginesLifeAreRefused()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QCOMPARE(flashtool_env_set_log(1, dir.path().toUtf8().constData()), 0);
        FLASHTOOL_SESSION open = flashtool_create_session();
        QVERIFY(open);
        QCOMPARE(flashtool_cleanup(), 0); // with a session still open: recorded, not refused
        for (const char* call : kCalls) {
            QVERIFY2(callAll(call, open) == kNotStarted, call);
        }
        QCOMPARE(flashtool_create_session(), nullptr);
        QFile log(QDir(dir.path()).filePath("flash_engine.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray logged = log.readAll();
        for (const char* function : {"scan_device", "connect_device", "enter_mode", "execute_command",
                                     "destroy_session", "env_set_log", "cleanup", "create_session"}) {
            QVERIFY2(logged.contains(QByteArray(function) + " refused (-100): the engine is not started"), function);
        }
        // Started again: the session the clean-up took is gone for good.
        QCOMPARE(flashtool_startup(nullptr), 0);
        QCOMPARE(flashtool_startup(nullptr), -1); // once is enough
        for (const char* call : {"connect", "enter mode", "execute", "destroy"}) {
            QVERIFY2(callAll(call, open) == kUnknownSession, call);
        }
        flashtool_env_set_log(0, nullptr);
    }

    void cleanupWithAnOpenSessionIsRecorded()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QCOMPARE(flashtool_env_set_log(1, dir.path().toUtf8().constData()), 0);
        FLASHTOOL_SESSION s = flashtool_create_session();
        QVERIFY(s);
        QCOMPARE(flashtool_cleanup(), 0);
        QCOMPARE(flashtool_startup(nullptr), 0);
        QFile log(QDir(dir.path()).filePath("flash_engine.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("cleanup with 1 session(s) still open"));
        flashtool_env_set_log(0, nullptr);
    }

    void logSwitchWritesTheEngineLogIntoTheFolder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString logFile = QDir(dir.path()).filePath("flash_engine.log");
        FLASHTOOL_SESSION s = flashtool_create_session();
        QVERIFY(!QFile::exists(logFile)); // silent until switched on
        flashtool_env_set_log(1, dir.path().toUtf8().constData());
        flashtool_destroy_session(s);
        QVERIFY(QFile::exists(logFile));
        QFile f(logFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("session destroyed"));
        flashtool_env_set_log(0, nullptr);
    }
};

QTEST_MAIN(EngineTest)
#include "test_engine.moc"
