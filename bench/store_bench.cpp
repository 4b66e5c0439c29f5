// Driver for bench/store_bench.sh: the real window, offscreen, from "Firmware Download" to
// the load prepared (the connect page), with a package from a loopback nginx, once with
// the package store empty (download, MD5 as it arrives, unpacking, load assembly) and
// once with the package kept there by that run (no request; the MD5 is checked again as
// the package is unpacked). Prints one line per run ("run N without|stored SECONDS, of
// which DOWNLOAD_S before the unpacking began"), the bytes the kept package's check read
// on its own, and a table of the medians.
//
//   store_bench [--size-mib N] [--partitions N] [--rounds N]   (default 1024 MiB, 17, 3)
//
// Scratch files go below $TMPDIR, the store below $XDG_CACHE_HOME: the script gives the
// run folders of its own.
#include "Cmd/FlashToolApi.h"
#include "ContainerWriter.h"
#include "DialogAnswerer.h"
#include "EventLoopWait.h"
#include "Fixtures.h"
#include "MainWindow.h"
#include "NginxServer.h"
#include "Package/PackageStore.h"
#include "SampleLoad.h"
#include "Utility/Logger.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

namespace {

constexpr int kStepTimeoutMs = 600000;
const char* const kPackageName = "KXT07_v1.0.3_full.zip";

// Waits in a real event loop; the step's bound unless given.
bool waitFor(const std::function<bool()>& done, int timeoutMs = kStepTimeoutMs)
{
    return waitInEventLoop(done, timeoutMs);
}

int fail(const QString& text)
{
    std::fprintf(stderr, "store_bench: %s\n", qPrintable(text));
    return 1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    flashtool_startup(nullptr);
    QApplication app(argc, argv);
    // Standard output carries the figures only.
    Logger::removeStreamSink(&std::cout);
    qint64 sizeMiB = 1024;
    int partitions = 17;
    int rounds = 3;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--size-mib")) {
            sizeMiB = args[i + 1].toLongLong();
        } else if (args[i] == QLatin1String("--partitions")) {
            partitions = args[i + 1].toInt();
        } else if (args[i] == QLatin1String("--rounds")) {
            rounds = args[i + 1].toInt();
        }
    }
    if (sizeMiB < 16 || partitions < 7 || rounds < 1) {
        std::fputs("usage: store_bench [--size-mib N (>= 16)] [--partitions N (>= 7)] [--rounds N]\n",
                   stderr);
        return 2;
    }

    // Made before the application takes the product's name, so its clean-up of
    // "Orvo4*" folders never reaches them.
    QTemporaryDir served(QDir::temp().filePath(QStringLiteral("served-XXXXXX")));
    QTemporaryDir load(QDir::temp().filePath(QStringLiteral("load-XXXXXX")));
    if (!served.isValid() || !load.isValid()) {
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
    // The load's files are not needed once packed; the room is.
    load.remove();

    NginxServer nginx(served.path(), NginxServer::Tls::On);
    if (!nginx.isRunning() || !NginxServer::trustCertificateAuthority(nginx.caCertificatePath())) {
        return fail(QStringLiteral("nginx: ") + nginx.errorText());
    }
    const QJsonObject root =
        Fixtures::catalog({nginx.httpUrl(QLatin1Char('/') + QLatin1String(kPackageName)).toString()},
                          packed.archiveMd5, packed.archiveSize);
    if (!Fixtures::writeFile(QDir(served.path()).filePath(QStringLiteral("v1.json")),
                             QJsonDocument(root).toJson())) {
        return fail(QStringLiteral("cannot write the catalog"));
    }
    QCoreApplication::setApplicationName(QStringLiteral("Orvo4_Recovery_Tool"));
    std::printf("package: %lld MiB, %d partitions, stored zip, %d round(s), median times\n",
                static_cast<long long>(packed.archiveSize / 1048576), partitions, rounds);
    std::fflush(stdout);

    // Any dialog is a failed run: it is recorded and closed.
    DialogAnswerer answerer([](const ShownDialog& shown, int) {
        return QString::fromLatin1(shown.buttons.size() == 1 ? "button_ok_base_dialog"
                                                             : "button_no_base_dialog");
    });

    // One run from "Firmware Download" to the connect page; seconds, or a negative value.
    // beforeUnpacking: the seconds until the unpacking began.
    qint64 checksumExtraBytes = -1;
    const auto timeRun = [&](bool stored, double& beforeUnpacking) -> double {
        const Fixtures::LogCapture log;
        auto window = std::make_unique<MainWindow>();
        window->setCatalogAddress(nginx.httpsUrl(QStringLiteral("/v1.json")).toString());
        window->show();
        const auto page = [&window](const char* name) {
            return window->findChild<QStackedWidget*>(QString::fromLatin1(name))->currentIndex();
        };
        const auto click = [&window](const char* name) {
            auto* button = window->findChild<QPushButton*>(QString::fromLatin1(name));
            if (!button || !button->isVisible() || !button->isEnabled()) {
                return false;
            }
            button->click();
            return true;
        };
        if (!click("button_start_select_language") || !waitFor([&] {
                return page("stackedWidget_main") == MainWindow::PageFirmwareInfo &&
                       page("stackedWidget") == 1;
            })) {
            std::fprintf(stderr, "store_bench: the catalog never arrived\n");
            return -1;
        }
        bool prepared = false;
        QElapsedTimer clock;
        beforeUnpacking = -1;
        QObject::connect(window->findChild<QStackedWidget*>(QStringLiteral("stackedWidget_main")),
                         &QStackedWidget::currentChanged, window.get(), [&prepared](int index) {
                             prepared = prepared || index == MainWindow::PageConnectDevice;
                         });
        QObject::connect(window.get(), &MainWindow::signal_progress_unzip_changed, window.get(), [&] {
            if (beforeUnpacking < 0) {
                beforeUnpacking = clock.elapsed() / 1000.0;
            }
        });
        clock.start();
        if (!click("button_next_firmware_info_2") ||
            !waitFor([&] { return prepared || !answerer.dialogs.isEmpty(); })) {
            std::fprintf(stderr, "store_bench: the load was never prepared\n");
            return -1;
        }
        const double seconds = clock.elapsed() / 1000.0;
        if (!prepared) {
            std::fprintf(stderr, "store_bench: %s\n", qPrintable(answerer.dialogs.last().text));
            return -1;
        }
        if (stored) {
            const QRegularExpressionMatch match =
                QRegularExpression(QStringLiteral("\\((\\d+) bytes read for it alone\\)")).match(log.text());
            checksumExtraBytes = match.hasMatch() ? match.captured(1).toLongLong() : -1;
        }
        // The window's working folder goes with it, outside the time.
        window.reset();
        return seconds;
    };

    std::vector<double> without;
    std::vector<double> stored;
    for (int round = 1; round <= rounds; ++round) {
        if (!Fixtures::clearPackageStore()) {
            return fail(QStringLiteral("cannot empty the package store"));
        }
        // The empty store first: the run that downloads keeps the package for the next.
        for (const bool kept : {false, true}) {
#ifdef Q_OS_UNIX
            // Both runs start with the earlier run's writes on the disk.
            ::sync();
#endif
            double beforeUnpacking = 0;
            const double seconds = timeRun(kept, beforeUnpacking);
            if (seconds < 0) {
                return 1;
            }
            (kept ? stored : without).push_back(seconds);
            std::printf("run %d %s %.2f s, of which %.2f s before the unpacking began\n", round,
                        kept ? "stored" : "without", seconds, beforeUnpacking);
            std::fflush(stdout);
        }
    }
    Fixtures::clearPackageStore();
    std::printf("checksum of the kept package: %lld bytes read for it alone of %lld\n",
                static_cast<long long>(checksumExtraBytes), static_cast<long long>(packed.archiveSize));
    std::printf("stored_s without_s ratio\n%.2f %.2f %.2f\n", median(stored), median(without),
                median(stored) / median(without));
    flashtool_cleanup();
    return 0;
}
