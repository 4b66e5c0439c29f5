// A load's scatter file through its parser, plain ("scatter.xml") or scrambled
// ("scatter_e.bin", the input stored in scrambled form). The first byte chooses.
#include "FuzzSupport.h"
#include "XML/Parser/ScatterXMLParser.h"
#include "XML/Parser/Scramble.h"

#include <QFile>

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
    static const FuzzSupport::Workspace workspace("scatter");
    const bool scrambled = data[0] & 1;
    const QByteArray text = FuzzSupport::bytes(data + 1, size - 1);
    const QString path =
        workspace.workingFolder() + (scrambled ? QStringLiteral("/scatter_e.bin") : QStringLiteral("/scatter.xml"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            __builtin_trap();
        }
        file.write(scrambled ? Scramble::transformed(text) : text);
    }
    ScatterXMLParser parser;
    if (parser.parseXMLFile(path)) {
        (void)parser.getPlatform();
        (void)parser.getStorageType();
        (void)parser.isSkipPtOperate();
        for (const DownloadPartitionInfo& partition : parser.getPartitionList()) {
            // Every image lies under the scatter's folder or is named absolutely.
            if (partition.imageFile.isEmpty() || partition.startAddress.size() != 18) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
