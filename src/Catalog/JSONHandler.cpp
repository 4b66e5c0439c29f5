/*
 * Turns raw JSON into a catalog the rest of the program may read, and reports each outcome by
 * signal. A served reply and a replacement file take the same path: parse, store the root, run the
 * numbered checks, then signal. They differ at the end, where the override root is merged into a
 * served catalog but not into one read from a file. The override must therefore be loaded before
 * the reply arrives, or its settings miss that catalog. One network manager serves successive
 * requests until a transfer fails, when it is replaced.
 */
#include "Catalog/JSONHandler.h"

#include "Catalog/JsonData.h"
#include "Utility/Logger.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonParseError>
#include "Download/SystemProxy.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

// What each validation step demands, for the log.
const char* const kCheckDescriptions[] = {
    "",
    "root.app is an object",
    "app.url is an object",
    "app.url.default is a non-empty string",
    "app.url.ko-KR is a non-empty string",
    "app.version is a number",
    "root.config is an object",
    "config.debug is an object",
    "debug.level is a number",
    "debug.trace is a boolean",
    "config.downloader is an object",
    "downloader.minimum_allowed_speed is a number",
    "downloader.speed_monitoring_timeout_ms is a number",
    "root.device is an object",
    "device.kx-t07 is an object",
    "the model object has a member",
    "the first model member has a recovery object",
    "recovery.actual_content_size is a number",
    "recovery.md5 is a non-empty string",
    "recovery.required_disk_size is a number",
    "recovery.urls is a non-empty array starting with a non-empty string",
    "the model object has an info object",
    "info.name is a non-empty string",
    "info.release_notes is an object",
    "release_notes.default is a non-empty string",
    "release_notes.ko-KR is a non-empty string",
    "versions is a non-empty array starting with an object",
    "versions[0].release_date is a non-empty string",
    "versions[0].version is a non-empty string",
    "root.models is a non-empty array starting with a non-empty string",
};
// Result 0 means success, so the table carries a filler at index 0 and a check number indexes its
// own description directly: 29 checks, 30 entries.
constexpr int kCheckCount = 29;
// A check added without its description, or the reverse, stops the build instead of shifting the
// logged texts or reading past the table.
static_assert(sizeof(kCheckDescriptions) / sizeof(kCheckDescriptions[0]) == kCheckCount + 1,
              "one description per check");

// The type is tested first, so a number or null is refused, not converted. A string of blanks
// passes.
bool isNonEmptyString(const QJsonValue& value)
{
    return value.isString() && !value.toString().isEmpty();
}

// An absent key yields an undefined value, which fails every type test below. Missing and wrongly
// typed members therefore share one check number.
QJsonValue member(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key));
}

// Parses a whole file as JSON; false, with the reason, when it cannot be opened or parsed.
bool readJsonFile(const QString& path, QJsonDocument& document, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument parsed = QJsonDocument::fromJson(file.readAll(), &parseError);
    // An empty file ends here too. A top-level array parses without error, and its object() is
    // empty, so a catalog of that shape fails at check 1.
    if (parseError.error != QJsonParseError::NoError) {
        error = QStringLiteral("%1 is not JSON: %2 at offset %3")
                    .arg(path, parseError.errorString())
                    .arg(parseError.offset);
        return false;
    }
    // Assigned only on success, so a failed read leaves the caller's document as it was.
    document = parsed;
    return true;
}

} // namespace

JSONHandler::JSONHandler() : QObject(nullptr)
{
    createManager();
}

// Runs at construction and again after each failed transfer. Every new manager needs its own
// connection to the slot, otherwise replies to later requests would go unheard.
void JSONHandler::createManager()
{
    SystemProxy::use();
    manager_ = new QNetworkAccessManager(this);
    connect(manager_, &QNetworkAccessManager::finished, this, &JSONHandler::onJsonDownloaded);
}

// One text for every way a fetch can fail, from a dead connection to a failed check; the log holds
// the actual cause.
QString JSONHandler::connectionFailedText() const
{
    return tr("서버에 연결할 수 없습니다.\n네트워크 연결을 확인하신 후 다시 시도하세요.");
}

bool JSONHandler::validateCatalog(const QJsonObject& root)
{
    const int failing = firstFailingCheck(root);
    if (failing != 0) {
        LOGW("catalog check %d failed: %s", failing, kCheckDescriptions[failing]);
        return false;
    }
    return true;
}

// Stops at the first failure, so later checks can build on objects proved earlier. A catalog with
// app.url.default but no app.url.ko-KR returns 4, whatever else is wrong after it. The numbers are
// positions in kCheckDescriptions, so inserting a check means renumbering those behind it.
int JSONHandler::firstFailingCheck(const QJsonObject& root)
{
    const QJsonValue appValue = member(root, "app");
    if (!appValue.isObject()) {
        return 1;
    }
    const QJsonObject app = appValue.toObject();
    const QJsonValue url = member(app, "url");
    if (!url.isObject()) {
        return 2;
    }
    if (!isNonEmptyString(member(url.toObject(), "default"))) {
        return 3;
    }
    if (!isNonEmptyString(member(url.toObject(), "ko-KR"))) {
        return 4;
    }
    // JSON has a single number type, so isDouble() accepts whole numbers as well; a version
    // written as the string "10206" fails.
    if (!member(app, "version").isDouble()) {
        return 5;
    }

    const QJsonValue configValue = member(root, "config");
    if (!configValue.isObject()) {
        return 6;
    }
    const QJsonObject config = configValue.toObject();
    const QJsonValue debug = member(config, "debug");
    if (!debug.isObject()) {
        return 7;
    }
    if (!member(debug.toObject(), "level").isDouble()) {
        return 8;
    }
    if (!member(debug.toObject(), "trace").isBool()) {
        return 9;
    }
    const QJsonValue downloader = member(config, "downloader");
    if (!downloader.isObject()) {
        return 10;
    }
    if (!member(downloader.toObject(), "minimum_allowed_speed").isDouble()) {
        return 11;
    }
    if (!member(downloader.toObject(), "speed_monitoring_timeout_ms").isDouble()) {
        return 12;
    }

    const QJsonValue device = member(root, "device");
    if (!device.isObject()) {
        return 13;
    }
    const QJsonValue modelValue = member(device.toObject(), JsonData::kModelKey);
    if (!modelValue.isObject()) {
        return 14;
    }
    const QJsonObject model = modelValue.toObject();
    // Must come before constBegin() is dereferenced below, which is not allowed on an empty
    // object.
    if (model.isEmpty()) {
        return 15;
    }
    // The first member by key, whatever its type: a non-object has no recovery.
    const QJsonValue recoveryValue = member(model.constBegin().value().toObject(), "recovery");
    // Key order decides which member is looked at. Among "fw", "info" and "versions", "fw" comes
    // first and is read; a firmware member named "m1" would sort behind "info", and an info object
    // without a recovery object then fails here.
    if (!recoveryValue.isObject()) {
        return 16;
    }
    const QJsonObject recovery = recoveryValue.toObject();
    // Only the type is tested here; JsonData deals with fractions and range when it reads the
    // size.
    if (!member(recovery, "actual_content_size").isDouble()) {
        return 17;
    }
    if (!isNonEmptyString(member(recovery, "md5"))) {
        return 18;
    }
    if (!member(recovery, "required_disk_size").isDouble()) {
        return 19;
    }
    const QJsonValue urls = member(recovery, "urls");
    // Only the first entry has to be a usable string; later ones may be of any type and still
    // pass.
    if (!urls.isArray() || urls.toArray().isEmpty() || !isNonEmptyString(urls.toArray().at(0))) {
        return 20;
    }

    // info and versions sit beside the firmware member in the model object, not inside it.
    const QJsonValue infoValue = member(model, "info");
    if (!infoValue.isObject()) {
        return 21;
    }
    const QJsonObject info = infoValue.toObject();
    if (!isNonEmptyString(member(info, "name"))) {
        return 22;
    }
    const QJsonValue releaseNotes = member(info, "release_notes");
    if (!releaseNotes.isObject()) {
        return 23;
    }
    if (!isNonEmptyString(member(releaseNotes.toObject(), "default"))) {
        return 24;
    }
    if (!isNonEmptyString(member(releaseNotes.toObject(), "ko-KR"))) {
        return 25;
    }
    const QJsonValue versions = member(model, "versions");
    if (!versions.isArray() || versions.toArray().isEmpty() || !versions.toArray().at(0).isObject()) {
        return 26;
    }
    const QJsonObject offered = versions.toArray().at(0).toObject();
    if (!isNonEmptyString(member(offered, "release_date"))) {
        return 27;
    }
    if (!isNonEmptyString(member(offered, "version"))) {
        return 28;
    }

    const QJsonValue models = member(root, "models");
    if (!models.isArray() || models.toArray().isEmpty() || !isNonEmptyString(models.toArray().at(0))) {
        return 29;
    }
    return 0;
}

// With target {"debug":{"level":1,"trace":false}} and source {"debug":{"trace":true}}, level stays
// 1 and trace becomes true.
void JSONHandler::merge(QJsonObject& target, const QJsonObject& source)
{
    for (auto it = source.constBegin(); it != source.constEnd(); ++it) {
        const QJsonValue value = it.value();
        if (value.isObject()) {
            // This is a copy, so the merged result has to be inserted again below. A target member
            // that is absent or no object starts as an empty object and is replaced.
            QJsonObject nested = target.value(it.key()).toObject();
            merge(nested, value.toObject());
            target.insert(it.key(), nested);
        } else if (value.isArray()) {
            if (target.value(it.key()) != value) {
                target.insert(it.key(), value);
            }
        } else {
            target.insert(it.key(), value);
        }
    }
}

namespace {
// Thirty seconds, in milliseconds.
constexpr int kCatalogTransferTimeoutMs = 30000;
} // namespace

void JSONHandler::fetch(const QString& url)
{
    // Kept for the log lines of the reply, which arrives after this method has returned.
    lastRequestedUrl_ = url;
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Qt 5 does not follow redirects by default and would hand us the redirect page;
    // follow them, but never from HTTPS down to HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // A server that accepts the connection and then says nothing would leave the
    // busy overlay up for ever; a silent transfer ends as a network error.
    request.setTransferTimeout(kCatalogTransferTimeoutMs);
    // The reply is not kept here: the manager's finished signal hands it to onJsonDownloaded,
    // which disposes of it.
    manager_->get(request);
}

void JSONHandler::onJsonDownloaded(QNetworkReply* reply)
{
    // Qt flags 4xx and 5xx itself; a 3xx it did not follow (or any other non-2xx)
    // carries no catalog either, whatever its body looks like.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The status is invalid when no HTTP answer came at all; the reply's own error covers that
    // case. An unfollowed 302 fails here, while a 204 passes and then fails as JSON because its
    // body is empty.
    const bool statusFailed = status.isValid() && (status.toInt() < 200 || status.toInt() > 299);
    if (reply->error() != QNetworkReply::NoError || statusFailed) {
        if (reply->error() != QNetworkReply::NoError) {
            LOGE("catalog request %s failed: %s", qUtf8Printable(lastRequestedUrl_),
                 qUtf8Printable(reply->errorString()));
        } else {
            LOGE("catalog request %s answered HTTP status %d from %s", qUtf8Printable(lastRequestedUrl_),
                 status.toInt(), qUtf8Printable(reply->url().toString()));
        }
        // Deletion is deferred because the reply and its manager are still delivering the finished
        // signal.
        reply->deleteLater();
        // A fresh manager, so no broken connection is reused by the next attempt.
        manager_->deleteLater();
        createManager();
        // Sent after the new manager is in place, so a receiver that calls fetch() at once already
        // uses it.
        emit signal_json_load_failed(connectionFailedText());
        return;
    }

    const QByteArray body = reply->readAll();
    reply->deleteLater();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // The manager is kept from here on, since the transfer itself worked.
    if (parseError.error != QJsonParseError::NoError) {
        LOGE("catalog from %s is not JSON: %s at offset %d", qUtf8Printable(lastRequestedUrl_),
             qUtf8Printable(parseError.errorString()), parseError.offset);
        emit signal_json_load_failed(connectionFailedText());
        return;
    }

    catalogDocument_ = document;
    // Stored before the checks, so catalogRoot() changes even when the catalog is refused; the
    // signal tells whether it is usable.
    catalogRoot_ = document.object();
    const int failing = firstFailingCheck(catalogRoot_);
    if (failing != 0) {
        LOGE("catalog from %s fails check %d: %s", qUtf8Printable(lastRequestedUrl_), failing,
             kCheckDescriptions[failing]);
        emit signal_json_load_failed(connectionFailedText());
        return;
    }

    // The checks have judged the served values alone. With no override loaded its root is empty
    // and nothing changes; catalogDocument_ keeps the catalog as served.
    merge(catalogRoot_, overrideRoot_);
    emit signal_json_loaded();
}

// The result says whether the file could be read, not whether its catalog was accepted.
bool JSONHandler::loadCatalogFile(const QString& path)
{
    QJsonDocument document;
    QString error;
    if (!readJsonFile(path, document, error)) {
        LOGE("%s", qUtf8Printable(error));
        return false;
    }
    catalogDocument_ = document;
    catalogRoot_ = document.object();
    const int failing = firstFailingCheck(catalogRoot_);
    if (failing != 0) {
        LOGE("catalog file %s fails check %d: %s", qUtf8Printable(path), failing,
             kCheckDescriptions[failing]);
        emit signal_json_load_failed(QString::fromUtf8("리소스 데이터에 문제가 있습니다."));
        // Still true: the failure signal has already reported the problem, and false would mean
        // that no signal was sent.
        return true;
    }
    emit signal_json_loaded();
    return true;
}

bool JSONHandler::loadOverrideFile(const QString& path)
{
    // Recorded before reading, so overrideFilePath() names the file even when it cannot be opened.
    overrideFilePath_ = path;
    QJsonDocument document;
    QString error;
    if (!readJsonFile(path, document, error)) {
        LOGE("%s", qUtf8Printable(error));
        return false;
    }
    // Reached only after a successful parse; a failed read keeps the earlier override in force.
    overrideDocument_ = document;
    overrideRoot_ = document.object();
    emit signal_local_json_loaded();
    return true;
}
