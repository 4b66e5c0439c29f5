// The two device replies the secure-link step reads.
#include "XML/Parser/SecDevFWInfoParser.h"
#include "XML/Parser/SysPropsParser.h"

#include <QtTest>

// Feeds short XML replies to SysPropsParser and SecDevFWInfoParser through parseXMLString() and
// compares what their getters return. The first parser accepts a reply without the wanted key and
// then gives an empty value. The second fails when a node is missing and leaves the reason in
// getErrorMsg(). Each run uses a new parser, so no value is left from an earlier reply.
class ReplyParsersTest : public QObject
{
    Q_OBJECT

private slots:
    void propertyReply_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("enabled");
        // Blanks are trimmed and the value's case is ignored for the enabled flag, but
        // getDASLAValue() keeps the letters as sent.
        QTest::newRow("blanks around enabled")
            << "<props><item key=\"DA.SLA\"> enabled </item></props>" << "enabled" << true;
        QTest::newRow("upper case") << "<props><item key=\"DA.SLA\">ENABLED</item></props>" << "ENABLED" << true;
        QTest::newRow("disabled") << "<props><item key=\"DA.SLA\">DISABLED</item></props>" << "DISABLED" << false;
        QTest::newRow("key in lower case is another key")
            << "<props><item key=\"da.sla\">ENABLED</item></props>" << "" << false;
        QTest::newRow("last occurrence wins")
            << "<props><item key=\"DA.SLA\">ENABLED</item><item key=\"DA.SLA\">off</item></props>" << "off"
            << false;
        // The first x does not count, since the search starts at the first item. The later "other"
        // element does, and its value is the one returned.
        QTest::newRow("siblings after the first item count whatever their tag")
            << "<props><x key=\"DA.SLA\">ENABLED</x><item key=\"A\">1</item><other key=\"DA.SLA\">Enabled</other></props>"
            << "Enabled" << true;
        QTest::newRow("no item at all") << "<props><x key=\"DA.SLA\">ENABLED</x></props>" << "" << false;
    }

    void propertyReply()
    {
        QFETCH(QString, reply);
        QFETCH(QString, value);
        QFETCH(bool, enabled);
        SysPropsParser parser;
        QVERIFY2(parser.parseXMLString(reply), qPrintable(parser.getErrorMsg()));
        QCOMPARE(parser.getDASLAValue(), value);
        QCOMPARE(parser.isDASLAEnabled(), enabled);
    }

    // The nodes come in another order than they are read here, and the blanks around socid are
    // trimmed.
    void firmwareInfoReply()
    {
        SecDevFWInfoParser parser;
        QVERIFY(parser.parseXMLString("<info><socid> 0a0b </socid><hrid>11</hrid><rnd>ff00</rnd></info>"));
        QCOMPARE(parser.getRnd(), QStringLiteral("ff00"));
        QCOMPARE(parser.getHrid(), QStringLiteral("11"));
        QCOMPARE(parser.getSocId(), QStringLiteral("0a0b"));
    }

    // rnd stays readable when a later node is missing, so a failed parse can still leave values
    // behind.
    void firmwareInfoFaults_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("rnd");
        QTest::newRow("no hrid") << "<info><rnd>ab</rnd><socid>cd</socid></info>" << "hrid node is not exist." << "ab";
        QTest::newRow("no socid") << "<info><rnd>ab</rnd><hrid>cd</hrid></info>" << "socid node is not exist." << "ab";
        // Text of blanks alone counts as empty, and nothing is read from it.
        QTest::newRow("empty text") << "  " << "xml string is empty." << "";
    }

    void firmwareInfoFaults()
    {
        QFETCH(QString, reply);
        QFETCH(QString, error);
        QFETCH(QString, rnd);
        SecDevFWInfoParser parser;
        QVERIFY(!parser.parseXMLString(reply));
        QCOMPARE(parser.getErrorMsg(), error);
        QCOMPARE(parser.getRnd(), rnd);
    }
};

QTEST_GUILESS_MAIN(ReplyParsersTest)
#include "test_reply_parsers.moc"
