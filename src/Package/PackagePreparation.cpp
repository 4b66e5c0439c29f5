#include "Package/PackagePreparation.h"

#include "Package/LoadAssembler.h"
#include "Utility/Logger.h"

#include <QFile>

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
