#include "Fixtures.h"

#include "Catalog/CatalogSettings.h"
#include "Catalog/JSONHandler.h"
#include "Catalog/JsonData.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The baseline that the tests edit. Several expectations repeat its values (sizes, speeds, MD5,
// URLs), so a change here must be carried into them. Member names matter as well as values: within
// the model object "fw_1.0.3" sorts before "info", which is what makes it the first member and
// therefore the firmware entry. There is no "format" member under config, and keepsUserData() is
// expected to be false for that reason.
const char kValidCatalog[] = R"({
    "app": {
        "url": {"default": "https://tool.example.invalid/en", "ko-KR": "https://tool.example.invalid/ko"},
        "version": 10206
    },
    "config": {
        "debug": {"level": 1, "trace": true},
        "downloader": {"minimum_allowed_speed": 102400, "speed_monitoring_timeout_ms": 15000},
        "use_local_firmware": false,
        "delete_file": true
    },
    "device": {
        "kx-t07": {
            "fw_1.0.3": {
                "recovery": {
                    "actual_content_size": 1610612736,
                    "md5": "0123456789abcdef0123456789abcdef",
                    "required_disk_size": 4096,
                    "urls": ["http://primary.example.invalid/KXT07_v1.0.3_full.zip",
                             "http://backup.example.invalid/KXT07_v1.0.3_full.zip"]
                }
            },
            "info": {
                "name": "Orvo4",
                "release_notes": {"default": "https://notes.example.invalid/en",
                                  "ko-KR": "https://notes.example.invalid/ko"}
            },
            "versions": [{"release_date": "2024-05-02", "version": "1.0.3"}]
        }
    },
    "models": ["kx-t07"],
    "partition": {"mid_sys": "UPDATE"}
})";

// Paths in the notation of catalogWith(). The dots in the version are harmless because the path is
// split at "/" alone.
const char kEntryPath[] = "device/kx-t07/fw_1.0.3";
const char kRecoveryPath[] = "device/kx-t07/fw_1.0.3/recovery";

// Compared for exact equality with the argument of signal_json_load_failed, including the line
// break, so a new wording in the handler must be repeated here. The fetch tests expect this text
// for refused connections, bad status codes and unusable bodies alike.
QString connectionFailedText()
{
    return QString::fromUtf8("서버에 연결할 수 없습니다.\n네트워크 연결을 확인하신 후 다시 시도하세요.");
}

// Expected when a catalog file parses as JSON but is not an acceptable catalog. A fetched catalog
// that fails validation is reported with connectionFailedText() instead.
QString resourceProblemText()
{
    return QString::fromUtf8("리소스 데이터에 문제가 있습니다.");
}

// Aborts the whole test program on bad input, because a typo in a fixture would otherwise yield an
// empty object and could make a comparison pass or fail for the wrong reason. Valid JSON with an
// array at the top level is refused too. Use it for test texts that must be objects, not for input
// whose rejection is being tested.
QJsonObject parseObject(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qFatal("fixture is not a JSON object: %s", qPrintable(error.errorString()));
    }
    return document.object();
}

// Parses the text anew on each call, so a caller may change the result without affecting another
// test.
QJsonObject validCatalog()
{
    return parseObject(kValidCatalog);
}

// Any JSON value from its text; "<remove>" stands for removing the member.
QJsonValue parseValue(const QString& text)
{
    if (text == QLatin1String("<remove>")) {
        return QJsonValue(QJsonValue::Undefined);
    }
    // The text is wrapped in brackets because a bare scalar is not accepted as a document by all
    // Qt versions, while an array is. The text 5 becomes [5] and element 0 is the number 5. The
    // size check catches an empty text, which gives no element, and a text such as 1, 2, which
    // gives two.
    const QJsonDocument document = QJsonDocument::fromJson("[" + text.toUtf8() + "]");
    if (!document.isArray() || document.array().size() != 1) {
        qFatal("not a JSON value: %s", qPrintable(text));
    }
    return document.array().at(0);
}

// The node with the member or element at path set to value (removed when undefined).
QJsonValue withValueAt(const QJsonValue& node, QStringList path, const QJsonValue& value)
{
    // The end of the path is where the new value takes the node's place. An undefined value
    // travels back up one level, where the parent reads it as a removal.
    if (path.isEmpty()) {
        return value;
    }
    const QString head = path.takeFirst();
    if (node.isArray()) {
        QJsonArray array = node.toArray();
        // A segment that is not a number turns into 0 here and would address the first element, so
        // array segments must be written as indexes.
        const int index = head.toInt();
        const QJsonValue changed = withValueAt(array.at(index), path, value);
        // Must be tested before removing or replacing, which need an existing index. With one
        // element in the array, index 1 appends; a larger index would append at the same place
        // without filling a gap. Removing an element that does not exist changes nothing.
        if (index >= array.size()) {
            if (!changed.isUndefined()) {
                array.append(changed);
            }
        } else if (changed.isUndefined()) {
            array.removeAt(index);
        } else {
            array.replace(index, changed);
        }
        return array;
    }
    QJsonObject object = node.toObject();
    const QJsonValue changed = withValueAt(object.value(head), path, value);
    if (changed.isUndefined()) {
        object.remove(head);
    } else {
        object.insert(head, changed);
    }
    return object;
}

// The valid catalog with one change: path segments are separated by "/" (model keys
// hold no "/"), array elements are addressed by index, one past the end appends.
QJsonObject catalogWith(const QString& path, const QString& valueText)
{
    return withValueAt(validCatalog(), path.split(QLatin1Char('/')), parseValue(valueText)).toObject();
}

// Creates or truncates the file, and reports failure on a short write as well as on a failed open.
// Empty content succeeds with 0 bytes, which the empty-file row relies on. The file is flushed and
// closed when the local QFile goes out of scope, so the code under test can open it right after
// the return.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Content-Length is counted from the body in bytes, so the client can tell a complete answer from
// a cut one. Extra headers must each end in their own CR LF, as "Location: /moved/v1.json\r\n"
// does, because the CR LF added after them is the blank line that ends the head. Without it the
// body would run into the headers.
QByteArray httpResponse(const QByteArray& statusLine, const QByteArray& body,
                        const QByteArray& extraHeaders = QByteArray())
{
    return "HTTP/1.1 " + statusLine + "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

// Answers each request on loopback with the canned response for its path, then closes.
class CannedHttpServer : public QObject
{
public:
    // Looked up when a request arrives, by the exact path in the request line. A path with no
    // entry gets a 404.
    QHash<QByteArray, QByteArray> responses; // path → raw response
    // One head per answered request, in order of arrival and without the closing blank line. After
    // a redirect the first entry is still the original request.
    QList<QByteArray> requestHeads;

    // Must succeed before url() is used, since no port is given and the system picks a free one.
    // Everything runs in the test's own thread through signals, so requests are answered while the
    // test spins the event loop, as QSignalSpy::wait() and the QTRY macros do.
    bool listen()
    {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // Several connections may be waiting when the signal is handled, so the queue is
            // drained in a loop.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // One buffer per connection, held alive by the lambda that captures it. It has to
                // outlast a single readyRead, because TCP may deliver a request head in several
                // pieces.
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    // The blank line marks the end of the head. Until it has arrived the pieces
                    // are kept and nothing is answered.
                    const int end = buffer->indexOf("\r\n\r\n");
                    if (end < 0) {
                        return;
                    }
                    const QByteArray head = buffer->left(end);
                    requestHeads << head;
                    // The request line reads "GET /v1.json HTTP/1.1", so the second piece between
                    // spaces is the path. value() yields an empty path rather than failing when
                    // the line has no space, and that ends in the 404.
                    const QByteArray path = head.split(' ').value(1);
                    socket->write(responses.value(path, httpResponse("404 Not Found", "no such path")));
                    // Closes after the pending bytes have been written, so the response queued
                    // just above still goes out in full. The disconnected signal then releases the
                    // socket.
                    socket->disconnectFromHost();
                });
            }
        });
        return server_.listen(QHostAddress::LocalHost);
    }

    QString url(const char* path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(QLatin1String(path));
    }

private:
    QTcpServer server_;
};

// Looks at the handler's ownership from outside: its network managers are its direct children. The
// search is not recursive, so objects owned by a manager do not count.
QList<QNetworkAccessManager*> managersOf(const JSONHandler& handler)
{
    return handler.findChildren<QNetworkAccessManager*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

class TestCatalog : public QObject
{
    Q_OBJECT

private slots:
    // The number in each row is what firstFailingCheck() must return, and 0 stands for a valid
    // catalog. Because the first failure wins, a row proves its check only while the earlier ones
    // pass. A check added in the middle shifts the numbers after it, here and in
    // compoundChecks_data() and firmwareEntryByKeyOrder_data().
    void validation_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("failingCheck");

        // One break per check, each leaving every earlier check satisfied.
        QTest::newRow("1 app not an object") << "app"
                                             << "\"app\"" << 1;
        QTest::newRow("2 app.url missing") << "app/url"
                                           << "<remove>" << 2;
        QTest::newRow("3 url.default empty") << "app/url/default"
                                             << "\"\"" << 3;
        QTest::newRow("4 url.ko-KR a number") << "app/url/ko-KR"
                                              << "5" << 4;
        QTest::newRow("5 app.version a text") << "app/version"
                                              << "\"10206\"" << 5;
        QTest::newRow("6 config an array") << "config"
                                           << "[]" << 6;
        QTest::newRow("7 config.debug missing") << "config/debug"
                                                << "<remove>" << 7;
        QTest::newRow("8 debug.level a text") << "config/debug/level"
                                              << "\"1\"" << 8;
        QTest::newRow("9 debug.trace a text") << "config/debug/trace"
                                              << "\"true\"" << 9;
        QTest::newRow("10 config.downloader null") << "config/downloader"
                                                   << "null" << 10;
        QTest::newRow("11 minimum_allowed_speed missing") << "config/downloader/minimum_allowed_speed"
                                                          << "<remove>" << 11;
        QTest::newRow("12 speed_monitoring_timeout_ms a text")
            << "config/downloader/speed_monitoring_timeout_ms"
            << "\"15000\"" << 12;
        QTest::newRow("13 device missing") << "device"
                                           << "<remove>" << 13;
        QTest::newRow("14 model an array") << "device/kx-t07"
                                           << "[]" << 14;
        // An empty object passes the type check of row 14 and so reaches the next one, which wants
        // the model to have members.
        QTest::newRow("15 model empty") << "device/kx-t07"
                                        << "{}" << 15;
        QTest::newRow("16 recovery a text") << QString(kRecoveryPath) << "\"recovery\"" << 16;
        // The path is turned into a QString first because two character arrays cannot be joined
        // with +. The value keeps its digits but is quoted, so it tests the JSON type and not the
        // amount.
        QTest::newRow("17 actual_content_size a text") << QString(kRecoveryPath) + "/actual_content_size"
                                                       << "\"1610612736\"" << 17;
        QTest::newRow("18 md5 empty") << QString(kRecoveryPath) + "/md5"
                                      << "\"\"" << 18;
        QTest::newRow("19 required_disk_size missing") << QString(kRecoveryPath) + "/required_disk_size"
                                                       << "<remove>" << 19;
        QTest::newRow("20 urls empty") << QString(kRecoveryPath) + "/urls"
                                       << "[]" << 20;
        QTest::newRow("21 info missing") << "device/kx-t07/info"
                                         << "<remove>" << 21;
        QTest::newRow("22 info.name empty") << "device/kx-t07/info/name"
                                            << "\"\"" << 22;
        QTest::newRow("23 release_notes a text") << "device/kx-t07/info/release_notes"
                                                 << "\"x\"" << 23;
        QTest::newRow("24 release_notes.default missing") << "device/kx-t07/info/release_notes/default"
                                                          << "<remove>" << 24;
        QTest::newRow("25 release_notes.ko-KR empty") << "device/kx-t07/info/release_notes/ko-KR"
                                                      << "\"\"" << 25;
        QTest::newRow("26 versions an object") << "device/kx-t07/versions"
                                               << "{}" << 26;
        // The 0 in the path picks the first element of the versions array. The date becomes the
        // bare number 20240502, which must not pass for a text.
        QTest::newRow("27 release_date a number") << "device/kx-t07/versions/0/release_date"
                                                  << "20240502" << 27;
        QTest::newRow("28 version empty") << "device/kx-t07/versions/0/version"
                                          << "\"\"" << 28;
        QTest::newRow("29 models empty") << "models"
                                         << "[]" << 29;
    }

    void validation()
    {
        QFETCH(QString, path);
        QFETCH(QString, value);
        QFETCH(int, failingCheck);

        // The same catalog goes through both entry points, so the numbered result and the
        // yes-or-no result cannot drift apart: a nonzero number has to go with a refusal.
        const QJsonObject catalog = catalogWith(path, value);
        QCOMPARE(JSONHandler::firstFailingCheck(catalog), failingCheck);
        QVERIFY(!JSONHandler::validateCatalog(catalog));
    }

    // The checks that demand several things at once fail on each of them.
    void compoundChecks_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("failingCheck");

        // The key "a" sorts before "fw_1.0.3", so the number 1 becomes the first member of the
        // model and is examined as the firmware entry. It is not an object with a recovery record,
        // hence check 16.
        QTest::newRow("first model member a number") << "device/kx-t07/a"
                                                     << "1" << 16;
        // With the firmware entry gone, "info" moves up to first place. It has no "recovery"
        // member, so the failure is again 16 and not a separate one for a missing entry.
        QTest::newRow("first model member info") << QString(kEntryPath) << "<remove>" << 16;
        QTest::newRow("urls a text") << QString(kRecoveryPath) + "/urls"
                                     << "\"http://x.invalid/\"" << 20;
        QTest::newRow("urls[0] empty") << QString(kRecoveryPath) + "/urls/0"
                                       << "\"\"" << 20;
        QTest::newRow("urls[0] a number") << QString(kRecoveryPath) + "/urls/0"
                                          << "1" << 20;
        QTest::newRow("versions empty") << "device/kx-t07/versions"
                                        << "[]" << 26;
        QTest::newRow("versions[0] a text") << "device/kx-t07/versions/0"
                                            << "\"1.0.3\"" << 26;
        QTest::newRow("models a text") << "models"
                                       << "\"kx-t07\"" << 29;
        QTest::newRow("models[0] empty") << "models/0"
                                         << "\"\"" << 29;
        QTest::newRow("models[0] an object") << "models/0"
                                             << "{}" << 29;
    }

    // Reuses the body of validation(). QFETCH finds columns by name in the table of the running
    // test, so compoundChecks_data() must declare path, value and failingCheck with the same
    // types.
    void compoundChecks() { validation(); }

    // Marks the limits of the validator: changes that it must let through. Beyond the first
    // element of urls, models and versions the type is not insisted on, so code that walks past
    // index 0 cannot count on texts or objects there.
    void stillValid_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("value");

        QTest::newRow("urls[1] not a text") << QString(kRecoveryPath) + "/urls/1"
                                            << "{\"u\": 1}";
        // The array has one element, so index 1 is one past the end and null is appended.
        QTest::newRow("models[1] not a text") << "models/1"
                                              << "null";
        QTest::newRow("versions[1] not an object") << "device/kx-t07/versions/1"
                                                   << "\"old\"";
        QTest::newRow("no partition") << "partition"
                                      << "<remove>";
        // Passes because the check asks for a number, not a whole one. Reading it is another
        // matter: programVersion_data() expects such a value to read as 0.
        QTest::newRow("app.version with a fraction") << "app/version"
                                                     << "10206.5";
        // "zz_extra" sorts after the known members, so it does not take the first place in the
        // model and its array is not examined as firmware.
        QTest::newRow("unknown members") << "device/kx-t07/zz_extra"
                                         << "[1, 2]";
        // "aaa" also sorts before "fw_1.0.3" and becomes the firmware entry. It therefore has to
        // bring a complete recovery record of its own, here with the smallest values that pass.
        QTest::newRow("firmware entry aaa before info") << "device/kx-t07/aaa"
                                                        << "{\"recovery\": {"
                                                           "\"actual_content_size\": 1, \"md5\": \"m\", "
                                                           "\"required_disk_size\": 1, \"urls\": [\"u\"]}}";
    }

    void stillValid()
    {
        QFETCH(QString, path);
        QFETCH(QString, value);

        const QJsonObject catalog = catalogWith(path, value);
        QCOMPARE(JSONHandler::firstFailingCheck(catalog), 0);
        QVERIFY(JSONHandler::validateCatalog(catalog));
    }

    void derivedValuesOfValidCatalog()
    {
        // JsonData is built straight from the object, without a JSONHandler. The expected figures
        // follow from the baseline: 1610612736 bytes divided by 1024 three times is 1.5, shown as
        // "(1.50GB)" although the divisor is binary. The required disk size of 4096 is passed
        // through as mebibytes without conversion.
        const JsonData data(validCatalog());
        QVERIFY(JSONHandler::validateCatalog(validCatalog()));
        QCOMPARE(data.parent(), nullptr);

        QCOMPARE(data.getApp(), validCatalog().value("app").toObject());
        QCOMPARE(data.getConfig(), validCatalog().value("config").toObject());
        QCOMPARE(data.getDevice(), validCatalog().value("device").toObject());
        QCOMPARE(data.getPartition(), validCatalog().value("partition").toObject());

        QCOMPARE(data.deviceName(), QStringLiteral("Orvo4"));
        QCOMPARE(data.offeredVersion(), QStringLiteral("1.0.3"));
        QCOMPARE(data.firstVersion().value("release_date").toString(), QStringLiteral("2024-05-02"));
        QCOMPARE(data.packageSize(), Q_INT64_C(1610612736));
        QCOMPARE(data.packageSizeText(), QStringLiteral("(1.50GB)"));
        QCOMPARE(data.packageMd5(), QStringLiteral("0123456789abcdef0123456789abcdef"));
        QCOMPARE(data.requiredDiskSpaceMiB(), Q_INT64_C(4096));
        QCOMPARE(data.urls().size(), 2);
        QCOMPARE(data.primaryUrl(), QStringLiteral("http://primary.example.invalid/KXT07_v1.0.3_full.zip"));
        QCOMPARE(data.minimumAllowedSpeed(), Q_INT64_C(102400));
        QCOMPARE(data.speedMonitoringTimeoutMs(), 15000);
        QCOMPARE(data.traceEnabled(), true);
        // The optional keeps "not in the catalog" apart from "false". Comparing with a filled
        // optional makes an absent flag fail this line.
        QCOMPARE(data.useLocalFirmware(), std::optional<bool>(false));
        QCOMPARE(data.deleteWorkingFiles(), std::optional<bool>(true));
        QCOMPARE(data.keepsUserData(), false);
        QCOMPARE(data.newerProgramAnnounced(), false);
        QCOMPARE(data.midSysOperation(), QStringLiteral("UPDATE"));
    }

    // After validation reads never fail, whatever the members hold.
    void readsOfAnEmptyCatalog()
    {
        // Braces are needed around the argument: with round brackets, JsonData data(QJsonObject())
        // would declare a function instead of an object.
        const JsonData data{QJsonObject()};
        QVERIFY(data.getDevice().isEmpty());
        QVERIFY(data.firmwareEntry().isEmpty());
        QVERIFY(data.recoveryRecord().isEmpty());
        QCOMPARE(data.deviceName(), QString());
        QCOMPARE(data.offeredVersion(), QString());
        QCOMPARE(data.packageSize(), Q_INT64_C(0));
        QCOMPARE(data.packageSizeText(), QStringLiteral("(0.00GB)"));
        QCOMPARE(data.primaryUrl(), QString());
        QCOMPARE(data.traceEnabled(), false);
        QCOMPARE(data.useLocalFirmware(), std::optional<bool>());
        QCOMPARE(data.releaseNotesUrl(0), QString());
        QCOMPARE(data.midSysOperation(), QString());
    }

    // 10206 counts as the running program's own version, and a larger number alone announces a
    // newer one. When the program's version is raised these rows have to move with it. Values that
    // do not fit a 32-bit whole number read as 0, which is below the running version and so
    // announces nothing; 4294977502 is 2^32 + 10206.
    void programVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("announced");

        QTest::newRow("running version") << "10206" << false;
        QTest::newRow("older") << "10105" << false;
        QTest::newRow("newer") << "10207" << true;
        QTest::newRow("fraction reads as 0") << "10206.5" << false;
        QTest::newRow("beyond 32 bits reads as 0") << "4294977502" << false;
    }

    void programVersion()
    {
        QFETCH(QString, version);
        QFETCH(bool, announced);

        const QJsonObject catalog = catalogWith("app/version", version);
        QVERIFY(JSONHandler::validateCatalog(catalog));
        QCOMPARE(JsonData(catalog).newerProgramAnnounced(), announced);
    }

    // Sizes are read as 64-bit numbers, so 5368709120, five times 2^30, survives although it
    // exceeds 32 bits. A fraction is cut off here, giving 1073741824 for 1073741824.9, whereas the
    // version and the disk size read as 0 in that case. A number too large for 64 bits reads as 0.
    void packageSize_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");

        QTest::newRow("1.5 GiB") << "1610612736" << Q_INT64_C(1610612736) << "(1.50GB)";
        QTest::newRow("beyond 32 bits") << "5368709120" << Q_INT64_C(5368709120) << "(5.00GB)";
        QTest::newRow("fraction dropped") << "1073741824.9" << Q_INT64_C(1073741824) << "(1.00GB)";
        QTest::newRow("beyond 64 bits") << "1e30" << Q_INT64_C(0) << "(0.00GB)";
    }

    void packageSize()
    {
        QFETCH(QString, size);
        QFETCH(qint64, bytes);
        QFETCH(QString, text);

        const JsonData data(catalogWith(QString(kRecoveryPath) + "/actual_content_size", size));
        QCOMPARE(data.packageSize(), bytes);
        QCOMPARE(data.packageSizeText(), text);
    }

    // Read as a 32-bit whole number, unlike the package size. 3000000000 lies above 2147483647 and
    // gives 0, and so does 2048.5; neither is rounded or clamped. A result of 0 can thus mean an
    // unusable entry as well as no demand.
    void requiredDiskSpace_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<qint64>("mebibytes");

        QTest::newRow("whole") << "2048" << Q_INT64_C(2048);
        QTest::newRow("fraction reads as 0") << "2048.5" << Q_INT64_C(0);
        QTest::newRow("beyond 32 bits reads as 0") << "3000000000" << Q_INT64_C(0);
    }

    void requiredDiskSpace()
    {
        QFETCH(QString, size);
        QFETCH(qint64, mebibytes);

        const JsonData data(catalogWith(QString(kRecoveryPath) + "/required_disk_size", size));
        QCOMPARE(data.requiredDiskSpaceMiB(), mebibytes);
    }

    // A flag has three outcomes: absent, true and false. A member that is present but not a
    // boolean, such as the text "true" or the number 1, counts as false and not as absent, so it
    // still overrides a setting made elsewhere.
    void configFlags_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("reads"); // "absent", "true" or "false"

        QTest::newRow("local firmware true") << "use_local_firmware"
                                             << "true"
                                             << "true";
        QTest::newRow("local firmware as text") << "use_local_firmware"
                                                << "\"true\""
                                                << "false";
        QTest::newRow("local firmware as 1") << "use_local_firmware"
                                             << "1"
                                             << "false";
        QTest::newRow("local firmware absent") << "use_local_firmware"
                                               << "<remove>"
                                               << "absent";
        QTest::newRow("delete false") << "delete_file"
                                      << "false"
                                      << "false";
        QTest::newRow("delete absent") << "delete_file"
                                       << "<remove>"
                                       << "absent";
    }

    void configFlags()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, reads);

        const JsonData data(catalogWith("config/" + key, value));
        const std::optional<bool> flag =
            key == "use_local_firmware" ? data.useLocalFirmware() : data.deleteWorkingFiles();
        QCOMPARE(flag.has_value(), reads != "absent");
        // The value may be read only when there is one, since dereferencing an empty optional is
        // undefined. For the absent rows the has_value() comparison above is the whole test.
        if (flag) {
            QCOMPARE(*flag, reads == "true");
        }
    }

    // The member has the opposite sense of the method: format false means the data is kept. An
    // absent member behaves like true, so keeping user data has to be asked for explicitly.
    void keepsUserData_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("keeps");

        QTest::newRow("false keeps user data") << "false" << true;
        QTest::newRow("true resets") << "true" << false;
        QTest::newRow("absent resets") << "<remove>" << false;
    }

    void keepsUserData()
    {
        QFETCH(QString, format);
        QFETCH(bool, keeps);

        QCOMPARE(JsonData(catalogWith("config/format", format)).keepsUserData(), keeps);
    }

    // Index 0 selects the "ko-KR" member and the other indexes tested fall back to "default". The
    // key column holds the end of the expected URL, not the JSON key; the last comparison in
    // languageRule() maps one to the other.
    void languageRule_data()
    {
        QTest::addColumn<int>("languageIndex");
        QTest::addColumn<QString>("key");

        QTest::newRow("Korean") << 0 << "ko";
        QTest::newRow("English") << 1 << "en";
        QTest::newRow("any other entry") << 2 << "en";
    }

    void languageRule()
    {
        QFETCH(int, languageIndex);
        QFETCH(QString, key);

        const JsonData data(validCatalog());
        QCOMPARE(data.releaseNotesUrl(languageIndex), "https://notes.example.invalid/" + key);
        QCOMPARE(data.programDownloadUrl(languageIndex), "https://tool.example.invalid/" + key);
        QCOMPARE(JsonData::languageKey(languageIndex), key == "ko" ? "ko-KR" : "default");
    }

    void noPartition()
    {
        const QJsonObject catalog = catalogWith("partition", "<remove>");
        QVERIFY(JSONHandler::validateCatalog(catalog));
        QCOMPARE(JsonData(catalog).midSysOperation(), QString());
        QVERIFY(JsonData(catalog).getPartition().isEmpty());
    }

    // The firmware entry is found by key order (code-unit order), not by name.
    void firmwareEntryByKeyOrder_data()
    {
        QTest::addColumn<QString>("entryName");
        QTest::addColumn<int>("failingCheck");

        QTest::newRow("aaa sorts before info") << "aaa" << 0;
        QTest::newRow("upper case sorts before lower") << "ZZZ" << 0;
        QTest::newRow("j sorts after info") << "j" << 16;
    }

    void firmwareEntryByKeyOrder()
    {
        QFETCH(QString, entryName);
        QFETCH(int, failingCheck);

        const QJsonObject entry =
            validCatalog().value("device").toObject().value("kx-t07").toObject().value("fw_1.0.3").toObject();
        // The entry is moved to its new name in two steps. The old one must go first, or
        // "fw_1.0.3" would still sort before "info" and the "j" row would pass validation. The
        // second step calls withValueAt() directly because the entry is already a JSON value and
        // not a text.
        QJsonObject catalog = catalogWith(kEntryPath, "<remove>");
        catalog = withValueAt(catalog, {"device", "kx-t07", entryName}, entry).toObject();

        QCOMPARE(JSONHandler::firstFailingCheck(catalog), failingCheck);
        if (failingCheck == 0) {
            const JsonData data(catalog);
            QCOMPARE(data.firmwareEntry(), entry);
            QCOMPARE(data.primaryUrl(), JsonData(validCatalog()).primaryUrl());
        }
    }

    // Readers take the first object member of the firmware entry, while the validator
    // insists on a member named "recovery".
    void recoveryRecordIsFirstObjectMember_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("record");

        QTest::newRow("earlier scalars are skipped") << R"({"a": 5, "b": "x", "recovery": {"md5": "r"}})"
                                                     << R"({"md5": "r"})";
        QTest::newRow("an earlier object wins") << R"({"a_notes": {"md5": "n"}, "recovery": {"md5": "r"}})"
                                                << R"({"md5": "n"})";
        QTest::newRow("later objects are ignored") << R"({"recovery": {"md5": "r"}, "z": {"md5": "z"}})"
                                                   << R"({"md5": "r"})";
    }

    void recoveryRecordIsFirstObjectMember()
    {
        QFETCH(QString, entry);
        QFETCH(QString, record);

        const JsonData data(catalogWith(kEntryPath, entry));
        QCOMPARE(data.recoveryRecord(), parseObject(record.toUtf8()));
        QCOMPARE(data.packageMd5(), parseObject(record.toUtf8()).value("md5").toString());
    }

    // The building block behind the key-order rules above. Arrays do not count as objects, even
    // when they contain some, and an object without a matching member gives an empty object, which
    // lets callers chain reads without a test in between.
    void firstObjectMember_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("first");

        QTest::newRow("empty") << "{}"
                               << "{}";
        QTest::newRow("no object member") << R"({"a": 1, "b": [{"x": 1}], "c": null})"
                                          << "{}";
        QTest::newRow("key order, not text order") << R"({"b": {"y": 2}, "a": {"x": 1}})"
                                                   << R"({"x": 1})";
        QTest::newRow("array skipped") << R"({"a": [{"x": 1}], "b": {"y": 2}})"
                                       << R"({"y": 2})";
    }

    void firstObjectMember()
    {
        QFETCH(QString, object);
        QFETCH(QString, first);

        QCOMPARE(JsonData::firstObjectMember(parseObject(object.toUtf8())), parseObject(first.toUtf8()));
    }

    // The source wins at each member it names and leaves the others alone. Objects are merged
    // level by level when both sides hold one: y keeps p at 1 while q goes from 2 to 3. Arrays are
    // replaced whole, so [1, 2, 3] with [4] gives [4]. A null is stored as a value and does not
    // delete the member, so merging offers no way to remove one.
    void merge_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("merged");

        QTest::newRow("nested objects keep target members")
            << R"({"a": {"x": 1, "y": {"p": 1, "q": 2}}, "b": 2})"
            << R"({"a": {"y": {"q": 3}}})"
            << R"({"a": {"x": 1, "y": {"p": 1, "q": 3}}, "b": 2})";
        QTest::newRow("array replaced") << R"({"a": [1, 2, 3]})"
                                        << R"({"a": [4]})"
                                        << R"({"a": [4]})";
        QTest::newRow("equal array kept") << R"({"a": [1]})"
                                          << R"({"a": [1]})"
                                          << R"({"a": [1]})";
        QTest::newRow("scalar replaced") << R"({"a": 1, "b": "k"})"
                                         << R"({"a": "s"})"
                                         << R"({"a": "s", "b": "k"})";
        QTest::newRow("null set") << R"({"a": 1})"
                                  << R"({"a": null})"
                                  << R"({"a": null})";
        QTest::newRow("object replaces a scalar") << R"({"a": 5})"
                                                  << R"({"a": {"x": 1}})"
                                                  << R"({"a": {"x": 1}})";
        QTest::newRow("string replaces an object") << R"({"device": {"kx-t07": {}}, "models": ["m"]})"
                                                   << R"({"device": "gone"})"
                                                   << R"({"device": "gone", "models": ["m"]})";
        QTest::newRow("new members added") << R"({"a": 1})"
                                           << R"({"b": {"c": [true]}})"
                                           << R"({"a": 1, "b": {"c": [true]}})";
        QTest::newRow("empty source") << R"({"a": {"b": 1}})"
                                      << "{}"
                                      << R"({"a": {"b": 1}})";
    }

    void merge()
    {
        QFETCH(QString, target);
        QFETCH(QString, source);
        QFETCH(QString, merged);

        // merge() changes its first argument in place, so a named copy is needed to compare
        // afterwards.
        QJsonObject result = parseObject(target.toUtf8());
        JSONHandler::merge(result, parseObject(source.toUtf8()));
        QCOMPARE(result, parseObject(merged.toUtf8()));
    }

    // The return value and the signals answer different questions. "read" is whether the file
    // could be opened and parsed as JSON; when it is false, no signal is expected and the caller
    // has to act on the return value. Once the file is read, exactly one signal tells whether the
    // catalog was accepted: "[1]" gives true together with the failure signal.
    void loadCatalogFile_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("read");
        QTest::addColumn<int>("loaded");
        QTest::addColumn<QString>("failure");

        QTest::newRow("valid") << true << QByteArray(kValidCatalog) << true << 1 << QString();
        QTest::newRow("fails validation") << true << QJsonDocument(catalogWith("models", "[]")).toJson()
                                          << true << 0 << resourceProblemText();
        QTest::newRow("top level array") << true << QByteArray("[1]") << true << 0 << resourceProblemText();
        QTest::newRow("not JSON") << true << QByteArray("{\"app\": ") << false << 0 << QString();
        QTest::newRow("empty") << true << QByteArray() << false << 0 << QString();
        QTest::newRow("missing") << false << QByteArray() << false << 0 << QString();
    }

    void loadCatalogFile()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, content);
        QFETCH(bool, read);
        QFETCH(int, loaded);
        QFETCH(QString, failure);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("v1.json");
        if (exists) {
            QVERIFY(writeFile(path, content));
        }
        JSONHandler handler;
        QCOMPARE(handler.parent(), nullptr);
        // The spies have to be connected before the call, because the counts are checked right
        // after it without running the event loop. The handler must therefore emit while
        // loadCatalogFile() is still running.
        QSignalSpy loadedSpy(&handler, &JSONHandler::signal_json_loaded);
        QSignalSpy failedSpy(&handler, &JSONHandler::signal_json_load_failed);

        QCOMPARE(handler.loadCatalogFile(path), read);
        QCOMPARE(loadedSpy.count(), loaded);
        // An empty failure text in the row means that no failure signal is expected. A wrong count
        // leaves the function here, so first() below is not called on an empty list.
        QCOMPARE(failedSpy.count(), failure.isEmpty() ? 0 : 1);
        if (!failure.isEmpty()) {
            QCOMPARE(failedSpy.first().first().toString(), failure);
        }
        if (loaded) {
            QCOMPARE(handler.catalogRoot(), validCatalog());
        }
    }

    // A replacement file is taken as it is; the override applies only to fetched catalogs.
    void catalogFileIsNotMerged()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(writeFile(dir.filePath("local.json"), R"({"device": "gone"})"));
        QVERIFY(writeFile(dir.filePath("v1.json"), kValidCatalog));
        JSONHandler handler;

        // The override is loaded first so that it is present when the catalog arrives. Had it been
        // applied, "device" would be the text "gone" and the final comparison would fail.
        QVERIFY(handler.loadOverrideFile(dir.filePath("local.json")));
        QVERIFY(handler.loadCatalogFile(dir.filePath("v1.json")));
        QCOMPARE(handler.catalogRoot(), validCatalog());
    }

    void loadOverrideFile_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("read");

        QTest::newRow("object") << true << QByteArray(R"({"config": {"use_local_firmware": true}})") << true;
        QTest::newRow("not JSON") << true << QByteArray("{config") << false;
        QTest::newRow("missing") << false << QByteArray() << false;
    }

    void loadOverrideFile()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, content);
        QFETCH(bool, read);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("local.json");
        if (exists) {
            QVERIFY(writeFile(path, content));
        }
        JSONHandler handler;
        QSignalSpy localSpy(&handler, &JSONHandler::signal_local_json_loaded);
        QSignalSpy loadedSpy(&handler, &JSONHandler::signal_json_loaded);
        QSignalSpy failedSpy(&handler, &JSONHandler::signal_json_load_failed);
        QVERIFY(handler.overrideFilePath().isEmpty());

        // The override has its own signal and stays out of the catalog's two, so a listener
        // waiting for a catalog is not woken by it. The path is remembered even when reading
        // fails, while the override content is then empty.
        QCOMPARE(handler.loadOverrideFile(path), read);
        QCOMPARE(localSpy.count(), read ? 1 : 0);
        QCOMPARE(loadedSpy.count() + failedSpy.count(), 0);
        QCOMPARE(handler.overrideFilePath(), path);
        QCOMPARE(handler.overrideRoot(), read ? parseObject(content) : QJsonObject());
        QVERIFY(handler.catalogRoot().isEmpty());
        if (read) {
            // The readable row sets use_local_firmware to true, and this line depends on it.
            // Another readable row needs the same member or a column of its own.
            QCOMPARE(JsonData(handler.overrideRoot()).useLocalFirmware(), std::optional<bool>(true));
        }
    }

    // A refused connection fails with the fixed text and leaves a fresh manager, so
    // the next attempt fails the same way instead of reusing a dead one.
    void fetchRefused()
    {
        // Listening for a moment obtains a port that was free, and closing it again makes a
        // connection to it be refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString url = QStringLiteral("http://127.0.0.1:%1/v1.json").arg(probe.serverPort());
        probe.close();

        JSONHandler handler;
        QSignalSpy failedSpy(&handler, &JSONHandler::signal_json_load_failed);
        QSignalSpy loadedSpy(&handler, &JSONHandler::signal_json_loaded);
        for (int attempt = 1; attempt <= 2; ++attempt) {
            QCOMPARE(managersOf(handler).size(), 1);
            // A QPointer turns null when its object is deleted, which makes it possible to watch
            // the old manager go without owning it.
            const QPointer<QNetworkAccessManager> before = managersOf(handler).first();

            handler.fetch(url);
            QCOMPARE(handler.lastRequestedUrl(), url);
            // wait() counts signals that arrive after it has started, so fetch() must return
            // before it reports the failure.
            QVERIFY(failedSpy.wait(10000));
            QCOMPARE(failedSpy.count(), attempt);
            QCOMPARE(failedSpy.last().first().toString(), connectionFailedText());
            // The old manager may be deleted later from the event loop and not at once, hence the
            // retrying check. Counting the managers afterwards shows that the replacement is there
            // and that none pile up over the attempts.
            QTRY_VERIFY(before.isNull());
            QCOMPARE(managersOf(handler).size(), 1);
        }
        QCOMPARE(loadedSpy.count(), 0);
    }

    // Success takes a final status of 200 and a body that validates. The error rows carry a
    // perfectly valid catalog as body, so they fail on the status alone, while the HTML, empty and
    // invalid rows have status 200 and fail on the content. The 302 with a Location header is
    // followed to /moved/v1.json, which fetchOverHttp() serves for all rows.
    void fetchOverHttp_data()
    {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<bool>("loaded");

        const QByteArray catalog = kValidCatalog;
        QTest::newRow("200 catalog") << httpResponse("200 OK", catalog) << true;
        QTest::newRow("302 followed")
            << httpResponse("302 Found", "moved", "Location: /moved/v1.json\r\n") << true;
        QTest::newRow("200 HTML page")
            << httpResponse("200 OK", "<html><body>Welcome</body></html>") << false;
        QTest::newRow("200 empty") << httpResponse("200 OK", QByteArray()) << false;
        QTest::newRow("200 catalog failing validation")
            << httpResponse("200 OK", QJsonDocument(catalogWith("app/version", "\"x\"")).toJson()) << false;
        QTest::newRow("404 with a catalog body") << httpResponse("404 Not Found", catalog) << false;
        QTest::newRow("500 with a catalog body")
            << httpResponse("500 Internal Server Error", catalog) << false;
        QTest::newRow("300 not followed") << httpResponse("300 Multiple Choices", catalog) << false;
        QTest::newRow("302 without location") << httpResponse("302 Found", catalog) << false;
    }

    void fetchOverHttp()
    {
        QFETCH(QByteArray, response);
        QFETCH(bool, loaded);

        CannedHttpServer server;
        server.responses.insert("/v1.json", response);
        server.responses.insert("/moved/v1.json", httpResponse("200 OK", kValidCatalog));
        QVERIFY(server.listen());

        JSONHandler handler;
        QSignalSpy loadedSpy(&handler, &JSONHandler::signal_json_loaded);
        QSignalSpy failedSpy(&handler, &JSONHandler::signal_json_load_failed);
        const QPointer<QNetworkAccessManager> manager = managersOf(handler).first();

        handler.fetch(server.url("/v1.json"));
        // Waits for whichever signal comes first, so an unexpected outcome is reported by the next
        // line at once and not after the full timeout.
        QTRY_COMPARE_WITH_TIMEOUT(loadedSpy.count() + failedSpy.count(), 1, 10000);
        QCOMPARE(loadedSpy.count(), loaded ? 1 : 0);
        if (loaded) {
            QCOMPARE(handler.catalogRoot(), validCatalog());
            // A successful fetch keeps its manager, in contrast to the refused connection in
            // fetchRefused(), where it is replaced.
            QVERIFY(!manager.isNull());
        } else {
            QCOMPARE(failedSpy.first().first().toString(), connectionFailedText());
        }
        QVERIFY(!server.requestHeads.isEmpty());
        QVERIFY(server.requestHeads.first().startsWith("GET /v1.json "));
        // Header names are case-insensitive, so the head is lowered before the search. The leading
        // CR LF ties the match to the start of a header line.
        QVERIFY(server.requestHeads.first().toLower().contains("\r\ncontent-type: application/json"));
    }

    // The override wins over a fetched catalog after validation, whatever it replaces.
    void fetchedCatalogTakesOverride()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The override would make the catalog unusable for reading the device, yet loading must
        // still succeed, which shows that validation comes before the merge. It also reaches two
        // levels into config, so minimum_allowed_speed becomes 0 while its neighbour
        // speed_monitoring_timeout_ms stays at 15000.
        QVERIFY(writeFile(dir.filePath("local.json"),
                          R"({"config": {"downloader": {"minimum_allowed_speed": 0}}, "device": "gone"})"));
        CannedHttpServer server;
        server.responses.insert("/v1.json", httpResponse("200 OK", kValidCatalog));
        QVERIFY(server.listen());

        JSONHandler handler;
        QSignalSpy loadedSpy(&handler, &JSONHandler::signal_json_loaded);
        QVERIFY(handler.loadOverrideFile(dir.filePath("local.json")));
        handler.fetch(server.url("/v1.json"));
        QVERIFY(loadedSpy.wait(10000));

        const QJsonObject root = handler.catalogRoot();
        QCOMPARE(root.value("device"), QJsonValue("gone"));
        const JsonData data(root);
        QCOMPARE(data.minimumAllowedSpeed(), Q_INT64_C(0));
        QCOMPARE(data.speedMonitoringTimeoutMs(), 15000);
        QCOMPARE(data.traceEnabled(), true);
        QVERIFY(data.modelObject().isEmpty());
        QCOMPARE(data.deviceName(), QString());
    }

    // What a run of the window takes from the local configuration beside the program
    // and from the served catalog: the catalog's settings win where it has them.
    void settingsOfARun_data()
    {
        QTest::addColumn<QString>("local");        // the local configuration; empty: none
        QTest::addColumn<QString>("servedConfig"); // the catalog's config members; "-": no catalog
        QTest::addColumn<QString>("servedMd5");
        QTest::addColumn<bool>("switchBeforeCatalog"); // the local switch as read before asking
        QTest::addColumn<bool>("useLocalFirmware");
        QTest::addColumn<bool>("deleteWorkingFiles");
        QTest::addColumn<bool>("keepsUserData");
        QTest::addColumn<QString>("midSys");
        QTest::addColumn<bool>("usesStore");
        const QString md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
        QTest::newRow("catalog alone") << ""
                                       << "{}" << md5 << false << false << true << false << "UPDATE" << true;
        QTest::newRow("catalog without an MD5 text")
            << ""
            << "{}"
            << "nope" << false << false << true << false << "UPDATE" << false;
        QTest::newRow("catalog keeps working files")
            << ""
            << R"({"delete_file": false})" << md5 << false << false << false << false << "UPDATE" << true;
        QTest::newRow("local firmware, no catalog")
            << R"({"config": {"use_local_firmware": true}, "partition": {"mid_sys": "KEEP"}})"
            << "-" << md5 << true << true << false << false << "KEEP" << false;
        QTest::newRow("local configuration without local firmware")
            << R"({"config": {"delete_file": true, "format": false}})"
            << "{}" << md5 << false << false << true << true << "UPDATE" << true;
        QTest::newRow("local configuration without a config object")
            << R"({"partition": {"mid_sys": "KEEP"}})"
            << "{}" << md5 << false << false << false << false << "UPDATE" << true;
        // The catalog switches local firmware off again: its policy and store apply.
        QTest::newRow("catalog overrules local firmware")
            << R"({"config": {"use_local_firmware": true}, "partition": {"mid_sys": "KEEP"}})"
            << R"({"use_local_firmware": false})" << md5 << true << false << false << false << "UPDATE"
            << true;
        // The text "yes" reads as false, the same rule as in configFlags_data(). With neither a
        // partition entry nor a catalog the policy stays empty.
        QTest::newRow("not a boolean is false")
            << R"({"config": {"use_local_firmware": "yes"}})"
            << "-" << md5 << false << false << false << false << "" << false;
    }

    void settingsOfARun()
    {
        QFETCH(QString, local);
        QFETCH(QString, servedConfig);
        QFETCH(QString, servedMd5);
        QFETCH(bool, switchBeforeCatalog);
        QFETCH(bool, useLocalFirmware);
        QFETCH(bool, deleteWorkingFiles);
        QFETCH(bool, keepsUserData);
        QFETCH(QString, midSys);
        QFETCH(bool, usesStore);

        CatalogSettings settings;
        if (!local.isEmpty()) {
            settings.applyLocal(QJsonDocument::fromJson(local.toUtf8()).object());
        }
        QCOMPARE(settings.readLocalFirmwareSwitch(), switchBeforeCatalog);
        if (servedConfig != QLatin1String("-")) {
            QJsonObject root = Fixtures::catalog({QStringLiteral("http://127.0.0.1:1/KXT07_v1.0.3_full.zip")},
                                                 servedMd5.toLatin1(), 1000);
            QJsonObject config = root.value(QStringLiteral("config")).toObject();
            const QJsonObject extra = QJsonDocument::fromJson(servedConfig.toUtf8()).object();
            for (auto it = extra.begin(); it != extra.end(); ++it) {
                config.insert(it.key(), it.value());
            }
            root.insert(QStringLiteral("config"), config);
            root.insert(QStringLiteral("partition"), QJsonObject{{"mid_sys", "UPDATE"}});
            settings.applyServed(root);
            QVERIFY(settings.served());
            QCOMPARE(settings.requiredDiskSpaceMiB(), qint64(1));
        } else {
            QVERIFY(!settings.served());
            QCOMPARE(settings.requiredDiskSpaceMiB(), qint64(0));
        }
        QCOMPARE(settings.useLocalFirmware(), useLocalFirmware);
        QCOMPARE(settings.deleteWorkingFiles(), deleteWorkingFiles);
        QCOMPARE(settings.keepsUserData(), keepsUserData);
        QCOMPARE(settings.midSysPolicy(), midSys);
        QCOMPARE(settings.usesPackageStore(), usesStore);
    }
};

// Supplies a main() with a core application and no GUI, which is enough for the event loop that
// sockets, timers and deferred deletion need. The moc output is included after it because the
// Q_OBJECT class is defined in a source file and its generated code has to see the full class.
QTEST_GUILESS_MAIN(TestCatalog)

#include "test_catalog.moc"
