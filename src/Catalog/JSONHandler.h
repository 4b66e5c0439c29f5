// Obtains the firmware catalog (catalog service or a "v1.json" replacement
// file) and the local override file, validates the catalog and merges the
// override into a fetched one. Outcomes arrive as signals on the caller's thread.
#ifndef ORVO4_JSONHANDLER_H
#define ORVO4_JSONHANDLER_H

#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

class JSONHandler : public QObject
{
    Q_OBJECT

public:
    JSONHandler();

    // True when the catalog passes all 29 checks.
    static bool validateCatalog(const QJsonObject& root);
    // 0 for a usable catalog, else the number (1..29) of the first check that fails.
    static int firstFailingCheck(const QJsonObject& root);
    // Objects merge recursively, arrays replace, scalars and null set; members of
    // target that source does not name stay.
    static void merge(QJsonObject& target, const QJsonObject& source);

    // Requests the catalog; the outcome is signal_json_loaded or signal_json_load_failed.
    void fetch(const QString& url);
    // Reads a catalog replacement file. False, with no signal, when the file cannot
    // be read or parsed; otherwise exactly one of the two catalog signals follows.
    bool loadCatalogFile(const QString& path);
    // Reads the override file. False, with no signal, when it cannot be read or
    // parsed; otherwise signal_local_json_loaded follows.
    bool loadOverrideFile(const QString& path);

    QJsonObject catalogRoot() const { return catalogRoot_; }
    QJsonObject overrideRoot() const { return overrideRoot_; }
    QString overrideFilePath() const { return overrideFilePath_; }
    QString lastRequestedUrl() const { return lastRequestedUrl_; }

signals:
    void signal_json_loaded();
    void signal_json_load_failed(QString errorMessage);
    void signal_local_json_loaded();

public slots:
    void onJsonDownloaded(QNetworkReply* reply);

private:
    void createManager();
    QString connectionFailedText() const;

    QJsonDocument unusedDocument_; // nothing reads it
    QJsonDocument catalogDocument_;
    QJsonDocument overrideDocument_;
    QJsonObject catalogRoot_;
    QJsonObject overrideRoot_;
    QNetworkAccessManager* manager_ = nullptr;
    QString lastRequestedUrl_;
    QString overrideFilePath_;
};

#endif // ORVO4_JSONHANDLER_H
