// The window's working files: this run's temporary working folder, the choice
// between it and local firmware beside the program, and the removal of what
// this program made (earlier runs' folders, containers and loads) on the pool,
// since those are gigabytes.
// Removals run one at a time, and a new folder is never made while one still runs.
#ifndef ORVO4_WORKINGFILES_H
#define ORVO4_WORKINGFILES_H

#include <QFuture>
#include <QObject>
#include <QString>

#include <memory>

class TemporaryWorkingFolder;

class WorkingFiles : public QObject
{
    Q_OBJECT

public:
    // Removes earlier runs' working folders from the temporary location and what an
    // earlier run prepared beside the program, then makes this run's folder.
    explicit WorkingFiles(const QString& programFolder, QObject* parent = nullptr);
    // Waits for a removal still running.
    ~WorkingFiles() override;

    // Whether working files go: earlier runs' folders at the start and after an
    // update, this run's folder when the program ends. Off keeps this run's folder.
    void setDeleteWorkingFiles(bool remove);
    bool deleteWorkingFiles() const { return deleteWorkingFiles_; }

    // Local firmware (a prepared load or a package beside the program) when it is
    // wanted and there; else this run's temporary folder.
    void choose(bool useLocalFirmware);
    // Back at the start: local firmware still there stays in use; else earlier
    // folders go and a fresh temporary folder is made for the next update.
    void startOver();

    // The folder the next preparation and update use; empty until chosen.
    QString path() const { return path_; }
    QString programFolder() const { return programFolder_; }
    bool localFirmwarePresent() const { return localFirmwarePresent_; }
    // WorkingFolder::LocalFirmwareKind, and the package's name for a package archive.
    int localFirmwareKind() const { return localFirmwareKind_; }
    QString localPackageName() const { return localPackageName_; }

    // After a successful update: the load and containers of this run and, when
    // working files go, earlier runs' folders; beside the program, what was prepared.
    void removeAfterSuccess();
    // The program ends: earlier runs' folders and what was prepared beside the program go.
    void removeAtQuit();
    // Waits for a removal still running.
    void waitForRemovals();

private:
    void removeLeftoverFolders();
    void makeFolder();

    QString programFolder_;
    std::unique_ptr<TemporaryWorkingFolder> folder_;
    QString path_;
    bool deleteWorkingFiles_ = true;
    bool localFirmwarePresent_ = false;
    int localFirmwareKind_ = 0;
    QString localPackageName_;
    QFuture<void> removal_;
};

#endif // ORVO4_WORKINGFILES_H
