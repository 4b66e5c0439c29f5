// A catalog document (the v1.json the service publishes) announcing one package.
#ifndef ORVO4_CATALOGWRITER_H
#define ORVO4_CATALOGWRITER_H

#include <QByteArray>
#include <QString>
#include <QStringList>

class CatalogWriter
{
public:
    // Download and preparation hold the archive, the container and the load at
    // once at worst, so three times the package, in MiB rounded up.
    static qint64 requiredDiskMiB(qint64 packageBytes);

    // The catalog for the package at packagePath, downloadable from urls (first
    // is primary). The version comes from the package name. Empty with error set
    // when the package cannot be read.
    static QByteArray catalog(const QString& packagePath, const QStringList& urls, QString& error);
};

#endif // ORVO4_CATALOGWRITER_H
