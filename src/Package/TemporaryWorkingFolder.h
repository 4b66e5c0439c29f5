// A temporary working folder that runs of this program (the window and the
// command-line tool alike) leave alone while it is in use: it holds a lock file
// inside itself for as long as this object lives, and releases it before the
// folder is removed. A link inside loses only itself (FolderAccess::removeTree).
#ifndef ORVO4_TEMPORARYWORKINGFOLDER_H
#define ORVO4_TEMPORARYWORKINGFOLDER_H

#include <QString>
#include <QTemporaryDir>

#include <memory>

class QLockFile;

class TemporaryWorkingFolder
{
public:
    // Made where QTemporaryDir makes it by default: the temporary location, named
    // after the application with "-XXXXXX".
    TemporaryWorkingFolder();
    // templatePath as for QTemporaryDir: its trailing "XXXXXX" is replaced.
    explicit TemporaryWorkingFolder(const QString& templatePath);
    ~TemporaryWorkingFolder();
    TemporaryWorkingFolder(const TemporaryWorkingFolder&) = delete;
    TemporaryWorkingFolder& operator=(const TemporaryWorkingFolder&) = delete;

    // The folder was made and its lock is held.
    bool isValid() const;
    QString path() const;
    bool autoRemove() const;
    // Whether the folder goes with this object (it does unless told otherwise); the
    // lock goes either way, so a kept folder is an ordinary leftover afterwards.
    void setAutoRemove(bool remove);

private:
    void lock();

    QTemporaryDir dir_;
    bool autoRemove_ = true;
    std::unique_ptr<QLockFile> lock_;
};

#endif // ORVO4_TEMPORARYWORKINGFOLDER_H
