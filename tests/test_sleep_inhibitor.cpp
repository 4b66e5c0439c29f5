// Keeping the computer awake, against a real dbus-daemon of this test with a
// stand-in for systemd-logind on it: what is asked for, that the descriptor is
// held exactly while the work runs, and that the work goes on without a service.
// On Windows the inhibitor asks the system through SetThreadExecutionState,
// which has no side a test can see.
#include <QtTest>

#ifdef Q_OS_WIN

class SleepInhibitorTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QSKIP("systemd-logind's sleep inhibitor over D-Bus is Linux's; Windows's hold, the thread's execution "
              "state, is checked by test_gui_windows_platform");
    }
};

#else

#include "FakeLogind.h"
#include "Fixtures.h"

#include "Utility/SleepInhibitor.h"

#include <QSignalSpy>

#include <memory>

namespace {

constexpr int kWaitMs = 10000;
const QString kReason = QStringLiteral("Downloading the firmware package");
const QString kUnavailable = QStringLiteral("cannot be kept awake");

} // namespace

class SleepInhibitorTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PrivateBus> bus_;

private slots:
    void initTestCase()
    {
        bus_ = std::make_unique<PrivateBus>();
        QVERIFY2(bus_->isRunning(), qPrintable(bus_->errorText()));
        // Before anything in this process touches the system bus: the address is read once.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus_->address().toUtf8());
    }

    // A bus without logind (a container, a desktop without systemd): said once
    // however often the work starts, nothing held, and nothing stops.
    void noServiceIsLoggedOnceAndTheWorkGoesOn()
    {
        Fixtures::LogCapture log;
        SleepInhibitor inhibitor;
        QSignalSpy holding(&inhibitor, &SleepInhibitor::holdingChanged);
        for (int attempt = 0; attempt < 3; ++attempt) {
            inhibitor.acquire(kReason);
            QVERIFY(inhibitor.isWanted());
            QTRY_VERIFY_WITH_TIMEOUT(!inhibitor.isAsking(), kWaitMs);
            QVERIFY(!inhibitor.isHolding());
            inhibitor.release();
            QVERIFY(!inhibitor.isWanted());
        }
        QCOMPARE(log.text().count(kUnavailable), 1);
        QVERIFY2(log.text().contains(QStringLiteral("ServiceUnknown")), qPrintable(log.text()));
        QCOMPARE(holding.count(), 0);
    }

    // Every way a hold ends closes the descriptor logind handed out.
    void heldUntilTheWorkEnds_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("release") << QStringLiteral("release");
        QTest::newRow("destruction") << QStringLiteral("destruction");
        QTest::newRow("quitting") << QStringLiteral("quitting");
    }
    void heldUntilTheWorkEnds()
    {
        QFETCH(QString, ending);
        FakeLogind logind(bus_->address());
        QVERIFY(logind.isRegistered());
        auto inhibitor = std::make_unique<SleepInhibitor>();
        QSignalSpy holding(inhibitor.get(), &SleepInhibitor::holdingChanged);

        inhibitor->acquire(kReason);
        QTRY_VERIFY_WITH_TIMEOUT(inhibitor->isHolding(), kWaitMs);
        QCOMPARE(logind.calls().size(), 1);
        const FakeLogind::Call call = logind.calls().first();
        QCOMPARE(call.what, QStringLiteral("sleep:idle"));
        QCOMPARE(call.mode, QStringLiteral("block"));
        QCOMPARE(call.why, kReason);
        QVERIFY(!call.who.isEmpty());
        QCOMPARE(logind.openHolds(), 1);
        QCOMPARE(holding.count(), 1);
        QCOMPARE(holding.first().first().toBool(), true);

        if (ending == QLatin1String("release")) {
            inhibitor->release();
            QVERIFY(!inhibitor->isHolding());
        } else if (ending == QLatin1String("destruction")) {
            inhibitor.reset();
        } else {
            QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit"));
            QVERIFY(!inhibitor->isHolding());
        }
        QTRY_VERIFY_WITH_TIMEOUT(logind.released(0), kWaitMs);
        QCOMPARE(logind.calls().size(), 1);
    }

    // acquire and release may be called at every step of the window's flow: a second
    // acquire asks nothing more, a second release closes nothing more, and the next
    // acquire after a release asks afresh.
    void acquireAndReleaseAreIdempotent()
    {
        FakeLogind logind(bus_->address());
        QVERIFY(logind.isRegistered());
        SleepInhibitor inhibitor;
        QSignalSpy holding(&inhibitor, &SleepInhibitor::holdingChanged);
        QSignalSpy wanted(&inhibitor, &SleepInhibitor::wantedChanged);

        inhibitor.acquire(kReason);
        inhibitor.acquire(QStringLiteral("another reason"));
        QTRY_VERIFY_WITH_TIMEOUT(inhibitor.isHolding(), kWaitMs);
        inhibitor.acquire(QStringLiteral("a third reason"));
        inhibitor.release();
        inhibitor.release();
        QTRY_VERIFY_WITH_TIMEOUT(logind.released(0), kWaitMs);

        inhibitor.acquire(QStringLiteral("Writing the device"));
        QTRY_VERIFY_WITH_TIMEOUT(inhibitor.isHolding(), kWaitMs);
        // Calls of one connection arrive in order: a duplicate would have come before this one.
        QCOMPARE(logind.calls().size(), 2);
        QCOMPARE(logind.calls().at(0).why, kReason);
        QCOMPARE(logind.calls().at(1).why, QStringLiteral("Writing the device"));
        QVERIFY(!logind.released(1));
        QCOMPARE(logind.openHolds(), 1);
        inhibitor.release();
        QTRY_VERIFY_WITH_TIMEOUT(logind.released(1), kWaitMs);
        QCOMPARE(holding.count(), 4);
        QCOMPARE(wanted.count(), 4);
        QCOMPARE(wanted.last().first().toBool(), false);
    }

    // Work that ends before logind answers leaves nothing held once the answer comes.
    void releasedBeforeTheAnswer()
    {
        FakeLogind logind(bus_->address());
        QVERIFY(logind.isRegistered());
        SleepInhibitor inhibitor;
        QSignalSpy holding(&inhibitor, &SleepInhibitor::holdingChanged);

        inhibitor.acquire(kReason);
        QVERIFY(inhibitor.isAsking());
        inhibitor.release();
        QVERIFY(!inhibitor.isAsking());
        QTRY_COMPARE_WITH_TIMEOUT(logind.calls().size(), 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(logind.released(0), kWaitMs);
        QVERIFY(!inhibitor.isHolding());
        QCOMPARE(holding.count(), 0);
    }
};

#endif

QTEST_GUILESS_MAIN(SleepInhibitorTest)
#include "test_sleep_inhibitor.moc"
