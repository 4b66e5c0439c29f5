#include "BenchRun.h"

#include "CommandLine.h"
#include "DeviceRun.h"
#include "Interrupt.h"

#include "Cmd/FlashToolApi.h"
#include "Utility/Logger.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonObject>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>

namespace {

// Period of the timer in run(), so it also sets how soon a found port gets its thread and how soon
// the end is noticed.
constexpr int kDrawMs = 100;
// How long one look for new devices lasts; the stop query is asked meanwhile.
constexpr unsigned int kLookMs = 500;
// A port already taken answered the look: pause before the next.
constexpr unsigned long kTakenPauseMs = 200;
// Connections wait on the global pool, one thread each while a device is awaited.
constexpr int kPoolThreads = 64;
// Passed negated as a field width, which aligns left: "COM7" is padded with ten blanks, and a
// longer name is not cut.
constexpr int kPortColumn = 14;
// Limit for redrawn lines. draw() moves up one row per device, so a line that wrapped would upset
// that count.
constexpr int kLineWidth = 110;

unsigned char stopQuery(void* flag)
{
    return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// Keeps a message of several lines on one device's row; an empty text stays empty.
QString firstLine(const QString& text)
{
    return text.section(QLatin1Char('\n'), 0, 0).trimmed();
}

} // namespace

// One device's progress, written by its run's thread and read by the
// bench's drawing on the main thread.
class BenchProgress : public ConsoleProgress
{
public:
    // The base is made silent because this class only stores what it is told, and BenchRun::draw()
    // shows it.
    BenchProgress() : ConsoleProgress(Style::Silent) {}

    // Clears the counters and restarts the clock, so speed and time belong to the current write
    // and not to an earlier one.
    void start(const QString& label, qint64 total) override
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        label_ = label;
        total_ = total;
        done_ = 0;
        percent_ = 0;
        writing_ = true;
        clock_.start();
    }
    // The percentage is clamped, so draw() can rely on 0 to 100 and gets tenths from 0 to 10.
    void update(qint64 done, int percent) override
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        done_ = done;
        percent_ = qBound(0, percent, 100);
    }
    void finish() override
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Without a running write the clock is not read: it may never have been started, and a
        // second finish would stretch the time already kept.
        if (writing_) {
            writeMs_ = clock_.elapsed();
        }
        writing_ = false;
    }
    // The first line becomes the state shown between writes, while the whole note waits in the
    // list for the next take().
    void note(const QString& text) override
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stage_ = firstLine(text);
        notes_.append(text);
    }

    struct View
    {
        QString label;
        QString stage;
        qint64 total = 0;
        qint64 done = 0;
        int percent = 0;
        bool writing = false;
        qint64 elapsedMs = 0;
        QStringList notes;
    };
    // What to draw now; the notes since the last look are handed over once.
    View take()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The values follow the order of View's fields, so both must change together. The time
        // runs on during a write and then stays at the length of the last one, or 0 before the
        // first.
        View view{label_, stage_, total_, done_, percent_, writing_, writing_ ? clock_.elapsed() : writeMs_,
                  notes_};
        // Cleared under the same lock as the copy, so a note arriving in between can't be lost.
        notes_.clear();
        return view;
    }

private:
    std::mutex mutex_;
    QString label_;
    QString stage_ = QStringLiteral("starting");
    qint64 total_ = 0;
    qint64 done_ = 0;
    int percent_ = 0;
    bool writing_ = false;
    QElapsedTimer clock_;
    qint64 writeMs_ = 0;
    QStringList notes_;
};

class BenchDevice : public QThread
{
public:
    BenchDevice(const QString& port, const BenchRun::Settings& settings, const Interrupt& interrupt,
                std::function<void()> resultReady)
        : port_(port), settings_(settings.device), presentation_(settings.presentation),
          interrupt_(interrupt), resultReady_(std::move(resultReady))
    {
        settings_.pinnedPort = port;
    }

    QString port() const { return port_; }
    BenchProgress& progress() { return progress_; }
    // The device's outcome is known (its run may still be ending).
    bool hasResult() const { return hasResult_.load(); }
    // Valid once hasResult().
    const BenchRun::DeviceResult& result() const { return result_; }
    // What the plain lines have shown so far.
    int lastTenth = -1;
    bool reported = false;

protected:
    void run() override
    {
        QElapsedTimer clock;
        clock.start();
        // Everything of this device's run lives on this thread, with its own event loop.
        UpdateRun update(settings_);
        DeviceRun::applyTestSeams(update);
        RunPresenter presenter(update, progress_, presentation_, interrupt_);
        const Ending ending = presenter.run();
        result_.outcome = DeviceRun::outcomeOf(update, presenter, ending);
        result_.port = port_;
        result_.elapsedMs = clock.elapsed();
        LOGI("bench: device on port %s ended with %s", qUtf8Printable(port_),
             qUtf8Printable(FailureCatalogue::name(ending.failure.code)));
        // The bench reports as soon as every device's outcome is known; the
        // run's attempt and clean-up end afterwards, here.
        hasResult_ = true;
        resultReady_();
        presenter.waitForEnd();
    }

private:
    QString port_;
    UpdateRun::Settings settings_;
    RunPresenter::Options presentation_;
    const Interrupt& interrupt_;
    std::function<void()> resultReady_;
    BenchProgress progress_;
    BenchRun::DeviceResult result_;
    std::atomic<bool> hasResult_{false};
};

BenchRun::BenchRun(const Settings& settings, const Interrupt& interrupt)
    : settings_(settings), interrupt_(interrupt)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(std::max(pool->maxThreadCount(), kPoolThreads));
    QObject::connect(
        &events_, &BenchEvents::portFound, &events_, [this](const QString& port) { startDevice(port); },
        Qt::QueuedConnection);
    QObject::connect(
        &events_, &BenchEvents::deviceHasResult, &events_, [this] { checkFinished(); }, Qt::QueuedConnection);
}

// Device threads can still be ending after run() has returned, and they use the stop flag and the
// caller's settings. This waits for them but does not ask them to stop.
BenchRun::~BenchRun()
{
    for (const auto& device : devices_) {
        device->wait();
    }
}

void BenchRun::startDevice(const QString& port)
{
    auto device = std::make_shared<BenchDevice>(port, settings_, interrupt_,
                                                [this] { emit events_.deviceHasResult(); });
    devices_.append(device);
    LOGI("bench: updating the device on port %s", qUtf8Printable(port));
    device->start();
}

void BenchRun::discover()
{
    QElapsedTimer clock;
    clock.start();
    QSet<QString> taken;
    const std::atomic<bool>& stop = interrupt_.flag();
    StopCallbackStruct stopCallback{const_cast<std::atomic<bool>*>(&stop), stopQuery};
    while (!stop && clock.elapsed() < settings_.waitMs &&
           (settings_.count == 0 || taken.size() < settings_.count)) {
        char port[FLASHTOOL_PORT_NAME_SIZE] = {};
        const unsigned int look = static_cast<unsigned int>(
            std::min<qint64>(kLookMs, std::max<qint64>(1, settings_.waitMs - clock.elapsed())));
        // The engine offers no port a session holds; one not yet held is known here.
        if (flashtool_scan_device("COM://", port, sizeof port, look, &stopCallback) < 0) {
            continue;
        }
        port[sizeof port - 1] = '\0';
        const QString name = QString::fromUtf8(port);
        if (taken.contains(name)) {
            QThread::msleep(kTakenPauseMs);
            continue;
        }
        taken.insert(name);
        LOGI("bench: found a device on port %s", port);
        emit events_.portFound(name);
    }
}

// True for an empty list as well, which lets run() end when no device appeared but means nothing
// while looking still goes on.
bool BenchRun::allFinished() const
{
    return std::all_of(devices_.begin(), devices_.end(),
                       [](const auto& device) { return device->hasResult(); });
}

void BenchRun::checkFinished()
{
    if (!discovering_ && allFinished() && loop_) {
        loop_->quit();
    }
}

QList<BenchRun::DeviceResult> BenchRun::run()
{
    if (settings_.style != ConsoleProgress::Style::Silent) {
        std::fprintf(
            stderr, "%s\n",
            qUtf8Printable(
                settings_.ports.isEmpty()
                    ? QStringLiteral("looking for devices for %1 s%2")
                          .arg(settings_.waitMs / 1000)
                          .arg(settings_.count > 0 ? QStringLiteral(" (up to %1)").arg(settings_.count)
                                                   : QString())
                    : QStringLiteral("updating %1").arg(settings_.ports.join(QStringLiteral(", ")))));
    }
    std::unique_ptr<QThread> looking;
    if (settings_.ports.isEmpty()) {
        discovering_ = true;
        looking.reset(QThread::create([this] { discover(); }));
        // Queued after every port the look handed over.
        QObject::connect(looking.get(), &QThread::finished, &events_, [this] {
            discovering_ = false;
            checkFinished();
        });
        looking->start();
    } else {
        for (const QString& port : settings_.ports) {
            startDevice(port);
        }
    }

    QEventLoop loop;
    QTimer redraw;
    QObject::connect(&redraw, &QTimer::timeout, &loop, [this] { draw(); });
    redraw.start(kDrawMs);
    if (discovering_ || !allFinished()) {
        loop_ = &loop;
        loop.exec();
        loop_ = nullptr;
    }
    if (looking) {
        looking->wait();
    }
    draw();

    QList<DeviceResult> results;
    for (const auto& device : devices_) {
        results.append(device->result());
    }
    return results;
}

BenchRun::Summary BenchRun::summarize(const QList<DeviceResult>& results) const
{
    Summary summary;
    QStringList failures;
    const Ending* firstFailure = nullptr;
    for (const DeviceResult& device : results) {
        const Ending& ending = device.outcome.ending;
        QJsonObject row;
        row.insert(QStringLiteral("port"), device.port);
        insertResult(row, ending);
        DeviceRun::insertOutcome(row, device.outcome);
        row.insert(QStringLiteral("seconds"), device.elapsedMs / 1000.0);
        summary.devices.append(row);
        if (ending.ok()) {
            summary.text += QStringLiteral("%1  ok      %2 bytes in %3\n")
                                .arg(device.port, -kPortColumn)
                                .arg(device.outcome.bytesWritten)
                                .arg(ConsoleProgress::durationText(device.elapsedMs / 1000.0));
        } else {
            failures.append(device.port);
            if (!firstFailure) {
                firstFailure = &ending;
            }
            // The engine's own words tell one device's failure from another's.
            const QString detail = ending.detail().simplified();
            summary.text +=
                QStringLiteral("%1  FAILED  %2%3%4\n")
                    .arg(device.port, -kPortColumn)
                    .arg(ending.message().simplified())
                    .arg(detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail))
                    .arg(ending.hint.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(ending.hint));
            // What the PC saw of this bay's device while it was waited for, unless its port was found.
            const DeviceSighting& seen = device.outcome.lastSighting;
            const QString words = sightingWords(seen).seen.simplified();
            if (!device.outcome.sightings.isEmpty() && seen.kase != DeviceSighting::Case::PortFound &&
                !words.isEmpty()) {
                summary.text += QStringLiteral("%1  seen: %2\n").arg(device.port, -kPortColumn).arg(words);
            }
        }
    }
    if (interrupt_.requested()) {
        summary.overall =
            Ending::failedWith(FailureCatalogue::Code::Stopped, QStringLiteral("bench stopped"));
    } else if (results.isEmpty()) {
        summary.overall =
            Ending::failedWith(FailureCatalogue::Code::NoDevice,
                               QStringLiteral("no device appeared within %1 s").arg(settings_.waitMs / 1000),
                               QStringLiteral("connect the devices, or look longer with --wait SECONDS"));
    } else if (firstFailure) {
        summary.overall.failure = firstFailure->failure;
        summary.overall.summary = QStringLiteral("%1 of %2 devices failed: %3")
                                      .arg(failures.size())
                                      .arg(results.size())
                                      .arg(failures.join(QStringLiteral(", ")));
    }
    return summary;
}

void BenchRun::draw()
{
    if (settings_.style == ConsoleProgress::Style::Silent) {
        for (const auto& device : devices_) {
            device->progress().take();
        }
        return;
    }
    QStringList lines;
    for (const auto& device : devices_) {
        const BenchProgress::View view = device->progress().take();
        const bool ended = device->hasResult();
        QString state;
        int tenth = -1;
        if (ended) {
            const DeviceRun::Outcome& outcome = device->result().outcome;
            if (outcome.ending.ok()) {
                state = QStringLiteral("done 100%");
                if (view.elapsedMs > 0 && outcome.bytesWritten > 0) {
                    state +=
                        QStringLiteral("  %1  %2")
                            .arg(ConsoleProgress::speedText(outcome.bytesWritten * 1000.0 / view.elapsedMs),
                                 ConsoleProgress::durationText(view.elapsedMs / 1000.0));
                }
            } else {
                state = QStringLiteral("FAILED: ") + outcome.ending.message().simplified();
            }
        } else if (view.writing) {
            tenth = view.percent / 10;
            state = QStringLiteral("%1 %2%").arg(view.label).arg(view.percent, 3);
            if (view.elapsedMs > 200 && view.done > 0) {
                state += QStringLiteral("  %1").arg(
                    ConsoleProgress::speedText(view.done * 1000.0 / view.elapsedMs));
            }
        } else {
            state = view.stage;
        }
        const QString line = QStringLiteral("%1 %2").arg(device->port(), -kPortColumn).arg(state);
        if (settings_.style == ConsoleProgress::Style::Lines) {
            // Plain lines: each note, each tenth of the write and the ending, once.
            for (const QString& note : view.notes) {
                std::fprintf(stderr, "%s %s\n", qUtf8Printable(device->port().leftJustified(kPortColumn)),
                             qUtf8Printable(firstLine(note)));
            }
            const bool changed = ended ? !device->reported : (view.writing && tenth != device->lastTenth);
            if (changed) {
                std::fprintf(stderr, "%s\n", qUtf8Printable(line));
                device->lastTenth = tenth;
                device->reported = ended;
            }
        } else {
            lines.append(line.left(kLineWidth));
        }
    }
    if (settings_.style == ConsoleProgress::Style::Bar && !lines.isEmpty()) {
        // Back to the first device's line, then every line anew.
        QByteArray out;
        if (drawnLines_ > 0) {
            out += "\033[" + QByteArray::number(drawnLines_) + "A";
        }
        for (const QString& line : lines) {
            out += "\r\033[K" + line.toUtf8() + "\n";
        }
        std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stderr);
        drawnLines_ = lines.size();
    }
    std::fflush(stderr);
}
