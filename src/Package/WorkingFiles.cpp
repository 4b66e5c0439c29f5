#include "Package/WorkingFiles.h"

#include "Package/TemporaryWorkingFolder.h"
#include "Package/WorkingFolder.h"
#include "Utility/PoolTask.h"

#include <QStandardPaths>

namespace {

QString tempLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
}

} // namespace

WorkingFiles::WorkingFiles(const QString& programFolder, QObject* parent)
    : QObject(parent), programFolder_(programFolder)
{
    // Folders of earlier runs go before this run's folder is made.
    removeLeftoverFolders();
    // deleteWorkingFiles_ still has its default, true, so this folder starts out set to remove
    // itself.
    makeFolder();
    WorkingFolder::removeContainersAndLoad(programFolder_);
}

WorkingFiles::~WorkingFiles()
{
    waitForRemovals();
}

void WorkingFiles::makeFolder()
{
    // The new folder is built before the assignment destroys the old one, so both exist for a
    // moment.
    folder_ = std::make_unique<TemporaryWorkingFolder>();
    folder_->setAutoRemove(deleteWorkingFiles_);
}

void WorkingFiles::setDeleteWorkingFiles(bool remove)
{
    deleteWorkingFiles_ = remove;
    // Turning the setting back on leaves the present folder as it is; only the next makeFolder
    // applies it.
    if (!remove && folder_) {
        folder_->setAutoRemove(false);
    }
}

void WorkingFiles::choose(bool useLocalFirmware)
{
    // When local firmware isn't wanted the check is skipped, so kind and name keep older values
    // and count only while localFirmwarePresent_ is true.
    localFirmwarePresent_ = useLocalFirmware && WorkingFolder::checkLocalFirmware(
                                                    programFolder_, localFirmwareKind_, localPackageName_);
    if (localFirmwarePresent_) {
        path_ = programFolder_;
    } else if (folder_ && folder_->isValid()) {
        path_ = folder_->path();
    }
}

void WorkingFiles::startOver()
{
    if (localFirmwarePresent_) {
        localFirmwarePresent_ =
            WorkingFolder::checkLocalFirmware(programFolder_, localFirmwareKind_, localPackageName_);
        if (localFirmwarePresent_) {
            return; // the local load stays in use
        }
    }
    removeLeftoverFolders();
    makeFolder();
    if (folder_->isValid()) {
        path_ = folder_->path();
    }
}

void WorkingFiles::removeLeftoverFolders()
{
    // A removal still running on the pool must not remove a folder made after it.
    waitForRemovals();
    if (deleteWorkingFiles_) {
        WorkingFolder::removeLeftoverWorkingFolders(tempLocation());
    }
}

void WorkingFiles::removeAfterSuccess()
{
    // The task works on copies, so changing the setting while it runs has no effect on it.
    const QString temp = tempLocation();
    const bool removeFolders = deleteWorkingFiles_;
    const QString programFolder = programFolder_;
    // This run's own folder is in use, so the leftover clean-up passes it by; its load goes here.
    const QString ownFolder = folder_ && folder_->isValid() ? folder_->path() : QString();
    waitForRemovals();
    removal_ = PoolTask::run([temp, removeFolders, programFolder, ownFolder] {
        if (removeFolders) {
            WorkingFolder::removeLeftoverWorkingFolders(temp);
            // Returns at once when ownFolder is empty, as it is without a valid temporary folder.
            WorkingFolder::removeContainersAndLoad(ownFolder);
        }
        WorkingFolder::removeContainersAndLoad(programFolder);
    });
}

void WorkingFiles::removeAtQuit()
{
    removeLeftoverFolders();
    // Done whatever deleteWorkingFiles_ says, and on the calling thread, so it is over on return.
    WorkingFolder::removeContainersAndLoad(programFolder_);
}

void WorkingFiles::waitForRemovals()
{
    removal_.waitForFinished();
}
