#include "Cmd/UpdateRun.h"

#include "Catalog/JsonData.h"
#include "Cmd/FlashPlan.h"
#include "Cmd/UpdateAttempt.h"
#include "Download/FileDownloader.h"
#include "Download/PackageFetch.h"
#include "Package/LoadGate.h"
#include "Package/LoadPaths.h"
#include "Package/PackagePreparation.h"
#include "Package/PackageStore.h"
#include "Package/ScatterPolicy.h"
#include "Package/WorkingFolder.h"
#include "Utility/Logger.h"
#include "Utility/Md5Digest.h"
#include "Utility/PoolTask.h"
#include "XML/Parser/LoadParse.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QList>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>

namespace {

using Code = FailureCatalogue::Code;

const int kOutcomeMetaType = qRegisterMetaType<UpdateRun::Outcome>("UpdateRun::Outcome");
const int kStageMetaType = qRegisterMetaType<UpdateRun::Stage>("UpdateRun::Stage");
const int kQuestionMetaType = qRegisterMetaType<UpdateRun::Question>("UpdateRun::Question");

constexpr qint64 kMiB = 1024 * 1024;
// The pause before a download is tried again: a network that just failed gets a moment.
constexpr int kDownloadRetryDelayMs = 1000;
// An engine that has not ended its connection attempt this long after its own scan
// time-out never will: the run gives up on it.
constexpr int kEngineGraceMs = 30000;
// A disk with less than this free is full for a write that failed on it, whatever the
// write still needed.
constexpr qint64 kNearlyFull = 16 * kMiB;

QByteArray shown(const QString& path)
{
    return QFile::encodeName(QDir::toNativeSeparators(path));
}

const char* stageName(UpdateRun::Stage stage)
{
    switch (stage) {
    case UpdateRun::Stage::Idle:
        return "idle";
    case UpdateRun::Stage::CheckingRoom:
        return "checking room";
    case UpdateRun::Stage::Downloading:
        return "downloading";
    case UpdateRun::Stage::Preparing:
        return "preparing";
    case UpdateRun::Stage::Loading:
        return "loading";
    case UpdateRun::Stage::WaitingForDevice:
        return "waiting for the device";
    case UpdateRun::Stage::DeviceAnswered:
        return "device answered";
    case UpdateRun::Stage::DeviceReady:
        return "device ready";
    case UpdateRun::Stage::Writing:
        return "writing";
    case UpdateRun::Stage::Failed:
        return "failed";
    case UpdateRun::Stage::Ending:
        return "ending";
    case UpdateRun::Stage::Ended:
        return "ended";
    }
    return "?";
}

const char* questionName(UpdateRun::Question question)
{
    return question == UpdateRun::Question::StorageWarning ? "storage warning" : "layout change";
}

RunFailure failureOf(Code code, const QString& technical, bool retryable, int engineCode = 0)
{
    RunFailure failure;
    failure.code = code;
    failure.technical = technical;
    failure.retryable = retryable;
    failure.engineCode = engineCode;
    return failure;
}

// What a room check found, from the pool.
struct RoomCheck
{
    PackageStore::SpaceNeed need;
};

// What a write that failed on its destination means: a disk without room for what was
// still to come, or a disk that refuses with room left.
struct WriteFault
{
    bool noRoom = false;
    QString volume;
    qint64 neededBytes = 0;
};

// folder: where the write failed. stillNeeded: the bytes the write still had to make
// (0 when unknown: only a nearly full disk is full then); goingAway: bytes there that go
// anyway (a failed download's file); shown: the room the words name.
WriteFault judgeWriteFault(const QString& folder, qint64 stillNeeded, qint64 goingAway, qint64 shown)
{
    WriteFault fault;
    const qint64 available = PackageStore::bytesAvailableOn(folder);
    fault.volume = PackageStore::volumeRootOf(folder);
    if (available >= 0 && available + goingAway < qMax(stillNeeded, kNearlyFull)) {
        fault.noRoom = true;
        fault.neededBytes = qMax<qint64>(shown, 1);
    }
    return fault;
}

struct PreparationResult
{
    PackagePreparation::Outcome outcome;
    bool archiveMissing = false;
    WriteFault fault;
};

struct LoadResult
{
    LoadGate::Hold hold;
    bool holdRefused = false;
    bool scatterFailed = false;
    bool read = false;
    FlashXMLDataLoader load;
    QString error;
};

} // namespace

class UpdateRun::Private
{
public:
    // The step a retry() takes again.
    enum class Step
    {
        None,
        Download, // from the room check
        Preparation,
        Load,
        Attempt,
    };

    Private(UpdateRun* run, const Settings& given) : q(run), settings(given) {}

    // Work on the pool; then runs on the run's thread once it has returned, unless the
    // run goes first (it waits for the work and drops then).
    void onPool(std::function<void()> work, std::function<void()> then, bool whileEnding = false);
    void waitForPool();
    // Runs then on the run's thread once no work of the run is left on the pool.
    void whenPoolIdle(std::function<void()> then);

    void setStage(Stage next);
    void decideSource();
    void checkRoom();
    void roomChecked(const PackageStore::SpaceNeed& need);
    void download();
    void downloaded(bool success, const QString& message);
    void prepare();
    void prepared(const PreparationResult& result);
    void load();
    void loaded(LoadResult result);
    void startAttempt();
    void attemptFinished(const UpdateAttempt::Outcome& outcome);
    void attemptEnded();
    // Runs then once the attempt has ended and its hold on the load is let go.
    void afterAttempt(std::function<void()> then);
    void releaseHold(std::function<void()> then);
    void nextAttempt();
    void engineHung();

    // The USB watch of one wait for the device: started as the attempt starts waiting,
    // stopped once the device answers, the attempt ends or the run ends.
    void startWatching();
    void stopWatching();
    // What the PC sees now; emits deviceSightingChanged when the case or the event it
    // rests on changed, and sets the timer for the next grace period that can change it.
    void evaluateSighting();
    qint64 watchNowMs() const { return waitClock.isValid() ? waitClock.elapsed() : 0; }

    void fail(Step step, const RunFailure& failure);
    void failPreparation(const RunFailure& failure);
    // Ends the run: the clean-up its outcome calls for on the pool, then ended().
    void end(const RunFailure& failure);
    void endStopped();
    bool stopping() const { return stopRequested; }

    QString storeFolderInUse() const { return settings.storeFolder; }
    QString catalogMd5() const;

    UpdateRun* q;
    Settings settings;
    Stage stage = Stage::Idle;
    Source source = Source::None;
    FormatMode formatMode = FormatMode::FullReset;
    bool resetAfterLayoutChange = false;
    bool legacyPackage = false;
    QString packagePath;
    bool packageInStore = false;
    bool packageReused = false;
    QString flashXml;
    QString lifeCycle;
    QString hardwareInfo;
    qint64 bytesWritten = 0;
    qint64 bytesToWrite = 0;
    Outcome outcome;
    int downloadRetryMs = kDownloadRetryDelayMs;
    int portRetryMs = UpdateAttempt::kPortRetryDelayMs;

    // Raised once by stop(): read by the preparation and a wait for the load's gate.
    std::atomic<bool> stopFlag{false};
    bool stopRequested = false;
    bool endingStarted = false;
    QList<QFuture<void>> poolWork;

    // The failure the run waits with, and what a retry() takes again.
    RunFailure failure;
    Step failedStep = Step::None;
    // Bumped at every failure, so a slot of stageChanged that already moved on is seen.
    int failureCount = 0;
    QTimer retryTimer;

    // Download.
    std::unique_ptr<PackageFetch> fetch;
    // A package this run downloaded outside the store: its own, to remove once unpacked.
    QString downloadedPackage;
    bool storedPackageRejected = false;

    // Preparation.
    bool preparationStarted = false;
    bool loadAssembled = false;

    // Load.
    FlashXMLDataLoader parsedLoad;
    // The next read applies the format mode to the scatter first (a load of its own).
    bool switchScatter = false;
    // The next hold on a shared load is exclusive (a full reset for this device alone).
    bool exclusiveHold = false;
    LoadGate::Hold hold;

    // Attempts.
    std::unique_ptr<UpdateAttempt> attempt;
    bool attemptOutcomeHandled = false;
    std::function<void()> whenAttemptEnded;
    int portTries = 0;
    QTimer engineWatch;
    std::optional<Question> openQuestion;
    // The device had answered in the attempt that failed last: the next wait needs it
    // plugged in again.
    bool deviceAnswered = false;
    bool replug = false;

    // The wait for the device.
    std::unique_ptr<UsbWatch> watch;
    std::optional<UsbWatch::Account> usbAccount;
    DeviceSightings sightings{settings.pinnedPort};
    DeviceSighting sighting;
    QElapsedTimer waitClock;
    QTimer sightingTimer;
};

void UpdateRun::Private::onPool(std::function<void()> work, std::function<void()> then, bool whileEnding)
{
    auto* watcher = new QFutureWatcher<void>(q);
    QObject::connect(watcher, &QFutureWatcher<void>::finished, q,
                     [this, watcher, then = std::move(then), whileEnding] {
                         watcher->deleteLater();
                         // Once the run ends, a step that was under way leads nowhere.
                         if (then && (whileEnding || !endingStarted)) {
                             then();
                         }
                     });
    const QFuture<void> future = PoolTask::run(std::move(work));
    for (int i = poolWork.size() - 1; i >= 0; --i) {
        if (poolWork[i].isFinished()) {
            poolWork.removeAt(i);
        }
    }
    poolWork.append(future);
    watcher->setFuture(future);
}

void UpdateRun::Private::waitForPool()
{
    for (QFuture<void>& work : poolWork) {
        work.waitForFinished();
    }
    poolWork.clear();
}

void UpdateRun::Private::whenPoolIdle(std::function<void()> then)
{
    for (const QFuture<void>& work : qAsConst(poolWork)) {
        if (!work.isFinished()) {
            auto* watcher = new QFutureWatcher<void>(q);
            QObject::connect(watcher, &QFutureWatcher<void>::finished, q, [this, watcher, then] {
                watcher->deleteLater();
                whenPoolIdle(then);
            });
            watcher->setFuture(work);
            return;
        }
    }
    poolWork.clear();
    then();
}

QString UpdateRun::Private::catalogMd5() const
{
    return JsonData(settings.catalog).packageMd5();
}

void UpdateRun::Private::setStage(Stage next)
{
    if (stage == next) {
        return;
    }
    LOGI("update run: %s -> %s", stageName(stage), stageName(next));
    stage = next;
    emit q->stageChanged(next);
}

void UpdateRun::Private::decideSource()
{
    const bool prepared = settings.usePreparedLoad && settings.goal != Goal::Package &&
                          QFileInfo(LoadPaths::flashXml(settings.workingFolder)).isFile();
    if (prepared) {
        source = Source::PreparedLoad;
        LOGI("update run: the load prepared in %s", shown(settings.workingFolder).constData());
        // The load gets the chosen mode's scatter (also when the load is the goal: a bench
        // shares it as it is then); a shared load is switched by its gate only.
        switchScatter = settings.loadGate == nullptr;
        load();
        return;
    }
    if (!settings.localPackage.isEmpty()) {
        source = Source::LocalPackage;
        packagePath = settings.localPackage;
        LOGI("update run: the package %s", shown(packagePath).constData());
        if (settings.goal == Goal::Package) {
            end({});
            return;
        }
        prepare();
        return;
    }
    if (!settings.catalog.isEmpty()) {
        checkRoom();
        return;
    }
    end(failureOf(Code::LocalFirmwareMissing,
                  QStringLiteral("no prepared load, no package and no catalog to update from"), false));
}

void UpdateRun::Private::checkRoom()
{
    setStage(Stage::CheckingRoom);
    if (endingStarted) {
        return; // stopped from a slot of stageChanged
    }
    const JsonData catalog(settings.catalog);
    const QString store = storeFolderInUse();
    const QString md5 = catalog.packageMd5();
    const qint64 size = catalog.packageSize();
    const qint64 requiredMiB = settings.requiredMiB;
    const QString folder = settings.workingFolder;
    auto result = std::make_shared<Handoff<RoomCheck>>();
    onPool(
        [result, store, md5, size, requiredMiB, folder] {
            const bool useStore = !store.isEmpty() && Md5Digest::isMd5Text(md5);
            if (useStore) {
                // Other packages the store kept are of no use any more: they go before the
                // room is counted.
                PackageStore(store).removeOtherEntries(md5);
            }
            RoomCheck check;
            if (requiredMiB > 0) {
                check.need = useStore ? PackageStore(store).spaceNeed(folder, requiredMiB, md5, size)
                                      : PackageStore::spaceNeedWithoutStore(folder, requiredMiB);
            }
            result->put(check);
        },
        [this, result] { roomChecked(result->take().need); });
}

void UpdateRun::Private::roomChecked(const PackageStore::SpaceNeed& need)
{
    if (stopping()) {
        endStopped();
        return;
    }
    if (!need.enough) {
        RunFailure room = failureOf(
            Code::NoRoom, QStringLiteral("%1 MiB free needed on %2").arg(need.neededMiB).arg(need.volumeRoot),
            true);
        room.volume = need.volumeRoot;
        room.neededBytes = need.neededMiB * kMiB;
        fail(Step::Download, room);
        return;
    }
    download();
}

void UpdateRun::Private::download()
{
    setStage(Stage::Downloading);
    if (endingStarted) {
        return; // stopped from a slot of stageChanged
    }
    const JsonData catalog(settings.catalog);
    PackageFetch::Request request;
    request.urls = catalog.urls();
    request.primaryUrl = QUrl(catalog.primaryUrl());
    request.md5 = catalog.packageMd5();
    request.size = catalog.packageSize();
    request.minimumSpeed = catalog.minimumAllowedSpeed();
    request.speedTimeoutMs = catalog.speedMonitoringTimeoutMs();
    request.workingFolder = settings.workingFolder;
    request.storeFolder = storeFolderInUse();
    fetch = std::make_unique<PackageFetch>(request);
    QObject::connect(fetch.get(), &PackageFetch::signal_on_download_progress, q,
                     [this](qint64 received, qint64 total, QString& remaining) {
                         emit q->downloadProgress(received, total, remaining);
                     });
    QObject::connect(fetch.get(), &PackageFetch::signal_download_finished, q,
                     [this](bool success, QString& message, QString) { downloaded(success, message); });
    fetch->start();
    source = fetch->reused()      ? Source::KeptPackage
             : fetch->continued() ? Source::Continued
                                  : Source::Downloaded;
}

void UpdateRun::Private::downloaded(bool success, const QString& message)
{
    if (success) {
        packagePath = fetch->packagePath();
        packageInStore = fetch->inStore();
        packageReused = fetch->reused();
        if (!packageInStore) {
            // The run decides when it goes, not the downloader.
            fetch->keepPackage();
            if (settings.goal != Goal::Package) {
                downloadedPackage = packagePath;
            }
        }
        // Not from inside its own signal.
        fetch.release()->deleteLater();
        if (settings.goal == Goal::Package) {
            end({});
            return;
        }
        prepare();
        return;
    }
    const PackageFetch::Failure kind = fetch->failure();
    if (kind == PackageFetch::Failure::Checksum) {
        fail(Step::Download, failureOf(Code::PackageChecksum,
                                       QStringLiteral("the package's MD5 is not the "
                                                      "catalog's"),
                                       true));
        return;
    }
    if (kind != PackageFetch::Failure::Destination) {
        fail(Step::Download, failureOf(Code::Network, message, true));
        return;
    }
    // The destination refused a write: a full disk, or one that refuses with room left.
    const JsonData catalog(settings.catalog);
    const QString destination = fetch->destinationPath();
    const bool inStore = !storeFolderInUse().isEmpty() &&
                         destination == PackageStore(storeFolderInUse()).partialPath(catalog.packageMd5());
    const qint64 size = catalog.packageSize();
    auto result = std::make_shared<Handoff<WriteFault>>();
    onPool(
        [result, destination, inStore, size] {
            const qint64 onDisk = QFileInfo(destination).size();
            // What the store keeps counts towards the package; a working folder's file goes.
            const qint64 stillNeeded = qMax<qint64>(0, size - (inStore ? onDisk : 0));
            result->put(judgeWriteFault(QFileInfo(destination).absolutePath(), stillNeeded,
                                        inStore ? 0 : onDisk, stillNeeded));
        },
        [this, result, message, destination] {
            if (stopping()) {
                endStopped();
                return;
            }
            const WriteFault fault = result->take();
            const QString technical = QStringLiteral("%1 cannot be written: %2")
                                          .arg(QDir::toNativeSeparators(destination), message);
            if (fault.noRoom) {
                RunFailure room = failureOf(Code::NoRoom, technical, true);
                room.volume = fault.volume;
                room.neededBytes = fault.neededBytes;
                fail(Step::Download, room);
            } else {
                fail(Step::Download, failureOf(Code::WriteFailed, technical, true));
            }
        });
}

void UpdateRun::Private::prepare()
{
    setStage(Stage::Preparing);
    if (endingStarted) {
        return; // stopped from a slot of stageChanged
    }
    preparationStarted = true;
    PackagePreparation::Inputs inputs;
    inputs.workingFolder = settings.workingFolder;
    inputs.archive.path = packagePath;
    // The run removes a package it downloaded once the load is prepared, so a retry of a
    // failed preparation still finds it.
    inputs.keepArchive = true;
    inputs.formatMode = formatMode;
    inputs.midSysPolicy = settings.midSysPolicy;
    if (source == Source::LocalPackage) {
        inputs.archive.name = QFileInfo(packagePath).fileName();
    } else {
        const JsonData catalog(settings.catalog);
        inputs.archive.name = FileDownloader::safeFileName(QUrl(catalog.primaryUrl()));
        if (packageReused) {
            // Kept from an earlier run: its MD5 is checked again as it is read.
            inputs.archive.expectedMd5 = catalog.packageMd5();
        }
    }
    // Alive until the pool's work has returned: the run waits for it.
    UpdateRun* const run = q;
    auto result = std::make_shared<Handoff<PreparationResult>>();
    const std::atomic<bool>& stop = stopFlag;
    onPool(
        [result, inputs, run, &stop] {
            PreparationResult prepared;
            if (!QFileInfo(inputs.archive.path).isFile()) {
                prepared.archiveMissing = true;
                result->put(prepared);
                return;
            }
            prepared.outcome = PackagePreparation::prepare(inputs, stop, [run](int percent) {
                emit run->preparationPercentPosted(percent, QPrivateSignal());
            });
            using Result = PackagePreparation::Result;
            const Result ended = prepared.outcome.result;
            // The container and the load are about as large as the package: what a
            // preparation needs free, the first time and when it is tried again.
            const qint64 needed = 2 * QFileInfo(inputs.archive.path).size();
            if (ended == Result::WriteFailed) {
                prepared.fault = judgeWriteFault(inputs.workingFolder, needed, 0, needed);
            } else if (ended == Result::Unreadable || ended == Result::AssemblyFailed) {
                // A package that reads as damaged on a disk with room left is damaged; on a
                // nearly full one the write of what was read failed.
                prepared.fault = judgeWriteFault(inputs.workingFolder, 0, 0, needed);
            }
            result->put(prepared);
        },
        [this, result] { prepared(result->take()); });
}

void UpdateRun::Private::prepared(const PreparationResult& result)
{
    using Result = PackagePreparation::Result;
    if (stopping()) {
        endStopped();
        return;
    }
    if (result.archiveMissing) {
        failPreparation(
            failureOf(Code::PackageMissing,
                      QStringLiteral("no package at %1").arg(QDir::toNativeSeparators(packagePath)), true));
        return;
    }
    const PackagePreparation::Outcome& preparation = result.outcome;
    const QString archive = QDir::toNativeSeparators(packagePath);
    const auto byRoom = [&](Code otherwise, const QString& technical) {
        if (result.fault.noRoom) {
            RunFailure room = failureOf(Code::NoRoom, technical, true);
            room.volume = result.fault.volume;
            room.neededBytes = result.fault.neededBytes;
            return room;
        }
        return failureOf(otherwise, technical, true);
    };
    switch (preparation.result) {
    case Result::Prepared:
        legacyPackage = preparation.extraction.legacyPackage;
        loadAssembled = true;
        if (!downloadedPackage.isEmpty()) {
            // Unpacked: the package this run downloaded has done its job.
            const QString path = downloadedPackage;
            downloadedPackage.clear();
            onPool([path] { QFile::remove(path); }, {});
        }
        if (settings.goal == Goal::Load) {
            end({});
            return;
        }
        load();
        return;
    case Result::Stopped:
        endStopped();
        return;
    case Result::StoredPackageRejected:
        if (!storedPackageRejected) {
            // The kept package's bytes are not what was kept: it goes with what was
            // unpacked from it, and is downloaded again, once, without asking.
            storedPackageRejected = true;
            LOGW("the kept package %s did not read back intact: downloading it again",
                 qUtf8Printable(archive));
            const QString store = storeFolderInUse();
            const QString md5 = catalogMd5();
            const QString folder = settings.workingFolder;
            packagePath.clear();
            packageInStore = false;
            packageReused = false;
            onPool(
                [store, md5, folder] {
                    WorkingFolder::removeContainersAndLoad(folder);
                    PackageStore(store).removeEntryIfFree(md5);
                },
                [this] {
                    if (stopping()) {
                        endStopped();
                        return;
                    }
                    checkRoom();
                });
            return;
        }
        failPreparation(failureOf(Code::PackageDamaged,
                                  QStringLiteral("%1 did not read back intact twice").arg(archive), true));
        return;
    case Result::NoArchive:
        failPreparation(
            failureOf(Code::PackageMissing, QStringLiteral("no package at %1").arg(archive), true));
        return;
    case Result::Unreadable:
        failPreparation(
            byRoom(Code::PackageDamaged, QStringLiteral("%1 cannot be read as a package").arg(archive)));
        return;
    case Result::WriteFailed:
        failPreparation(byRoom(Code::WriteFailed,
                               QStringLiteral("a file cannot be written in %1, or one there is not this "
                                              "program's")
                                   .arg(QDir::toNativeSeparators(settings.workingFolder))));
        return;
    case Result::ContainerMissing:
        if (source == Source::LocalPackage) {
            // The person has to put it in place: trying again changes nothing.
            end(failureOf(Code::ContainerMissing, QStringLiteral("%1 holds no container").arg(archive),
                          false));
            return;
        }
        failPreparation(
            failureOf(Code::PackageDamaged, QStringLiteral("%1 holds no container").arg(archive), true));
        return;
    case Result::AssemblyFailed:
        failPreparation(
            byRoom(Code::LoadUnreadable,
                   QStringLiteral("the load cannot be assembled in %1")
                       .arg(QDir::toNativeSeparators(LoadPaths::loadFolder(settings.workingFolder)))));
        return;
    }
}

void UpdateRun::Private::failPreparation(const RunFailure& preparationFailure)
{
    fail(Step::Preparation, preparationFailure);
}

void UpdateRun::Private::load()
{
    setStage(Stage::Loading);
    if (endingStarted) {
        return; // stopped from a slot of stageChanged
    }
    flashXml = LoadPaths::engineFlashXml(settings.workingFolder);
    LoadGate* const gate = settings.loadGate;
    const bool exclusive = exclusiveHold;
    const bool rewrite = switchScatter && gate == nullptr;
    const QString folder = settings.workingFolder;
    const FormatMode mode = formatMode;
    const bool legacy = legacyPackage;
    const QString midSys = settings.midSysPolicy;
    const QString path = flashXml;
    const std::atomic<bool>& stop = stopFlag;
    auto result = std::make_shared<Handoff<LoadResult>>();
    onPool(
        [result, gate, exclusive, rewrite, folder, mode, legacy, midSys, path, &stop] {
            LoadResult read;
            if (gate) {
                // Held until the attempt has ended: the engine reads the load until its last command.
                read.hold = exclusive
                                ? gate->exclusive(stop,
                                                  [] {
                                                      LOGI("waiting for the other devices to finish with "
                                                           "the load before this one is erased");
                                                  })
                                : gate->shared(stop);
                if (!read.hold.valid()) {
                    read.holdRefused = true;
                    result->put(std::move(read));
                    return;
                }
            }
            if (rewrite && !ScatterPolicy::prepareScatter(folder, mode, legacy, midSys)) {
                read.scatterFailed = true;
                read.error = QStringLiteral("the scatter of %1 cannot be adapted to the format mode")
                                 .arg(QDir::toNativeSeparators(LoadPaths::loadFolder(folder)));
                result->put(std::move(read));
                return;
            }
            read.read = LoadParse::read(path, read.load, read.error);
            result->put(std::move(read));
        },
        [this, result] { loaded(result->take()); });
}

void UpdateRun::Private::loaded(LoadResult result)
{
    hold = std::move(result.hold);
    if (stopping()) {
        releaseHold([this] { endStopped(); });
        return;
    }
    if (result.holdRefused) {
        end(failureOf(Code::SharedLoad,
                      QStringLiteral("the shared load cannot be switched between a full reset "
                                     "and keep-data"),
                      false));
        return;
    }
    if (!result.read) {
        const RunFailure unreadable = failureOf(Code::LoadUnreadable, result.error, true);
        releaseHold([this, unreadable] { fail(Step::Load, unreadable); });
        return;
    }
    switchScatter = false;
    parsedLoad = result.load;
    if (settings.goal != Goal::Update) {
        releaseHold([this] { end({}); });
        return;
    }
    startAttempt();
}

void UpdateRun::Private::startAttempt()
{
    setStage(Stage::WaitingForDevice);
    if (endingStarted) {
        return; // stopped from a slot of stageChanged
    }
    deviceAnswered = false;
    waitClock.start();
    emit q->deviceWaitStarted(settings.connectTimeoutMs);
    if (endingStarted || stage != Stage::WaitingForDevice) {
        return;
    }
    startWatching();
    if (endingStarted || stage != Stage::WaitingForDevice) {
        return;
    }
    UpdateAttempt::Settings attemptSettings;
    attemptSettings.flashXml = flashXml;
    attemptSettings.connectTimeoutMs = settings.connectTimeoutMs;
    attemptSettings.stallTimeoutMs = settings.stallTimeoutMs;
    attemptSettings.pinnedPort = settings.pinnedPort;
    auto plan = std::make_shared<FlashPlan>(parsedLoad.partitions, formatMode, parsedLoad.scatterFilePath);
    bytesToWrite = plan->totalSize();
    bytesWritten = 0;
    attemptOutcomeHandled = false;
    attempt = std::make_unique<UpdateAttempt>(attemptSettings, plan);
    UpdateAttempt* const current = attempt.get();
    QObject::connect(current, &UpdateAttempt::deviceAnswered, q, [this] {
        // The engine connects now: the watch has told what it could.
        stopWatching();
        deviceAnswered = true;
        replug = false;
        // The tries are counted over the run, not reset here: a port that fails again
        // after the device answered (its write) would otherwise be tried for ever.
        if (stage == Stage::WaitingForDevice) {
            setStage(Stage::DeviceAnswered);
        }
    });
    QObject::connect(current, &UpdateAttempt::deviceReady, q, [this](const QString& info) {
        engineWatch.stop();
        hardwareInfo = info;
        LOGI("update run: the device is ready: %s", qUtf8Printable(info));
        if (stage == Stage::WaitingForDevice || stage == Stage::DeviceAnswered) {
            setStage(Stage::DeviceReady);
        }
    });
    QObject::connect(current, &UpdateAttempt::storageWarningAsked, q, [this] {
        lifeCycle = attempt->lifeCycle();
        openQuestion = Question::StorageWarning;
        LOGI("update run: question: %s (life cycle %s)", questionName(Question::StorageWarning),
             qUtf8Printable(lifeCycle));
        emit q->questionAsked(Question::StorageWarning);
    });
    QObject::connect(current, &UpdateAttempt::progress, q,
                     [this](int percent, const QString& display, qint64 done, qint64 total) {
                         bytesWritten = done;
                         emit q->writeProgress(percent, display, done, total);
                     });
    QObject::connect(current, &UpdateAttempt::finished, q,
                     [this](const UpdateAttempt::Outcome& ended) { attemptFinished(ended); });
    QObject::connect(current, &UpdateAttempt::ended, q, [this] { attemptEnded(); });
    engineWatch.start(settings.connectTimeoutMs + kEngineGraceMs);
    attempt->start();
}

void UpdateRun::Private::startWatching()
{
    stopWatching();
    sightings.begin(0);
    sighting = DeviceSighting();
    QObject::disconnect(&sightingTimer, nullptr, q, nullptr);
    sightingTimer.setSingleShot(true);
    QObject::connect(&sightingTimer, &QTimer::timeout, q, [this] { evaluateSighting(); });
    if (!settings.watchUsb) {
        sightings.setUnwatched(QStringLiteral("the USB watch is off for this run"));
    } else {
        watch = std::make_unique<UsbWatch>();
        if (usbAccount) {
            watch->setAccount(*usbAccount);
        }
        QObject::connect(watch.get(), &UsbWatch::changed, q, [this](const UsbEvent& event) {
            if (stage != Stage::WaitingForDevice) {
                return;
            }
            LOGI("update run: usb: %s", qUtf8Printable(event.describe()));
            sightings.add(event);
            evaluateSighting();
            emit q->usbEventSeen(event);
        });
        QObject::connect(watch.get(), &UsbWatch::baselineTaken, q, [this] {
            if (stage != Stage::WaitingForDevice || !watch) {
                return;
            }
            // A device plugged in before the wait counts as come at its start: its ports,
            // and a USB device of the device's maker (in update mode or not), so that a
            // device that started normally is told as such. The PC's other devices are not.
            for (UsbEvent present : watch->presentDevices()) {
                LOGI("update run: usb, present before the wait: %s", qUtf8Printable(present.describe()));
                const bool counts =
                    present.what == UsbEvent::What::Port || DeviceSightings::isDeviceVendor(present.vendorId);
                if (counts) {
                    present.kind = UsbEvent::Kind::Arrived;
                    present.atMs = 0;
                    sightings.add(present);
                }
            }
            evaluateSighting();
        });
        QString error;
        if (!watch->start(error)) {
            LOGW("update run: no USB watch: %s", qUtf8Printable(error));
            watch.reset();
            sightings.setUnwatched(error);
        }
    }
    // The first word of the wait, always told.
    sighting = sightings.at(watchNowMs());
    LOGI("update run: what the PC sees: %s %s", qUtf8Printable(sighting.code()),
         qUtf8Printable(sighting.technical));
    emit q->deviceSightingChanged(sighting);
    if (stage == Stage::WaitingForDevice && !endingStarted) {
        evaluateSighting();
    }
}

void UpdateRun::Private::stopWatching()
{
    sightingTimer.stop();
    if (watch) {
        watch->stop();
        watch.reset();
    }
}

void UpdateRun::Private::evaluateSighting()
{
    const qint64 now = watchNowMs();
    const DeviceSighting next = sightings.at(now);
    if (next.kase != sighting.kase || next.event.id != sighting.event.id ||
        next.event.kind != sighting.event.kind) {
        sighting = next;
        LOGI("update run: what the PC sees: %s %s", qUtf8Printable(sighting.code()),
             qUtf8Printable(sighting.technical));
        emit q->deviceSightingChanged(sighting);
    }
    const qint64 at = sightings.nextChangeAfter(now);
    if (at >= 0 && stage == Stage::WaitingForDevice && !endingStarted) {
        sightingTimer.start(int(qBound<qint64>(1, at - now, 60 * 60 * 1000)));
    } else {
        sightingTimer.stop();
    }
}

void UpdateRun::Private::engineHung()
{
    if (!attempt || attempt->hasOutcome() || attemptOutcomeHandled) {
        return;
    }
    attemptOutcomeHandled = true;
    LOGE("update run: the flash engine has not ended its connection attempt %d ms after its time-out",
         kEngineGraceMs);
    attempt->stop();
    fail(Step::Attempt,
         failureOf(Code::EngineHung, QStringLiteral("the flash engine did not end its connection attempt"),
                   true));
}

void UpdateRun::Private::attemptFinished(const UpdateAttempt::Outcome& ended)
{
    using Failure = UpdateAttempt::Failure;
    engineWatch.stop();
    lifeCycle = attempt->lifeCycle();
    if (openQuestion == Question::StorageWarning) {
        openQuestion.reset();
    }
    if (attemptOutcomeHandled) {
        return;
    }
    attemptOutcomeHandled = true;
    LOGI("update run: attempt outcome %d, code %d: %s", int(ended.failure), ended.code,
         qUtf8Printable(ended.text));
    // What the PC saw while waiting goes with a failure of the wait.
    const bool waiting = stage == Stage::WaitingForDevice;
    if (waiting) {
        evaluateSighting();
    }
    const DeviceSighting seen = waiting ? sighting : DeviceSighting();
    stopWatching();
    replug = deviceAnswered && !ended.ok();
    if (ended.ok()) {
        setStage(Stage::Ending);
        afterAttempt([this] { end({}); });
        return;
    }
    if (stopping() || ended.failure == Failure::Stopped) {
        afterAttempt([this] { endStopped(); });
        return;
    }
    const auto device = [&](Code code) {
        RunFailure failed = failureOf(code, ended.text, true, ended.code);
        failed.sighting = seen;
        if (code == Code::NoDevice) {
            failed.waitMs = settings.connectTimeoutMs;
        }
        return failed;
    };
    switch (ended.failure) {
    case Failure::None:
    case Failure::Stopped:
        break;
    case Failure::PortNotReady:
        ++portTries;
        if (UpdateAttempt::retryPortFile(portTries)) {
            LOGI("update run: the port was not ready, try %d of %d follows", portTries + 1,
                 UpdateAttempt::kPortFileTries);
            emit q->portRetrying(portTries + 1, UpdateAttempt::kPortFileTries);
            afterAttempt([this] {
                retryTimer.disconnect();
                QObject::connect(&retryTimer, &QTimer::timeout, q, [this] { nextAttempt(); });
                retryTimer.start(portRetryMs);
            });
            return;
        } else {
            RunFailure port = device(Code::PortNotReady);
            port.attempt = portTries;
            port.attempts = UpdateAttempt::kPortFileTries;
            fail(Step::Attempt, port);
        }
        return;
    case Failure::StorageWarningDeclined:
        fail(Step::Attempt, device(Code::StorageWarningDeclined));
        return;
    case Failure::Quiet:
        fail(Step::Attempt, device(Code::DeviceLost));
        return;
    case Failure::NoDevice:
        fail(Step::Attempt, device(Code::NoDevice));
        return;
    case Failure::SecureLinkRefused:
        fail(Step::Attempt, device(Code::SecureLinkRefused));
        return;
    case Failure::StorageWornOut:
        fail(Step::Attempt, device(Code::StorageWornOut));
        return;
    case Failure::Stalled:
        fail(Step::Attempt, device(Code::Stalled));
        return;
    case Failure::DeviceLost:
        fail(Step::Attempt, device(Code::DeviceLost));
        return;
    case Failure::LayoutChangeNeedsReset:
        if (formatMode == FormatMode::FullReset) {
            // A full reset writes the layout: a device that still reports the change is lost.
            fail(Step::Attempt, device(Code::DeviceLost));
            return;
        }
        openQuestion = Question::LayoutChange;
        LOGI("update run: question: %s (%s)", questionName(Question::LayoutChange),
             qUtf8Printable(ended.text));
        emit q->questionAsked(Question::LayoutChange);
        return;
    }
    fail(Step::Attempt, device(Code::Unexpected));
}

void UpdateRun::Private::attemptEnded()
{
    if (whenAttemptEnded) {
        std::function<void()> then = std::move(whenAttemptEnded);
        whenAttemptEnded = nullptr;
        afterAttempt(std::move(then));
    }
}

void UpdateRun::Private::afterAttempt(std::function<void()> then)
{
    if (attempt && !attempt->hasEnded()) {
        // The session and the port go first; retry() and stop() wait for that too.
        whenAttemptEnded = std::move(then);
        return;
    }
    if (attempt) {
        lifeCycle = attempt->lifeCycle();
        // Not from inside its own signal.
        attempt.release()->deleteLater();
    }
    releaseHold(std::move(then));
}

void UpdateRun::Private::releaseHold(std::function<void()> then)
{
    if (!hold.valid()) {
        if (then) {
            then();
        }
        return;
    }
    // Letting an exclusive hold go switches the shared load back: disk work.
    auto released = std::make_shared<LoadGate::Hold>(std::move(hold));
    onPool([released] { *released = LoadGate::Hold(); }, std::move(then));
}

void UpdateRun::Private::nextAttempt()
{
    if (stopping()) {
        endStopped();
        return;
    }
    // A shared load may have changed between two attempts: it is held and read again.
    if (settings.loadGate) {
        load();
    } else {
        startAttempt();
    }
}

void UpdateRun::Private::fail(Step step, const RunFailure& given)
{
    if (!given.retryable || stopping()) {
        end(given);
        return;
    }
    failure = given;
    failedStep = step;
    const int count = ++failureCount;
    LOGE("update run failed (%s, retryable): engine code %d: %s",
         qUtf8Printable(FailureCatalogue::name(given.code)), given.engineCode,
         qUtf8Printable(given.technical));
    setStage(Stage::Failed);
    if (stage == Stage::Failed && failureCount == count) {
        emit q->failed(given);
    }
}

void UpdateRun::Private::endStopped()
{
    end(failureOf(Code::Stopped, QStringLiteral("stopped"), false));
}

void UpdateRun::Private::end(const RunFailure& given)
{
    if (endingStarted) {
        return;
    }
    endingStarted = true;
    retryTimer.stop();
    engineWatch.stop();
    stopWatching();
    openQuestion.reset();
    // A stop wins over a failure that came meanwhile; a success is one.
    const RunFailure ending =
        stopRequested && given.failed() ? failureOf(Code::Stopped, QStringLiteral("stopped"), false) : given;
    outcome.failure = ending;
    // The fetch has ended; a removal it started is waited for, so what is left is final.
    fetch.reset();
    if (ending.failed()) {
        LOGE("update run ends: %s: %s", qUtf8Printable(FailureCatalogue::name(ending.code)),
             qUtf8Printable(ending.technical));
    } else {
        LOGI("update run ends: the goal is reached");
    }
    setStage(Stage::Ending);

    // What the run made and its outcome no longer needs.
    const bool success = !ending.failed();
    const QString folder = settings.workingFolder;
    const bool removeLoad = (success && settings.goal == Goal::Update && loadAssembled) ||
                            (!success && preparationStarted && !loadAssembled);
    const QString removePackage = downloadedPackage;
    downloadedPackage.clear();
    const bool bytesSuspect = ending.code == Code::PackageDamaged && packageInStore;
    const QString store = storeFolderInUse();
    const QString md5 = catalogMd5();
    const bool removeStored =
        success && settings.goal == Goal::Update && settings.removeStoredAfterSuccess && !store.isEmpty();
    // Normally let go already; an exclusive one switches the shared load back.
    auto released = std::make_shared<LoadGate::Hold>(std::move(hold));
    const auto finish = [this] {
        setStage(Stage::Ended);
        emit q->ended(outcome);
    };
    // Ended means nothing of the run runs any more: what is still on the pool ends first.
    whenPoolIdle([=] {
        onPool(
            [folder, removeLoad, removePackage, bytesSuspect, removeStored, store, md5, released] {
                *released = LoadGate::Hold();
                if (removeLoad) {
                    WorkingFolder::removeContainersAndLoad(folder);
                }
                if (!removePackage.isEmpty() && QFileInfo(removePackage).isFile()) {
                    QFile::remove(removePackage);
                }
                if (bytesSuspect) {
                    PackageStore(store).removeEntryIfFree(md5);
                }
                if (removeStored) {
                    PackageStore(store).removeOtherEntries(QString());
                }
            },
            finish, true);
    });
}

UpdateRun::UpdateRun(const Settings& settings, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>(this, settings))
{
    Q_UNUSED(kOutcomeMetaType)
    Q_UNUSED(kStageMetaType)
    Q_UNUSED(kQuestionMetaType)
    d->formatMode = settings.formatMode;
    d->legacyPackage = settings.legacyPackage;
    d->retryTimer.setSingleShot(true);
    d->engineWatch.setSingleShot(true);
    connect(&d->engineWatch, &QTimer::timeout, this, [this] { d->engineHung(); });
    connect(
        this, &UpdateRun::preparationPercentPosted, this,
        [this](int percent) {
            // A late percent of a preparation that ended meanwhile is dropped.
            if (d->stage == Stage::Preparing) {
                emit preparationProgress(percent);
            }
        },
        Qt::QueuedConnection);
}

UpdateRun::~UpdateRun()
{
    // The owner normally waits for ended(); whatever still runs is stopped and waited
    // for here, without the event loop.
    d->stopFlag = true;
    d->stopRequested = true;
    d->retryTimer.stop();
    d->engineWatch.stop();
    d->fetch.reset();
    if (d->attempt) {
        d->attempt->stop();
        d->attempt.reset();
    }
    d->waitForPool();
    d->hold = LoadGate::Hold();
}

void UpdateRun::start()
{
    if (d->stage != Stage::Idle) {
        LOGE("an update run is started once");
        return;
    }
    LOGI("update run starts: goal %d, format mode %d", int(d->settings.goal), int(d->formatMode));
    d->decideSource();
}

void UpdateRun::startWrite()
{
    if (d->stage != Stage::DeviceReady || !d->attempt) {
        LOGE("the write starts only once the device is ready");
        return;
    }
    d->setStage(Stage::Writing);
    d->attempt->startUpdate();
}

void UpdateRun::answer(Question question, bool yes)
{
    if (d->openQuestion != question) {
        LOGW("an answer to the %s question, which is not open, is ignored", questionName(question));
        return;
    }
    d->openQuestion.reset();
    LOGI("update run: answer to the %s question: %s", questionName(question), yes ? "yes" : "no");
    if (question == Question::StorageWarning) {
        if (d->attempt) {
            d->attempt->answerStorageWarning(yes);
        }
        return;
    }
    if (!yes) {
        // The prepared load stays: a new run may use it in a full reset.
        d->afterAttempt([this] {
            d->end(failureOf(Code::LayoutChange, QStringLiteral("a full reset was not wanted"), false));
        });
        return;
    }
    d->formatMode = FormatMode::FullReset;
    d->resetAfterLayoutChange = true;
    // A new road to the device: its port gets its tries again.
    d->portTries = 0;
    if (d->settings.loadGate) {
        d->exclusiveHold = true;
    } else {
        d->switchScatter = true;
    }
    d->afterAttempt([this] {
        if (d->stopping()) {
            d->endStopped();
            return;
        }
        d->load();
    });
}

void UpdateRun::retry()
{
    if (d->stage != Stage::Failed) {
        LOGW("retry() outside a failure is ignored");
        return;
    }
    const Private::Step step = d->failedStep;
    const RunFailure earlier = d->failure;
    d->failedStep = Private::Step::None;
    d->failure = RunFailure();
    LOGI("update run: trying again after %s", qUtf8Printable(FailureCatalogue::name(earlier.code)));
    const auto later = [this](int delayMs, std::function<void()> then) {
        d->retryTimer.disconnect();
        connect(&d->retryTimer, &QTimer::timeout, this, std::move(then));
        d->retryTimer.start(delayMs);
    };
    switch (step) {
    case Private::Step::None:
        break;
    case Private::Step::Download:
        d->fetch.reset();
        later(d->downloadRetryMs, [this] { d->checkRoom(); });
        return;
    case Private::Step::Preparation: {
        // A package whose bytes are suspect is fetched again, when it was fetched; the
        // person's own package is only prepared again.
        const bool refetch = earlier.code == Code::PackageDamaged && d->source != Source::LocalPackage;
        const QString folder = d->settings.workingFolder;
        const QString downloadedPackage = refetch ? d->downloadedPackage : QString();
        const bool inStore = refetch && d->packageInStore;
        const QString store = d->storeFolderInUse();
        const QString md5 = d->catalogMd5();
        if (refetch) {
            d->downloadedPackage.clear();
            d->packagePath.clear();
            d->packageInStore = false;
            d->packageReused = false;
        }
        d->preparationStarted = false;
        d->onPool(
            [folder, downloadedPackage, inStore, store, md5] {
                WorkingFolder::removeContainersAndLoad(folder);
                if (!downloadedPackage.isEmpty() && QFileInfo(downloadedPackage).isFile()) {
                    QFile::remove(downloadedPackage);
                }
                if (inStore) {
                    PackageStore(store).removeEntryIfFree(md5);
                }
            },
            [this, refetch, later] {
                if (d->stopping()) {
                    d->endStopped();
                } else if (refetch) {
                    later(d->downloadRetryMs, [this] { d->checkRoom(); });
                } else {
                    d->prepare();
                }
            });
        return;
    }
    case Private::Step::Load:
        d->load();
        return;
    case Private::Step::Attempt:
        d->portTries = 0;
        d->afterAttempt([this] { d->nextAttempt(); });
        return;
    }
    d->end(earlier);
}

void UpdateRun::giveUp()
{
    if (d->stage != Stage::Failed) {
        LOGW("giveUp() outside a failure is ignored");
        return;
    }
    const RunFailure given = d->failure;
    LOGI("update run: given up after %s", qUtf8Printable(FailureCatalogue::name(given.code)));
    d->retryTimer.stop();
    d->afterAttempt([this, given] { d->end(given); });
}

void UpdateRun::stop()
{
    if (d->endingStarted || d->stage == Stage::Ending || d->stopRequested) {
        return;
    }
    LOGI("update run: stop asked at %s", stageName(d->stage));
    d->stopRequested = true;
    d->stopFlag = true;
    d->retryTimer.stop();
    d->engineWatch.stop();
    d->openQuestion.reset();
    switch (d->stage) {
    case Stage::Idle:
    case Stage::Failed:
        d->afterAttempt([this] { d->endStopped(); });
        return;
    case Stage::Downloading:
        // The store keeps what arrived; a working folder's part goes with the downloader.
        d->fetch.reset();
        d->endStopped();
        return;
    case Stage::CheckingRoom:
    case Stage::Preparing:
    case Stage::Loading:
        // What runs on the pool returns soon and sees the stop.
        if (d->poolWork.isEmpty() ||
            std::all_of(d->poolWork.begin(), d->poolWork.end(),
                        [](const QFuture<void>& work) { return work.isFinished(); })) {
            // Between two steps (a retry's clean-up ended, a retry delay): nothing will look.
            d->afterAttempt([this] { d->endStopped(); });
        }
        return;
    case Stage::WaitingForDevice:
    case Stage::DeviceAnswered:
    case Stage::DeviceReady:
    case Stage::Writing:
        if (d->attempt && !d->attempt->hasEnded()) {
            d->attempt->stop();
            if (d->attemptOutcomeHandled) {
                // Its outcome came already (a question was open, a port retry waits).
                d->afterAttempt([this] { d->endStopped(); });
            }
            // Otherwise its outcome comes as Stopped, and the run ends after it.
            return;
        }
        d->afterAttempt([this] { d->endStopped(); });
        return;
    case Stage::Ending:
    case Stage::Ended:
        return;
    }
}

UpdateRun::Stage UpdateRun::stage() const
{
    return d->stage;
}

UpdateRun::CloseImpact UpdateRun::closeImpact() const
{
    switch (d->stage) {
    case Stage::Writing:
        return CloseImpact::HalfWritten;
    case Stage::DeviceAnswered:
    case Stage::DeviceReady:
        return CloseImpact::DeviceWaiting;
    default:
        return CloseImpact::Nothing;
    }
}

qint64 UpdateRun::deviceWaitRemainingMs() const
{
    if (d->stage != Stage::WaitingForDevice || !d->waitClock.isValid()) {
        return -1;
    }
    return qMax<qint64>(0, d->settings.connectTimeoutMs - d->waitClock.elapsed());
}

DeviceSighting UpdateRun::deviceSighting() const
{
    return d->sighting;
}

QList<UsbEvent> UpdateRun::usbEvents() const
{
    return d->sightings.events();
}

bool UpdateRun::replugNeeded() const
{
    return d->replug;
}

void UpdateRun::setUsbAccount(const UsbWatch::Account& account)
{
    d->usbAccount = account;
}

UpdateRun::Source UpdateRun::source() const
{
    return d->source;
}

FormatMode UpdateRun::formatMode() const
{
    return d->formatMode;
}

bool UpdateRun::resetAfterLayoutChange() const
{
    return d->resetAfterLayoutChange;
}

bool UpdateRun::legacyPackage() const
{
    return d->legacyPackage;
}

QString UpdateRun::packagePath() const
{
    return d->packagePath;
}

bool UpdateRun::packageInStore() const
{
    return d->packageInStore;
}

QString UpdateRun::flashXml() const
{
    return d->flashXml;
}

QString UpdateRun::lifeCycle() const
{
    return d->attempt ? d->attempt->lifeCycle() : d->lifeCycle;
}

QString UpdateRun::hardwareInfo() const
{
    return d->hardwareInfo;
}

qint64 UpdateRun::bytesWritten() const
{
    return d->bytesWritten;
}

qint64 UpdateRun::bytesToWrite() const
{
    return d->bytesToWrite;
}

UpdateRun::Outcome UpdateRun::outcome() const
{
    return d->outcome;
}

void UpdateRun::setRetryDelays(int downloadMs, int portMs)
{
    d->downloadRetryMs = downloadMs;
    d->portRetryMs = portMs;
}
