// What the window's tests update from, made once per test program: the flash
// engine started as the program starts it, a sample package of the one model
// served with its catalog over TLS by a loopback nginx this process trusts, the
// program's own name, and the folder of the secure-link stand-in.
#ifndef ORVO4_TEST_UPDATESITE_H
#define ORVO4_TEST_UPDATESITE_H

#include "NginxServer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

class UpdateSite
{
public:
    static constexpr const char* kPackageName = "KXT07_v1.0.3_full.zip";
    static constexpr const char* kProductName = "Orvo4_Recovery_Tool";

    struct Options
    {
        int partitions = 7;
        qint64 imageSize = 64 * 1024;
        // When set, "/slow/..." serves the same folder at a rate that takes about this
        // long for the package.
        int slowSeconds = 0;
        QString secureLinkFolder;
    };

    UpdateSite();
    ~UpdateSite();
    UpdateSite(const UpdateSite&) = delete;
    UpdateSite& operator=(const UpdateSite&) = delete;

    // False, with errorText(), when something could not be made or started.
    bool start(const Options& options);
    // start(), then serves the package's own catalog.
    bool startWithCatalog(const Options& options);
    // Stops the server and cleans the engine up; the engine's result (0 when clean).
    int stop();
    QString errorText() const { return error_; }

    NginxServer& server() const { return *nginx_; }
    QString servedFolder() const { return served_.path(); }
    // The load the package was made of, to compare a device's storage with.
    QString sampleLoadPath() const { return sampleLoad_.path(); }
    // Writes a file below the served folder, making its folders.
    bool serve(const QString& path, const QByteArray& data) const;
    // The package as served, and its MD5 (lower-case hexadecimal).
    QString packagePath() const;
    QByteArray packageMd5() const { return packageMd5_; }
    QUrl packageUrl() const;
    // The catalog of the package as served over http (size as given to the catalog).
    QJsonObject catalog(qint64 size = 1048576) const;
    // Serves root as "/v1.json"; catalogAddress() is its https address.
    bool serveCatalog(const QJsonObject& root) const;
    QString catalogAddress() const;

    // What an earlier test left beside the test program (local configurations,
    // packages, containers, a load) goes.
    static void removeLocalFiles();

private:
    // Made before start() gives the application the product's name, so the product's
    // clean-up of its earlier runs' folders never reaches them.
    QTemporaryDir served_;
    QTemporaryDir sampleLoad_;
    QByteArray packageMd5_;
    std::unique_ptr<NginxServer> nginx_;
    bool engineStarted_ = false;
    QString error_;
};

#endif // ORVO4_TEST_UPDATESITE_H
