// The embedded translation catalogs: English translates, Korean is the source.
#include <QCoreApplication>
#include <QFile>
#include <QTranslator>
#include <QtTest>

class TranslationsTest : public QObject
{
    Q_OBJECT

private slots:
    void koreanCatalogHasNoMessages()
    {
        QVERIFY(QFile::exists(":/lang_kr.qm"));
        QTranslator korean;
        QVERIFY(korean.load(":/lang_kr.qm"));
        QVERIFY(korean.isEmpty());
    }

    void englishCatalogTranslatesByContext_data()
    {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("english");
        QTest::newRow("close title") << "MainWindow" << "프로그램 종료" << "Close Program";
        QTest::newRow("multi-line text")
            << "MainWindow"
            << "기기 업데이트 중입니다.\n업데이트를 취소하고 프로그램을 종료하시려면\n약 30초 정도의 종료 처리 시간이 "
               "소요됩니다.\n프로그램을 종료하시겠습니까?"
            << "The device is updating.\nTo cancel the update and close the program,\nit will take about 30 "
               "seconds to process the shutdown.\nClose the program now?";
        QTest::newRow("dialog OK") << "BaseDialog" << "확인" << "OK";
        QTest::newRow("default yes") << "QObject" << "예" << "Yes";
        QTest::newRow("closing") << "CloseLoadingDialog" << "프로그램 종료 중입니다." << "Closing the program.";
    }

    void englishCatalogTranslatesByContext()
    {
        QFETCH(QString, context);
        QFETCH(QString, source);
        QFETCH(QString, english);
        QTranslator translator;
        QVERIFY(translator.load(":/lang_en.qm"));
        QVERIFY(QCoreApplication::installTranslator(&translator));
        QCOMPARE(QCoreApplication::translate(context.toUtf8().constData(), source.toUtf8().constData()), english);
        QCoreApplication::removeTranslator(&translator);
        // Without a catalog the source text shows.
        QCOMPARE(QCoreApplication::translate(context.toUtf8().constData(), source.toUtf8().constData()), source);
    }
};

QTEST_MAIN(TranslationsTest)
#include "test_gui_translations.moc"
