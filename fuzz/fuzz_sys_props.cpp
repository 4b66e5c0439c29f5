// The device's reply text as the engine hands it over, through SysPropsParser.
#include "FuzzSupport.h"
#include "XML/Parser/SysPropsParser.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SysPropsParser parser;
    if (parser.parseXMLString(QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size)))) {
        (void)parser.getDASLAValue(); (void)parser.isDASLAEnabled();
    } else if (parser.getErrorMsg().isEmpty()) {
        __builtin_trap(); // a refusal always says why
    }
    return 0;
}
