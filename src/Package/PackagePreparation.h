// Preparing a package into a load: its container unpacked (PackageExtractor),
// then the load assembled for the format mode (LoadAssembler), and what the
// outcome means. prepare() is the one sequence; the window and the
// command-line tool both run it. An object of this class runs it on the pool
// for the window and reports through its signals; it owns its stop flag and
// waits for the work before it goes.
#ifndef ORVO4_PACKAGEPREPARATION_H
#define ORVO4_PACKAGEPREPARATION_H

#include "Package/FormatMode.h"
#include "Package/PackageExtractor.h"
#include "Utility/FailureMessages.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

class PackagePreparation : public QObject
{
    Q_OBJECT

public:
    struct Inputs
    {
        QString workingFolder;
        // The package as the download handed it over; an empty path: the one found in the folder.
        PackageExtractor::Archive archive;
        // A downloaded archive goes once unpacked; a local one is the person's, a kept one the store's.
        bool keepArchive = false;
        // From the catalog's download, not beside the program.
        bool downloaded = false;
        FormatMode formatMode = FormatMode::FullReset;
        QString midSysPolicy;
    };

    enum class Result
    {
        Prepared,
        Stopped,
        // The archive had an expected MD5 (a kept package) and did not read back intact;
        // nothing was assembled.
        StoredPackageRejected,
        NoArchive,
        // The archive or its container cannot be read as one, or is not the one expected (MD5).
        Unreadable,
        // A file could not be written, or one there is not this program's.
        WriteFailed,
        // No container for the load: a local load needs the person to put it beside the program.
        ContainerMissing,
        AssemblyFailed,
    };
    struct Outcome
    {
        Result result = Result::Stopped;
        PackageExtractor::Outcome extraction{PackageExtractor::Outcome::Cancelled, false, QString()};
    };

    // Unpacks, then assembles, on the calling thread. progress as the two steps give it
    // (0 to 100, never falling); stops at the next block once stop is set.
    static Outcome prepare(const Inputs& inputs, const std::atomic<bool>& stop,
                           const std::function<void(int)>& progress);
    // What the person is told of a failed outcome (not Prepared, Stopped,
    // StoredPackageRejected, or ContainerMissing of a local load). A write that failed,
    // or a damaged package, on a nearly full disk is said as a full disk; this looks at
    // the disk, so not on the window's thread.
    static FailureMessages::Preparation failureReason(Result result, const Inputs& inputs);

    explicit PackagePreparation(QObject* parent = nullptr);
    // Stops the work and waits for it: it reports through this object.
    ~PackagePreparation() override;

    // Starts on the pool; a preparation still running is waited for first.
    void start(const Inputs& inputs);
    // Asks a running preparation to stop at its next block; it then reports nothing.
    void stop();
    bool isRunning() const { return !work_.isFinished(); }
    // Until a running preparation has returned; after stop() that is within a block.
    void wait();
    // The package's containers are scrambled (decided from its name), as the last
    // preparation found; the load's rewrites after a layout change need it.
    bool legacyPackage() const { return legacyPackage_; }

signals:
    // 0 to 100, from the pool's thread.
    void progress(int percent);
    void prepared(const QString& flashXml);
    void failed(FailureMessages::Preparation reason);
    void storedPackageRejected();
    // A local load without its container.
    void containerMissing();

private:
    void run(const Inputs& inputs);

    std::atomic<bool> stop_{false};
    std::atomic<bool> legacyPackage_{false};
    QFuture<void> work_;
};

Q_DECLARE_METATYPE(FailureMessages::Preparation)

#endif // ORVO4_PACKAGEPREPARATION_H
