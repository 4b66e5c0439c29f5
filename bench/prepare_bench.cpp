// Driver for bench/prepare_bench.sh: prepares a load the way the window does, on
// one thread: extraction of the package in the working folder, then assembly.
//
//   prepare_bench prepare <working folder> [--legacy]
//   prepare_bench assemble <working folder> [--legacy]   (assembly alone, over an existing load)

#include "Package/LoadAssembler.h"
#include "Package/PackageExtractor.h"

#include <QCoreApplication>
#include <QStringList>

#include <atomic>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3 || (args[1] != QLatin1String("prepare") && args[1] != QLatin1String("assemble"))) {
        std::fputs("usage: prepare_bench prepare|assemble <working folder> [--legacy]\n", stderr);
        return 2;
    }
    std::atomic<bool> quitting{false};
    LoadAssembler::Inputs inputs;
    inputs.workingFolder = args[2];
    inputs.legacyPackage = args.contains(QStringLiteral("--legacy"));
    if (args[1] == QLatin1String("prepare")) {
        const PackageExtractor::Outcome extracted =
            PackageExtractor::extract(inputs.workingFolder, PackageExtractor::ArchiveDisposal::Keep, quitting, nullptr);
        if (extracted.result != PackageExtractor::Outcome::Extracted) {
            std::fputs("extraction failed\n", stderr);
            return 1;
        }
    }
    if (LoadAssembler::assemble(inputs, quitting, nullptr) != LoadAssembler::Result::Assembled) {
        std::fputs("assembly failed\n", stderr);
        return 1;
    }
    return 0;
}
