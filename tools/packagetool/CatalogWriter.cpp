/*
 * Builds the JSON text of a firmware catalog for one package file. Size and MD5 are taken from the
 * file's content and the version from its name, the download addresses come from the caller, and
 * the remaining entries are fixed apart from today's date. The disk space entry is worked out from
 * the size. A file that cannot be opened or read gives an empty array and a message in error; on
 * success error is left as it was.
 */
#include "CatalogWriter.h"

#include "Package/PackageExtractor.h"

#include <QCryptographicHash>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Rounds the size up to whole MiB first and then triples it, so the result is a multiple of three:
// 1 byte gives 3, 1048576 bytes give 3, and 1048577 bytes give 6. An empty package gives 0.
qint64 CatalogWriter::requiredDiskMiB(qint64 packageBytes)
{
    constexpr qint64 kMiB = 1024 * 1024;
    return 3 * ((packageBytes + kMiB - 1) / kMiB);
}

QByteArray CatalogWriter::catalog(const QString& packagePath, const QStringList& urls, QString& error)
{
    QFile package(packagePath);
    if (!package.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(packagePath, package.errorString());
        return QByteArray();
    }
    QCryptographicHash md5(QCryptographicHash::Md5);
    // Reads the file from its current position to the end, piece by piece, so a large package is
    // not held in memory. Nothing may read from the file before this, or the digest would miss
    // those bytes.
    if (!md5.addData(&package)) {
        error = QStringLiteral("cannot read %1: %2").arg(packagePath, package.errorString());
        return QByteArray();
    }
    const qint64 size = package.size();
    QString version = PackageExtractor::packageVersion(QFileInfo(packagePath).fileName());
    // A file name without a recognisable version does not fail the catalog; it is written with
    // this fixed version instead.
    if (version.isEmpty()) {
        version = QStringLiteral("1.0.0");
    }

    // JSON numbers are stored as doubles here, which are exact for whole numbers up to 2^53, far
    // above a package's size in bytes.
    QJsonObject recovery{{"actual_content_size", static_cast<double>(size)},
                         {"md5", QString::fromLatin1(md5.result().toHex())},
                         {"required_disk_size", static_cast<double>(requiredDiskMiB(size))},
                         {"urls", QJsonArray::fromStringList(urls)}};
    QJsonObject info{{"name", "Orvo4"},
                     {"release_notes",
                      QJsonObject{{"default", "https://www.kelvra.com/en/support/orvo4/release-notes"},
                                  {"ko-KR", "https://www.kelvra.com/ko/support/orvo4/release-notes"}}}};
    QJsonObject model{
        // Sorts before "info" and "versions": the firmware entry is the first member.
        {"firmware", QJsonObject{{"recovery", recovery}}},
        {"info", info},
        {"versions", QJsonArray{QJsonObject{{"release_date", QDate::currentDate().toString(Qt::ISODate)},
                                            {"version", version}}}}};
    // The model's key under "device" and the entry in "models" are the same text and must be
    // changed together.
    QJsonObject root{
        {"app", QJsonObject{{"url", QJsonObject{{"default", "https://www.kelvra.com/en/support/orvo4/tool"},
                                                {"ko-KR", "https://www.kelvra.com/ko/support/orvo4/tool"}}},
                            {"version", 10206}}},
        {"config", QJsonObject{{"debug", QJsonObject{{"level", 2}, {"trace", false}}},
                               {"downloader", QJsonObject{{"minimum_allowed_speed", 131072},
                                                          {"speed_monitoring_timeout_ms", 15000}}}}},
        {"device", QJsonObject{{"kx-t07", model}}},
        {"models", QJsonArray{"kx-t07"}},
        {"partition", QJsonObject{{"mid_sys", "PROTECTED"}}}};
    // QJsonObject writes its keys sorted, so the order of the lines above does not matter. The
    // same package and addresses give the same text on the same day; on another day only
    // release_date differs.
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}
