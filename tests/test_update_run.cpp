// The one road of an update, driven alone (no window, no tool) against the
// virtual device and a loopback nginx: each way it can end badly, with the
// stages it went through, the failure it reported and whether it can be tried
// again, what trying again leads to, what a stop does at every stage, and what
// is left on disk: what the run made goes, the person's things stay.
#include "FileSizeLimit.h"
#include "Cmd/FailureCatalogue.h"
#include "Cmd/UpdateRun.h"
#include "Package/LoadGate.h"
#include "Package/LoadPaths.h"
#include "Package/PackagePreparation.h"
#include "Package/PackageStore.h"
#include "Package/ScatterPolicy.h"

#include "Fixtures.h"
#include "UpdateSite.h"
#include "VirtualDeviceFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>


using Code = FailureCatalogue::Code;
using Stage = UpdateRun::Stage;
using Question = UpdateRun::Question;

namespace {

// Generous bounds; a passing run never comes near them.
constexpr int kWaitMs = 60000;
// Shared by the rows and by the defaults of Row, so it has to stay above them: servedPath is built
// from it.
const QString kPackageName = QString::fromLatin1(UpdateSite::kPackageName);


// Listening without a port number makes the system choose a free one, and its number is read while
// the server still listens, for serverPort() gives 0 once it is closed. The address built from it
// refuses the connection, which is the quickest way to a network failure.
quint16 refusedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort(); // closed when it goes: nobody listens there
}

// Names in a folder that this program makes: packages, containers, the load.
QStringList madeThere(const QString& folder)
{
    // The pattern is anchored at the start and minds case, so "KXT07_v1.0.3.dat" counts and
    // "readme.txt" does not. A folder that does not exist gives an empty list, which the rows take
    // as "nothing left".
    return QDir(folder)
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
        .filter(QRegularExpression(QStringLiteral("^(KXT|kxt|merged)")));
}

// Where the run gets its load. settingsFor() turns the value into settings, and faults() uses it
// before that to lay out the files the run will find.
enum class Source
{
    Download,        // the catalog's package through the store
    DownloadNoStore, // the catalog's package into the working folder
    Local,           // the person's package
    Prepared,        // a load prepared in the working folder before the run
    Nothing,         // none of them
};

// Step and Row hold functions that take a Fixture by reference, so the name has to be known before
// the type is.
struct Fixture;

// One failure the run reports: its code, then the person mends the cause (or not)
// and tries again or gives up.
struct Step
{
    // Compared with the run's reports by position: the first step is for the first failure, and so
    // on.
    Code code;
    // True calls retry(), false calls giveUp(); a step that gives up is therefore the last one of
    // its row.
    bool retry;
    // Runs before the retry or the giving up, while the run still waits in its failure. Some rows
    // use it to check what is on disk or on the device at that moment; empty means nothing is
    // changed.
    std::function<void(Fixture&)> mend;
};

// One case of the table. The defaults are a download through the store with a full reset that
// succeeds, so a row sets only what differs from that.
struct Row
{
    // The name is kept as a pointer and not copied, so it has to be a string literal or live as
    // long as the row.
    explicit Row(const char* rowName) : name(rowName) {}
    const char* name;
    Source source = Source::Download;
    // Where the catalog says the package is.
    QString servedPath = QLatin1Char('/') + kPackageName;
    // Settings of the virtual device as "key=value", put in place before the run starts. The split
    // is at the first "=", so a value may hold one itself.
    QStringList device;
    FormatMode mode = FormatMode::FullReset;
    UpdateRun::Goal goal = UpdateRun::Goal::Update;
    int connectTimeoutMs = kWaitMs;
    int stallTimeoutMs = kWaitMs;
    // The room the run must find before a download. One MiB lets the check pass; a huge value
    // makes it fail.
    qint64 requiredMiB = 1;
    // Called once the package, the prepared load and the device are set up, but before the
    // settings are built, so it may still change paths, the catalog's size and the gate.
    std::function<void(Fixture&)> before;
    // A question with no entry here is not answered: the run is stopped while it is open.
    std::map<Question, bool> answers;
    // The failures the run is expected to report, in order. A failure that ends the run without
    // offering a retry has no step; it shows in the end code alone.
    std::vector<Step> steps;
    // The failure the outcome carries; None stands for success and brings in the checks of the
    // device and of what is left on disk.
    Code end = Code::None;
    // The whole sequence of stages, when the row checks it.
    QList<Stage> stages;
    // Called after the checks common to all rows, with the run still there to be asked. It may let
    // the run go itself.
    std::function<void(Fixture&)> after;
    // The stage at which the run is stopped (from the event loop); Idle: never.
    Stage stopAt = Stage::Idle;
    // Calls stop() ahead of start(). It goes with stopAt left at Idle, so the reported failures
    // are still compared and have to be none.
    bool stopBeforeStart = false;
};

// What a row works on and what its run said. The site, its server and the damaged bytes serve the
// whole test; init() makes the folders and the device anew for each row and clears the hooks,
// because the object itself lives on.
struct Fixture
{
    UpdateSite site;
    // Noise served under /damaged/. The catalog then carries the noise's own MD5, so it passes the
    // checksum and fails only when it is unpacked.
    QByteArray damaged;
    std::unique_ptr<VirtualDeviceFolder> device;
    std::unique_ptr<QTemporaryDir> root;
    QString work;
    QString store;
    QString person;
    // Only a path until faults() or the row puts a file there. A row may point it elsewhere, and
    // the settings and the later checks follow.
    QString localPackage;
    // The package's size as the catalog says it; 0: its real size.
    qint64 catalogSize = 0;
    // The server's requests before this row.
    int requestsBefore = 0;
    // A bench's shared load, when the row has one, and how it was switched.
    std::unique_ptr<LoadGate> gate;
    // What the gate's function was called with, in order: true to a full reset, false back to
    // keep-data.
    QList<bool> switches;
    // Something a row notes in before() and needs later: the MD5 of a package to compare with, or
    // the bytes of flash.xml to put back.
    QByteArray saved;
    std::unique_ptr<UpdateRun> run;
#ifndef Q_OS_WIN
    // Holds while the object exists and is lifted by resetting it, which is how the row makes room
    // again.
    std::unique_ptr<FileSizeLimit> sizeLimit;
#endif

    // What the run said.
    QList<Stage> stages;
    // Only what came through the failed signal. A failure that cannot be tried again is found in
    // the outcome and not here.
    QList<RunFailure> failures;
    QList<Question> questions;
    QList<QPair<int, int>> portTries;
    // drive() waits for this; the handler that sets it also checks that the end is told once only.
    bool ended = false;
    UpdateRun::Outcome outcome;
    // Called when a question is asked, before it is answered.
    std::function<void(Fixture&, Question)> onQuestion;
    // Called with the attempt and the limit after they are noted, so a row can change the device
    // between two tries.
    std::function<void(Fixture&, int, int)> onPortRetry;

    // QVERIFY returns from this helper only: a failure is recorded, but the caller goes on to its
    // next line.
    void serve(const QString& path, const QByteArray& data) const
    {
        QVERIFY(site.serve(path, data));
    }
    // Puts the real package under another path. Its MD5 is the one the catalog names for any path
    // outside /damaged/, so a retry after this finds what it expects.
    void serveGood(const QString& path) const
    {
        QFile package(site.packagePath());
        QVERIFY(package.open(QIODevice::ReadOnly));
        serve(path, package.readAll());
    }
    void set(const QString& key, const QString& value) const
    {
        device->set(key, value);
    }
    void unset(const QString& key) const
    {
        device->unset(key);
    }
    // Counts the log lines that contain the path. The log belongs to the one server of all rows,
    // so those from before this row are skipped: with 40 lines at init(), counting starts at the
    // 41st.
    int requestsFor(const QString& path) const
    {
        int requests = 0;
        for (const QString& line : site.server().accessLog().mid(requestsBefore)) {
            requests += line.contains(path);
        }
        return requests;
    }
    // Has the virtual device compare itself with the site's sample load; anything but 0 fails the
    // row and prints the device's report.
    void verifyDevice() const
    {
        QString report;
        QVERIFY2(device->control({QStringLiteral("verify"), site.sampleLoadPath()}, &report) == 0,
                 qPrintable(report));
    }
};

} // namespace

// Drives one UpdateRun per row of a table. faults() prepares files and device, settingsFor() and
// drive() run it while the signal handlers play the person, and what the handlers noted in the
// fixture is then compared with the row. Hooks and folders are reset around each row, and the run
// has to go before the gate and the folders it works with.
class UpdateRunTest : public QObject
{
    Q_OBJECT

    Fixture f;

    // Reads the fixture as it is now, so it has to be called after the row's before(), which may
    // have moved the local package, set the catalog's size or made a gate.
    UpdateRun::Settings settingsFor(const Row& row)
    {
        UpdateRun::Settings settings;
        settings.goal = row.goal;
        settings.workingFolder = f.work;
        settings.formatMode = row.mode;
        settings.connectTimeoutMs = row.connectTimeoutMs;
        settings.stallTimeoutMs = row.stallTimeoutMs;
        settings.requiredMiB = row.requiredMiB;
        // At most one source is filled in. With Nothing all of them stay at their defaults, and
        // the run ends at once with LocalFirmwareMissing.
        switch (row.source) {
        case Source::Download:
        case Source::DownloadNoStore: {
            // The checksum has to match the noise here; with the real package's MD5 the run would
            // stop at PackageChecksum and never come to unpacking.
            const bool damaged = row.servedPath.startsWith(QLatin1String("/damaged/"));
            // A full address is used as it stands, which lets a row name a port with nobody behind
            // it; a bare path goes to the site's own server.
            const QString address = row.servedPath.startsWith(QLatin1String("http"))
                                        ? row.servedPath
                                        : f.site.server().httpUrl(row.servedPath).toString();
            // The size is the real package's unless the row set its own, also where the path
            // serves other bytes. Only the full disk row sets one, to ask for more than the disk
            // has.
            settings.catalog =
                Fixtures::catalog({address}, damaged ? Fixtures::md5Hex(f.damaged) : f.site.packageMd5(),
                                  f.catalogSize > 0 ? f.catalogSize : QFileInfo(f.site.packagePath()).size());
            // Without a store folder the package goes into the working folder, where what is left
            // of it shows up in madeThere().
            settings.storeFolder = row.source == Source::Download ? f.store : QString();
            break;
        }
        case Source::Local:
            settings.localPackage = f.localPackage;
            break;
        case Source::Prepared:
            settings.usePreparedLoad = true;
            break;
        case Source::Nothing:
            break;
        }
        // A plain pointer, null for rows without a shared load. The fixture keeps ownership, so
        // the gate has to outlive the run.
        settings.loadGate = f.gate.get();
        return settings;
    }

    // Runs the row's run to its end, answering as the row says.
    void drive(const Row& row, const UpdateRun::Settings& settings)
    {
        // The fixture outlives the row, so what an earlier run said is still in these lists.
        f.stages.clear();
        f.failures.clear();
        f.questions.clear();
        f.portTries.clear();
        f.ended = false;
        f.run = std::make_unique<UpdateRun>(settings);
        UpdateRun* run = f.run.get();
        // Shortens the waits between tries and leaves their number alone, so rows that count port
        // tries still see all five.
        run->setRetryDelays(50, 50);
        // The handler of failed holds this by reference, so drive() stays in its frame until the
        // run has ended.
        std::size_t step = 0;
        // The run is both sender and context, so the connections go with it and cannot be called
        // for a later run.
        connect(run, &UpdateRun::stageChanged, run, [this, run, &row](Stage stage) {
            f.stages << stage;
            if (stage == row.stopAt && !row.stopBeforeStart) {
                // Queued, because the signal comes from inside the run: the stop arrives once the
                // run is back in the event loop, as a click would. Returning here also keeps
                // startWrite() from being called at DeviceReady.
                QMetaObject::invokeMethod(run, &UpdateRun::stop, Qt::QueuedConnection);
                return;
            }
            if (stage == Stage::DeviceReady && row.stopAt != Stage::DeviceReady) {
                // The run holds at DeviceReady until it is told to write. Without this call it
                // would wait there and drive() would time out.
                run->startWrite();
            }
        });
        connect(run, &UpdateRun::failed, run, [this, run, &row, &step](const RunFailure& failure) {
            f.failures << failure;
            // No step is taken here, so neither retry() nor giveUp() is called and the stop alone
            // ends the run.
            if (row.stopAt == Stage::Failed) {
                QMetaObject::invokeMethod(run, &UpdateRun::stop, Qt::QueuedConnection);
                return;
            }
            const bool known = step < row.steps.size();
            // A failure beyond the row's steps is given up. The run then ends at once and the
            // comparison names the surplus failure, instead of the test waiting out its time. The
            // step is copied, because the counter has moved on when the queued call runs.
            const Step next = known ? row.steps[step] : Step{Code::None, false, {}};
            ++step;
            // The person's reaction comes from the event loop, after the run has finished
            // reporting. The mending goes first, so the retry meets the cause already removed.
            QMetaObject::invokeMethod(
                run,
                [this, run, next] {
                    if (next.mend) {
                        next.mend(f);
                    }
                    if (next.retry) {
                        run->retry();
                    } else {
                        run->giveUp();
                    }
                },
                Qt::QueuedConnection);
        });
        connect(run, &UpdateRun::questionAsked, run, [this, run, &row](Question question) {
            f.questions << question;
            // The hook sees the device as it is while the question is open, so what it changes is
            // in place before the answer sends the run on.
            if (f.onQuestion) {
                f.onQuestion(f, question);
            }
            const auto answer = row.answers.find(question);
            if (answer == row.answers.end()) {
                // This is how the rows with an open question are stopped: they leave the answer
                // out and need no stopAt.
                QMetaObject::invokeMethod(run, &UpdateRun::stop, Qt::QueuedConnection);
                return;
            }
            const bool yes = answer->second;
            // As a dialog answers: later, from the event loop.
            QMetaObject::invokeMethod(
                run, [run, question, yes] { run->answer(question, yes); }, Qt::QueuedConnection);
        });
        connect(run, &UpdateRun::portRetrying, run, [this](int attempt, int limit) {
            f.portTries << qMakePair(attempt, limit);
            if (f.onPortRetry) {
                f.onPortRetry(f, attempt, limit);
            }
        });
        connect(run, &UpdateRun::ended, run, [this](const UpdateRun::Outcome& outcome) {
            QVERIFY(!f.ended);
            f.ended = true;
            f.outcome = outcome;
        });
        // The run is started all the same: a stop given beforehand has to be remembered and lead
        // through Ending to Ended with no other stage.
        if (row.stopBeforeStart) {
            run->stop();
        }
        run->start();
        // Turns the event loop while it waits. The queued stops, answers and retries above are
        // delivered only there, so a plain blocking wait would hang.
        QTRY_VERIFY_WITH_TIMEOUT(f.ended, kWaitMs);
    }

    // Called once for the names and once for the contents. The index is the only link between the
    // two, so both calls have to give the same rows in the same order.
    static std::vector<Row> rows();

private slots:
    // The site is started once and shared by the rows. A file served under some path stays there
    // for later rows, which is why rows that swap files use a path of their own.
    void initTestCase()
    {
        UpdateSite::Options options;
        // Four images of 64 KiB make 262144 bytes. The rows depend on both numbers: a mark at
        // 100000 bytes falls inside that total, and a complete update is counted as four writes.
        options.partitions = 4;
        options.imageSize = 64 * 1024;
        options.secureLinkFolder = QStringLiteral(ORVO4_SLA_FOLDER);
        QVERIFY2(f.site.start(options), qPrintable(f.site.errorText()));
        // Looks like a package by its name, but is no archive at all.
        f.damaged = Fixtures::noise(64 * 1024, 7);
        // Served here because several rows fetch it; none of them replaces it.
        f.serve(QStringLiteral("/damaged/") + kPackageName, f.damaged);
    }

    void cleanupTestCase() { QCOMPARE(f.site.stop(), 0); }

    // Runs before each row and not once for the test, so no row sees the folders, device settings
    // or hooks of another.
    void init()
    {
        f.root = std::make_unique<QTemporaryDir>();
        QVERIFY(f.root->isValid());
        f.work = f.root->filePath(QStringLiteral("work"));
        QVERIFY(QDir().mkpath(f.work));
        // Not made yet: the run's room check and the fetch make do with that.
        f.store = f.root->filePath(QStringLiteral("cache/packages"));
        f.person = f.root->filePath(QStringLiteral("person"));
        QVERIFY(QDir().mkpath(f.person));
        // Named like the real package but not made here: faults() copies it only for the sources
        // that need it.
        f.localPackage = QDir(f.person).filePath(kPackageName);
        f.device = std::make_unique<VirtualDeviceFolder>();
        QVERIFY(f.device->create(QString()));
        // A hook left from an earlier row would go on changing the device in this one.
        f.onQuestion = nullptr;
        f.onPortRetry = nullptr;
        f.catalogSize = 0;
        // The mark from which requestsFor() counts.
        f.requestsBefore = f.site.server().accessLog().size();
        f.gate.reset();
        f.switches.clear();
    }

    // The order matters. The run goes first, since it holds a plain pointer to the gate and works
    // in the folders; then the gate, and the folders last.
    void cleanup()
    {
        f.run.reset();
        f.gate.reset();
#ifndef Q_OS_WIN
        // Lifted here too, for a row that failed before its step did it: the limit would otherwise
        // hit the files of the rows after it.
        f.sizeLimit.reset();
#endif
        // There is no device when init() failed before making it. The violations are asked for
        // after the run has gone, so what it does while going is judged as well.
        if (f.device) {
            QString violations;
            QVERIFY2(f.device->violations(&violations) == 0, qPrintable(violations));
        }
        f.device.reset();
        f.root.reset();
    }

    // Hands over the row's position and not the row, because Row is no type QtTest can keep in a
    // column.
    void faults_data()
    {
        QTest::addColumn<int>("index");
        const std::vector<Row> all = rows();
        for (std::size_t i = 0; i < all.size(); ++i) {
            QTest::newRow(all[i].name) << int(i);
        }
    }

    // Lays out the files, lets before() spoil them, drives the run and checks what holds for any
    // row, then leaves the rest to after(). The steps up to drive() depend on this order.
    void faults()
    {
        QFETCH(int, index);
        // Built at the first row and kept: the handlers in drive() hold references into it.
        static const std::vector<Row> all = rows();
        const Row& row = all[std::size_t(index)];
        for (const QString& setting : row.device) {
            // "fail.connect=-5 Create COM File failed" becomes the key "fail.connect" and the
            // value "-5 Create COM File failed".
            f.set(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
        }
        // A good copy comes first, so that before() can damage, replace or remove it.
        if (row.source == Source::Local && !QFileInfo::exists(f.localPackage)) {
            QVERIFY(QFile::copy(f.site.packagePath(), f.localPackage));
        }
        // Made by the real preparation, so the run meets the same files it would have made itself.
        // It is a full reset whatever the row's mode, and rows that need a keep-data load rewrite
        // it in before().
        if (row.source == Source::Prepared) {
            // A load prepared before, by someone else than this run.
            QVERIFY(QFile::copy(f.site.packagePath(), f.localPackage));
            PackagePreparation::Inputs inputs;
            inputs.workingFolder = f.work;
            inputs.archive.path = f.localPackage;
            // The package has to survive this preparation, because its being there after the run
            // is checked below.
            inputs.keepArchive = true;
            inputs.formatMode = FormatMode::FullReset;
            const std::atomic<bool> stop{false};
            QCOMPARE(PackagePreparation::prepare(inputs, stop, {}).result,
                     PackagePreparation::Result::Prepared);
        }
        if (row.before) {
            row.before(f);
        }
        // The settings are built here and not earlier, so that they take in what before() changed.
        drive(row, settingsFor(row));

        QStringList seen;
        for (const RunFailure& failure : f.failures) {
            seen << FailureCatalogue::name(failure.code);
            // What comes through the failed signal is a choice for the person, so trying again has
            // to be possible; other failures end the run directly.
            QVERIFY2(failure.retryable, qPrintable(FailureCatalogue::name(failure.code)));
            const FailureWords words = failureWords(failure);
            QVERIFY(!words.title.isEmpty() && !words.cause.isEmpty() && !words.nextStep.isEmpty());
        }
        // Compared by name and not by number, so a mismatch can be read in the test's output.
        QStringList expected;
        for (const Step& step : row.steps) {
            expected << FailureCatalogue::name(step.code);
        }
        // Rows that stop at a stage list no steps, though the one that stops after a failure has
        // seen one; their failures are left out of the comparison.
        if (row.stopAt == Stage::Idle) {
            QCOMPARE(seen, expected);
        }
        QCOMPARE(FailureCatalogue::name(f.outcome.failure.code), FailureCatalogue::name(row.end));
        QCOMPARE(f.outcome.ok(), row.end == Code::None);
        // A run that ends with a failure that could be tried again must have offered that first,
        // so it has to be among the reported ones.
        QVERIFY(!f.outcome.failure.retryable || row.end == Code::None || !f.failures.isEmpty());
        QCOMPARE(f.run->stage(), Stage::Ended);
        QCOMPARE(f.stages.last(), Stage::Ended);
        // value() gives a default instead of reading outside the list when there are too few
        // stages, so the row fails and does not crash.
        QCOMPARE(f.stages.value(f.stages.size() - 2), Stage::Ending);
        if (!row.stages.isEmpty()) {
            QCOMPARE(f.stages, row.stages);
        }
        // Nothing of the run runs any more: its work on the pool and the attempt's
        // session are gone (the device saw every session closed).
        QTRY_COMPARE_WITH_TIMEOUT(QThreadPool::globalInstance()->activeThreadCount(), 0, kWaitMs);
        // Only a successful update changes the device as a whole. With the goal Package nothing is
        // written, and after a failure each row says for itself what may be left.
        if (row.end == Code::None && row.goal == UpdateRun::Goal::Update) {
            f.verifyDevice();
            if (row.source != Source::Prepared) {
                // The load is removed as well when the run made it itself; a prepared one belongs
                // to someone else and stays.
                QCOMPARE(madeThere(f.work), QStringList());
            }
            // Big files do not stay after a success.
            QCOMPARE(QDir(f.store).entryList(QDir::Files | QDir::Hidden), QStringList());
        }
        if (row.source == Source::Local || row.source == Source::Prepared) {
            // The person's package is never the run's to remove.
            QVERIFY(QFileInfo(f.localPackage).isFile());
        }
        if (row.source == Source::Prepared) {
            // Neither is a load it did not make.
            QVERIFY(QFileInfo(LoadPaths::flashXml(f.work)).isFile());
        }
        // Before the run goes, because most of these functions ask it for its source, counts or
        // mode.
        if (row.after) {
            row.after(f);
        }
        // The run can go at once: nothing is left to wait for.
        f.run.reset();
    }

    // The room amount in the words never reads as none.
    void roomAmountRoundsUp_data()
    {
        // The text is in tenths of a GiB, rounded up, with 0.1 as the least. A tenth is 102.4 MiB:
        // 50 MiB stay at 0.1, 103 MiB are just over and give 0.2. 10240 MiB are exactly 10.0, and
        // one byte more gives 10.1.
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        constexpr qint64 kMiB = 1024 * 1024;
        QTest::newRow("nothing") << qint64(0) << "0.1";
        QTest::newRow("one byte") << qint64(1) << "0.1";
        QTest::newRow("50 MiB") << 50 * kMiB << "0.1";
        QTest::newRow("103 MiB") << 103 * kMiB << "0.2";
        QTest::newRow("10240 MiB") << 10240 * kMiB << "10.0";
        QTest::newRow("a byte over 10 GiB") << 10240 * kMiB + 1 << "10.1";
        QTest::newRow("4 TiB") << 4 * 1024 * 1024 * kMiB << "4096.0";
    }
    void roomAmountRoundsUp()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(roomAmountText(bytes), text);
    }

    // The codes are an interface: every entry's name reads back, in Code order.
    void theCatalogueIsComplete()
    {
        const std::vector<FailureCatalogue::Entry>& table = FailureCatalogue::table();
        // Unexpected has to stay the last code: the table's length is taken from it, so a code
        // added after it would fail here.
        QCOMPARE(int(table.size()), int(Code::Unexpected) + 1);
        for (std::size_t i = 0; i < table.size(); ++i) {
            // Position and code are the same number, so an entry in the wrong place, missing or
            // doubled is found here.
            QCOMPARE(int(table[i].code), int(i));
            QCOMPARE(FailureCatalogue::fromName(QString::fromLatin1(table[i].name)), table[i].code);
        }
        // An unknown name reads as None, the same value that stands for no failure, so a caller
        // has to tell the two apart itself.
        QCOMPARE(FailureCatalogue::fromName(QStringLiteral("no-such-code")), Code::None);
        // A sample of the exit codes, pinned as numbers because those who start the program see
        // only these.
        QCOMPARE(FailureCatalogue::exitCode(Code::Stopped), 130);
        QCOMPARE(FailureCatalogue::exitCode(Code::NoRoom), 4);
        QCOMPARE(FailureCatalogue::exitCode(Code::NoDevice), 6);
        QCOMPARE(FailureCatalogue::exitCode(Code::LayoutChange), 8);
        QCOMPARE(FailureCatalogue::exitCode(Code::Unexpected), 1);
    }
};

// The order is free, since a row is found by its index within the same table. What a row does not
// set keeps the defaults of Row.
std::vector<Row> UpdateRunTest::rows()
{
    using S = Stage;
    std::vector<Row> all;
    // The part of the road from the load on, the same for each source; the rows put their own
    // beginning and end around it.
    const QList<Stage> device{S::Loading, S::WaitingForDevice, S::DeviceAnswered, S::DeviceReady, S::Writing};
    const QList<Stage> downloaded = QList<Stage>{S::CheckingRoom, S::Downloading, S::Preparing} + device +
                                    QList<Stage>{S::Ending, S::Ended};
    {
        Row row{"success from a download"};
        row.stages = downloaded;
        row.after = [](Fixture& f) {
            QCOMPARE(f.run->source(), UpdateRun::Source::Downloaded);
            QVERIFY(f.run->packageInStore());
            // Both counts are compared after the end, so a run that succeeds with its progress
            // short of the total fails here.
            QCOMPARE(f.run->bytesWritten(), f.run->bytesToWrite());
            QCOMPARE(f.run->lifeCycle(), QStringLiteral("NORMAL"));
            QVERIFY(!f.run->hardwareInfo().isEmpty());
        };
        all.push_back(row);
    }
    {
        // Kept by an earlier run: no request at all.
        Row row{"success from a kept package"};
        // The folder has to be prepared first, as init() leaves it unmade. The file's place in the
        // store comes from its MD5, which is how the run finds it again.
        row.before = [](Fixture& f) {
            const PackageStore store(f.store);
            QVERIFY(store.prepare());
            QVERIFY(QFile::copy(f.site.packagePath(),
                                store.packagePath(QString::fromLatin1(f.site.packageMd5()))));
        };
        // The same stages as a real download: the kept package is found within Downloading, so
        // only the source and the request count tell the two apart.
        row.stages = downloaded;
        row.after = [](Fixture& f) {
            QCOMPARE(f.run->source(), UpdateRun::Source::KeptPackage);
            QCOMPARE(f.requestsFor(kPackageName), 0);
        };
        all.push_back(row);
    }
    {
        // The kept package's bytes are not what was kept: it goes and is downloaded
        // again, once, without asking.
        Row row{"kept package that does not read back intact"};
        row.before = [](Fixture& f) {
            const PackageStore store(f.store);
            QVERIFY(store.prepare());
            QVERIFY(
                Fixtures::writeFile(store.packagePath(QString::fromLatin1(f.site.packageMd5())), f.damaged));
        };
        // The first three stages come twice: the first pass ends in Preparing, where the damage is
        // found, and the second fetches the package. There is no Failed between them and no step,
        // so the person is not asked.
        row.stages = QList<Stage>{S::CheckingRoom, S::Downloading, S::Preparing} + downloaded;
        row.after = [](Fixture& f) {
            QCOMPARE(f.run->source(), UpdateRun::Source::Downloaded);
            QCOMPARE(f.requestsFor(kPackageName), 1);
        };
        all.push_back(row);
    }
    {
        Row row{"success from a local package"};
        row.source = Source::Local;
        // No room check and no download: both belong to the catalog's road.
        row.stages = QList<Stage>{S::Preparing} + device + QList<Stage>{S::Ending, S::Ended};
        all.push_back(row);
    }
    {
        Row row{"success from a prepared load"};
        row.source = Source::Prepared;
        row.stages = device + QList<Stage>{S::Ending, S::Ended};
        all.push_back(row);
    }
    {
        // With this goal the run ends after the download: the package is neither unpacked nor sent
        // to a device.
        Row row{"only the package, outside the store"};
        row.source = Source::DownloadNoStore;
        row.goal = UpdateRun::Goal::Package;
        row.stages = {S::CheckingRoom, S::Downloading, S::Ending, S::Ended};
        row.after = [](Fixture& f) {
            // The checked package is the owner's, also once the run has gone.
            const QString path = f.run->packagePath();
            // Let go first, so the checks below prove that the file does not vanish with the run.
            f.run.reset();
            QCOMPARE(Fixtures::fileMd5Hex(path), f.site.packageMd5());
            QCOMPARE(QFileInfo(path).path(), f.work);
        };
        all.push_back(row);
    }
    {
        Row row{"no room before the download"};
        // About 2^31 MiB, or 2 PiB, more than a test machine has free. Counted in bytes it is
        // about 2^51, which needs 64 bits.
        row.requiredMiB = std::numeric_limits<int>::max();
        row.steps = {{Code::NoRoom, false, {}}};
        row.end = Code::NoRoom;
        row.stages = {S::CheckingRoom, S::Failed, S::Ending, S::Ended};
        row.after = [](Fixture& f) {
            const RunFailure& room = f.failures.first();
            QVERIFY(!room.volume.isEmpty());
            QVERIFY(room.neededBytes > 0);
            const FailureWords words = failureWords(room);
            // The words have to name the volume, and an amount that reads as zero would tell the
            // person to free nothing.
            QVERIFY2(words.blue.contains(room.volume) && !words.blue.contains(QLatin1String("0.0GB")),
                     qPrintable(words.blue));
            QCOMPARE(f.requestsFor(kPackageName), 0);
        };
        all.push_back(row);
    }
#ifndef Q_OS_WIN
    {
        // The disk fills during the download (a lowered file size limit), with the
        // catalog's package larger than the room left: no room, not the network. The
        // store keeps what arrived, and trying again continues it.
        Row row{"full disk during the download"};
        row.before = [](Fixture& f) {
            // One GiB more than the disk has free, so the failed write can be told from other
            // write errors. The check before the download still passes, since it asks for
            // requiredMiB, which is 1.
            f.catalogSize = QStorageInfo(f.root->path()).bytesAvailable() + (qint64(1) << 30);
            f.sizeLimit = std::make_unique<FileSizeLimit>(64 * 1024);
            QVERIFY(f.sizeLimit->isActive());
        };
        row.steps = {{Code::NoRoom, true, [](Fixture& f) { f.sizeLimit.reset(); }}};
        row.after = [](Fixture& f) {
            QCOMPARE(f.failures.first().volume, PackageStore::volumeRootOf(f.store));
            QVERIFY(f.failures.first().neededBytes > 0);
        };
        all.push_back(row);
    }
#endif
    {
        Row row{"network gone"};
        // The port is chosen while the table is built, and the full address keeps settingsFor()
        // from putting the site's server in front.
        row.servedPath = QStringLiteral("http://127.0.0.1:%1/%2").arg(refusedPort()).arg(kPackageName);
        row.steps = {{Code::Network, false, {}}};
        row.end = Code::Network;
        row.after = [](Fixture& f) {
            QCOMPARE(madeThere(f.work), QStringList());
            QVERIFY(!failureWords(f.failures.first()).detail.isEmpty());
        };
        all.push_back(row);
    }
    {
        Row row{"package missing on the server, then there"};
        // Nothing is served there at first, so the server's refusal is reported as Network, the
        // same code as for no server at all. The mending puts the package in place.
        row.servedPath = QStringLiteral("/late/") + kPackageName;
        row.steps = {
            {Code::Network, true, [](Fixture& f) { f.serveGood(QStringLiteral("/late/") + kPackageName); }}};
        all.push_back(row);
    }
    {
        Row row{"wrong checksum, then good"};
        row.servedPath = QStringLiteral("/swap/") + kPackageName;
        // These bytes do not have the catalog's MD5, so the run stops before unpacking. The
        // mending replaces them under the same path.
        row.before = [](Fixture& f) { f.serve(QStringLiteral("/swap/") + kPackageName, "not the package"); };
        row.steps = {{Code::PackageChecksum, true,
                      [](Fixture& f) { f.serveGood(QStringLiteral("/swap/") + kPackageName); }}};
        all.push_back(row);
    }
    {
        // Its MD5 is the catalog's: only unpacking finds the damage. Trying again
        // fetches it anew; giving up leaves nothing of it.
        Row row{"downloaded package damaged"};
        row.servedPath = QStringLiteral("/damaged/") + kPackageName;
        // Nothing is mended, so the second try fails the same way. The two requests checked below
        // show that the damaged file was not kept and used again.
        row.steps = {{Code::PackageDamaged, true, {}}, {Code::PackageDamaged, false, {}}};
        row.end = Code::PackageDamaged;
        row.after = [](Fixture& f) {
            QCOMPARE(f.requestsFor(QStringLiteral("/damaged/")), 2);
            QCOMPARE(madeThere(f.work), QStringList());
            QCOMPARE(QDir(f.store).entryList(QDir::Files | QDir::Hidden), QStringList());
        };
        all.push_back(row);
    }
    {
        Row row{"downloaded outside the store, damaged, given up"};
        // With no store the package lies in the working folder, so giving up has to clean there.
        row.source = Source::DownloadNoStore;
        row.servedPath = QStringLiteral("/damaged/") + kPackageName;
        row.steps = {{Code::PackageDamaged, false, {}}};
        row.end = Code::PackageDamaged;
        row.after = [](Fixture& f) { QCOMPARE(madeThere(f.work), QStringList()); };
        all.push_back(row);
    }
    {
        Row row{"local package damaged, then copied again"};
        row.source = Source::Local;
        row.before = [](Fixture& f) { QVERIFY(Fixtures::writeFile(f.localPackage, f.damaged)); };
        // The damaged file has to be removed first, because QFile::copy does not write over an
        // existing one.
        row.steps = {{Code::PackageDamaged, true, [](Fixture& f) {
                          QVERIFY(QFile::remove(f.localPackage));
                          QVERIFY(QFile::copy(f.site.packagePath(), f.localPackage));
                      }}};
        all.push_back(row);
    }
    {
        Row row{"local package damaged, given up"};
        row.source = Source::Local;
        row.before = [](Fixture& f) { QVERIFY(Fixtures::writeFile(f.localPackage, f.damaged)); };
        row.steps = {{Code::PackageDamaged, false, {}}};
        row.end = Code::PackageDamaged;
        row.after = [](Fixture& f) {
            QCOMPARE(madeThere(f.work), QStringList());
            // Giving up leaves even a damaged package as it was, byte for byte.
            QCOMPARE(Fixtures::fileMd5Hex(f.localPackage), Fixtures::md5Hex(f.damaged));
        };
        all.push_back(row);
    }
    {
        // Beside the program, as the window has it: the working folder is the person's
        // folder. Giving up removes the container the run unpacked there, never the package.
        Row row{"local package in the working folder, its container damaged, given up"};
        row.source = Source::Local;
        row.before = [](Fixture& f) {
            // Set before the settings are built, so the run and the later check that the package
            // is still there both use this path.
            f.localPackage = QDir(f.work).filePath(kPackageName);
            // A header length beyond any container's: unpacked, then not assembled.
            QVERIFY(Fixtures::writeZip(
                f.localPackage, {{QStringLiteral("KXT07_v1.0.3.dat"), QByteArray(4, '\xff') + f.damaged}}));
            f.saved = Fixtures::fileMd5Hex(f.localPackage);
        };
        // The step only looks: the container is there while the failure is open. Its absence in
        // after() is then the work of giving up.
        row.steps = {{Code::LoadUnreadable, false, [](Fixture& f) {
                          QVERIFY(
                              QFileInfo::exists(QDir(f.work).filePath(QStringLiteral("KXT07_v1.0.3.dat"))));
                      }}};
        row.end = Code::LoadUnreadable;
        row.after = [](Fixture& f) {
            // The package's own name matches the pattern too, so it is the one entry expected
            // here.
            QCOMPARE(madeThere(f.work), QStringList{kPackageName});
            QCOMPARE(Fixtures::fileMd5Hex(f.localPackage), f.saved);
        };
        all.push_back(row);
    }
    {
        Row row{"local package gone"};
        row.source = Source::Local;
        row.before = [](Fixture& f) { QVERIFY(QFile::remove(f.localPackage)); };
        row.steps = {{Code::PackageMissing, true,
                      [](Fixture& f) { QVERIFY(QFile::copy(f.site.packagePath(), f.localPackage)); }}};
        all.push_back(row);
    }
    {
        Row row{"secure link refused, then accepted"};
        // Only the refusal is taken back later. The secure link stays enabled, so the second try
        // has to get through it.
        row.device = QStringList{"da_sla=ENABLED", "sla_rejects=yes"};
        row.steps = {
            {Code::SecureLinkRefused, true, [](Fixture& f) { f.unset(QStringLiteral("sla_rejects")); }}};
        all.push_back(row);
    }
    {
        Row row{"storage worn out, then another device"};
        row.device = QStringList{"life_cycle=EXHAUSTED"};
        row.steps = {{Code::StorageWornOut, true, [](Fixture& f) {
                          // The refusal has to come before the first write; taking the setting
                          // away then stands for another device.
                          QCOMPARE(f.device->writes(), QStringList());
                          f.unset(QStringLiteral("life_cycle"));
                      }}};
        all.push_back(row);
    }
    {
        Row row{"storage warning declined"};
        row.device = QStringList{"life_cycle=WARNING"};
        row.answers = {{Question::StorageWarning, false}};
        // Declining is a failure that can be tried again, so it comes as a step to give up, unlike
        // a declined layout change.
        row.steps = {{Code::StorageWarningDeclined, false, {}}};
        row.end = Code::StorageWarningDeclined;
        row.after = [](Fixture& f) {
            QCOMPARE(f.questions, QList<Question>{Question::StorageWarning});
            QCOMPARE(f.device->writes(), QStringList());
            QCOMPARE(f.run->lifeCycle(), QStringLiteral("WARNING"));
        };
        all.push_back(row);
    }
    {
        Row row{"storage warning accepted"};
        row.device = QStringList{"life_cycle=WARNING"};
        row.answers = {{Question::StorageWarning, true}};
        row.after = [](Fixture& f) { QCOMPARE(f.questions, QList<Question>{Question::StorageWarning}); };
        all.push_back(row);
    }
    {
        // A device that never had a full update has no layout of this load.
        Row row{"layout change, full reset"};
        // The load is asked to keep the person's data, which this device cannot do; with yes the
        // run turns to a full reset, and its own mode has to say so afterwards.
        row.mode = FormatMode::KeepUserData;
        row.answers = {{Question::LayoutChange, true}};
        row.after = [](Fixture& f) {
            QCOMPARE(f.questions, QList<Question>{Question::LayoutChange});
            QCOMPARE(f.run->formatMode(), FormatMode::FullReset);
            QVERIFY(f.run->resetAfterLayoutChange());
            QVERIFY(f.device->received().contains(QLatin1String("CMD:FLASH-UPDATE")));
        };
        all.push_back(row);
    }
    {
        // No: the load stays, and a new run of it as a full reset updates the device.
        Row row{"layout change, not wanted"};
        row.mode = FormatMode::KeepUserData;
        row.answers = {{Question::LayoutChange, false}};
        // No step: this answer ends the run directly, with nothing to try again.
        row.end = Code::LayoutChange;
        row.after = [](Fixture& f) {
            QCOMPARE(f.device->writes(), QStringList());
            QVERIFY(QFileInfo(LoadPaths::flashXml(f.work)).isFile());
            QVERIFY(!f.run->resetAfterLayoutChange());
            // The first run goes before another one works in the same folder with the same device.
            f.run.reset();
            UpdateRun::Settings settings;
            settings.workingFolder = f.work;
            settings.usePreparedLoad = true;
            settings.formatMode = FormatMode::FullReset;
            settings.connectTimeoutMs = kWaitMs;
            // Built by hand and not through drive(), which would replace the notes in the fixture.
            // It needs the same push at DeviceReady.
            UpdateRun again(settings);
            bool ended = false;
            connect(&again, &UpdateRun::stageChanged, &again, [&again](Stage stage) {
                if (stage == Stage::DeviceReady) {
                    again.startWrite();
                }
            });
            connect(&again, &UpdateRun::ended, &again, [&ended] { ended = true; });
            again.start();
            QTRY_VERIFY_WITH_TIMEOUT(ended, kWaitMs);
            QVERIFY(again.outcome().ok());
            QCOMPARE(again.source(), UpdateRun::Source::PreparedLoad);
            f.verifyDevice();
        };
        all.push_back(row);
    }
    {
        Row row{"no device in time, then plugged"};
        row.device = QStringList{"present=no"};
        // Short, because this row has to wait it out. The second try has the same limit, with the
        // device present from its start.
        row.connectTimeoutMs = 1500;
        row.steps = {{Code::NoDevice, true, [](Fixture& f) { f.set(QStringLiteral("present"), "yes"); }}};
        all.push_back(row);
    }
    {
        Row row{"no device in time, a prepared load given up"};
        row.source = Source::Prepared;
        row.device = QStringList{"present=no"};
        row.connectTimeoutMs = 1500;
        row.steps = {{Code::NoDevice, false, {}}};
        row.end = Code::NoDevice;
        all.push_back(row);
    }
    {
        Row row{"device lost in a partition, then plugged"};
        // 100000 bytes are more than one image of 65536 and less than two, so the loss comes well
        // inside the data. The mark is removed before the device is plugged again, or the second
        // try would meet it too.
        row.device = QStringList{"unplug_after_bytes=100000"};
        row.steps = {{Code::DeviceLost, true, [](Fixture& f) {
                          f.unset(QStringLiteral("unplug_after_bytes"));
                          f.set(QStringLiteral("present"), "yes");
                      }}};
        all.push_back(row);
    }
    {
        Row row{"stall while writing"};
        // The stall is 40 times as long as the limit of 500, so the run has to notice it and
        // cannot just sit it out.
        row.device = QStringList{"stall_ms=20000", "stall_after_bytes=100000"};
        row.stallTimeoutMs = 500;
        row.steps = {{Code::Stalled, true, [](Fixture& f) {
                          f.unset(QStringLiteral("stall_ms"));
                          f.unset(QStringLiteral("stall_after_bytes"));
                      }}};
        all.push_back(row);
    }
    {
        // Deaf to the stop while it stalls, as a hung transfer is: the retry, asked at
        // once, connects only once the stalled attempt has ended and let the port go,
        // and nothing of the stalled one is written after that.
        Row row{"stall deaf to the stop, tried again at once"};
        // The limit is reached long before the stall of 2500 is over, so the retry is asked while
        // the old attempt still holds the port.
        row.device = QStringList{"stall_ms=2500", "stall_after_bytes=100000", "stall_ignores_stop=yes"};
        row.stallTimeoutMs = 500;
        row.steps = {{Code::Stalled, true, [](Fixture& f) { f.unset(QStringLiteral("stall_ms")); }}};
        row.after = [](Fixture& f) {
            const QStringList events = f.device->events();
            int freshConnection = -1;
            // Keeps the last match, so the writes counted below are those after the second
            // connection.
            for (int i = 0; i < events.size(); ++i) {
                if (events[i].startsWith(QLatin1String("connect "))) {
                    freshConnection = i;
                }
            }
            QCOMPARE(f.device->eventsOf(QStringLiteral("connect")).size(), 2);
            int freshWrites = 0;
            for (int i = freshConnection; i < events.size(); ++i) {
                freshWrites += events[i].startsWith(QLatin1String("write "));
            }
            // Each partition once after the fresh connection, nothing of the stalled one among them.
            QCOMPARE(freshWrites, 4);
        };
        all.push_back(row);
    }
    {
        // Five tries in all, 300 ms apart (shortened here), then the person.
        Row row{"port not ready five times, then ready"};
        row.device = QStringList{"fail.connect=-5 Create COM File failed"};
        // The person is asked only after the fifth try, and the failure carries both the attempt
        // and the limit.
        row.steps = {{Code::PortNotReady, true, [](Fixture& f) {
                          const RunFailure& port = f.failures.last();
                          QCOMPARE(port.attempt, 5);
                          QCOMPARE(port.attempts, 5);
                          f.unset(QStringLiteral("fail.connect"));
                      }}};
        row.after = [](Fixture& f) {
            // The first try is not a retry and is not announced, so four signals stand for five
            // tries. The five failed connections and the one after the mending make six.
            const QList<QPair<int, int>> tries{{2, 5}, {3, 5}, {4, 5}, {5, 5}};
            QCOMPARE(f.portTries, tries);
            QCOMPARE(f.device->eventsOf(QStringLiteral("connect")).size(), 6);
        };
        all.push_back(row);
    }
    {
        // The count is the run's; a layout change answered yes starts a new road to the
        // device, and its port gets its five tries again.
        Row row{"port tries start again after a layout change is answered"};
        row.mode = FormatMode::KeepUserData;
        row.device = QStringList{"fail.connect=-5 Create COM File failed"};
        row.answers = {{Question::LayoutChange, true}};
        // The hooks live in the fixture and are cleared by init(), so the row sets them here.
        row.before = [](Fixture& f) {
            f.onPortRetry = [](Fixture& fixture, int attempt, int limit) {
                // Clears the fault when the fifth try is announced, so that try succeeds and no
                // failure is reported.
                if (attempt == limit) {
                    fixture.unset(QStringLiteral("fail.connect"));
                }
            };
            f.onQuestion = [](Fixture& fixture, Question) {
                // Brings the fault back while the question is open, so the road after the answer
                // meets it from its first try.
                fixture.set(QStringLiteral("fail.connect"), QStringLiteral("-5 Create COM File failed"));
            };
        };
        row.after = [](Fixture& f) {
            // The second half starts at 2 again. A count carried on would have used up its tries,
            // and the run would have failed.
            const QList<QPair<int, int>> tries{{2, 5}, {3, 5}, {4, 5}, {5, 5},
                                               {2, 5}, {3, 5}, {4, 5}, {5, 5}};
            QCOMPARE(f.portTries, tries);
        };
        all.push_back(row);
    }

    {
        Row row{"flash.xml unreadable, then mended"};
        row.source = Source::Prepared;
        row.before = [](Fixture& f) {
            // Read and closed before it is written over, so that the same bytes can be put back
            // and the second try reads a whole file.
            QFile flash(LoadPaths::flashXml(f.work));
            QVERIFY(flash.open(QIODevice::ReadOnly));
            f.saved = flash.readAll();
            flash.close();
            QVERIFY(Fixtures::writeFile(LoadPaths::flashXml(f.work), "<flash"));
        };
        row.steps = {{Code::LoadUnreadable, true, [](Fixture& f) {
                          QVERIFY(Fixtures::writeFile(LoadPaths::flashXml(f.work), f.saved));
                      }}};
        all.push_back(row);
    }
    {
        // Something of the person's where the package would go: the disk has room,
        // so it is a write that failed, not a full disk.
        Row row{"download destination not writable, then free"};
        row.source = Source::DownloadNoStore;
        // A folder with the package's name blocks the file. It stays empty, which rmdir() needs in
        // the mending.
        row.before = [](Fixture& f) { QVERIFY(QDir(f.work).mkdir(kPackageName)); };
        row.steps = {
            {Code::WriteFailed, true, [](Fixture& f) { QVERIFY(QDir(f.work).rmdir(kPackageName)); }}};
        all.push_back(row);
    }
    {
        // The person has to put the container in place: nothing to try again.
        Row row{"local package without its container"};
        row.source = Source::Local;
        row.before = [](Fixture& f) {
            // A sound archive, so unpacking succeeds and only the container is missed.
            QVERIFY(Fixtures::writeZip(f.localPackage, {{QStringLiteral("readme.txt"), "not a container"}}));
        };
        row.end = Code::ContainerMissing;
        // No Failed stage: the failure cannot be tried again, so the run goes straight to its end.
        row.stages = {S::Preparing, S::Ending, S::Ended};
        row.after = [](Fixture& f) { QCOMPARE(madeThere(f.work), QStringList()); };
        all.push_back(row);
    }
    {
        Row row{"nothing to update from"};
        row.source = Source::Nothing;
        row.end = Code::LocalFirmwareMissing;
        row.stages = {S::Ending, S::Ended};
        all.push_back(row);
    }
    {
        // A bench's load is keep-data; a layout change makes it a full reset for this
        // device alone, through the gate, and the gate switches it back after.
        Row row{"layout change through a shared load"};
        row.source = Source::Prepared;
        row.mode = FormatMode::KeepUserData;
        row.answers = {{Question::LayoutChange, true}};
        row.before = [](Fixture& f) {
            // faults() prepared this load as a full reset, so it is first turned into the
            // keep-data load that a bench would share.
            QVERIFY(ScatterPolicy::prepareScatter(f.work, FormatMode::KeepUserData, false, QString()));
            // The folder is copied into the function, while the fixture is held by reference to
            // note the calls. The result tells the gate whether the switch worked.
            f.gate = std::make_unique<LoadGate>([&f, folder = f.work](bool fullReset) {
                f.switches << fullReset;
                return ScatterPolicy::prepareScatter(
                    folder, fullReset ? FormatMode::FullReset : FormatMode::KeepUserData, false, QString());
            });
        };
        row.after = [](Fixture& f) {
            // One switch there and one back. A missing false would leave the shared load as a full
            // reset for the next device.
            QCOMPARE(f.switches, (QList<bool>{true, false}));
            QVERIFY(f.device->received().contains(QLatin1String("CMD:FLASH-UPDATE")));
        };
        all.push_back(row);
    }
    {
        Row row{"shared load that cannot be switched"};
        row.source = Source::Prepared;
        row.mode = FormatMode::KeepUserData;
        row.answers = {{Question::LayoutChange, true}};
        row.before = [](Fixture& f) {
            QVERIFY(ScatterPolicy::prepareScatter(f.work, FormatMode::KeepUserData, false, QString()));
            // Refuses both directions, so the run cannot have its full reset and has to end before
            // it writes.
            f.gate = std::make_unique<LoadGate>([](bool) { return false; });
        };
        row.end = Code::SharedLoad;
        row.after = [](Fixture& f) {
            // The gate remembers the failed switch after the run has ended.
            QVERIFY(f.gate->broken());
            QCOMPARE(f.device->writes(), QStringList());
        };
        all.push_back(row);
    }

    // A stop at every stage ends the run as stopped, once what runs has stopped.
    const auto stopped = [&all](const char* name, Stage stage, const std::function<void(Row&)>& adjust = {}) {
        Row row{name};
        row.stopAt = stage;
        row.end = Code::Stopped;
        if (adjust) {
            adjust(row);
        }
        all.push_back(row);
    };
    stopped("stop before the start", Stage::Idle, [](Row& row) {
        row.stopBeforeStart = true;
        row.stages = {S::Ending, S::Ended};
    });
    stopped("stop while checking the room", Stage::CheckingRoom);
    // Whatever had arrived by then, nothing may be in the working folder; the store is not looked
    // at.
    stopped("stop while downloading", Stage::Downloading,
            [](Row& row) { row.after = [](Fixture& f) { QCOMPARE(madeThere(f.work), QStringList()); }; });
    stopped("stop while preparing", Stage::Preparing, [](Row& row) {
        row.source = Source::Local;
        // What the preparation made of the package goes; the package stays.
        row.after = [](Fixture& f) { QCOMPARE(madeThere(f.work), QStringList()); };
    });
    stopped("stop while loading", Stage::Loading, [](Row& row) { row.source = Source::Prepared; });
    // Without a device the run stays in this stage, so the stop surely finds it there.
    stopped("stop while waiting for the device", Stage::WaitingForDevice, [](Row& row) {
        row.source = Source::Prepared;
        row.device = QStringList{"present=no"};
    });
    stopped("stop once the device answered", Stage::DeviceAnswered,
            [](Row& row) { row.source = Source::Prepared; });
    // The handler returns before it calls startWrite(), so not a single write may have reached the
    // device.
    stopped("stop while the device waits for the write", Stage::DeviceReady, [](Row& row) {
        row.source = Source::Prepared;
        row.after = [](Fixture& f) { QCOMPARE(f.device->writes(), QStringList()); };
    });
    stopped("stop while writing", Stage::Writing, [](Row& row) {
        row.source = Source::Prepared;
        row.device = QStringList{"speed=262144"};
    });
    // With no device the short limit brings the failure, and the stop comes in place of a retry or
    // of giving up.
    stopped("stop after a failure", Stage::Failed, [](Row& row) {
        row.source = Source::Prepared;
        row.device = QStringList{"present=no"};
        row.connectTimeoutMs = 1500;
    });
    // The stage stays Idle, because the stop comes from the missing answer. The comparison of
    // failures therefore still applies and expects none.
    stopped("stop while the storage question is open", Stage::Idle, [](Row& row) {
        row.source = Source::Prepared;
        row.device = QStringList{"life_cycle=WARNING"};
        // No answer: the run is stopped instead.
        row.after = [](Fixture& f) {
            QCOMPARE(f.questions, QList<Question>{Question::StorageWarning});
            QCOMPARE(f.device->writes(), QStringList());
        };
    });
    stopped("stop while the layout question is open", Stage::Idle, [](Row& row) {
        // The load is prepared as a full reset, but it is the run's mode that counts, so the
        // device without a layout leads to the question.
        row.mode = FormatMode::KeepUserData;
        row.source = Source::Prepared;
        row.after = [](Fixture& f) { QCOMPARE(f.questions, QList<Question>{Question::LayoutChange}); };
    });
    return all;
}

// Makes an application without a window but with an event loop, which the queued calls and the
// waiting need.
QTEST_GUILESS_MAIN(UpdateRunTest)
#include "test_update_run.moc"
