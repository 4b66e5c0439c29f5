#include "Cmd/FlashToolApi.h"
#include "Utility/CriticalSection.h"
#include "Utility/FileUtils.h"
#include "Utility/Logger.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Whole log lines of every level, as a file sink with trace on would get them.
class LogCapture
{
public:
    // Level V also lets through the V and D lines that the console leaves out. The logger is given
    // the address of stream_, so a capture has to stay where it was built.
    LogCapture() { Logger::addStreamSink(&stream_, Logger::V); }
    // A destructor's body runs before the members are destroyed, so the sink is taken out while
    // stream_ still exists.
    ~LogCapture() { Logger::removeStreamSink(&stream_); }
    QString text() const { return QString::fromStdString(stream_.str()); }

private:
    std::ostringstream stream_;
};

// Groups: 1 time, 2 process id, 3 thread id, 4 level letter, 5 function, 6 message, 7 file name, 8
// line number. A line ending in "A::b(): where(Logger.cpp,7)" gives "A::b", "where", "Logger.cpp"
// and "7". Group 7 takes no brackets or commas, so a message may contain brackets itself and the
// location is still read from the last pair.
const QRegularExpression kLine(QStringLiteral("^(\\d{2}/\\d{2}/\\d{4} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}) "
                                              "NorbexV6\\[(\\d+)\\]\\[(\\d+)\\]\\[([A-Z]+)\\]: "
                                              "(.*)\\(\\): (.*)\\(([^(),]*),(\\d+)\\)$"));

// As text: the log is a text file, its lines end in CRLF on Windows.
QByteArray readFrom(const QString& path, qint64 offset)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text) || !file.seek(offset)) {
        return QByteArray();
    }
    return file.readAll();
}

} // namespace

class TestLogger : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir logRoot_;
    QString optionFile_;
    // Stays true once set, as no test turns trace off again.
    bool traceStarted_ = false;
    // Lower bound for the time in the dump folder's name.
    QDateTime runStart_;

    // The tests don't create this subfolder themselves, so its absence shows that the logger has
    // written nothing there.
    QString logBase() const { return logRoot_.filePath(QStringLiteral("logs")); }
    QString dumpFolder() const { return QString::fromLocal8Bit(Logger::getDumpFolder().c_str()); }
    QString logFile() const { return dumpFolder() + QStringLiteral("/QT_Kelvra_Updater.log"); }

    // Called by each test that reads the trace output, so that such a test also works when it is
    // run by itself.
    void ensureTrace()
    {
        if (!traceStarted_) {
            Logger::setRuntimeTrace(true);
            traceStarted_ = true;
        }
    }

private slots:
    void initTestCase()
    {
        // The engine's log is switched on like the program does it: after the engine's start.
        QCOMPARE(flashtool_startup(nullptr), 0);
        // Whole seconds: the dump folder's name has no finer time.
        runStart_ = QDateTime::currentDateTime();
        // With a start at 10:00:05.700, a folder made at once is named 10-00-05, which parses as
        // 10:00:05.000 and would seem older than the run. Cutting the milliseconds makes the two
        // equal.
        runStart_.setTime(
            QTime(runStart_.time().hour(), runStart_.time().minute(), runStart_.time().second()));
        QVERIFY(logRoot_.isValid());
        // The logger reads its base folder from option.ini beside the program.
        optionFile_ = QCoreApplication::applicationDirPath() + QStringLiteral("/option.ini");
        // Settings left by an earlier run would otherwise be merged with the key written below.
        QFile::remove(optionFile_);
        QSettings ini(optionFile_, QSettings::IniFormat);
        ini.setValue(QStringLiteral("Trace/LogPath"), logBase());
        // QSettings may delay its write; sync puts the key on disk now and lets status() tell
        // whether that worked.
        ini.sync();
        QCOMPARE(ini.status(), QSettings::NoError);
    }

    void cleanupTestCase()
    {
        // The file lies beside the program, not in logRoot_, so it doesn't go away with the
        // temporary folder.
        QFile::remove(optionFile_);
        QCOMPARE(flashtool_cleanup(), 0);
    }

    // Expected is the qualified name alone: no return type, no parameters, no trailing const. The
    // template row has a blank inside the return type, and the lambda row has a second bracket
    // pair after the one that ends the name.
    void functionName_data()
    {
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QString>("expected");
        QTest::newRow("member") << "void A::b(int)"
                                << "A::b";
        QTest::newRow("pointer return") << "const char* Ns::Cls::method(const char*) const"
                                        << "Ns::Cls::method";
        QTest::newRow("template return") << "std::map<int, int> A::b()"
                                         << "A::b";
        QTest::newRow("static free function") << "static int main(int, char**)"
                                              << "main";
        QTest::newRow("lambda") << "TestLogger::f()::<lambda()>"
                                << "TestLogger::f";
        QTest::newRow("already reduced") << "PrintDriverVersion::find_usbdev"
                                         << "PrintDriverVersion::find_usbdev";
        // Without a parameter list the text comes back unchanged, even its "void ".
        QTest::newRow("no parameters, with blank") << "void A::b"
                                                   << "void A::b";
        QTest::newRow("empty") << ""
                               << "";
    }

    void functionName()
    {
        QFETCH(QString, signature);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(Logger::functionName(signature.toLatin1().constData())), expected);
    }

    void consoleGetsOnlyHigherLevelMessageTexts()
    {
        std::ostringstream captured;
        std::streambuf* original = std::cout.rdbuf(captured.rdbuf());
        LOGV("text-V");
        LOGD("text-D %d", 1);
        LOGI("text-I");
        LOGW("text-W");
        LOGE("text-E %s", "end");
        std::cout.rdbuf(original);

        // One line per message, without header or location.
        QCOMPARE(QString::fromStdString(captured.str()), QStringLiteral("text-I\ntext-W\ntext-E end\n"));
        if (!traceStarted_) {
            // Without trace nothing is written to disk.
            QVERIFY(!QFileInfo::exists(logBase()));
        }
    }

    void traceWritesBannerAndStartsEngineLog()
    {
        // Has to be read before ensureTrace, which sets the flag.
        const bool firstUse = !traceStarted_;
        ensureTrace();
        const QByteArray content = readFrom(logFile(), 0);
        QVERIFY2(!content.isEmpty(), qPrintable(logFile()));
        if (firstUse) {
            const QByteArray rule(130, '=');
            const QByteArray banner = rule + "\nKelvra Updater runtime trace is ON.\nLoad Path: " +
                                      QDir::toNativeSeparators(FileUtils::appDir()).toLocal8Bit() + "\n" +
                                      rule + "\n\n";
            // On failure, the first 400 bytes of the log are shown instead of the whole file.
            QVERIFY2(content.startsWith(banner), content.left(400).constData());
        }
        // The engine was told to log into the same dump folder.
        QVERIFY(QFileInfo::exists(dumpFolder() + QStringLiteral("/flash_engine.log")));
    }

    // In the file only V keeps its own letter; D, I, W and E are all written as D.
    void fileLineShape_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("letter");
        QTest::newRow("V") << int(Logger::V) << "V";
        QTest::newRow("D") << int(Logger::D) << "D";
        QTest::newRow("I") << int(Logger::I) << "D";
        QTest::newRow("W shows as D") << int(Logger::W) << "D";
        QTest::newRow("E") << int(Logger::E) << "D";
    }

    void fileLineShape()
    {
        QFETCH(int, level);
        QFETCH(QString, letter);
        ensureTrace();
        // The log already holds the banner and perhaps earlier lines. Its size now is the offset
        // at which this test's line will begin.
        const qint64 before = QFileInfo(logFile()).size();

        std::ostringstream console; // keeps I, W and E texts off the test output
        std::streambuf* original = std::cout.rdbuf(console.rdbuf());
        // Kept in a variable so that the number passed to the logger and the one expected below
        // are the same, wherever the call itself stands.
        const int line = __LINE__;
        Logger::log({level, __PRETTY_FUNCTION__, __FILE__, line}, "shape %s %d", "check", level);
        // Restored before the first check that could return from the test.
        std::cout.rdbuf(original);

        const QString written = QString::fromLocal8Bit(readFrom(logFile(), before));
        QVERIFY2(written.endsWith(QLatin1Char('\n')), qPrintable(written));
        const QStringList lines = written.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        const QRegularExpressionMatch match = kLine.match(lines.first());
        QVERIFY2(match.hasMatch(), qPrintable(lines.first()));

        const QDateTime stamp =
            QDateTime::fromString(match.captured(1), QStringLiteral("MM/dd/yyyy hh:mm:ss.zzz"));
        QVERIFY2(stamp.isValid(), qPrintable(match.captured(1)));
        // The distance is taken either way and may be up to a minute, so a slow machine doesn't
        // fail the test.
        QVERIFY(qAbs(stamp.secsTo(QDateTime::currentDateTime())) < 60);
        QCOMPARE(match.captured(2).toLongLong(), QCoreApplication::applicationPid());
        QCOMPARE(match.captured(4), letter);
        QCOMPARE(match.captured(5), QStringLiteral("TestLogger::fileLineShape"));
        QCOMPARE(match.captured(6), QStringLiteral("shape check %1").arg(level));
        // __FILE__ may carry a path, of which only the last part is expected.
        QCOMPARE(match.captured(7), QStringLiteral("test_logger.cpp"));
        QCOMPARE(match.captured(8).toInt(), line);
    }

    // Both kinds of separator are expected to work on whichever platform the test runs.
    void sourceLocationKeepsOnlyTheFileName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        QTest::newRow("slashes") << "/src/Utility/Logger.cpp"
                                 << "Logger.cpp";
        QTest::newRow("backslashes") << "C:\\src\\Cmd\\CmdExecutor.cpp"
                                     << "CmdExecutor.cpp";
        QTest::newRow("no separator") << "Connection.cpp"
                                      << "Connection.cpp";
    }

    void sourceLocationKeepsOnlyTheFileName()
    {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        LogCapture capture;
        // Owns the characters that constData() points to, so it has to outlive the log call.
        const QByteArray file = path.toLatin1();
        Logger::log({Logger::D, "A::b", file.constData(), 7}, "where");
        // Everything after the first "]: " is compared, which drops the time, the ids and the
        // level letter, as these vary or are checked elsewhere.
        QCOMPARE(capture.text().section(QStringLiteral("]: "), 1),
                 QStringLiteral("A::b(): where(%1,7)\n").arg(shown));
    }

    // A text of 6000 characters is expected to come out as kMessageBufferSize - 1, one place being
    // left for the terminating zero. The function before it and the location after it must survive
    // the cut, or kLine wouldn't match. The text has to stay longer than the buffer for this to
    // test anything.
    void longMessageIsCut()
    {
        LogCapture capture;
        const std::string longText(6000, 'x');
        LOG_AS(Logger::D, "A::b", "%s", longText.c_str());
        const QRegularExpressionMatch match = kLine.match(capture.text().trimmed());
        QVERIFY(match.hasMatch());
        QCOMPARE(match.captured(6), QString(Logger::kMessageBufferSize - 1, QLatin1Char('x')));
    }

    // The name carries the local time of the second the folder was made in;
    // asked for again once the clock is in another second, it is the same folder.
    void dumpFolderIsFixedForTheRun()
    {
        const QString first = dumpFolder();
        QVERIFY(QFileInfo(first).isDir());
        // absolutePath() is the parent, so the dump folder has to lie directly in the configured
        // base folder.
        QCOMPARE(QFileInfo(first).absolutePath(), QFileInfo(logBase()).absoluteFilePath());
        static const QRegularExpression pattern(
            QStringLiteral("^Kelvra_Updater_Dump_(\\d{2}-\\d{2}-\\d{4}-\\d{2}-\\d{2}-\\d{2})$"));
        const QRegularExpressionMatch name = pattern.match(QFileInfo(first).fileName());
        QVERIFY2(name.hasMatch(), qPrintable(first));
        const QString stampFormat = QStringLiteral("MM-dd-yyyy-hh-mm-ss");
        const QDateTime named = QDateTime::fromString(name.captured(1), stampFormat);
        QVERIFY2(named.isValid(), qPrintable(first));
        QVERIFY2(named >= runStart_ && named <= QDateTime::currentDateTime(), qPrintable(first));

        // Polls until the clock shows another second, normally within one; a name built afresh
        // would differ from then on.
        QTRY_VERIFY(QDateTime::currentDateTime().toString(stampFormat) != name.captured(1));
        QCOMPARE(dumpFolder(), first);
    }

    void linesFromSeveralThreadsNeverInterleave()
    {
        const int threadCount = 4;
        const int linesPerThread = 3000;
        LogCapture capture;
        // Holds the threads back until all are created, so that they write at the same time
        // instead of one after another.
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t) {
            // t is copied because the loop goes on changing it; go is shared.
            threads.emplace_back([t, &go] {
                while (!go) {
                    std::this_thread::yield();
                }
                for (int i = 0; i < linesPerThread; ++i) {
                    LOG_AS(i % 2 ? Logger::D : Logger::V, "Worker::run", "thread %d line %d %s", t, i,
                           "padding-padding-padding-padding");
                }
            });
        }
        go = true;
        for (std::thread& thread : threads) {
            thread.join();
        }

        const QStringList lines = capture.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), threadCount * linesPerThread);
        // The number expected next from each thread. Lines of different threads may mix, but those
        // of one thread must keep their order.
        QVector<int> nextLine(threadCount, 0);
        QVector<QString> threadIds(threadCount);
        const QRegularExpression message(
            QStringLiteral("^thread (\\d+) line (\\d+) padding-padding-padding-padding$"));
        for (const QString& line : lines) {
            const QRegularExpressionMatch match = kLine.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            const QRegularExpressionMatch parts = message.match(match.captured(6));
            QVERIFY2(parts.hasMatch(), qPrintable(line));
            const int t = parts.captured(1).toInt();
            QCOMPARE(parts.captured(2).toInt(), nextLine[t]++);
            QCOMPARE(match.captured(4), QString::fromLatin1(nextLine[t] % 2 ? "V" : "D"));
            // The first line of a thread sets its id, and its later lines have to repeat it.
            if (threadIds[t].isEmpty()) {
                threadIds[t] = match.captured(3);
            }
            QCOMPARE(match.captured(3), threadIds[t]);
        }
        for (int t = 0; t < threadCount; ++t) {
            for (int other = t + 1; other < threadCount; ++other) {
                QVERIFY(threadIds[t] != threadIds[other]);
            }
        }
    }

    void qtMessagesGoToDebugOutputFile()
    {
        ensureTrace();
        const QtMessageHandler previous = qInstallMessageHandler(Logger::qtMessageHandler);
        qDebug() << "first message";
        std::thread other([] { qWarning("from another thread"); });
        other.join();
        qInstallMessageHandler(previous);

        const QByteArray content = readFrom(dumpFolder() + QStringLiteral("/qDebug_output.txt"), 0);
        // The file is compared whole, so no other test may route Qt messages into it. Each message
        // is its bare text and a line break.
        QCOMPARE(content, QByteArray("first message\nfrom another thread\n"));
    }

    void criticalSectionIsRecursiveAndExclusive()
    {
        CriticalSection section;
        // A copy stands for the same lock: what is entered through one object blocks the other.
        CriticalSection sameLock = section;
        std::atomic<bool> entered{false};
        section.enter();
        {
            // The holder may enter again without blocking itself.
            CriticalSectionSentry again(section);
        }
        std::thread other([&] {
            CriticalSectionSentry sentry(sameLock);
            entered = true;
        });
        // Time for the thread to reach the lock. If it starts late, entered is still false, so a
        // slow machine can't cause a failure here.
        QTest::qWait(100);
        QVERIFY(!entered);
        // One leave is enough, as the inner sentry has already undone its own entry.
        section.leave();
        other.join();
        QVERIFY(entered);
    }
};

QTEST_GUILESS_MAIN(TestLogger)
#include "test_logger.moc"
