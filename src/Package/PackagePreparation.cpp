/*
 * Turns a package into a load in two steps, extraction and then assembly, and translates the
 * result of each into one Result. The static prepare() does this on the caller's thread; start()
 * runs the same on the pool through run(), which turns the outcome into signals. A run that was
 * not stopped ends with exactly one of prepared, failed, storedPackageRejected or
 * containerMissing, while a stopped one ends silently. The stop flag and the legacy flag are
 * atomic because the pool and the object's users share them.
 */
#include "Package/PackagePreparation.h"

#include "Package/LoadAssembler.h"
#include "Package/LoadPaths.h"
#include "Utility/Logger.h"
#include "Utility/PoolTask.h"

#include <QFile>
#include <QStorageInfo>

PackagePreparation::Outcome PackagePreparation::prepare(const Inputs& inputs, const std::atomic<bool>& stop,
                                                        const std::function<void(int)>& progress)
{
    const auto disposal = inputs.keepArchive ? PackageExtractor::ArchiveDisposal::Keep
                                             : PackageExtractor::ArchiveDisposal::DeleteAfterSuccess;
    Outcome outcome;
    // An empty path leaves the search to the extractor, which looks for a package in the working
    // folder.
    outcome.extraction =
        inputs.archive.path.isEmpty()
            ? PackageExtractor::extract(inputs.workingFolder, disposal, stop, progress)
            : PackageExtractor::extract(inputs.workingFolder, inputs.archive, disposal, stop, progress);
    const PackageExtractor::Outcome::Result extracted = outcome.extraction.result;
    // Reading the flag as well catches a stop that came after the last block was copied, so
    // assembly is not begun. It also makes a failure during a stop count as Stopped, so it is not
    // reported to the person.
    if (extracted == PackageExtractor::Outcome::Cancelled || stop) {
        outcome.result = Result::Stopped;
        return outcome;
    }
    // With an expected MD5, a missing, unopenable, corrupt or mismatching archive is the stored
    // copy's trouble. OutputFailed is left out because it concerns the working folder, and becomes
    // WriteFailed below.
    if (!inputs.archive.expectedMd5.isEmpty() && extracted != PackageExtractor::Outcome::Extracted &&
        extracted != PackageExtractor::Outcome::OutputFailed) {
        // The kept package's bytes are not what was kept: not the person's problem to solve.
        LOGW("the kept package %s did not read back intact (result %d)",
             QFile::encodeName(inputs.archive.path).constData(), int(extracted));
        outcome.result = Result::StoredPackageRejected;
        return outcome;
    }
    switch (extracted) {
    case PackageExtractor::Outcome::Extracted:
        break;
    // Already handled above; listed so that the switch names every result.
    case PackageExtractor::Outcome::Cancelled:
        outcome.result = Result::Stopped;
        return outcome;
    case PackageExtractor::Outcome::NoArchive:
        outcome.result = Result::NoArchive;
        return outcome;
    case PackageExtractor::Outcome::OpenFailed:
    case PackageExtractor::Outcome::EntryFailed:
    case PackageExtractor::Outcome::ChecksumMismatch:
        outcome.result = Result::Unreadable;
        return outcome;
    case PackageExtractor::Outcome::OutputFailed:
        outcome.result = Result::WriteFailed;
        return outcome;
    }

    LoadAssembler::Inputs assembly;
    assembly.workingFolder = inputs.workingFolder;
    // Known only after extraction, which reads it from the package's name; the assembly depends on
    // it.
    assembly.legacyPackage = outcome.extraction.legacyPackage;
    assembly.formatMode = inputs.formatMode;
    assembly.midSysPolicy = inputs.midSysPolicy;
    // Gets the same progress function: extraction ended at 50 and assembly goes on from there, so
    // the receiver sees one rising bar.
    switch (LoadAssembler::assemble(assembly, stop, progress)) {
    case LoadAssembler::Result::Assembled:
        outcome.result = Result::Prepared;
        break;
    case LoadAssembler::Result::ContainerMissing:
        outcome.result = Result::ContainerMissing;
        break;
    case LoadAssembler::Result::Failed:
        outcome.result = Result::AssemblyFailed;
        break;
    case LoadAssembler::Result::Cancelled:
        outcome.result = Result::Stopped;
        break;
    }
    return outcome;
}

FailureMessages::Preparation PackagePreparation::failureReason(Result result, const Inputs& inputs)
{
    using Preparation = FailureMessages::Preparation;
    // Answered before the disk is looked at: a package that is not there has nothing to do with
    // free space.
    if (result == Result::NoArchive) {
        return Preparation::PackageMissing;
    }
    // Anything else that cannot be read as a package (a downloaded one without its
    // container too) is a damaged package, not a file the person has to put in place.
    const Preparation reason =
        result == Result::WriteFailed ? Preparation::WriteFailed : Preparation::PackageDamaged;
    constexpr qint64 kNearlyFull = 16 * 1024 * 1024;
    const QStorageInfo volume(inputs.workingFolder);
    // bytesAvailable() can be -1 when the size is unknown, which must not pass for a full disk.
    // With 5 MiB free, both a failed write and a damaged package are reported as DiskFull; from 16
    // MiB on the reason above stands.
    if (volume.isValid() && volume.bytesAvailable() >= 0 && volume.bytesAvailable() < kNearlyFull) {
        return Preparation::DiskFull;
    }
    return reason;
}

PackagePreparation::PackagePreparation(QObject* parent) : QObject(parent)
{
    // The failure crosses from the pool to the receiver's thread.
    qRegisterMetaType<FailureMessages::Preparation>();
}

PackagePreparation::~PackagePreparation()
{
    // The flag goes first, or wait() would last for the whole preparation. The task holds this
    // object's pointer, so the members must not go before it has returned.
    stop();
    wait();
}

void PackagePreparation::start(const Inputs& inputs)
{
    // Must come before the flag is cleared: a run that was asked to stop but has not noticed yet
    // would otherwise carry on. This blocks the caller until the earlier run is over.
    wait();
    stop_ = false;
    // Inputs are captured by copy, as the caller's may be gone by the time the pool gets to them.
    work_ = PoolTask::run([this, inputs] { run(inputs); });
}

void PackagePreparation::stop()
{
    // Only sets the flag and returns at once; it stays set until the next start().
    stop_ = true;
}

void PackagePreparation::wait()
{
    // Returns at once when nothing was ever started, because a default QFuture counts as finished.
    work_.waitForFinished();
}

void PackagePreparation::run(const Inputs& inputs)
{
    // On a pool thread: reports only through signals, queued to the receivers.
    const Outcome outcome = prepare(inputs, stop_, [this](int value) { emit progress(value); });
    // Stored before any closing signal, so a receiver of prepared() that asks legacyPackage() gets
    // this run's answer. A stopped or failed run updates it too.
    legacyPackage_ = outcome.extraction.legacyPackage;
    switch (outcome.result) {
    case Result::Prepared:
        emit prepared(LoadPaths::engineFlashXml(inputs.workingFolder));
        return;
    case Result::Stopped:
        return; // asked to stop: the program is closing
    case Result::StoredPackageRejected:
        emit storedPackageRejected();
        return;
    case Result::ContainerMissing:
        // Only a local load's owner can put the container in place. For a downloaded package this
        // falls through to failureReason(), which calls it damaged, or the disk full.
        if (!inputs.downloaded) {
            emit containerMissing();
            return;
        }
        break;
    case Result::NoArchive:
    case Result::Unreadable:
    case Result::WriteFailed:
    case Result::AssemblyFailed:
        break;
    }
    // Called here, still on the pool thread, because it queries the disk.
    const FailureMessages::Preparation reason = failureReason(outcome.result, inputs);
    LOGE("the package in %s could not be prepared (reason %d); the log lines above say why",
         QFile::encodeName(inputs.workingFolder).constData(), int(reason));
    emit failed(reason);
}
