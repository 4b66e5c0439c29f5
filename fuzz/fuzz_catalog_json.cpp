// The catalog (service or "v1.json" file) and the override file: parsed as the
// handler parses them, validated, read through JsonData and merged. The input
// is the catalog, then optionally a zero byte and the override.
#include "Catalog/JSONHandler.h"
#include "Catalog/JsonData.h"
#include "FuzzSupport.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// Discards each result: the calls matter only because a getter that crashes or trips a sanitizer
// on odd JSON ends the run.
void readAll(const JsonData& data)
{
    (void)data.deviceName();
    (void)data.offeredVersion();
    (void)data.packageSize();
    (void)data.packageSizeText();
    (void)data.packageMd5();
    (void)data.requiredDiskSpaceMiB();
    (void)data.urls();
    (void)data.primaryUrl();
    (void)data.minimumAllowedSpeed();
    (void)data.speedMonitoringTimeoutMs();
    (void)data.traceEnabled();
    (void)data.useLocalFirmware();
    (void)data.deleteWorkingFiles();
    (void)data.keepsUserData();
    for (int language = 0; language < 2; ++language) {
        (void)data.releaseNotesUrl(language);
        (void)data.programDownloadUrl(language);
    }
    (void)data.newerProgramAnnounced();
    (void)data.midSysOperation();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    // Splits at the first zero byte only: in "{}", zero, "{}" split is 2, so the catalog is bytes
    // 0 to 1 and the override starts at 3. Later zero bytes stay in the override.
    const int split = input.indexOf('\0');
    const QByteArray catalogText = split < 0 ? input : input.left(split);
    QJsonParseError error;
    // Text that does not parse, or whose top level is not an object, yields an empty object, so
    // such inputs still run the checks below.
    QJsonObject catalog = QJsonDocument::fromJson(catalogText, &error).object();
    const int failing = JSONHandler::firstFailingCheck(catalog);
    // The two checks must agree: validateCatalog() accepts exactly when firstFailingCheck()
    // returns 0.
    if (JSONHandler::validateCatalog(catalog) != (failing == 0)) {
        __builtin_trap();
    }
    // Runs even for a catalog that failed validation, so the getters must cope with missing or
    // mistyped fields.
    readAll(JsonData(catalog));
    if (split >= 0) {
        const QJsonObject overrides = QJsonDocument::fromJson(input.mid(split + 1), &error).object();
        JSONHandler::merge(catalog, overrides);
        (void)JSONHandler::firstFailingCheck(catalog);
        readAll(JsonData(catalog));
    }
    return 0;
}
