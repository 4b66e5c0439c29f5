// The engine stand-in's reader of command documents, which arrive from the
// program as zero-terminated text; file references in them are classified
// but never followed (a memory reference names the caller's memory).
#include "CommandDocument.h"
#include "EngineError.h"
#include "FuzzSupport.h"

#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const CommandDocument document(text.c_str());
        (void)document.shortName();
        (void)document.root();
        for (const QString& name : childElementNames(document.arg())) {
            (void)FileReference::isMemory(document.argText(name));
        }
        try {
            document.expect("1.0", {QStringLiteral("source_file"), QStringLiteral("target_file")});
        } catch (const EngineError& error) {
            if (error.message.isEmpty()) {
                __builtin_trap();
            }
        }
    } catch (const EngineError& error) {
        if (error.status != kStatusFailed || error.message.isEmpty()) {
            __builtin_trap();
        }
    }
    return 0;
}
