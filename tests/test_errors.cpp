/*
 * Checks what an application exception tells its reader: the text for an error code, the message
 * shown, and the place where it was thrown. Table-driven tests come in pairs: a _data slot fills
 * the rows, and the slot of the same name runs once per row on values read with QFETCH. Exceptions
 * are either built directly, so that name, file and line can be chosen freely, or thrown through
 * the macros, so that the recorded place can be compared with the real one. The only state the
 * tests share is the line number that Thrower notes just before it throws.
 */
#include "Cmd/AppException.h"
#include "Cmd/BaseException.h"
#include "Cmd/ErrorText.h"

#include <QtTest>

#include <string>

// Taken in the same source file as the throws below, so it matches the recorded file name whatever
// form of path the build passes to the compiler.
static const char* const kThisFile = __FILE__;

// Throws through the plain macro so that the recorded name is the compiler's signature.
struct Thrower
{
    static int lineOfThrow;
    // Notes the line and then throws, so it does not return normally; the caller reads lineOfThrow
    // in its handler.
    static void fail(int code)
    {
        // The + 1 points at the macro on the next line. Put nothing between the two, not even a
        // comment, or macroRecordsTheThrowingPlace compares with the wrong line.
        lineOfThrow = __LINE__ + 1;
        THROW_APP_EXCEPTION(code, QStringLiteral("from fail"));
    }
};
int Thrower::lineOfThrow = 0;

class TestErrors : public QObject
{
    Q_OBJECT

private slots:
    void errorText_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        // Joins a text to its advice: 1003 reads as its text, a line break, [HINT]: on its own
        // line, then the advice. A code without advice must not carry the marker.
        const QString hint = QStringLiteral("\n[HINT]:\n");
        QTest::newRow("1001") << 1001 << "DRAM repair address is NOT written.";
        QTest::newRow("1002") << 1002 << "DRAM repair operation failed.";
        QTest::newRow("1003 with hint")
            << 1003 << "RPMB partition has been written before download" + hint + "Please check it.";
        QTest::newRow("1004 without hint")
            << 1004
            << "The storage in your device has reached end of life, please change to use new device to do "
               "the operation.";
        // The comparison is exact, spelling included, so a change of wording here has to go
        // together with the text that getErrorText returns.
        QTest::newRow("1005") << 1005
                              << "90% of life time for storage in your device has passed, and the user "
                                 "canclled this opeartions";
        QTest::newRow("1010") << 1010 << "DL checksum verification failed.";
        QTest::newRow("1011") << 1011 << "Parse device download checksum info failed.";
        QTest::newRow("1012") << 1012 << "Parse load checksum info failed.";
        QTest::newRow("1013") << 1013 << "Parse scatter file info failed.";
        QTest::newRow("2000 with hint")
            << 2000 << "un-specified error occured!" + hint + "Please contact the tool owner for help.";
        // Codes that pass through the system without an entry of their own.
        QTest::newRow("-1") << -1 << QString();
        QTest::newRow("-2") << -2 << QString();
        QTest::newRow("-3") << -3 << QString();
        QTest::newRow("0") << 0 << QString();
        QTest::newRow("1000") << 1000 << QString();
        // 1006, 1008 and 1009 lie between known codes, so a lookup by range instead of by exact
        // code would fail here.
        QTest::newRow("1006") << 1006 << QString();
        QTest::newRow("1008") << 1008 << QString();
        QTest::newRow("1009") << 1009 << QString();
        QTest::newRow("2001") << 2001 << QString();
        QTest::newRow("int max") << 2147483647 << QString();
    }

    void errorText()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        // QString's == treats null and empty as equal, so the rows without a text accept either.
        QCOMPARE(getErrorText(code), text);
    }

    void messageFallsBackToCodeText_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("own message wins over the code text") << 1004 << "storage check said no"
                                                             << "storage check said no";
        // The expected text comes from getErrorText itself, so this row checks only the fallback;
        // errorText() pins the wording.
        QTest::newRow("empty message, code with text") << 1004 << QString() << getErrorText(1004);
        QTest::newRow("empty message, code with hint") << 2000 << QString() << getErrorText(2000);
        QTest::newRow("empty message, code without text") << -3 << QString() << QString();
        QTest::newRow("engine code with engine text") << -1073 << "STATUS_SCAN_TIMEOUT"
                                                      << "STATUS_SCAN_TIMEOUT";
        // what() returns plain bytes, so characters outside ASCII show whether the message is
        // encoded as UTF-8 on the way.
        QTest::newRow("non-ASCII message")
            << -1 << QStringLiteral("파일 오류 \u00e9") << QStringLiteral("파일 오류 \u00e9");
    }

    void messageFallsBackToCodeText()
    {
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        try {
            THROW_APP_EXCEPTION(code, message);
        } catch (const BaseException& e) {
            QCOMPARE(e.getErrorCode(), code);
            QCOMPARE(e.getErrorMsg(), shown);
            // A handler that only knows std::exception still gets the shown text.
            const std::exception& plain = e;
            QCOMPARE(QString::fromUtf8(plain.what()), shown);
            return;
        }
        // Reached only if the macro did not throw, since the handler ends in a return.
        QFAIL("nothing thrown");
    }

    void location_data()
    {
        QTest::addColumn<QByteArray>("function");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("line");
        QTest::addColumn<QByteArray>("location");
        QTest::newRow("stated name")
            << QByteArray("AsyncFlashXMLLoader::loadFlashXmlFile") << QByteArray("/src/UI/Src/Loader.cpp")
            << 42 << QByteArray("(AsyncFlashXMLLoader::loadFlashXmlFile, /src/UI/Src/Loader.cpp, 42)");
        // The return type and the parameter list are dropped, and the class qualifier stays: "void
        // Connection::conn_brom(int, const char*)" becomes "Connection::conn_brom".
        QTest::newRow("signature reduced as in the log")
            << QByteArray("void Connection::conn_brom(int, const char*)") << QByteArray("Connection.cpp") << 7
            << QByteArray("(Connection::conn_brom, Connection.cpp, 7)");
        QTest::newRow("negative line")
            << QByteArray("f") << QByteArray("x.cpp") << -1 << QByteArray("(f, x.cpp, -1)");
        QTest::newRow("empty texts") << QByteArray("") << QByteArray("") << 0 << QByteArray("(, , 0)");
    }

    void location()
    {
        QFETCH(QByteArray, function);
        QFETCH(QByteArray, file);
        QFETCH(int, line);
        QFETCH(QByteArray, location);
        const AppException e(-1, QString(), function.constData(), file.constData(), line);
        QCOMPARE(QByteArray::fromStdString(e.getLocation()), location);
    }

    void locationIsCappedAt511Characters_data()
    {
        QTest::addColumn<int>("functionLength");
        QTest::addColumn<int>("expectedLength");
        // "(" + name + ", a.cpp, 9)" is the name plus 12 characters.
        QTest::newRow("fits exactly") << 499 << 511;
        QTest::newRow("one over") << 500 << 511;
        // The full text would be 4012 characters, of which the first 511 remain.
        QTest::newRow("far over") << 4000 << 511;
        QTest::newRow("short") << 10 << 22;
    }

    void locationIsCappedAt511Characters()
    {
        QFETCH(int, functionLength);
        QFETCH(int, expectedLength);
        const std::string function(static_cast<std::size_t>(functionLength), 'f');
        const AppException e(-1, QString(), function.c_str(), "a.cpp", 9);
        const std::string location = e.getLocation();
        QCOMPARE(int(location.size()), expectedLength);
        const std::string full = "(" + function + ", a.cpp, 9)";
        // Expects a plain cut at the end, with no ellipsis: for a name of 500 the full text has
        // 512 characters and only the closing parenthesis is lost.
        QCOMPARE(location, full.substr(0, location.size()));
    }

    void macroRecordsTheThrowingPlace()
    {
        try {
            Thrower::fail(1013);
        } catch (const BaseException& e) {
            const std::string expected = std::string("(Thrower::fail, ") + kThisFile + ", " +
                                         std::to_string(Thrower::lineOfThrow) + ")";
            QCOMPARE(e.getLocation(), expected);
            QCOMPARE(e.getErrorMsg(), QStringLiteral("from fail"));
            return;
        }
        QFAIL("nothing thrown");
    }

    void macroWithStatedName()
    {
        try {
            THROW_APP_EXCEPTION_AS(-1, QString(), "AsyncFlashXMLLoader::loadScatterXmlFile");
        } catch (const AppException& e) {
            const QByteArray location = QByteArray::fromStdString(e.getLocation());
            // Only the start and the file are checked, because the line number of the throw is not
            // noted here.
            QVERIFY2(location.startsWith("(AsyncFlashXMLLoader::loadScatterXmlFile, "), location.constData());
            QVERIFY2(location.contains(kThisFile), location.constData());
            return;
        }
        QFAIL("nothing thrown");
    }
};

// Runs without an application object, so a test added here must not need an event loop.
QTEST_APPLESS_MAIN(TestErrors)
#include "test_errors.moc"
