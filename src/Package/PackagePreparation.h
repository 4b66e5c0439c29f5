// Preparing a package into a load: its container unpacked (PackageExtractor),
// then the load assembled for the format mode (LoadAssembler), as one sequence
// that ends in one result. The update run calls prepare() on the pool with its
// own stop flag and says what each result means to the person.
#ifndef ORVO4_PACKAGEPREPARATION_H
#define ORVO4_PACKAGEPREPARATION_H

#include "Package/FormatMode.h"
#include "Package/PackageExtractor.h"

#include <QString>

#include <atomic>
#include <functional>

class PackagePreparation
{
public:
    struct Inputs
    {
        QString workingFolder;
        // The package as the download handed it over; an empty path: the one found in the folder.
        PackageExtractor::Archive archive;
        // A downloaded archive goes once unpacked; a local one is the person's, a kept one the store's.
        bool keepArchive = false;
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
};

#endif // ORVO4_PACKAGEPREPARATION_H
