#include "TemporaryWorkingFolder.h"

#include "Utility/FolderAccess.h"
#include "Utility/Logger.h"
#include "WorkingFolder.h"

#include <QDir>
#include <QFile>
#include <QLockFile>

TemporaryWorkingFolder::TemporaryWorkingFolder()
{
    lock();
}

TemporaryWorkingFolder::TemporaryWorkingFolder(const QString& templatePath) : dir_(templatePath)
{
    lock();
}

TemporaryWorkingFolder::~TemporaryWorkingFolder()
{
    // Unlocked first: an open lock file keeps the folder from going on Windows, and a
    // kept folder must not look in use.
    lock_.reset();
    if (autoRemove_ && dir_.isValid() && !FolderAccess::removeTree(dir_.path())) {
        LOGD("could not remove all of %s",
             QFile::encodeName(QDir::toNativeSeparators(dir_.path())).constData());
    }
}

void TemporaryWorkingFolder::lock()
{
    // Removed by this object, which never enters a link inside (FolderAccess::removeTree).
    dir_.setAutoRemove(false);
    if (!dir_.isValid()) {
        LOGE("cannot create a temporary working folder: %s", dir_.errorString().toLocal8Bit().constData());
        return;
    }
    auto lock = std::make_unique<QLockFile>(dir_.filePath(WorkingFolder::lockFileName()));
    // The folder is new, so nothing can hold its lock yet; no waiting.
    if (!lock->tryLock(0)) {
        LOGE("cannot lock the working folder %s (QLockFile error %d)",
             QFile::encodeName(QDir::toNativeSeparators(dir_.path())).constData(), int(lock->error()));
        return;
    }
    lock_ = std::move(lock);
}

bool TemporaryWorkingFolder::isValid() const
{
    return dir_.isValid() && lock_ != nullptr;
}

QString TemporaryWorkingFolder::path() const
{
    return dir_.path();
}

bool TemporaryWorkingFolder::autoRemove() const
{
    return autoRemove_;
}

void TemporaryWorkingFolder::setAutoRemove(bool remove)
{
    autoRemove_ = remove;
}
