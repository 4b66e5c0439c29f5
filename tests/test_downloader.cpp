/*
 * Runs package downloads against two local servers, nginx for regular HTTP and HTTPS and a fault
 * server whose URL path picks the misbehaviour. initTestCase() makes one pseudo-random body for
 * both, and its MD5 is what a successful download has to reach. download() drives a FileDownloader
 * in the event loop and returns a Run, which tests compare with the file on disk and the requests
 * the servers recorded. The servers are shared by all tests, so a test that looks at requests
 * first marks how many there were. Other tests drive PackageFileWriter alone, where the order of
 * queued steps and the call back after a full queue matter, or check the static text helpers.
 */
#include "FileSizeLimit.h"
#include "Download/FileDownloader.h"
#include "Download/PackageFileWriter.h"

#include "FaultServer.h"
#include "Fixtures.h"
#include "NginxServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Behaviour = FaultServer::Behaviour;

namespace {

const QString kPackageName = QStringLiteral("KXT07_v1.0.0_full.zip");
const QString kConnectionFailure =
    QStringLiteral("서버에 연결할 수 없습니다.\n네트워크 연결을 확인하신 후 다시 시도하세요.");
// Expected whenever the destination cannot be opened or filled, although the text itself speaks of
// the URL.
const QString kDestinationFailure = QStringLiteral("다운로드 url에 문제가 있습니다.");
// Below the trickle of the slow mirrors (32 KiB every 40 ms, 800 KiB/s), far below loopback nginx.
constexpr qint64 kMinimumSpeed = 3 * 1024 * 1024;
// Short enough that a slow mirror is judged before it is done: the body of 1,049,810 bytes takes
// about 1.3 s at 800 KiB/s, more than three times this span. The stall tests reuse the value as
// the downloader's default time-out.
constexpr int kSpeedTimeoutMs = 400;
// Generous: a healthy row takes well under two seconds.
constexpr int kRunLimitMs = 30000;
// Far below what the reply buffers between two turns of the test's event loop, so reading
// pauses for the writer at every turn and the last bytes of a reply wait for room after the
// reply has ended.
constexpr qint64 kTinyQueue = 64 * 1024;

enum class Outcome
{
    Good,     // success, and the file is the catalog's package
    WrongMd5, // success reported, the MD5 check of the main window must reject it
    Failed    // failure with the expected message
};

struct Progress
{
    qint64 received;
    qint64 total;
    QString text;
};

// Values copied out of one download, so they can be examined after the downloader is gone. md5Hex
// is the hash the downloader reports and diskMd5 the one computed from the file; comparing both
// shows whether the reported hash and the stored bytes agree.
struct Run
{
    bool finished = false;
    bool success = false;
    // finished tells that a report came; the count reveals a second one.
    int finishCount = 0;
    QString message;
    QString filePath;
    QString md5Hex;
    QString diskMd5;
    int urlIndex = 0;
    QList<Progress> progress;
};

// An unreadable or missing file gives an empty string, which equals no real MD5, so such a file
// fails the comparison with bodyMd5_.
QString md5OfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

// The catalog's downloader settings and what a test changes beyond them.
struct Tuning
{
    // 0 for the downloader's own.
    qint64 queueCapacity = 0;
    qint64 minimumSpeed = kMinimumSpeed;
    int speedTimeoutMs = kSpeedTimeoutMs;
    // 0 for the downloader's own default time-out.
    int defaultTimeoutMs = 0;
};

// Drives one downloader the way the main window does, until it reports or the limit passes.
Run download(const QList<QUrl>& urls, const QString& destination, const Tuning& tuning = Tuning())
{
    Run run;
    FileDownloader downloader;
    if (tuning.queueCapacity > 0) {
        downloader.setWriteQueueCapacity(tuning.queueCapacity);
    }
    if (tuning.defaultTimeoutMs > 0) {
        downloader.setDefaultSpeedMonitoringTimeout(tuning.defaultTimeoutMs);
    }
    QJsonArray list;
    for (const QUrl& url : urls) {
        list.append(url.toString());
    }
    downloader.setUrlList(list);
    // Passed on unfiltered, unlike the two settings above, because 0 and -1 are meaningful inputs
    // here: stallEndsWithoutACatalogTimeout() sends exactly these.
    downloader.setMinimumAllowedSpeed(tuning.minimumSpeed);
    downloader.setSpeedMonitoringTimeout(tuning.speedTimeoutMs);
    // run is declared before downloader and therefore outlives it, so the references held by both
    // lambdas stay valid until the connections are gone.
    QObject::connect(&downloader, &FileDownloader::signal_on_download_progress,
                     [&run](qint64 received, qint64 total, QString& text) {
                         run.progress.append({received, total, text});
                     });
    QObject::connect(&downloader, &FileDownloader::signal_download_finished,
                     [&run](bool success, QString& message, QString filePath) {
                         ++run.finishCount;
                         run.finished = true;
                         run.success = success;
                         run.message = message;
                         run.filePath = filePath;
                         // Read now: the downloader deletes its file when it goes.
                         run.diskMd5 = md5OfFile(filePath);
                     });
    // urls must not be empty. The first URL is also entry 0 of the list, which is why a test can
    // read currentUrlIndex() as the number of switches made.
    downloader.start(urls.first(), destination);
    // The caller checks run.finished.
    static_cast<void>(QTest::qWaitFor([&run] { return run.finished; }, kRunLimitMs));
    // A second report would come soon after the first.
    QTest::qWait(50);
    // Fetched while the downloader still exists; it is destroyed, and its file with it, when this
    // function returns. That is also why later checks use diskMd5 instead of opening the file
    // again.
    run.md5Hex = downloader.md5Hex();
    run.urlIndex = downloader.currentUrlIndex();
    return run;
}


} // namespace

Q_DECLARE_METATYPE(Outcome)

class TestDownloader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void faults_data();
    void faults();
    void stallEndsWithoutACatalogTimeout_data();
    void stallEndsWithoutACatalogTimeout();

    void firstRequestNeverAsksForRange();
    void continuesAFileOfAnEarlierRun_data();
    void continuesAFileOfAnEarlierRun();
    void destinationGoesWithTheDownloader();
    void unwritableDestination();
    void fullDisk_data();
    void fullDisk();
    void writerKeepsTheOrderOfSteps_data();
    void writerKeepsTheOrderOfSteps();
    void writerCallsBackWhenFull();
    void httpsTrustsOnlyKnownAuthorities();

    void remainingTimeText_data();
    void remainingTimeText();
    void safeFileName_data();
    void safeFileName();

private:
    QUrl mirrorUrl(const QString& mirror, int index) const;
    // One letter per request a mirror received, in order: "P" without Range, "R" with
    // "bytes=N-" for some N > 0, "?" anything else. Only requests after the given marks.
    QString requestLetters(int index, int faultMark, int nginxMark) const;

    // Declared before the servers and so destroyed after them: nginx is gone before the folder it
    // serves is deleted.
    QTemporaryDir served_;
    QTemporaryDir work_;
    QByteArray body_;
    QString bodyMd5_;
    std::unique_ptr<NginxServer> nginx_;
    std::unique_ptr<FaultServer> fault_;
};

void TestDownloader::initTestCase()
{
    QVERIFY(served_.isValid());
    QVERIFY(work_.isValid());
    // An odd size, so no boundary lines up with a power of two by luck.
    body_.resize(1024 * 1024 + 1234);
    // The fixed seed gives the same bytes and the same MD5 on each run, so a failure can be
    // repeated.
    QRandomGenerator generator(20261215);
    for (int i = 0; i < body_.size(); ++i) {
        body_[i] = static_cast<char>(generator.generate() & 0xff);
    }
    bodyMd5_ = QString::fromLatin1(QCryptographicHash::hash(body_, QCryptographicHash::Md5).toHex());
    // One folder per mirror position, so each request tells which mirror it went to.
    for (int index = 0; index < 3; ++index) {
        const QString folder = served_.filePath(QStringLiteral("m%1").arg(index));
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + QLatin1Char('/') + kPackageName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(body_), qint64(body_.size()));
    }
    // TLS is switched on for httpsTrustsOnlyKnownAuthorities(); the other tests that use nginx go
    // through its plain HTTP address.
    nginx_ = std::make_unique<NginxServer>(served_.path(), NginxServer::Tls::On);
    QVERIFY2(nginx_->isRunning(), qPrintable(nginx_->errorText()));
    fault_ = std::make_unique<FaultServer>(body_);
    QVERIFY(fault_->isListening());
}

// Turns a mirror word of a data row into a URL. "fault:slow" at index 1 is cut to "slow", matched
// against the path segments of the behaviours, and becomes the fault server's URL for m1 and the
// package name. requestLetters() later finds the mirror again by that m1 folder.
QUrl TestDownloader::mirrorUrl(const QString& mirror, int index) const
{
    const QString path = QStringLiteral("m%1/%2").arg(index).arg(kPackageName);
    if (mirror == QLatin1String("nginx")) {
        return nginx_->httpUrl(QLatin1Char('/') + path);
    }
    if (mirror == QLatin1String("refused")) {
        // Nothing listens on port 1 of loopback.
        return QUrl(QStringLiteral("http://127.0.0.1:1/") + path);
    }
    const QString segment = mirror.mid(QStringLiteral("fault:").size());
    // Listed by hand: a new behaviour has to be added here before a row can name it, or the row
    // ends in the qFatal() below, which aborts the whole program.
    for (Behaviour behaviour :
         {Behaviour::Normal, Behaviour::Slow, Behaviour::SlowNoRanges, Behaviour::Drop, Behaviour::IgnoreRange,
          Behaviour::WrongRange, Behaviour::WrongTotal, Behaviour::NotFound, Behaviour::Unavailable,
          Behaviour::Redirect, Behaviour::NoLength, Behaviour::Stall, Behaviour::StallMidBody, Behaviour::Silent,
          Behaviour::OtherBody}) {
        if (FaultServer::pathSegment(behaviour) == segment) {
            return fault_->url(behaviour, path);
        }
    }
    qFatal("unknown mirror %s", qPrintable(mirror));
    return QUrl();
}

QString TestDownloader::requestLetters(int index, int faultMark, int nginxMark) const
{
    const QString folder = QStringLiteral("/m%1/").arg(index);
    const auto letter = [](const QByteArray& range) {
        // nginx logs a missing header as "-", whereas the fault server reports it as an empty
        // value.
        if (range.isEmpty() || range == "-") {
            return QLatin1Char('P');
        }
        // For "bytes=65536-" the size is 12, so five characters from position 6 are taken and
        // 65536 gives "R". "bytes=0-" and a closed range such as "bytes=5-9" both end as "?", so
        // they cannot pass for a proper resume.
        if (range.startsWith("bytes=") && range.endsWith('-') &&
            range.mid(6, range.size() - 7).toLongLong() > 0) {
            return QLatin1Char('R');
        }
        return QLatin1Char('?');
    };
    // The letters are grouped by server, fault server first, and not sorted by time. A redirected
    // mirror still reads correctly, because the fault server is asked before nginx: its request
    // gives the first letter, nginx's the second.
    QString letters;
    const QList<FaultServer::Request> requests = fault_->requests().mid(faultMark);
    for (const FaultServer::Request& request : requests) {
        if (QString::fromLatin1(request.path).contains(folder)) {
            letters += letter(request.range);
        }
    }
    const QStringList lines = nginx_->accessLog().mid(nginxMark);
    for (const QString& line : lines) {
        // Fields are separated by tabs, with the path in field 1 and the Range header in field 2.
        // value() returns an empty string for a line that is too short instead of reading past its
        // end.
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.value(1).contains(folder)) {
            letters += letter(fields.value(2).toLatin1());
        }
    }
    return letters;
}

void TestDownloader::faults_data()
{
    QTest::addColumn<QStringList>("mirrors");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<int>("switches");
    // Per mirror, a pattern for the letters of requestLetters; "" for a mirror never asked.
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<bool>("sizeKnown");
    // 0 for the downloader's own.
    QTest::addColumn<qint64>("queueCapacity");

    const auto row = [](const char* name, const QStringList& mirrors, Outcome outcome, int switches,
                        const QStringList& requests, bool sizeKnown = true, qint64 queueCapacity = 0) {
        QTest::newRow(name) << mirrors << outcome << switches << requests << sizeKnown << queueCapacity;
    };
    // Healthy servers.
    row("nginx, one URL", {"nginx"}, Outcome::Good, 0, {"P"});
    row("slow mirror, one URL: never switched", {"fault:slow"}, Outcome::Good, 0, {"P"});
    // Two letters for one mirror: one request reaches the fault server, and the redirected one
    // reaches nginx under the same m0 folder.
    row("redirect to nginx on another port", {"fault:redirect"}, Outcome::Good, 0, {"PP"});
    // Qt itself may send a request once more when the server closes the connection.
    row("no Content-Length", {"fault:no-length"}, Outcome::Good, 0, {"P+"}, false);
    // Speed switches and the resume on the next server.
    row("slow, then nginx resumes the range", {"fault:slow", "nginx"}, Outcome::Good, 1, {"P", "R"});
    // "RR" demands that the Range header survives the redirect. If it were lost, nginx would log a
    // plain request and the letters would be "RP".
    row("slow, then redirect to nginx keeps the range", {"fault:slow", "fault:redirect"}, Outcome::Good, 1,
        {"P", "RR"});
    row("three slow mirrors: two switches, the last one finishes", {"fault:slow", "fault:slow", "fault:slow"},
        Outcome::Good, 2, {"P", "R", "R"});
    // A server without range support gives no ground for a resume, so the second request must be
    // plain. In the next row the resume is asked for, "R", but answered with the whole file.
    row("slow without ranges: the backup restarts the file", {"fault:slow-no-ranges", "nginx"}, Outcome::Good, 1,
        {"P", "P"});
    row("backup ignores Range: the file restarts from byte 0", {"fault:slow", "fault:ignore-range"},
        Outcome::Good, 1, {"P", "R"});
    // Answers that would not continue the file.
    row("wrong Content-Range start: next mirror", {"fault:slow", "fault:wrong-range", "nginx"}, Outcome::Good, 2,
        {"P", "R", "R"});
    // The index still ends at 1: the bad answer came from the last mirror, so there is nothing
    // left to switch to and the download fails there.
    row("wrong Content-Range start on the last mirror: failure", {"fault:slow", "fault:wrong-range"},
        Outcome::Failed, 1, {"P", "R"});
    row("wrong Content-Range total: next mirror", {"fault:slow", "fault:wrong-total", "nginx"}, Outcome::Good, 2,
        {"P", "R", "R"});
    // Network errors end the download; only speed moves to another mirror.
    row("404 on the primary", {"fault:not-found", "nginx"}, Outcome::Failed, 0, {"P", ""});
    // The third mirror must stay unasked. Its empty pattern, once anchored, matches nothing but an
    // empty string of letters.
    row("503 on a backup", {"fault:slow", "fault:unavailable", "nginx"}, Outcome::Failed, 1, {"P", "R", ""});
    row("connection dropped mid-body", {"fault:drop", "nginx"}, Outcome::Failed, 0, {"P+", ""});
    // No server of the test sees this attempt, so the expected letters are empty although a
    // connection was tried.
    row("connection refused", {"refused"}, Outcome::Failed, 0, {""});
    // Stalls count as too slow.
    row("no bytes at all, then nginx", {"fault:silent", "nginx"}, Outcome::Good, 1, {"P", "P"});
    // Compare with the row above: after a silent mirror no byte has arrived and the next request
    // is plain, while here part of the body is held and the next request asks for the rest.
    row("stall mid-body, then nginx resumes", {"fault:stall-mid-body", "nginx"}, Outcome::Good, 1, {"P", "R"});
    row("stall after the headers, one URL: failure", {"fault:stall"}, Outcome::Failed, 0, {"P"});
    row("three silent mirrors: failure after two switches", {"fault:silent", "fault:silent", "fault:silent"},
        Outcome::Failed, 2, {"P", "P", "P"});
    // A wrong file is reported as downloaded; its MD5 tells the main window to reject it.
    row("different body", {"fault:other-body"}, Outcome::WrongMd5, 0, {"P"});
    // A write queue that is full at almost every block: reading pauses and resumes, a restart
    // queues behind blocks of the earlier connection, and the end of a reply waits for room.
    row("tiny write queue: nginx, one URL", {"nginx"}, Outcome::Good, 0, {"P"}, true, kTinyQueue);
    row("tiny write queue: slow, then nginx resumes the range", {"fault:slow", "nginx"}, Outcome::Good, 1,
        {"P", "R"}, true, kTinyQueue);
    row("tiny write queue: backup ignores Range", {"fault:slow", "fault:ignore-range"}, Outcome::Good, 1,
        {"P", "R"}, true, kTinyQueue);
    row("tiny write queue: no Content-Length", {"fault:no-length"}, Outcome::Good, 0, {"P+"}, false, kTinyQueue);
    row("tiny write queue: connection dropped mid-body", {"fault:drop", "nginx"}, Outcome::Failed, 0, {"P+", ""},
        true, kTinyQueue);
    row("tiny write queue: different body", {"fault:other-body"}, Outcome::WrongMd5, 0, {"P"}, true, kTinyQueue);
}

void TestDownloader::faults()
{
    QFETCH(QStringList, mirrors);
    QFETCH(Outcome, outcome);
    QFETCH(int, switches);
    QFETCH(QStringList, requests);
    QFETCH(bool, sizeKnown);
    QFETCH(qint64, queueCapacity);

    QList<QUrl> urls;
    for (int index = 0; index < mirrors.size(); ++index) {
        urls.append(mirrorUrl(mirrors[index], index));
    }
    // A redirect at position i leads to nginx's copy at the same position.
    const int redirectIndex = mirrors.indexOf(QStringLiteral("fault:redirect"));
    if (redirectIndex >= 0) {
        fault_->setRedirectTarget(mirrorUrl(QStringLiteral("nginx"), redirectIndex));
    }
    // Taken right before the download, so that requests of earlier rows are skipped when the
    // letters are collected.
    const int faultMark = fault_->requests().size();
    const int nginxMark = nginx_->accessLog().size();
    const QString destination = work_.filePath(kPackageName);

    Tuning tuning;
    tuning.queueCapacity = queueCapacity;
    const Run run = download(urls, destination, tuning);

    QVERIFY2(run.finished, "no report within the limit");
    QCOMPARE(run.finishCount, 1);
    // The path is reported on failure as well, so this holds for each outcome.
    QCOMPARE(run.filePath, destination);
    QCOMPARE(run.urlIndex, switches);
    switch (outcome) {
    case Outcome::Good:
        QVERIFY2(run.success, qPrintable(run.message));
        QCOMPARE(run.message, QStringLiteral("성공"));
        QCOMPARE(run.md5Hex, bodyMd5_);
        QCOMPARE(run.diskMd5, bodyMd5_);
        break;
    case Outcome::WrongMd5:
        QVERIFY(run.success);
        // Three comparisons pin the case down: the reported hash describes the file on disk, it is
        // not the catalog's, and it is that of the other body. A truncated or mixed file would
        // fail the last one.
        QCOMPARE(run.md5Hex, run.diskMd5);
        QVERIFY(run.md5Hex != bodyMd5_);
        QCOMPARE(run.md5Hex, QString::fromLatin1(
                                 QCryptographicHash::hash(fault_->otherBody(), QCryptographicHash::Md5).toHex()));
        break;
    case Outcome::Failed:
        QVERIFY(!run.success);
        QCOMPARE(run.message, kConnectionFailure);
        // A failed download must not offer a hash, not even that of the bytes it did receive.
        QVERIFY(run.md5Hex.isEmpty());
        break;
    }

    // Progress is examined for good downloads only; the loop leaves at once for the other
    // outcomes.
    for (const Progress& progress : run.progress) {
        if (outcome != Outcome::Good) {
            break;
        }
        if (sizeKnown) {
            // The size of the file, also while a 206 brings only the rest of it.
            QCOMPARE(progress.total, qint64(body_.size()));
            QVERIFY(progress.received <= progress.total);
        } else {
            // Without a length there is no total and nothing to estimate from, so the remaining
            // time text must be empty too.
            QCOMPARE(progress.total, qint64(0));
            QVERIFY(progress.text.isEmpty());
        }
    }

    // Requests: which mirrors were asked, with or without a range (nginx logs a request
    // when it is done with it, hence the wait).
    for (int index = 0; index < requests.size(); ++index) {
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(requests[index]));
        // The condition reads both logs again at each try, so a late nginx line is still picked up
        // within five seconds.
        QTRY_VERIFY2_WITH_TIMEOUT(pattern.match(requestLetters(index, faultMark, nginxMark)).hasMatch(),
                                  qPrintable(QStringLiteral("mirror %1 got \"%2\", expected \"%3\"")
                                                 .arg(index)
                                                 .arg(requestLetters(index, faultMark, nginxMark), requests[index])),
                                  5000);
    }
    for (const FaultServer::Request& request : fault_->requests().mid(faultMark)) {
        QCOMPARE(request.method, QByteArray("GET"));
        // A compressed answer would make lengths and range offsets count other bytes than those of
        // the file, so each request has to refuse encodings.
        QCOMPARE(request.acceptEncoding, QByteArray("identity"));
    }
    // Read after the wait above, when the expected nginx lines have arrived. Field 3 holds the
    // Accept-Encoding header.
    for (const QString& line : nginx_->accessLog().mid(nginxMark)) {
        QCOMPARE(line.section(QLatin1Char('\t'), 3, 3), QStringLiteral("identity"));
    }
}

// A catalog time-out of 0 or below (an unreadable one reads as 0) must not switch the
// watchdog off: a server that stops sending still ends the download, on the default
// time-out. No minimum speed, so only the watchdog can act.
void TestDownloader::stallEndsWithoutACatalogTimeout_data()
{
    QTest::addColumn<int>("catalogTimeoutMs");
    QTest::addColumn<QStringList>("mirrors");
    QTest::addColumn<bool>("success");
    QTest::addColumn<int>("switches");
    // Each value runs through the same three rows, six in all. The name is a temporary, which is
    // enough because newRow() keeps its own copy.
    for (const int timeout : {0, -1}) {
        const QByteArray suffix = ", time-out " + QByteArray::number(timeout);
        QTest::newRow(("stall after the headers, one URL: failure" + suffix).constData())
            << timeout << QStringList{"fault:stall"} << false << 0;
        QTest::newRow(("stall mid-body, then nginx resumes" + suffix).constData())
            << timeout << QStringList{"fault:stall-mid-body", "nginx"} << true << 1;
        QTest::newRow(("no bytes at all, then nginx" + suffix).constData())
            << timeout << QStringList{"fault:silent", "nginx"} << true << 1;
    }
}

void TestDownloader::stallEndsWithoutACatalogTimeout()
{
    QFETCH(int, catalogTimeoutMs);
    QFETCH(QStringList, mirrors);
    QFETCH(bool, success);
    QFETCH(int, switches);
    QList<QUrl> urls;
    for (int index = 0; index < mirrors.size(); ++index) {
        urls.append(mirrorUrl(mirrors[index], index));
    }
    Tuning tuning;
    // The questionable value goes in as the catalog's time-out and kSpeedTimeoutMs as the default
    // one. If the downloader falls back to the default, a stall is noticed after about 400 ms; if
    // the watchdog stayed off, nothing would report and run.finished would still be false after
    // kRunLimitMs.
    tuning.minimumSpeed = 0;
    tuning.speedTimeoutMs = catalogTimeoutMs;
    tuning.defaultTimeoutMs = kSpeedTimeoutMs;

    const Run run = download(urls, work_.filePath(kPackageName), tuning);

    QVERIFY2(run.finished, "a stalled download never ended");
    QCOMPARE(run.finishCount, 1);
    QCOMPARE(run.success, success);
    QCOMPARE(run.urlIndex, switches);
    if (success) {
        QCOMPARE(run.md5Hex, bodyMd5_);
        QCOMPARE(run.diskMd5, bodyMd5_);
    } else {
        // The window shows this as its network error.
        QCOMPARE(run.message, kConnectionFailure);
    }
}

void TestDownloader::firstRequestNeverAsksForRange()
{
    // Leftovers of an earlier run must neither be asked about nor kept in front of the file.
    const QString destination = work_.filePath(kPackageName);
    QFile stale(destination);
    QVERIFY(stale.open(QIODevice::WriteOnly));
    // 300 KiB is shorter than the body, so by its length alone the leftover could pass for the
    // beginning of the same package. The 'x' bytes make the MD5 on disk wrong if any of them stay.
    QVERIFY(stale.write(QByteArray(300 * 1024, 'x')) > 0);
    stale.close();
    const int faultMark = fault_->requests().size();

    const Run run = download({fault_->url(Behaviour::Normal, kPackageName)}, destination);

    QVERIFY(run.success);
    QCOMPARE(run.md5Hex, bodyMd5_);
    QCOMPARE(run.diskMd5, bodyMd5_);
    const QList<FaultServer::Request> received = fault_->requests().mid(faultMark);
    QCOMPARE(received.size(), 1);
    QVERIFY(received.first().range.isEmpty());
}

// A file an earlier run left is continued only where the server still has the same file:
// the range request carries If-Range, and whatever the answer, the file ends as the served
// one, never a mix of two versions.
void TestDownloader::continuesAFileOfAnEarlierRun_data()
{
    QTest::addColumn<QString>("mirror");  // "nginx", or our server with the ETag given
    QTest::addColumn<QString>("partial"); // what the file holds: "prefix", "other", "longer", "whole"
    QTest::addColumn<QString>(
        "earlier"); // the earlier response's validators: "etag", "weak etag", "old etag", "none"
    QTest::addColumn<QString>("requests"); // per request: R range with If-Range, P plain
    QTest::addColumn<QString>("statuses"); // nginx's answers, comma-separated
    QTest::newRow("same file: the rest") << "nginx"
                                         << "prefix"
                                         << "etag"
                                         << "R"
                                         << "206";
    // If-Range does not accept a weak ETag, so the date has to take its place; the expected header
    // is checked at the end of the test.
    QTest::newRow("weak ETag: Last-Modified asks") << "nginx"
                                                   << "prefix"
                                                   << "weak etag"
                                                   << "R"
                                                   << "206";
    // The validator no longer fits, so nginx ignores the range and sends everything with 200. One
    // request is enough, and the bytes held before must be replaced.
    QTest::newRow("file changed: sent whole") << "nginx"
                                              << "other"
                                              << "old etag"
                                              << "R"
                                              << "200";
    // The range begins past the end of the file, hence 416, followed by a second request without
    // Range that is answered with 200. The row below, where the range begins exactly at the end,
    // takes the same path.
    QTest::newRow("longer than the file: asked whole") << "nginx"
                                                       << "longer"
                                                       << "etag"
                                                       << "RP"
                                                       << "416,200";
    // Killed after the last byte, before the file was kept.
    QTest::newRow("already whole: asked whole") << "nginx"
                                                << "whole"
                                                << "etag"
                                                << "RP"
                                                << "416,200";
    // This server sends the range although the validator does not fit, so the differing ETag in
    // the answer is the one hint that the file changed. The download must drop that answer and ask
    // again for the whole file.
    QTest::newRow("If-Range ignored, another ETag: asked whole") << "\"v2\""
                                                                 << "other"
                                                                 << "old etag"
                                                                 << "RP"
                                                                 << "";
    QTest::newRow("If-Range ignored, same ETag: the rest") << "\"v1\""
                                                           << "prefix"
                                                           << "etag"
                                                           << "R"
                                                           << "";
    QTest::newRow("no validator: not continued") << "nginx"
                                                 << "prefix"
                                                 << "none"
                                                 << ""
                                                 << "";
}

void TestDownloader::continuesAFileOfAnEarlierRun()
{
    QFETCH(QString, mirror);
    QFETCH(QString, partial);
    QFETCH(QString, earlier);
    QFETCH(QString, requests);
    QFETCH(QString, statuses);

    const bool nginx = mirror == QLatin1String("nginx");
    const QUrl url = nginx ? nginx_->httpUrl(QStringLiteral("/m0/") + kPackageName)
                           : fault_->url(Behaviour::Normal, QStringLiteral("m0/") + kPackageName);
    // Set in each row because the server outlives the row: an nginx row clears the ETag that an
    // earlier row may have left behind.
    fault_->setEtag(nginx ? QByteArray() : mirror.toLatin1());
    // The validators the server gives now.
    FileDownloader::Validators current;
    if (nginx) {
        // nginx forms its validators itself, so they are asked for with a HEAD request. This
        // happens before nginxMark is taken.
        QNetworkAccessManager manager;
        QNetworkReply* head = manager.head(QNetworkRequest(url));
        QTRY_VERIFY_WITH_TIMEOUT(head->isFinished(), kRunLimitMs);
        current = {head->rawHeader("ETag"), head->rawHeader("Last-Modified")};
        QVERIFY(!current.etag.isEmpty() && !current.lastModified.isEmpty());
        head->deleteLater();
    } else {
        current.etag = mirror.toLatin1();
    }
    // What the earlier response is supposed to have said. For "none" both fields stay empty, and
    // "old etag" carries no date that could stand in for the ETag.
    FileDownloader::Validators validators;
    if (earlier == QLatin1String("etag")) {
        validators = current;
    } else if (earlier == QLatin1String("weak etag")) {
        validators = {"W/" + current.etag, current.lastModified};
    } else if (earlier == QLatin1String("old etag")) {
        validators = {"\"v1\"", QByteArray()};
    }

    const QString destination = work_.filePath(QStringLiteral("continued.zip"));
    // 400 KiB are 409,600 bytes, so the range request for this prefix has to read "bytes=409600-".
    QByteArray held = body_.left(400 * 1024);
    if (partial == QLatin1String("other")) {
        held = fault_->otherBody().left(400 * 1024);
        // If both bodies began alike, a file mixed from two versions could still have the right
        // MD5 and the row would prove nothing.
        QVERIFY(held != body_.left(held.size()));
    } else if (partial == QLatin1String("longer")) {
        held = body_ + "more";
    } else if (partial == QLatin1String("whole")) {
        held = body_;
    }
    QVERIFY(Fixtures::writeFile(destination, held));
    const int faultMark = fault_->requests().size();
    const int nginxMark = nginx_->accessLog().size();

    Run run;
    {
        // The downloader lives in this block only. The MD5 of the destination is taken after it is
        // destroyed, which shows that setKeepPartialFile(true) leaves the file in place.
        FileDownloader downloader;
        downloader.setUrlList(QJsonArray{url.toString()});
        downloader.setKeepPartialFile(true);
        connect(&downloader, &FileDownloader::signal_download_finished,
                [&run](bool success, QString& message, QString filePath) {
                    ++run.finishCount;
                    run.finished = true;
                    run.success = success;
                    run.message = message;
                    run.filePath = filePath;
                });
        // A refusal is accepted for the row without validators and no other, and the held file
        // must keep its size. Returning here skips the request checks, as no download was begun.
        if (!downloader.continueFile(url, destination, validators)) {
            QCOMPARE(earlier, QStringLiteral("none"));
            QCOMPARE(QFile(destination).size(), qint64(held.size()));
            return;
        }
        QVERIFY2(QTest::qWaitFor([&run] { return run.finished; }, kRunLimitMs), "no report within the limit");
        run.md5Hex = downloader.md5Hex();
    }
    QVERIFY2(run.success, qPrintable(run.message));
    QCOMPARE(run.finishCount, 1);
    QCOMPARE(run.md5Hex, bodyMd5_);
    // Kept: the file belongs to whoever continues it.
    QCOMPARE(md5OfFile(destination), bodyMd5_);

    QString letters;
    QStringList answers;
    // Stricter than the letters of requestLetters(): the offset must be exactly the number of
    // bytes held, and If-Range must be present. A range from another offset or without a validator
    // becomes "?" and fails the row.
    const auto letter = [&held](const QByteArray& range, const QByteArray& ifRange) {
        if (range.isEmpty() || range == "-") {
            return QLatin1Char('P');
        }
        return range == "bytes=" + QByteArray::number(held.size()) + '-' && !ifRange.isEmpty() &&
                       ifRange != "-"
                   ? QLatin1Char('R')
                   : QLatin1Char('?');
    };
    if (nginx) {
        // nginx logs a request after finishing it, so the test waits until there are as many new
        // lines as expected letters.
        QTRY_COMPARE_WITH_TIMEOUT(nginx_->accessLog().size() - nginxMark, int(requests.size()), 5000);
        for (const QString& line : nginx_->accessLog().mid(nginxMark)) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            // nginx writes a quote as \x22.
            letters +=
                letter(fields.value(2).toLatin1(),
                       fields.value(6).replace(QLatin1String("\\x22"), QLatin1String("\"")).toLatin1());
            answers << fields.value(4);
        }
        QCOMPARE(answers.join(QLatin1Char(',')), statuses);
    } else {
        for (const FaultServer::Request& request : fault_->requests().mid(faultMark)) {
            letters += letter(request.range, request.ifRange);
        }
    }
    QCOMPARE(letters, requests);
    // Only the first request is looked at, since a second one, where the row expects it, is plain
    // and carries no validator.
    if (requests.startsWith(QLatin1Char('R'))) {
        // Asked with the validator that came with the earlier bytes.
        const QByteArray expected =
            earlier == QLatin1String("weak etag") ? validators.lastModified : validators.etag;
        if (nginx) {
            QCOMPARE(nginx_->accessLog()
                         .mid(nginxMark)
                         .first()
                         .section(QLatin1Char('\t'), 6, 6)
                         .replace(QLatin1String("\\x22"), QLatin1String("\""))
                         .toLatin1(),
                     expected);
        } else {
            QCOMPARE(fault_->requests().mid(faultMark).first().ifRange, expected);
        }
    }
}

void TestDownloader::destinationGoesWithTheDownloader()
{
    const QString destination = work_.filePath(kPackageName);
    // Held by a pointer so that the test decides when the downloader dies and can look at the file
    // on both sides of that moment. No setKeepPartialFile() call here, in contrast to
    // continuesAFileOfAnEarlierRun().
    auto downloader = std::make_unique<FileDownloader>();
    bool finished = false;
    connect(downloader.get(), &FileDownloader::signal_download_finished,
            [&finished](bool, QString&, QString) { finished = true; });
    downloader->setUrlList(QJsonArray{nginx_->httpUrl(QStringLiteral("/m0/") + kPackageName).toString()});
    downloader->start(nginx_->httpUrl(QStringLiteral("/m0/") + kPackageName), destination);
    QVERIFY(QTest::qWaitFor([&finished] { return finished; }, kRunLimitMs));
    QVERIFY(QFile::exists(destination));
    downloader.reset();
    QVERIFY(!QFile::exists(destination));
}

void TestDownloader::unwritableDestination()
{
    const int faultMark = fault_->requests().size();
    const QString destination = work_.filePath(QStringLiteral("no-such-folder/") + kPackageName);

    const Run run = download({fault_->url(Behaviour::Normal, kPackageName)}, destination);

    QVERIFY(run.finished);
    QVERIFY(!run.success);
    QCOMPARE(run.message, kDestinationFailure);
    QCOMPARE(run.filePath, destination);
    // The parent folder is missing, so the failure has to be reported without a single request
    // reaching the server.
    QCOMPARE(fault_->requests().size(), faultMark);
}

void TestDownloader::fullDisk_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("fits");
    // body_ is already filled, because Qt Test runs initTestCase() before the data functions. With
    // 1,049,810 bytes, the second row allows 1,049,809 and fails on the last byte alone.
    const qint64 size = body_.size();
    QTest::newRow("full after 64 KiB") << qint64(64 * 1024) << false;
    // The writer usually meets it after the reply has ended: the report must still wait for it.
    QTest::newRow("full one byte before the end") << size - 1 << false;
    QTest::newRow("room for exactly the file") << size << true;
}

void TestDownloader::fullDisk()
{
    QFETCH(qint64, limit);
    QFETCH(bool, fits);
#ifdef Q_OS_WIN
    Q_UNUSED(limit)
    Q_UNUSED(fits)
    QSKIP("a full disk is a lowered file size limit (RLIMIT_FSIZE), which Windows has no counterpart of");
#else
    const QString destination = work_.filePath(kPackageName);
    Run run;
    {
        // RLIMIT_FSIZE applies to the whole process and not just to the package, so the limit
        // object is confined to a block that holds nothing but the download.
        FileSizeLimit sizeLimit(static_cast<rlim_t>(limit));
        QVERIFY(sizeLimit.isActive());
        run = download({nginx_->httpUrl(QStringLiteral("/m0/") + kPackageName)}, destination);
    }
    QVERIFY(run.finished);
    QCOMPARE(run.finishCount, 1);
    if (fits) {
        QVERIFY2(run.success, qPrintable(run.message));
        QCOMPARE(run.md5Hex, bodyMd5_);
        QCOMPARE(run.diskMd5, bodyMd5_);
    } else {
        QVERIFY(!run.success);
        QCOMPARE(run.message, kDestinationFailure);
        QVERIFY(run.md5Hex.isEmpty());
    }
#endif
}

void TestDownloader::writerKeepsTheOrderOfSteps_data()
{
    // One character per call, made at once: a letter appends that letter's block, "R"
    // restarts, "O" opens the same file again.
    QTest::addColumn<QString>("steps");
    // The letters whose blocks the file must hold, in order.
    QTest::addColumn<QString>("kept");
    QTest::newRow("blocks in order") << "abc" << "abc";
    QTest::newRow("restart behind queued blocks") << "abRc" << "c";
    QTest::newRow("restart last") << "abR" << "";
    // Traced: the first restart drops a, the second drops b, and c and d follow, so "cd" remains.
    QTest::newRow("two restarts") << "aRbRcd" << "cd";
    QTest::newRow("open again empties the file") << "abOc" << "c";
}

void TestDownloader::writerKeepsTheOrderOfSteps()
{
    QFETCH(QString, steps);
    QFETCH(QString, kept);
    // The letter seeds the generator and adds to the length, so the same letter gives the same
    // block each time. Block a has 262,144 + 97 = 262,241 bytes and block b one more, so a
    // swapped, lost or doubled block changes the file.
    const auto block = [](QChar letter) {
        QByteArray bytes(256 * 1024 + letter.unicode(), Qt::Uninitialized);
        QRandomGenerator generator(letter.unicode());
        for (char& byte : bytes) {
            byte = static_cast<char>(generator.generate() & 0xff);
        }
        return bytes;
    };
    const QString path = work_.filePath(QStringLiteral("writer.bin"));
    QByteArray expected;
    for (const QChar letter : kept) {
        expected += block(letter);
    }

    bool closed = false;
    bool ok = false;
    QString md5Hex;
    QList<bool> opens;
    {
        // Far more room than the largest row needs, four blocks of about 256 KiB, so the queue
        // never fills and the test is about order alone.
        PackageFileWriter writer(64 * 1024 * 1024);
        connect(&writer, &PackageFileWriter::opened, this, [&opens](bool opened) { opens.append(opened); });
        connect(&writer, &PackageFileWriter::closed, this, [&](bool closedOk, const QString& hex) {
            closed = true;
            ok = closedOk;
            md5Hex = hex;
        });
        writer.open(path);
        // The loop does not return to the event loop between steps, so a restart or a second open
        // can find earlier blocks still waiting in the queue.
        for (const QChar step : steps) {
            if (step == QLatin1Char('R')) {
                writer.restart();
            } else if (step == QLatin1Char('O')) {
                writer.open(path);
            } else {
                writer.append(block(step));
            }
        }
        // close() only asks for the end; the result arrives through the closed signal, so the test
        // has to wait for it before leaving the block that destroys the writer.
        writer.close();
        QVERIFY(QTest::qWaitFor([&closed] { return closed; }, kRunLimitMs));
    }
    QVERIFY(ok);
    // One opened signal for the first open() and one more per "O": "abOc" must give two.
    QCOMPARE(opens.size(), 1 + steps.count(QLatin1Char('O')));
    QVERIFY(!opens.contains(false));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == expected);
    // The hash has to start over together with the file. For "abR" nothing is kept, so the MD5 of
    // no bytes at all is expected.
    QCOMPARE(md5Hex, QString::fromLatin1(QCryptographicHash::hash(expected, QCryptographicHash::Md5).toHex()));
}

void TestDownloader::writerCallsBackWhenFull()
{
    const qint64 capacity = 64 * 1024;
    const QString path = work_.filePath(QStringLiteral("writer.bin"));
    PackageFileWriter writer(capacity);
    int callBacks = 0;
    bool closed = false;
    bool ok = false;
    QString md5Hex;
    connect(&writer, &PackageFileWriter::roomAvailable, this, [&callBacks] { ++callBacks; });
    connect(&writer, &PackageFileWriter::closed, this, [&](bool closedOk, const QString& hex) {
        closed = true;
        ok = closedOk;
        md5Hex = hex;
    });
    writer.open(path);
    QByteArray written;
    // Three rounds of filling the queue and waiting for room.
    for (int round = 1; round <= 3; ++round) {
        qint64 room = writer.room();
        // Never appends more than room() allows. Without draining, 65,536 bytes take thirteen
        // blocks of 5,000 and one of 536, but the writer may empty the queue meanwhile, so the
        // loop is capped instead of trusting that it fills up.
        for (int blocks = 0; room > 0 && blocks < 100000; ++blocks) {
            QVERIFY(room <= capacity);
            // The fill character changes from block to block, so blocks written in the wrong order
            // show up in the final comparison.
            const QByteArray data(static_cast<int>(qMin<qint64>(room, 5000)), static_cast<char>('0' + blocks % 10));
            writer.append(data);
            written += data;
            room = writer.room();
        }
        // Also catches a loop that ended at its cap with room left, in which case no call back
        // would be due.
        QCOMPARE(room, qint64(0));
        // Asks for equality and not for "at least", so a surplus call back makes the round fail.
        QVERIFY2(QTest::qWaitFor([&callBacks, round] { return callBacks == round; }, kRunLimitMs),
                 "no call back after the queue was full");
        // The call back must bring a useful amount of room, at least 32 KiB of the 64 KiB; waking
        // the producer for a few bytes would make it stop again at once.
        QVERIFY(writer.room() >= capacity / 2);
    }
    writer.close();
    QVERIFY(QTest::qWaitFor([&closed] { return closed; }, kRunLimitMs));
    QVERIFY(ok);
    QCOMPARE(callBacks, 3);
    QCOMPARE(md5Hex, QString::fromLatin1(QCryptographicHash::hash(written, QCryptographicHash::Md5).toHex()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == written);
}

void TestDownloader::httpsTrustsOnlyKnownAuthorities()
{
    const QUrl url = nginx_->httpsUrl(QStringLiteral("/m0/") + kPackageName);
    const QString destination = work_.filePath(kPackageName);

    // Has to come before the authority is added, since the same URL is accepted from then on. The
    // refused certificate is expected to show the user the ordinary connection failure.
    const Run untrusted = download({url}, destination);
    QVERIFY(untrusted.finished);
    QVERIFY(!untrusted.success);
    QCOMPARE(untrusted.message, kConnectionFailure);

    QVERIFY(NginxServer::trustCertificateAuthority(nginx_->caCertificatePath()));
    const Run trusted = download({url}, destination);
    QVERIFY2(trusted.success, qPrintable(trusted.message));
    QCOMPARE(trusted.md5Hex, bodyMd5_);
    QCOMPARE(trusted.diskMd5, bodyMd5_);
}

void TestDownloader::remainingTimeText_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("0.5 s") << 0.5 << QStringLiteral("약 0초 남음");
    // Fractions are cut off, not rounded: 59.9 gives 59 seconds and 119 gives one minute. Minutes
    // begin at exactly 60 seconds, and there is no larger unit, so an hour reads as 60 minutes.
    QTest::newRow("59.9 s") << 59.9 << QStringLiteral("약 59초 남음");
    QTest::newRow("60 s") << 60.0 << QStringLiteral("약 1분 남음");
    QTest::newRow("119 s") << 119.0 << QStringLiteral("약 1분 남음");
    QTest::newRow("120 s") << 120.0 << QStringLiteral("약 2분 남음");
    QTest::newRow("one hour") << 3600.0 << QStringLiteral("약 60분 남음");
}

void TestDownloader::remainingTimeText()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(FileDownloader::remainingTimeText(seconds), text);
}

void TestDownloader::safeFileName_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    // Expected wherever the URL yields no usable file name, so that a package still gets a fixed
    // name inside its folder.
    const QString fallback = QStringLiteral("KXT_package.zip");
    QTest::newRow("plain") << "https://dl.example.com/fw/KXT07_v1.0.0_full.zip"
                           << QStringLiteral("KXT07_v1.0.0_full.zip");
    // The name is decoded first, %20 to a space, and the query does not belong to it.
    QTest::newRow("decoded") << "https://dl.example.com/fw/KXT07%20v1.zip?x=1" << QStringLiteral("KXT07 v1.zip");
    QTest::newRow("encoded dot-dot") << "https://dl.example.com/fw/%2e%2e" << fallback;
    QTest::newRow("dot-dot") << "https://dl.example.com/fw/.." << fallback;
    QTest::newRow("dot") << "https://dl.example.com/fw/." << fallback;
    QTest::newRow("folder") << "https://dl.example.com/fw/" << fallback;
    QTest::newRow("no path") << "https://dl.example.com" << fallback;
    // A decoded slash splits the path: only the last part is the name.
    QTest::newRow("encoded slash") << "https://dl.example.com/fw/a%2Fb.zip" << QStringLiteral("b.zip");
    // A backslash separates folders on Windows. Unlike the decoded slash above, it does not split
    // the name: a last part containing one is given up altogether in favour of the fallback.
    QTest::newRow("encoded backslash") << "https://dl.example.com/fw/a%5Cb.zip" << fallback;
    QTest::newRow("backslash climb") << "https://dl.example.com/fw/..%5C..%5Cevil.zip" << fallback;
}

void TestDownloader::safeFileName()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    QCOMPARE(FileDownloader::safeFileName(QUrl(url)), name);
}

// Creates a QCoreApplication without a GUI, which supplies the event loop that the network code
// and the waits depend on.
QTEST_GUILESS_MAIN(TestDownloader)
#include "test_downloader.moc"
