// The package's container ("KXT*.dat"): header and assembly of the load into a
// fresh working folder per input. The first byte chooses legacy or current
// package and the format mode; the rest is the container. Anything written
// outside the working folder aborts the run.
#include "FuzzSupport.h"
#include "Package/LoadAssembler.h"

#include <QFile>

#include <atomic>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const QByteArray input = FuzzSupport::bytes(data, size);
    const FuzzSupport::Workspace workspace("container");
    {
        QFile file(workspace.workingFolder() + QStringLiteral("/KXT07_v1.0.3.dat"));
        if (!file.open(QIODevice::WriteOnly) || file.write(input.mid(1)) != input.size() - 1) {
            __builtin_trap();
        }
    }
    LoadAssembler::Inputs inputs;
    inputs.workingFolder = workspace.workingFolder();
    inputs.legacyPackage = data[0] & 1;
    inputs.formatMode = data[0] & 2 ? FormatMode::KeepUserData : FormatMode::FullReset;
    inputs.midSysPolicy = data[0] & 4 ? QStringLiteral("UPDATE") : QString();
    const std::atomic<bool> quitting{false};
    int last = 0;
    const LoadAssembler::Result result = LoadAssembler::assemble(inputs, quitting, [&last](int value) {
        if (value < last || value < 50 || value > 100) {
            __builtin_trap(); // the bar never falls and stays in the second half
        }
        last = value;
    });
    if (result == LoadAssembler::Result::Cancelled) {
        __builtin_trap(); // nobody asked to stop
    }
    workspace.check(input);
    return 0;
}
