// Driver for bench/run_all.sh: the real window, offscreen, through a whole update
// (catalog and package from a loopback nginx, preparation, load parse, the write to
// the virtual device without a speed limit) with a 10 ms heartbeat timer on the
// user-interface thread; prints the worst gap between beats per phase ("phase NAME
// WORST_MS DURATION_MS BEATS"). The
// baseline is the same timer in an idle event loop for the same total time.
//
//   heartbeat_bench [--size-mib N] [--partitions N]   (default 1024 MiB, 17 partitions)
//
// Scratch files go below $TMPDIR; the script gives the run a folder of its own.
#include "Cmd/FlashToolApi.h"
#include "Cmd/SecureLinkLibrary.h"
#include "ContainerWriter.h"
#include "DeviceControl.h"
#include "DialogAnswerer.h"
#include "EventLoopWait.h"
#include "Fixtures.h"
#include "MainWindow.h"
#include "NginxServer.h"
#include "SampleLoad.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int kBeatMs = 10;
constexpr int kStepTimeoutMs = 600000;
const char* const kPackageName = "KXT07_v1.0.3_full.zip";

// The worst gap between beats, per phase, and how long each phase lasted.
class Heartbeat : public QObject
{
public:
    Heartbeat()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kBeatMs);
        connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 gap = sinceBeat_.restart();
            Phase& phase = phases_[current_];
            phase.worstMs = std::max(phase.worstMs, gap);
            ++phase.beats;
        });
    }
    void enter(const QString& phase)
    {
        if (phase == current_) {
            return;
        }
        if (!current_.isEmpty()) {
            phases_[current_].durationMs += sincePhase_.restart();
        } else {
            sincePhase_.start();
            sinceBeat_.start();
            timer_.start();
        }
        if (!phases_.count(phase)) {
            order_ << phase;
        }
        current_ = phase;
    }
    void stop()
    {
        timer_.stop();
        phases_[current_].durationMs += sincePhase_.elapsed();
    }
    void print() const
    {
        for (const QString& name : order_) {
            const Phase& phase = phases_.at(name);
            std::printf("phase %s %lld %lld %d\n", qPrintable(name), phase.worstMs, phase.durationMs,
                        phase.beats);
        }
    }
    qint64 totalMs() const
    {
        qint64 total = 0;
        for (const auto& entry : phases_) {
            total += entry.second.durationMs;
        }
        return total;
    }
    QString current() const { return current_; }

private:
    struct Phase
    {
        qint64 worstMs = 0;
        qint64 durationMs = 0;
        int beats = 0;
    };
    QTimer timer_;
    QElapsedTimer sinceBeat_;
    QElapsedTimer sincePhase_;
    QString current_;
    QStringList order_;
    std::map<QString, Phase> phases_;
};

// Waits in a real event loop; the step's bound unless given.
bool waitFor(const std::function<bool()>& done, int timeoutMs = kStepTimeoutMs)
{
    return waitInEventLoop(done, timeoutMs);
}

int fail(const QString& text)
{
    std::fprintf(stderr, "heartbeat_bench: %s\n", qPrintable(text));
    return 1;
}

QJsonObject catalog(const QString& packageUrl, const QByteArray& md5, qint64 size)
{
    return Fixtures::catalog({packageUrl}, md5, size);
}

} // namespace

int main(int argc, char* argv[])
{
    // Started as the program starts it: the engine takes no call before.
    flashtool_startup(nullptr);
    QApplication app(argc, argv);
    qint64 sizeMiB = 1024;
    int partitions = 17;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--size-mib")) {
            sizeMiB = args[i + 1].toLongLong();
        } else if (args[i] == QLatin1String("--partitions")) {
            partitions = args[i + 1].toInt();
        }
    }
    if (sizeMiB < 16 || partitions < 7) {
        std::fputs("usage: heartbeat_bench [--size-mib N (>= 16)] [--partitions N (>= 7)]\n", stderr);
        return 2;
    }

    // Made before the application takes the product's name, so its clean-up of
    // "Orvo4*" folders never reaches them.
    QTemporaryDir served(QDir::temp().filePath(QStringLiteral("served-XXXXXX")));
    QTemporaryDir load(QDir::temp().filePath(QStringLiteral("load-XXXXXX")));
    QTemporaryDir device(QDir::temp().filePath(QStringLiteral("device-XXXXXX")));
    if (!served.isValid() || !load.isValid() || !device.isValid()) {
        return fail(QStringLiteral("no scratch folders"));
    }

    // As bench/prepare_bench.sh: super and userdata carry the bulk, the rest share what is left.
    SampleLoad::Options options;
    options.partitions = partitions;
    const qint64 total = sizeMiB * 1048576;
    const qint64 big = total * 45 / 100;
    options.imageSize = (total - 2 * big) / std::max(1, partitions - 4);
    options.sizes.insert(QStringLiteral("super"), big);
    options.sizes.insert(QStringLiteral("userdata"), big);
    QString error;
    if (!SampleLoad::generate(load.path(), options, error)) {
        return fail(error);
    }
    ContainerWriter::Options packing;
    packing.stored = true;
    const ContainerWriter::Result packed =
        ContainerWriter::pack(load.path(), QDir(served.path()).filePath(kPackageName), packing);
    if (!packed.ok) {
        return fail(packed.error);
    }

    NginxServer nginx(served.path(), NginxServer::Tls::On);
    if (!nginx.isRunning() || !NginxServer::trustCertificateAuthority(nginx.caCertificatePath())) {
        return fail(QStringLiteral("nginx: ") + nginx.errorText());
    }
    const QJsonObject root = catalog(nginx.httpUrl(QLatin1Char('/') + QLatin1String(kPackageName)).toString(),
                                     packed.archiveMd5, packed.archiveSize);
    if (!Fixtures::writeFile(QDir(served.path()).filePath(QStringLiteral("v1.json")),
                             QJsonDocument(root).toJson())) {
        return fail(QStringLiteral("cannot write the catalog"));
    }

    // A plugged device without a speed limit (no "speed" key).
    qputenv("ORVO4_VIRTUAL_DEVICE", device.path().toUtf8());
    if (DeviceControl::runIn(device.path(), {QStringLiteral("create")}, nullptr, kStepTimeoutMs) != 0) {
        return fail(QStringLiteral("cannot create the virtual device"));
    }
    {
        QFile conf(QDir(device.path()).filePath(QStringLiteral("device.conf")));
        if (!conf.open(QIODevice::Append) || conf.write("da_sla=ENABLED\n") < 0) {
            return fail(QStringLiteral("cannot set up the virtual device"));
        }
    }

    QCoreApplication::setApplicationName(QStringLiteral("Orvo4_Recovery_Tool"));
    SecureLinkLibrary::setFolder(QStringLiteral(ORVO4_SLA_FOLDER));

    // Any dialog is a failed run: it is recorded and closed.
    DialogAnswerer answerer([](const ShownDialog& shown, int) {
        return QString::fromLatin1(shown.buttons.size() == 1 ? "button_ok_base_dialog"
                                                             : "button_no_base_dialog");
    });
    MessageBoxWatcher boxes;

    Heartbeat heartbeat;
    auto window = std::make_unique<MainWindow>();
    window->setCatalogAddress(nginx.httpsUrl(QStringLiteral("/v1.json")).toString());
    window->setConnectionTimeout(60000);
    window->prepareTopLevel();
    window->show();
    auto child = [&window](const char* name) {
        return window->findChild<QWidget*>(QString::fromLatin1(name));
    };
    auto page = [&window](const char* name) {
        return window->findChild<QStackedWidget*>(QString::fromLatin1(name))->currentIndex();
    };
    auto click = [&child](const char* name) {
        auto* button = qobject_cast<QPushButton*>(child(name));
        if (!button || !button->isVisible() || !button->isEnabled()) {
            return false;
        }
        button->click();
        return true;
    };
    auto dialogsText = [&] {
        QStringList texts = boxes.texts;
        for (const ShownDialog& shown : answerer.dialogs) {
            texts << shown.title + QLatin1String(": ") + shown.text;
        }
        return texts.join(QLatin1String("; "));
    };

    // Phase changes follow the window's own signals; those from pool threads arrive queued.
    QObject::connect(window.get(), &MainWindow::signal_progress_unzip_changed, &heartbeat, [&] {
        if (heartbeat.current() == QLatin1String("download")) {
            heartbeat.enter(QStringLiteral("preparation"));
        }
    });
    QObject::connect(window->findChild<QStackedWidget*>(QStringLiteral("stackedWidget_main")),
                     &QStackedWidget::currentChanged, &heartbeat, [&](int index) {
                         if (index == MainWindow::PageConnectDevice &&
                             heartbeat.current() == QLatin1String("preparation")) {
                             heartbeat.enter(QStringLiteral("parse"));
                         }
                     });
    QObject::connect(window.get(),
                     QOverload<const DownloadPartitionInfoList&>::of(&MainWindow::signal_flash_xml_changed),
                     &heartbeat, [&] {
                         if (heartbeat.current() == QLatin1String("parse")) {
                             heartbeat.enter(QStringLiteral("connection"));
                         }
                     });

    heartbeat.enter(QStringLiteral("start"));
    if (!click("button_start_select_language") || !waitFor([&] {
            return page("stackedWidget_main") == MainWindow::PageFirmwareInfo && page("stackedWidget") == 1;
        })) {
        return fail(QStringLiteral("the catalog never arrived ") + dialogsText());
    }
    heartbeat.enter(QStringLiteral("download"));
    if (!click("button_next_firmware_info_2")) {
        return fail(QStringLiteral("no way to the download"));
    }
    const bool ready = waitFor([&] {
        auto* update = child("button_update_device_connected");
        return page("stackedWidget_main") == MainWindow::PageConnectDevice &&
               page("stackedWidget_connect_device") == 1 && update && update->isEnabled() &&
               heartbeat.current() == QLatin1String("connection");
    });
    if (!ready) {
        return fail(QStringLiteral("the device was never ready to update (phase %1) %2")
                        .arg(heartbeat.current(), dialogsText()));
    }
    heartbeat.enter(QStringLiteral("update"));
    if (!click("button_update_device_connected") ||
        !waitFor([&] { return page("stackedWidget_main") == MainWindow::PageUpdateComplete; })) {
        return fail(QStringLiteral("the update never completed ") + dialogsText());
    }
    heartbeat.stop();
    if (!answerer.dialogs.isEmpty() || !boxes.texts.isEmpty()) {
        return fail(QStringLiteral("unexpected dialogs: ") + dialogsText());
    }
    QString report;
    if (DeviceControl::runIn(device.path(), {QStringLiteral("verify"), load.path()}, &report,
                             kStepTimeoutMs) != 0) {
        return fail(QStringLiteral("storage does not match the load: ") + report);
    }
    window.reset();

    // The baseline: the same beat in an idle loop, as long as the whole run.
    Heartbeat idle;
    idle.enter(QStringLiteral("idle"));
    QElapsedTimer idleClock;
    idleClock.start();
    const qint64 idleMs = heartbeat.totalMs();
    waitFor([&] { return idleClock.elapsed() >= idleMs; }, int(idleMs) + 1000);
    idle.stop();

    // On lines of their own: the engine stand-in writes to standard output too.
    std::printf("\nrun %lld MiB, %d partitions, storage verified; phase worst_gap_ms duration_ms beats\n",
                static_cast<long long>(sizeMiB), partitions);
    heartbeat.print();
    idle.print();
    return 0;
}
