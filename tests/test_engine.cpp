// The flash engine stand-in's life cycle, sessions and own log.
#include "Cmd/FlashToolApi.h"

#include <QDir>
#include <cstring>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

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
        // A second destruction of the same handle is refused, not a double free.
        QCOMPARE(flashtool_destroy_session(a), -1);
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
