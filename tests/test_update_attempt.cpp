// One update attempt against the strict engine stand-in, without a window: what
// its failures mean, its stall watchdog, the storage question, a stop at each
// stage, and its end, after which its session is gone and the device's port
// free for the next attempt. Callbacks also arrive from the engine's own thread.
#include "Cmd/FlashToolApi.h"
#include "Cmd/SecureLinkLibrary.h"
#include "Cmd/UpdateAttempt.h"
#include "Fixtures.h"
#include "SampleLoad.h"
#include "XML/Parser/ScatterXMLParser.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Generous bounds for waits; a passing run never comes near them.
constexpr int kWaitMs = 30000;

// One virtual device in its own folder, named to the stand-ins of this process.
class Device
{
public:
    explicit Device(const QByteArray& settings)
    {
        qputenv("ORVO4_VIRTUAL_DEVICE", dir_.path().toUtf8());
        write(settings);
    }
    ~Device() { qunsetenv("ORVO4_VIRTUAL_DEVICE"); }
    void write(const QByteArray& settings) const
    {
        QVERIFY(Fixtures::writeFile(QDir(dir_.path()).filePath(QStringLiteral("device.conf")), settings));
    }
    // "kind detail" of every event, oldest first.
    QStringList events() const
    {
        QFile file(QDir(dir_.path()).filePath(QStringLiteral("events.log")));
        QStringList result;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
                if (!line.isEmpty()) {
                    result.append(line.section(QLatin1Char(' '), 1));
                }
            }
        }
        return result;
    }
    int count(const QString& kind) const
    {
        return events().filter(QRegularExpression(QStringLiteral("^%1( |$)").arg(kind))).size();
    }

private:
    QTemporaryDir dir_;
};

// A sample load of the package tool and the full-reset plan of it.
struct Load
{
    Load()
    {
        SampleLoad::Options options;
        options.partitions = 4;
        options.imageSize = 256 * 1024;
        QString error;
        ok = SampleLoad::generate(dir.path(), options, error);
        ScatterXMLParser scatter;
        ok = ok && scatter.parseXMLFile(scatterPath());
        partitions = scatter.getPartitionList();
    }
    QString flashXml() const { return QDir(dir.path()).filePath(QStringLiteral("download_agent/flash.xml")); }
    QString scatterPath() const
    {
        return QDir(dir.path()).filePath(QStringLiteral("MT6789_Android_scatter.xml"));
    }
    std::unique_ptr<UpdateAttempt> attempt(int stallTimeoutMs = kWaitMs) const
    {
        UpdateAttempt::Settings settings;
        settings.flashXml = QDir::toNativeSeparators(flashXml());
        settings.connectTimeoutMs = kWaitMs;
        settings.stallTimeoutMs = stallTimeoutMs;
        return std::make_unique<UpdateAttempt>(
            settings, std::make_shared<FlashPlan>(partitions, FormatMode::FullReset, scatterPath()));
    }

    QTemporaryDir dir;
    DownloadPartitionInfoList partitions;
    bool ok = false;
};

// What an attempt said, in order.
struct Watch
{
    explicit Watch(UpdateAttempt& attempt)
        : ready(&attempt, &UpdateAttempt::deviceReady), finished(&attempt, &UpdateAttempt::finished),
          ended(&attempt, &UpdateAttempt::ended), progress(&attempt, &UpdateAttempt::progress)
    {
    }
    UpdateAttempt::Failure failure() const
    {
        return finished.isEmpty() ? UpdateAttempt::Failure::None
                                  : finished.first().first().value<UpdateAttempt::Outcome>().failure;
    }
    QSignalSpy ready;
    QSignalSpy finished;
    QSignalSpy ended;
    QSignalSpy progress;
};

} // namespace

class UpdateAttemptTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCOMPARE(flashtool_startup(nullptr), 0);
        SecureLinkLibrary::setFolder(QStringLiteral(ORVO4_SLA_FOLDER));
    }
    void cleanupTestCase() { QCOMPARE(flashtool_cleanup(), 0); }

    void failuresMeanTheSameEverywhere_data()
    {
        using F = UpdateAttempt::Failure;
        using S = Connection::Stage;
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("connecting");
        QTest::addColumn<int>("stage");
        QTest::addColumn<int>("failure");
        QTest::newRow("stopped") << -2 << "operation stopped" << false << int(S::Connected)
                                 << int(F::Stopped);
        QTest::newRow("declined") << 1005 << "" << false << int(S::Connected)
                                  << int(F::StorageWarningDeclined);
        QTest::newRow("quiet") << 1009 << "" << false << int(S::Connected) << int(F::Quiet);
        QTest::newRow("port file, any case")
            << -5 << "CREATE com FILE FAILED: busy" << true << int(S::BootRom) << int(F::PortNotReady);
        QTest::newRow("worn out") << 1004 << "" << false << int(S::Connected) << int(F::StorageWornOut);
        QTest::newRow("layout change") << -1 << "GPT layout change: differs" << false << int(S::Connected)
                                       << int(F::LayoutChangeNeedsReset);
        QTest::newRow("scan ran out")
            << -1 << "scan device timed out" << true << int(S::Scan) << int(F::NoDevice);
        QTest::newRow("boot ROM silent") << -1 << "no answer" << true << int(S::BootRom) << int(F::NoDevice);
        QTest::newRow("secure link refused") << -1 << "DA SLA authentication failed" << true
                                             << int(S::SecureLink) << int(F::SecureLinkRefused);
        // After the device answered, a -1 is the device's failure, not a missing device.
        QTest::newRow("agent failed after the answer")
            << -1 << "enter mode failed" << true << int(S::DownloadAgent) << int(F::DeviceLost);
        QTest::newRow("-1 while writing")
            << -1 << "disconnected" << false << int(S::Connected) << int(F::DeviceLost);
        QTest::newRow("engine error while writing")
            << -104 << "session ended" << false << int(S::Connected) << int(F::DeviceLost);
    }
    void failuresMeanTheSameEverywhere()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(bool, connecting);
        QFETCH(int, stage);
        QFETCH(int, failure);
        const UpdateAttempt::Outcome outcome =
            UpdateAttempt::classify(code, text, connecting, static_cast<Connection::Stage>(stage));
        QCOMPARE(int(outcome.failure), failure);
        QCOMPARE(outcome.code, code);
        QCOMPARE(outcome.text, text);
    }

    // The whole attempt, with its callbacks delivered on the caller's thread or on
    // one of the engine's own: every partition is written with progress up to the
    // plan's total, and the attempt ends only after its session is gone.
    void anUpdateRunsToItsEnd_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("callbacks on the calling thread") << QByteArray("present=yes\n") << false;
        QTest::newRow("callbacks from the engine's thread")
            << QByteArray("present=yes\ncallback_thread=engine\n") << false;
        QTest::newRow("with the secure link") << QByteArray("present=yes\nda_sla=ENABLED\n") << false;
        // "Update" the moment the device says it is ready, as a tool does: its
        // connection task may not have returned yet.
        QTest::newRow("update asked at the ready signal") << QByteArray("present=yes\n") << true;
    }
    void anUpdateRunsToItsEnd()
    {
        QFETCH(QByteArray, settings);
        QFETCH(bool, atOnce);
        Device device(settings);
        Load load;
        QVERIFY(load.ok);
        auto attempt = load.attempt();
        Watch watch(*attempt);
        if (atOnce) {
            connect(attempt.get(), &UpdateAttempt::deviceReady, attempt.get(), &UpdateAttempt::startUpdate);
        }
        attempt->start();
        QTRY_COMPARE_WITH_TIMEOUT(watch.ready.size(), 1, kWaitMs);
        QVERIFY(!attempt->hardwareInfo().isEmpty());
        if (!atOnce) {
            attempt->startUpdate();
        }
        QTRY_COMPARE_WITH_TIMEOUT(watch.ended.size(), 1, kWaitMs);
        QCOMPARE(watch.finished.size(), 1);
        QCOMPARE(watch.failure(), UpdateAttempt::Failure::None);
        QVERIFY(!watch.progress.isEmpty());
        const QList<QVariant> last = watch.progress.last();
        QCOMPARE(last.at(0).toInt(), 100);
        QCOMPARE(last.at(2).toLongLong(), attempt->plan().totalSize());
        QCOMPARE(device.count(QStringLiteral("write")), load.partitions.size());
        QCOMPARE(device.count(QStringLiteral("reboot")), 1);
        QCOMPARE(attempt->lifeCycle(), QStringLiteral("NORMAL"));
        QCOMPARE(device.count(QStringLiteral("refused")), 0);
    }

    // A slow write that keeps reporting is no stall: each report starts the
    // watchdog's wait again, so a write that takes several times the watchdog's
    // time in all runs to its end. Reports come about every 100 ms against a
    // watchdog of 1.5 s, which a loaded machine does not come near.
    void aSlowWriteThatReportsIsNoStall()
    {
        constexpr int kStallTimeoutMs = 1500;
        Device device("present=yes\nspeed=262144\n"); // 256 KiB/s: about 4 s for the load
        Load load;
        QVERIFY(load.ok);
        auto attempt = load.attempt(kStallTimeoutMs);
        Watch watch(*attempt);
        attempt->start();
        QTRY_COMPARE_WITH_TIMEOUT(watch.ready.size(), 1, kWaitMs);
        QElapsedTimer writing;
        writing.start();
        attempt->startUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(watch.ended.size(), 1, kWaitMs);
        QCOMPARE(watch.failure(), UpdateAttempt::Failure::None);
        // The premise: without its reports the watchdog would have fired.
        QVERIFY2(writing.elapsed() > 2 * kStallTimeoutMs, qPrintable(QString::number(writing.elapsed())));
        QCOMPARE(device.count(QStringLiteral("write")), load.partitions.size());
    }

    // A write that stalls ends the attempt as stalled; the stalled job list is
    // stopped, nothing is written after the attempt has ended, and the port is
    // free at once for a fresh attempt. Also when the engine is deaf to the stop
    // query for a while.
    void aStallEndsTheAttemptAndFreesThePort_data()
    {
        QTest::addColumn<QByteArray>("stall");
        QTest::newRow("stall that hears the stop") << QByteArray("stall_ms=20000\n");
        QTest::newRow("stall deaf to the stop") << QByteArray("stall_ms=1500\nstall_ignores_stop=yes\n");
        QTest::newRow("stall, callbacks from the engine's thread")
            << QByteArray("stall_ms=20000\ncallback_thread=engine\n");
    }
    void aStallEndsTheAttemptAndFreesThePort()
    {
        QFETCH(QByteArray, stall);
        Device device("present=yes\nstall_after_bytes=100000\n" + stall);
        Load load;
        QVERIFY(load.ok);
        auto first = load.attempt(500);
        Watch watch(*first);
        first->start();
        QTRY_COMPARE_WITH_TIMEOUT(watch.ready.size(), 1, kWaitMs);
        first->startUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(watch.finished.size(), 1, kWaitMs);
        QCOMPARE(watch.failure(), UpdateAttempt::Failure::Stalled);
        QTRY_COMPARE_WITH_TIMEOUT(watch.ended.size(), 1, kWaitMs);
        const int writesOfTheFirst = device.count(QStringLiteral("write"));
        QVERIFY2(writesOfTheFirst < load.partitions.size(), qPrintable(device.events().join('\n')));
        QCOMPARE(device.count(QStringLiteral("reboot")), 0);

        device.write("present=yes\n");
        auto fresh = load.attempt();
        Watch again(*fresh);
        fresh->start();
        QTRY_COMPARE_WITH_TIMEOUT(again.ready.size(), 1, kWaitMs);
        fresh->startUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(again.ended.size(), 1, kWaitMs);
        QCOMPARE(again.failure(), UpdateAttempt::Failure::None);
        // Every write after the first attempt ended is the fresh one's, each partition once.
        QCOMPARE(device.count(QStringLiteral("write")), writesOfTheFirst + load.partitions.size());
        QCOMPARE(device.count(QStringLiteral("refused")), 0);
    }

    // The storage question is a signal on the owner's thread while the job list
    // waits; the answer comes later, from a queued call, as a dialog's would.
    // Only "go on" writes; a stop while it is open wins over any answer.
    void theStorageQuestion_data()
    {
        QTest::addColumn<int>("answer"); // 1 go on, 0 decline, 2 stop while asked, then "go on"
        QTest::addColumn<int>("failure");
        QTest::addColumn<bool>("written");
        QTest::newRow("go on") << 1 << int(UpdateAttempt::Failure::None) << true;
        QTest::newRow("declined") << 0 << int(UpdateAttempt::Failure::StorageWarningDeclined) << false;
        QTest::newRow("stopped while asked") << 2 << int(UpdateAttempt::Failure::Stopped) << false;
    }
    void theStorageQuestion()
    {
        QFETCH(int, answer);
        QFETCH(int, failure);
        QFETCH(bool, written);
        Device device("present=yes\nlife_cycle=WARNING\n");
        Load load;
        QVERIFY(load.ok);
        auto attempt = load.attempt();
        Watch watch(*attempt);
        // Before any question, an answer changes nothing.
        attempt->answerStorageWarning(true);
        QThread* askedOn = nullptr;
        bool openWhenAsked = false;
        connect(attempt.get(), &UpdateAttempt::storageWarningAsked, this, [&] {
            askedOn = QThread::currentThread();
            openWhenAsked = attempt->storageWarningOpen();
            if (answer == 2) {
                attempt->stop();
            }
            QMetaObject::invokeMethod(
                this, [&] { attempt->answerStorageWarning(answer != 0); }, Qt::QueuedConnection);
        });
        attempt->start();
        QTRY_COMPARE_WITH_TIMEOUT(watch.ready.size(), 1, kWaitMs);
        attempt->startUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(watch.ended.size(), 1, kWaitMs);
        QCOMPARE(int(watch.failure()), failure);
        QCOMPARE(device.count(QStringLiteral("write")) > 0, written);
        QCOMPARE(attempt->lifeCycle(), QStringLiteral("WARNING"));
        QCOMPARE(askedOn, QThread::currentThread());
        QVERIFY(openWhenAsked);
        QVERIFY(!attempt->storageWarningOpen());
    }

    // A stop at each stage ends the attempt as stopped, writes nothing, and ends it.
    void aStopAtEachStage_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("waitForReady");
        QTest::newRow("while scanning") << QByteArray("present=no\n") << false;
        QTest::newRow("while the device waits for the person") << QByteArray("present=yes\n") << true;
        QTest::newRow("before it started") << QByteArray("present=yes\n") << false;
    }
    void aStopAtEachStage()
    {
        QFETCH(QByteArray, settings);
        QFETCH(bool, waitForReady);
        Device device(settings);
        Load load;
        QVERIFY(load.ok);
        auto attempt = load.attempt();
        Watch watch(*attempt);
        if (QTest::currentDataTag() != QLatin1String("before it started")) {
            attempt->start();
        }
        if (waitForReady) {
            QTRY_COMPARE_WITH_TIMEOUT(watch.ready.size(), 1, kWaitMs);
        }
        attempt->stop();
        QTRY_COMPARE_WITH_TIMEOUT(watch.finished.size(), 1, kWaitMs);
        QCOMPARE(watch.failure(), UpdateAttempt::Failure::Stopped);
        QTRY_COMPARE_WITH_TIMEOUT(watch.ended.size(), 1, kWaitMs);
        QCOMPARE(device.count(QStringLiteral("write")), 0);
        QCOMPARE(device.count(QStringLiteral("refused")), 0);
        // Nothing starts once an attempt has its outcome.
        const int commands = device.count(QStringLiteral("command"));
        attempt->startUpdate();
        QCOMPARE(device.count(QStringLiteral("command")), commands);
    }
};

QTEST_GUILESS_MAIN(UpdateAttemptTest)
#include "test_update_attempt.moc"
