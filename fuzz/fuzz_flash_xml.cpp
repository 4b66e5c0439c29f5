// A load's download_agent/flash.xml, beside the flash.xsd the packages carry:
// schema check, scatter path, and the rendering with the agent path filled in.
// The first byte chooses the agent path form; the rest is the file.
#include "FuzzSupport.h"
#include "SampleLoad.h"
#include "XML/Parser/FlashXMLParser.h"

#include <QDir>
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
    static const FuzzSupport::Workspace workspace("flash_xml");
    static const QString folder = workspace.workingFolder() + QStringLiteral("/download_agent");
    static const bool schemaWritten = [] {
        QDir().mkpath(folder);
        QFile xsd(folder + QStringLiteral("/flash.xsd"));
        return xsd.open(QIODevice::WriteOnly) && xsd.write(SampleLoad::flashXsd()) > 0;
    }();
    if (!schemaWritten) {
        __builtin_trap();
    }
    const QString path = folder + QStringLiteral("/flash.xml");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            __builtin_trap();
        }
        file.write(reinterpret_cast<const char*>(data) + 1, static_cast<qint64>(size - 1));
    }
    FlashXMLParser parser;
    if (parser.parseXMLFile(path)) {
        (void)parser.getScatterFile();
        parser.setDAFile(data[0] & 1 ? QStringLiteral("../DA_BR.bin") : QStringLiteral("/opt/DA.bin"));
        (void)parser.toXMLString();
    } else if (parser.getErrorMsg().isEmpty()) {
        __builtin_trap(); // a refusal always carries a text for the user
    }
    FlashXMLParser fromString;
    (void)fromString.parseXMLString(QString::fromUtf8(reinterpret_cast<const char*>(data) + 1,
                                                      static_cast<int>(size - 1)));
    return 0;
}
