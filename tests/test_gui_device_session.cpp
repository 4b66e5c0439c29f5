// The device session against the virtual device: the connection sequence
// through BackgroundWorker::start_connection on the thread pool, the job list
// through BackgroundWorker::run on its own thread, CmdExecutor with its hooks,
// the engine callbacks found through their block's argument and destroySession
// during a scan.
// Every outcome is received the way the main window receives it: queued into
// an object of the test's (user-interface) thread.
#include "Cmd/AppException.h"
#include "Cmd/BackgroundWorker.h"
#include "Cmd/CmdExecutor.h"
#include "Cmd/CmdWrapper.h"
#include "Cmd/EngineCallbacks.h"
#include "Cmd/ErrorText.h"
#include "Cmd/FlashToolApi.h"
#include "Cmd/SecureLinkLibrary.h"
#include "Cmd/UpdateAttempt.h"
#include "Conn/Connection.h"
#include "Conn/ConnectionArgs.h"
#include "DeviceControl.h"
#include "Fixtures.h"
#include "SampleLoad.h"
#include "XML/CmdGenerator/FlashUpdateExCmdXML.h"
#include "XML/CmdGenerator/RebootCmdXML.h"
#include "XML/CmdGenerator/SetRuntimeParaCmdXML.h"
#include "XML/CmdGenerator/WritePartitionsCmdXML.h"
#include "XML/Parser/ScatterXMLParser.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

const char* const kDeviceVariable = "ORVO4_VIRTUAL_DEVICE";
// Generous bounds for waits; a passing run never comes near them.
constexpr int kWaitMs = 30000;

// One virtual device in its own folder, chosen for this process through the
// stand-ins' environment variable.
class Device
{
public:
    explicit Device(const QByteArray& settings = "present=yes\n")
    {
        // Left set when the Device goes; the next Device points the variable at its own folder.
        qputenv(kDeviceVariable, dir_.path().toUtf8());
        write("device.conf", settings);
    }
    QString path(const QString& name) const { return QDir(dir_.path()).filePath(name); }
    void write(const QString& name, const QByteArray& data) const
    {
        QVERIFY(Fixtures::writeFile(path(name), data));
    }
    // Event log lines without their time stamp.
    QStringList events() const
    {
        // A log that does not exist gives an empty list, which is how a device that was never
        // reached looks to the cases.
        QFile file(path(QStringLiteral("events.log")));
        QStringList result;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
                // Splitting leaves an empty piece after the last line end, which is not an event.
                if (!line.isEmpty()) {
                    // Keeps everything after the first space, so "<time> command CMD:REBOOT"
                    // becomes "command CMD:REBOOT" and later spaces survive.
                    result.append(line.section(QLatin1Char(' '), 1));
                }
            }
        }
        return result;
    }
    // The pattern is tied to the start of the line, so an event that merely mentions a command is
    // not counted.
    QStringList commands() const { return events().filter(QRegularExpression(QStringLiteral("^command "))); }

private:
    QTemporaryDir dir_;
};

// A sample load of the package tool: flash.xml, download agent, scatter, images.
struct Load
{
    // Errors end up in ok instead of being raised, so a case has to check it before using the
    // paths or the list.
    explicit Load(int partitions = 5, qint64 imageSize = 96 * 1024)
    {
        options.partitions = partitions;
        options.imageSize = imageSize;
        QString error;
        ok = SampleLoad::generate(dir.path(), options, error);
        ScatterXMLParser scatter;
        ok = ok && scatter.parseXMLFile(scatterPath());
        partitionList = scatter.getPartitionList();
    }
    QString flashXml() const { return QDir(dir.path()).filePath(QStringLiteral("download_agent/flash.xml")); }
    QString scatterPath() const
    {
        return QDir(dir.path()).filePath(QStringLiteral("MT6789_Android_scatter.xml"));
    }
    int downloadCount() const
    {
        // Worked out again from the same options that generated the load, so the expected number
        // follows the partition count of the case.
        int count = 0;
        for (const SampleLoad::Partition& partition : SampleLoad::partitions(options)) {
            count += partition.download ? 1 : 0;
        }
        return count;
    }
    // Deletes the files when the Load goes. Jobs and arguments hold just paths into it, so a Load
    // must be declared before the Rig that uses it.
    QTemporaryDir dir;
    SampleLoad::Options options;
    DownloadPartitionInfoList partitionList;
    bool ok = false;
};

// Everything a worker reports, recorded on the test's thread in arrival order.
class Outcomes : public QObject
{
    Q_OBJECT

public:
    // One word per signal, in order of arrival: brom, da, finished, ok, failed or destroyed. Cases
    // compare the whole list, so an extra or swapped signal fails them.
    QStringList seen;
    QString hardwareInfo;
    QString port;
    // Counted separately, so that a case can demand exactly one failure signal.
    int failures = 0;
    int failedCode = 0;
    QString failedText;

    void watch(BackgroundWorker* worker, EngineCallbacks* callBack)
    {
        // Passing this as context makes Qt queue signals from other threads to the thread of this
        // object. The lambdas therefore need no lock, but they run only while the test's thread
        // processes events.
        connect(worker, &BackgroundWorker::signal_current_operation_finished, this,
                [this] { seen.append(QStringLiteral("finished")); });
        connect(worker, &BackgroundWorker::signal_current_operation_ok, this,
                [this] { seen.append(QStringLiteral("ok")); });
        connect(worker, &BackgroundWorker::signal_current_operation_failed, this,
                [this](int code, QString text) {
                    seen.append(QStringLiteral("failed"));
                    ++failures;
                    failedCode = code;
                    failedText = text;
                });
        connect(worker, &BackgroundWorker::signal_connect_device_succeed, this,
                [this] { seen.append(QStringLiteral("brom")); });
        connect(worker, &BackgroundWorker::signal_destroy_session_finished, this,
                [this] { seen.append(QStringLiteral("destroyed")); });
        connect(callBack, &EngineCallbacks::signal_cb_da_connected, this, [this](QString text) {
            seen.append(QStringLiteral("da"));
            hardwareInfo = text;
        });
        // A std::string crosses threads here, which works because initTestCase() registers the
        // type by that name.
        connect(callBack, &EngineCallbacks::signal_cb_com_port_status, this,
                [this](std::string name) { port = QString::fromStdString(name); });
    }
    bool has(const char* what) const { return seen.contains(QLatin1String(what)); }
};

// Answers a wrapper's hooks on the test's thread with fixed results.
class Hooks : public QObject
{
    Q_OBJECT

public:
    int before = HookHandled;
    int after = HookHandled;
    int beforeCalls = 0;
    int afterCalls = 0;
    QThread* beforeThread = nullptr;

    // The type depends on who runs the command. A job on the worker's thread needs a blocking
    // queued connection, so that the answer is there when the emit returns; CmdExecutor called on
    // this thread needs a direct one, since blocking on one's own thread would deadlock.
    void attach(CmdWrapper* wrapper, Qt::ConnectionType type)
    {
        connect(wrapper, &CmdWrapper::signal_before_cmd, this, &Hooks::onBefore, type);
        connect(wrapper, &CmdWrapper::signal_after_cmd, this, &Hooks::onAfter, type);
    }

public slots:
    void onBefore(int* result, std::shared_ptr<Connection>)
    {
        ++beforeCalls;
        // Lets a case prove that the hook ran on the user-interface thread and not on the
        // worker's.
        beforeThread = QThread::currentThread();
        *result = before;
    }
    void onAfter(int* result, std::shared_ptr<Connection>, std::shared_ptr<ICmdXMLGenerator>)
    {
        ++afterCalls;
        *result = after;
    }
};

// The callback object, arguments and runtime parameters the main window gives a worker.
struct Rig
{
    // An empty pinnedPort leaves the attempt open to any port; the time-out limits the wait for
    // the device.
    explicit Rig(const Load& load, int timeoutMs = kWaitMs, const QString& pinnedPort = QString())
    {
        callBack = std::make_shared<EngineCallbacks>();
        // The arguments and runtime parameters of an update attempt, as the program makes them.
        UpdateAttempt::Settings settings;
        settings.flashXml = load.flashXml();
        settings.connectTimeoutMs = timeoutMs;
        settings.pinnedPort = pinnedPort;
        args = UpdateAttempt::connectionArgs(settings);
        runtime = std::dynamic_pointer_cast<SetRuntimeParaCmdXML>(UpdateAttempt::runtimeParameters());
        worker = std::make_shared<BackgroundWorker>(callBack);
        worker->setConnectionArgs(args);
        worker->setRuntimeParameters(runtime);
        // Connected before anything is started, so no signal can be missed.
        outcomes.watch(worker.get(), callBack.get());
    }
    ~Rig()
    {
        // Nothing of a test may outlive it: bounded waits for both threads.
        if (!pool.isFinished()) {
            // Ends a scan that is still waiting, which could otherwise last for its full time-out.
            callBack->requestStop();
            QTRY_VERIFY_WITH_TIMEOUT(pool.isFinished(), kWaitMs);
        }
        if (worker->isRunning()) {
            // This wait runs the event loop. A worker blocked in a hook needs this thread to
            // answer, so calling wait() first could hang until its limit.
            QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), kWaitMs);
            QVERIFY(worker->wait(kWaitMs));
        }
    }
    // The connection attempt on the pool, as the main window starts it; waits for its end.
    void connectDevice()
    {
        pool = QtConcurrent::run(worker.get(), &BackgroundWorker::start_connection);
        QTRY_VERIFY_WITH_TIMEOUT(pool.isFinished(), kWaitMs);
        // Signals queued just before the attempt ended may still be pending; this delivers them
        // before the case looks at the outcomes.
        QCoreApplication::sendPostedEvents();
    }
    // The job list on the worker's thread; waits for its end and its queued
    // signals while serving the hooks that block on this thread.
    void runJobs()
    {
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), kWaitMs);
        // Joins the thread, so the worker can be started again for a second job list.
        QVERIFY(worker->wait(kWaitMs));
        QCoreApplication::sendPostedEvents();
    }
    // A connection made on this thread, for calling the executor directly.
    std::shared_ptr<Connection> connectHere()
    {
        // Runs in the caller's thread without the worker, so a failure arrives as an AppException
        // and not as a signal.
        auto connection = std::make_shared<Connection>(args, callBack, runtime);
        connection->connect();
        return connection;
    }

    std::shared_ptr<EngineCallbacks> callBack;
    std::shared_ptr<ConnectionArgs> args;
    std::shared_ptr<SetRuntimeParaCmdXML> runtime;
    std::shared_ptr<BackgroundWorker> worker;
    QFuture<void> pool;
    // Declared last and so destroyed first: the connections made in watch() are gone before the
    // worker and the callback object are released.
    Outcomes outcomes;
};

// The smallest job here: it needs no files and shows in the device's log as one line.
std::shared_ptr<CmdWrapper> rebootJob()
{
    auto reboot = std::make_shared<RebootCmdXML>();
    reboot->setAction(RebootAction::DISCONNECT);
    return std::make_shared<CmdWrapper>(reboot);
}

std::shared_ptr<CmdWrapper> fullUpdateJob(const Load& load)
{
    auto update = std::make_shared<FlashUpdateExCmdXML>();
    update->setSourceFile(load.scatterPath());
    // Lies inside the load's temporary folder and so disappears with it.
    update->setBackupFolder(QDir(load.dir.path()).filePath(QStringLiteral("BackupData")));
    update->setPartitionList(load.partitionList);
    return std::make_shared<CmdWrapper>(update);
}

// Needs a device that already has the layout of a full update, so cases put fullUpdateJob() ahead
// of it.
std::shared_ptr<CmdWrapper> writePartitionsJob(const Load& load)
{
    auto write = std::make_shared<WritePartitionsCmdXML>();
    write->setSourceFile(load.scatterPath());
    write->setPartitionList(load.partitionList);
    return std::make_shared<CmdWrapper>(write);
}

QString variantFolder(const QString& missing)
{
    // For DA_SLA_Challenge this gives the folder without_DA_SLA_Challenge, whose library lacks
    // that one export. The parent folder is set when the tests are built.
    return QDir(QStringLiteral(ORVO4_SLA_VARIANTS_DIR)).filePath(QStringLiteral("without_") + missing);
}

} // namespace

class DeviceSessionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Queued connections copy their arguments by registered type: int* carries a hook's
        // result, std::string the port name.
        qRegisterMetaType<int*>("int*");
        qRegisterMetaType<std::string>("std::string");
        // As the program does: the engine takes no call before its start.
        QCOMPARE(flashtool_startup(nullptr), 0);
    }

    void cleanupTestCase() { QCOMPARE(flashtool_cleanup(), 0); }

    // Some cases switch to a library that lacks an export. The folder is a process-wide setting,
    // so each case starts by going back to the complete library.
    void init() { SecureLinkLibrary::setFolder(QStringLiteral(ORVO4_SLA_FOLDER)); }

    // --- connection -------------------------------------------------------

    void aFullConnectionEndsWithTheHardwareText_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("library");
        // Tells whether the device asks for the secure link, and so whether the two security
        // commands must appear in its log.
        QTest::addColumn<bool>("linked");
        QTest::addColumn<QString>("logged");
        QTest::newRow("secure link off")
            << QByteArray("da_sla=DISABLED\n") << QString() << false << "Warning: DA SLA Disabled, skip it!";
        QTest::newRow("secure link on, hrid form") << QByteArray("da_sla=ENABLED\nsla_form=1\n") << QString()
                                                   << true << "DA SLA enabled status: Enabled.";
        QTest::newRow("secure link on, socid form") << QByteArray("da_sla=enabled\nsla_form=2\n") << QString()
                                                    << true << "DA SLA enabled status: Enabled.";
        QTest::newRow("secure link on, rnd form") << QByteArray("da_sla=ENABLED\nsla_form=9\n") << QString()
                                                  << true << "DA SLA enabled status: Enabled.";
        // Only the low byte selects the form: 0x102 is the socid form on both sides.
        QTest::newRow("secure link on, form in the low byte")
            << QByteArray("da_sla=ENABLED\nsla_form=258\n") << QString() << true
            << "DA SLA enabled status: Enabled.";
        // Without the form export the host builds the rnd form, which this device also asks for.
        QTest::newRow("no form export, device wants rnd")
            << QByteArray("da_sla=ENABLED\nsla_form=0\n") << QStringLiteral("SLA_Feature_Config") << true
            << "NO SLA API SLA_Feature_Config.";
    }
    void aFullConnectionEndsWithTheHardwareText()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, library);
        QFETCH(bool, linked);
        QFETCH(QString, logged);
        const QByteArray hardware = "<da_hw_info><storage>UFS</storage><id>SESSION-TEST</id></da_hw_info>";
        // The settings of the row follow the common lines, so a row names just what it changes.
        Device device("present=yes\nhw_info=" + hardware + "\n" + settings);
        Load load;
        QVERIFY(load.ok);
        // An empty name keeps the complete library chosen by init().
        if (!library.isEmpty()) {
            SecureLinkLibrary::setFolder(variantFolder(library));
        }
        // Has to start before the connection, whose log lines are searched below.
        Fixtures::LogCapture log;
        Rig rig(load);
        rig.connectDevice();

        QCOMPARE(rig.outcomes.seen, (QStringList{"brom", "da"}));
        QCOMPARE(rig.outcomes.hardwareInfo, QString::fromUtf8(hardware));
        QCOMPARE(rig.worker->connection()->getHardwareInfo(), QString::fromUtf8(hardware));
        QCOMPARE(rig.outcomes.port, QStringLiteral("orvo4-virtual"));
        QVERIFY2(log.text().contains(logged), qPrintable(log.text()));

        // The property query always comes first and the hardware query last; the security commands
        // stand between them when the link is on.
        QStringList expected{"command CMD:GET-SYS-PROPERTY DA.SLA"};
        if (linked) {
            expected << "command CMD:SECURITY-GET-DEV-FW-INFO"
                     << "command CMD:SECURITY-SET-FLASH-POLICY";
        }
        expected << "command CMD:GET-HW-INFO";
        QCOMPARE(device.commands(), expected);
        QVERIFY(device.events().filter(QStringLiteral("fail")).isEmpty());
    }

    // Each failing stage ends in one failure signal with the engine's (or the step's) code and text.
    void aFailingStageEndsInOneFailureSignal_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QString>("library");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("seen");
        QTest::addColumn<QString>("logged");
        // The two possible endings: a failure before the boot ROM answers, and one after it, when
        // the connect signal has already been sent.
        const QStringList failed{"failed"};
        const QStringList bromThenFailed{"brom", "failed"};
        // The time-out of 300 ms keeps the row short, and the error text repeats that number.
        QTest::newRow("scan time-out") << QByteArray("present=no\n") << 300 << QString() << -1
                                       << "scan device timed out after 300 ms: no device port appeared"
                                       << failed << "scan device com port failed, error code: -1";
        // A fail setting holds the code first and the text after it: "-5 Create COM File failed"
        // comes back as code -5 and that text.
        QTest::newRow("boot ROM")
            << QByteArray("fail.connect=-5 Create COM File failed\n") << kWaitMs << QString() << -5
            << "Create COM File failed" << failed
            << "connect brom failed, error code: -5, error msg: Create COM File failed.";
        QTest::newRow("download agent")
            << QByteArray("fail.enter_mode=-7 DA refused\n") << kWaitMs << QString() << -7 << "DA refused"
            << bromThenFailed << "enter DA mode failed, error code: -7, error msg: DA refused.";
        QTest::newRow("no challenge export")
            << QByteArray("da_sla=ENABLED\n") << kWaitMs << QStringLiteral("DA_SLA_Challenge") << -1
            << "NO SLA API DA_SLA_Challenge." << bromThenFailed << "NO SLA API DA_SLA_Challenge.";
        QTest::newRow("no challenge-end export")
            << QByteArray("da_sla=ENABLED\n") << kWaitMs << QStringLiteral("DA_SLA_Challenge_END") << -1
            << "NO SLA API DA_SLA_Challenge_END." << bromThenFailed << "NO SLA API DA_SLA_Challenge_END";
        // The host falls back to the rnd form; this device checks the hrid form.
        QTest::newRow("wrong answer rejected by the device")
            << QByteArray("da_sla=ENABLED\nsla_form=1\n") << kWaitMs << QStringLiteral("SLA_Feature_Config")
            << -1 << "DA SLA authentication failed: wrong answer" << bromThenFailed
            << "NO SLA API SLA_Feature_Config.";
        // The placeholder is sent anyway and the device decides.
        QTest::newRow("failed challenge sends the placeholder")
            << QByteArray("da_sla=ENABLED\nsla_challenge_status=5\n") << kWaitMs << QString() << -1
            << "DA SLA authentication failed: wrong answer" << bromThenFailed
            << "Warning: call SLA_Challenge function failed, error code is 5.";
    }
    void aFailingStageEndsInOneFailureSignal()
    {
        QFETCH(QByteArray, settings);
        QFETCH(int, timeoutMs);
        QFETCH(QString, library);
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(QStringList, seen);
        QFETCH(QString, logged);
        Device device(settings);
        Load load;
        QVERIFY(load.ok);
        if (!library.isEmpty()) {
            SecureLinkLibrary::setFolder(variantFolder(library));
        }
        Fixtures::LogCapture log;
        Rig rig(load, timeoutMs);
        rig.connectDevice();

        QCOMPARE(rig.outcomes.seen, seen);
        QCOMPARE(rig.outcomes.failedCode, code);
        QCOMPARE(rig.outcomes.failedText, text);
        // A failed attempt must leave no hardware text behind that could pass for a connected
        // device.
        QVERIFY(rig.worker->connection()->getHardwareInfo().isEmpty());
        QVERIFY2(log.text().contains(logged), qPrintable(log.text()));
        QVERIFY(log.text().contains(QStringLiteral("caught BaseException: %1.").arg(text)));
        // The tag is a char pointer; comparing it with a QByteArray compares the characters and
        // not the addresses.
        if (QTest::currentDataTag() == QByteArray("failed challenge sends the placeholder")) {
            // The flash-policy document names a 4-byte block: "SLA" and its zero.
            const QRegularExpression policy(
                QStringLiteral("CMD:SECURITY-SET-FLASH-POLICY.*?MEM://0x[0-9a-fA-F]+:0x4<"),
                QRegularExpression::DotMatchesEverythingOption);
            // The document spans several lines, so the pattern lets the dot match line ends and
            // takes the shortest stretch up to the block's address.
            QVERIFY2(policy.match(log.text()).hasMatch(), qPrintable(log.text()));
        }
        QVERIFY(device.commands().filter(QStringLiteral("GET-HW-INFO")).isEmpty());
    }

    // The close path: the stop flag set, then destroySession on the pool while the scan waits.
    void destroySessionDuringAScanEndsPromptly()
    {
        Device device("present=no\n");
        Load load;
        QVERIFY(load.ok);
        // 300 seconds against waits of 30, so a pass within them has to come from the stop and not
        // from the scan's own time-out.
        Rig rig(load, 10 * kWaitMs); // far longer than any wait below
        rig.pool = QtConcurrent::run(rig.worker.get(), &BackgroundWorker::start_connection);
        // The scan runs on another thread; going on before the connection exists would try the
        // close path with nothing to close.
        QTRY_VERIFY_WITH_TIMEOUT(rig.worker->connection() != nullptr, kWaitMs);

        // Set before destroySession() is started, so the scan can notice it and end.
        rig.callBack->requestStop();
        QFuture<void> destroy = QtConcurrent::run(rig.worker.get(), &BackgroundWorker::destroySession);
        QTRY_VERIFY_WITH_TIMEOUT(rig.outcomes.has("destroyed"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(rig.pool.isFinished() && destroy.isFinished(), kWaitMs);
        QCoreApplication::sendPostedEvents();
        // The stopped scan must report itself once, not a second time for the destroyed session.
        QCOMPARE(rig.outcomes.failures, 1);
        QCOMPARE(rig.outcomes.failedCode, -2); // the engine's "stopped"
        QVERIFY(!rig.outcomes.has("brom"));
        QVERIFY(device.events().filter(QStringLiteral("connect")).isEmpty());
    }

    // An attempt pinned to a port connects to that port only: another device that a
    // loose scan offers is passed over, and the wait ends at the time-out.
    void aPinnedAttemptTakesOnlyItsPort()
    {
        Device device("present=yes\nanswers_any_port=yes\n");
        Load load;
        QVERIFY(load.ok);
        {
            // The inner block ends this Rig before the second attempt is set up. 1500 ms is long
            // enough to see the other device and short enough to wait out.
            Rig rig(load, 1500, QStringLiteral("bay2"));
            bool thrown = false;
            try {
                rig.connectHere();
            } catch (const AppException& exception) {
                // Checked after the block: without it, an attempt that connects to the wrong port
                // would pass unnoticed.
                thrown = true;
                QCOMPARE(exception.getErrorCode(), -1);
                QVERIFY2(exception.getErrorMsg().contains(
                             QLatin1String("no device on port bay2 (port orvo4-virtual "
                                           "ignored)")),
                         qPrintable(exception.getErrorMsg()));
            }
            QVERIFY(thrown);
        }
        QVERIFY(device.events().filter(QRegularExpression(QStringLiteral("^connect"))).isEmpty());

        // With bay2 there, a free device elsewhere is not taken either.
        device.write("device.conf", "present=yes\n");
        QVERIFY(QDir().mkpath(device.path(QStringLiteral("bay2"))));
        // A subfolder with its own device.conf is a second device; its port setting gives it the
        // name that the attempt is pinned to.
        device.write("bay2/device.conf", "present=yes\nport=bay2\n");
        Rig rig(load, kWaitMs, QStringLiteral("bay2"));
        const std::shared_ptr<Connection> connection = rig.connectHere();
        QCOMPARE(connection->getPortName(), QByteArray("bay2"));
        // Read from the first device's log, which must show no connect although the attempt
        // succeeded on bay2.
        QVERIFY(device.events().filter(QRegularExpression(QStringLiteral("^connect"))).isEmpty());
    }

    // --- job list ---------------------------------------------------------

    void aSampleLoadIsWrittenByTheJobListOnTheWorkersThread()
    {
        Device device;
        Load load(7, 160 * 1024);
        QVERIFY(load.ok);
        Rig rig(load);
        rig.connectDevice();
        QCOMPARE(rig.outcomes.seen, (QStringList{"brom", "da"}));

        struct Progress
        {
            QString job;
            uint percent;
            QString info;
            bool onMainThread;
        };
        QVector<Progress> progress;
        // The job name is captured by value because the handler outlives this call, while the list
        // is shared by reference and must outlive the run.
        const auto handlerFor = [&progress](const QString& job) {
            return
                [&progress, job](void* name, unsigned int percent, unsigned long long, const QString& info) {
                    progress.append({job, percent, info, QThread::currentThread() == qApp->thread()});
                    Q_UNUSED(name)
                };
        };
        auto update = fullUpdateJob(load);
        auto write = writePartitionsJob(load);
        auto reboot = rebootJob();
        update->setOperationProgressCallback(handlerFor(QStringLiteral("update")));
        write->setOperationProgressCallback(handlerFor(QStringLiteral("write")));
        Hooks hooks;
        // Just the update job gets hooks, so one call of each is expected although three jobs run.
        hooks.attach(update.get(), Qt::BlockingQueuedConnection);
        rig.worker->addCommonJob(update);
        rig.worker->addCommonJobs({write, reboot});
        rig.outcomes.seen.clear();
        // The connection has left commands in the log already; the comparison below starts after
        // them.
        const int connectionCommands = device.commands().size();
        rig.runJobs();

        QCOMPARE(rig.outcomes.seen, (QStringList{"finished", "ok"}));
        // Jobs are taken off the list by the run, so a second run would not repeat them.
        QCOMPARE(rig.worker->jobCount(), std::size_t(0));
        QCOMPARE(hooks.beforeCalls, 1);
        QCOMPARE(hooks.afterCalls, 1);
        QCOMPARE(hooks.beforeThread, qApp->thread());
        QCOMPARE(
            device.commands().mid(connectionCommands),
            (QStringList{"command CMD:FLASH-UPDATE", "command CMD:WRITE-PARTITIONS", "command CMD:REBOOT"}));

        // Progress reached each command's own handler on the test's thread, with one 100 per partition.
        QVERIFY(!progress.isEmpty());
        for (const char* job : {"update", "write"}) {
            int finished = 0;
            for (const Progress& p : progress) {
                QVERIFY(p.onMainThread);
                // The report named scatter-file also reaches 100 but is not a partition, so it is
                // left out of the count.
                if (p.job == QLatin1String(job) && p.percent == 100 &&
                    p.info != QLatin1String("scatter-file")) {
                    ++finished;
                }
            }
            QCOMPARE(finished, load.downloadCount());
        }

        QString output;
        // Checks the device's contents against the load, since the signals alone do not show that
        // the right data was written.
        QCOMPARE(DeviceControl::run({QStringLiteral("verify"), load.dir.path()}, &output), 0);
        QVERIFY2(output.contains(QStringLiteral("verify passed")), qPrintable(output));
    }

    // A hook's failure code ends the run with the fixed text of that code; later jobs are not sent.
    void aHookFailureEndsTheRunWithTheCodesText_data()
    {
        QTest::addColumn<bool>("beforeHook");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("commands");
        // A failing before-hook keeps its own command from being sent. A failing after-hook comes
        // too late for that, so the write is in the log, but the reboot behind it is missing in
        // both cases.
        QTest::newRow("before, 1004") << true << 1004 << QStringList();
        QTest::newRow("before, 1005") << true << 1005 << QStringList();
        QTest::newRow("after, 1004") << false << 1004 << QStringList{"command CMD:WRITE-PARTITIONS"};
        QTest::newRow("after, 1005") << false << 1005 << QStringList{"command CMD:WRITE-PARTITIONS"};
    }
    void aHookFailureEndsTheRunWithTheCodesText()
    {
        QFETCH(bool, beforeHook);
        QFETCH(int, code);
        QFETCH(QStringList, commands);
        Device device;
        Load load;
        QVERIFY(load.ok);
        Rig rig(load);
        rig.connectDevice();
        // A partial write needs the layout a full update leaves.
        auto first = fullUpdateJob(load);
        rig.worker->addCommonJob(first);
        rig.runJobs();
        QCOMPARE(rig.outcomes.seen.last(), QStringLiteral("ok"));

        auto write = writePartitionsJob(load);
        // The hook that is not under test keeps its default, HookHandled, and lets the run pass.
        Hooks hooks;
        (beforeHook ? hooks.before : hooks.after) = code;
        hooks.attach(write.get(), Qt::BlockingQueuedConnection);
        // The reboot is there to show that nothing after the failing job is sent.
        rig.worker->addCommonJobs({write, rebootJob()});
        const int before = device.commands().size();
        rig.outcomes.seen.clear();
        rig.runJobs();

        QCOMPARE(rig.outcomes.seen, (QStringList{"finished", "failed"}));
        QCOMPARE(rig.outcomes.failedCode, code);
        QCOMPARE(rig.outcomes.failedText, getErrorText(code));
        QVERIFY(!rig.outcomes.failedText.isEmpty());
        QCOMPARE(device.commands().mid(before), commands);
        // The list is emptied after a failure too, so the unsent reboot cannot slip into a later
        // run.
        QCOMPARE(rig.worker->jobCount(), std::size_t(0));
    }

    void anEmptyJobListGivesFinishedThenOk()
    {
        Device device;
        Load load;
        QVERIFY(load.ok);
        Rig rig(load);
        // Started without a connection: an empty list must succeed without needing a device.
        rig.runJobs();
        QCOMPARE(rig.outcomes.seen, (QStringList{"finished", "ok"}));
        QVERIFY(device.commands().isEmpty());
    }

    // --- executor ---------------------------------------------------------

    void theExecutorLogsIgnoredHooksAndReturns()
    {
        Device device;
        Load load;
        QVERIFY(load.ok);
        Rig rig(load);
        const auto connection = rig.connectHere();
        Fixtures::LogCapture log;
        // No hook is connected to this job, so both are logged as ignored and the command still
        // runs.
        CmdExecutor::execute(connection, rebootJob(), nullptr);
        // The executor names a command by its command text.
        QVERIFY2(log.text().contains(QStringLiteral("callback before CMD:REBOOT command ignored.")),
                 qPrintable(log.text()));
        // Exactly two lines, one for each hook.
        QCOMPARE(log.text().count(
                     QRegularExpression(QStringLiteral("callback (before|after) \\S+ command ignored\\."))),
                 2);
        // The spelling has to match the text that the executor logs.
        QVERIFY(log.text().contains(QStringLiteral("command execute successed.")));
        QCOMPARE(device.commands().last(), QStringLiteral("command CMD:REBOOT"));
    }

    void theExecutorTurnsFailuresIntoOneException_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("commandSent");
        QTest::addColumn<int>("afterCalls");
        QTest::newRow("before-hook 1005")
            << QByteArray() << 1005 << int(HookHandled) << 1005 << getErrorText(1005) << false << 0;
        // A before-hook that answers HookNotHandled does not stop the command, so the failure
        // comes from the after-hook once the command has been sent.
        QTest::newRow("after-hook 1004")
            << QByteArray() << int(HookNotHandled) << 1004 << 1004 << getErrorText(1004) << true << 1;
        // An engine failure skips the after-hook, hence zero calls although its result is set to
        // succeed.
        QTest::newRow("engine -1") << QByteArray("fail.REBOOT=-1 reboot refused by the device\n")
                                   << int(HookHandled) << int(HookHandled) << -1
                                   << "reboot refused by the device" << true << 0;
        // A code without a fixed text reads empty here; the worker fills the text in.
        QTest::newRow("before-hook 1006")
            << QByteArray() << 1006 << int(HookHandled) << 1006 << QString() << false << 0;
    }
    void theExecutorTurnsFailuresIntoOneException()
    {
        QFETCH(QByteArray, fault);
        QFETCH(int, before);
        QFETCH(int, after);
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(bool, commandSent);
        QFETCH(int, afterCalls);
        Device device;
        Load load;
        QVERIFY(load.ok);
        Rig rig(load);
        const auto connection = rig.connectHere();
        // Written after the connection is made, so the fault hits the command under test and not
        // the way there.
        device.write(QStringLiteral("device.conf"), "present=yes\n" + fault);
        const int commandsBefore = device.commands().size();

        auto job = rebootJob();
        Hooks hooks;
        hooks.before = before;
        hooks.after = after;
        // execute() runs on this thread, so the hooks must be called directly.
        hooks.attach(job.get(), Qt::DirectConnection);
        bool thrown = false;
        try {
            CmdExecutor::execute(connection, job, nullptr);
        } catch (const AppException& exception) {
            thrown = true;
            QCOMPARE(exception.getErrorCode(), code);
            QCOMPARE(exception.getErrorMsg(), text);
        }
        QVERIFY(thrown);
        QCOMPARE(device.commands().size() - commandsBefore, commandSent ? 1 : 0);
        QCOMPARE(hooks.beforeCalls, 1);
        QCOMPARE(hooks.afterCalls, afterCalls);
    }

    // --- progress routing -------------------------------------------------

    // Each attempt's blocks carry its own callbacks as their argument: two attempts
    // running a command of the same name each get their own job's progress and
    // their own stop flag, whatever thread the engine calls back on; between jobs
    // progress is dropped, and a block without its attempt is told to stop.
    void callbacksFindTheirAttemptThroughTheBlock()
    {
        QStringList calls;
        const auto recordAs = [&calls](const QString& who) {
            return [&calls, who](void*, unsigned int percent, unsigned long long bytes, const QString& info) {
                calls.append(QStringLiteral("%1 %2 %3 %4").arg(who).arg(percent).arg(bytes).arg(info));
            };
        };
        EngineCallbacks one;
        EngineCallbacks two;
        auto first = rebootJob();
        auto second = rebootJob();
        first->setOperationProgressCallback(recordAs(QStringLiteral("first")));
        second->setOperationProgressCallback(recordAs(QStringLiteral("second")));
        CmdCallbackStruct a{};
        CmdCallbackStruct b{};
        one.setupCmdCallbackStruct(&a);
        two.setupCmdCallbackStruct(&b);
        StopCallbackStruct scan{};
        two.setupStopCallbackStruct(&scan);
        // The engine hands this pointer back with each call; it is the link from a block to the
        // attempt it belongs to.
        QCOMPARE(a.user_arg, static_cast<void*>(&one));
        QCOMPARE(b.user_arg, static_cast<void*>(&two));
        QCOMPARE(scan.user_arg, static_cast<void*>(&two));

        // No job is set yet, so this report must not appear in calls.
        a.progress(a.user_arg, 5, 0, "before any job");
        one.setRunningJob(first.get());
        two.setRunningJob(second.get());
        // Stops the second attempt alone; the first must go on unaffected.
        two.requestStop();
        int stops = 0;
        // An engine that reports from a thread of its own.
        std::thread engine([&] {
            a.progress(a.user_arg, 10, 1, "boot_a [1/2]");
            // A null text must reach the handler as an empty string, which is why the expected
            // entry ends in a space.
            b.progress(b.user_arg, 20, 2, nullptr);
            // Packs three answers into decimal digits: 0 for the first attempt, 1 for the second
            // and 1 for the second's scan give 0 * 100 + 1 * 10 + 1 = 11.
            stops = a.stop(a.user_arg) * 100 + b.stop(b.user_arg) * 10 + scan.stop(scan.user_arg);
        });
        engine.join();
        QCOMPARE(stops, 11);
        QCOMPARE(int(a.stop(nullptr)), 1);
        // Detaches the job, so the report of 30 on the next line is dropped.
        one.setRunningJob(nullptr);
        a.progress(a.user_arg, 30, 3, "after the job");
        // Waits because the reports came from another thread and are delivered through the event
        // loop. The list holds two entries, without the reports made before and after the job.
        QTRY_COMPARE(calls, (QStringList{"first 10 1 boot_a [1/2]", "second 20 2 "}));
    }

    // The secure-link library lives as long as the callbacks that reach it: loaded
    // on the first block, kept while any attempt's callbacks live (a bench), and
    // unloaded once the last of them has ended.
    void secureLinkLibraryEndsWithItsLastOwner()
    {
        const auto loaded = [] { return QLibrary(SecureLinkLibrary::path()).isLoaded(); };
        QVERIFY(!loaded());
        auto one = std::make_unique<EngineCallbacks>();
        auto two = std::make_unique<EngineCallbacks>();
        QVERIFY(!loaded());
        CmdCallbackStruct a{};
        CmdCallbackStruct b{};
        one->setupConnBromCallbackStruct(&a);
        two->setupConnBromCallbackStruct(&b);
        QVERIFY(a.sla_challenge && a.sla_challenge_end && b.sla_challenge && b.sla_challenge_end);
        QVERIFY(loaded());
        one.reset();
        QVERIFY(loaded());
        two.reset();
        QVERIFY(!loaded());
    }
};

QTEST_MAIN(DeviceSessionTest)
#include "test_gui_device_session.moc"
