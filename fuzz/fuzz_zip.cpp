// The firmware package ("KXT*.zip") unpacked into a fresh working folder per
// input. Anything written outside the working folder aborts the run, and so
// does an outcome that contradicts what is on disk.
#include "FuzzSupport.h"
#include "Package/PackageExtractor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    const FuzzSupport::Workspace workspace("zip");
    const QString archive = workspace.workingFolder() + QStringLiteral("/KXT07_v1.0.3_full.zip");
    {
        QFile file(archive);
        if (!file.open(QIODevice::WriteOnly) || file.write(input) != input.size()) {
            __builtin_trap();
        }
    }
    const std::atomic<bool> quitting{false};
    int last = -1;
    const PackageExtractor::Outcome outcome = PackageExtractor::extract(
        workspace.workingFolder(), PackageExtractor::ArchiveDisposal::Keep, quitting, [&last](int value) {
            if (value <= last || value < 0 || value > 50) {
                __builtin_trap(); // each step once, never falling, within the first half
            }
            last = value;
        });
    if (outcome.result == PackageExtractor::Outcome::Cancelled ||
        outcome.result == PackageExtractor::Outcome::NoArchive || outcome.archivePath != archive) {
        __builtin_trap();
    }
    if (outcome.result == PackageExtractor::Outcome::Extracted && last != 50) {
        __builtin_trap();
    }
    // A kept archive stays whatever happened.
    if (!QFileInfo(archive).isFile() || QFileInfo(archive).size() != input.size()) {
        __builtin_trap();
    }
    workspace.check(input);
    return 0;
}
