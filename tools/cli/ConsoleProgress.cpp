#include "ConsoleProgress.h"

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kBarWidth = 30;
// A terminal is redrawn at most this often; more is flicker, not information.
constexpr qint64 kRedrawMs = 100;

} // namespace

ConsoleProgress::ConsoleProgress(Style style) : style_(style) {}

ConsoleProgress::Style ConsoleProgress::styleForStandardError(bool quiet)
{
    if (quiet) {
        return Style::Silent;
    }
    return isatty(STDERR_FILENO) ? Style::Bar : Style::Lines;
}

void ConsoleProgress::start(const QString& label, qint64 total)
{
    // Closes a step still open, so its bar keeps a line of its own instead of being overwritten.
    finish();
    label_ = label;
    total_ = total;
    done_ = 0;
    percent_ = 0;
    // No tenth equals -1, so a Lines step prints its 0% line at once, whatever the step before
    // ended on.
    lastLinePercent_ = -1;
    lastDrawMs_ = -1;
    active_ = true;
    clock_.start();
    draw(true);
}

void ConsoleProgress::update(qint64 done, int percent)
{
    if (!active_) {
        return;
    }
    done_ = done;
    percent_ = qBound(0, percent, 100);
    draw(false);
}

void ConsoleProgress::finish()
{
    if (!active_) {
        return;
    }
    draw(true);
    if (style_ == Style::Bar) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    active_ = false;
}

void ConsoleProgress::note(const QString& text)
{
    if (style_ == Style::Silent) {
        return;
    }
    if (active_ && style_ == Style::Bar) {
        // Wipes the bar so the text takes its line; the forced draw below puts the bar back
        // underneath.
        std::fputs("\r\033[K", stderr);
    }
    std::fprintf(stderr, "%s\n", qUtf8Printable(text));
    std::fflush(stderr);
    if (active_) {
        draw(true);
    }
}

QString ConsoleProgress::speedText(double bytesPerSecond)
{
    const char* const units[] = {"B/s", "kB/s", "MB/s", "GB/s"};
    int unit = 0;
    while (bytesPerSecond >= 1000.0 && unit < 3) {
        bytesPerSecond /= 1000.0;
        ++unit;
    }
    return QStringLiteral("%1 %2")
        .arg(bytesPerSecond, 0, 'f', unit == 0 ? 0 : 1)
        .arg(QLatin1String(units[unit]));
}

QString ConsoleProgress::durationText(double seconds)
{
    // Rounds to the nearest second, negatives to 0: 41.6 gives "0:42", 3725 gives "1:02:05".
    const qint64 whole = qMax<qint64>(0, static_cast<qint64>(seconds + 0.5));
    if (whole >= 3600) {
        return QStringLiteral("%1:%2:%3")
            .arg(whole / 3600)
            .arg((whole / 60) % 60, 2, 10, QLatin1Char('0'))
            .arg(whole % 60, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

void ConsoleProgress::draw(bool force)
{
    if (style_ == Style::Silent) {
        return;
    }
    const qint64 elapsedMs = clock_.elapsed();
    if (style_ == Style::Bar && !force && lastDrawMs_ >= 0 && elapsedMs - lastDrawMs_ < kRedrawMs) {
        return;
    }
    // Plain lines at every tenth, so a log file shows the pace without thousands of lines.
    const int tenth = percent_ / 10 * 10;
    // Holds even when forced, so finish at 100% does not repeat a line already printed.
    if (style_ == Style::Lines && tenth == lastLinePercent_) {
        return;
    }
    lastDrawMs_ = elapsedMs;
    lastLinePercent_ = tenth;

    const double seconds = elapsedMs / 1000.0;
    QString line = QStringLiteral("%1 %2%").arg(label_).arg(percent_, 3);
    if (total_ > 0 && seconds > 0.2 && done_ > 0) {
        // 10 MB of 40 MB in 5 s make 2 MB/s, so 30 MB more need "0:15".
        const double speed = done_ / seconds;
        line += QStringLiteral("  %1").arg(speedText(speed));
        if (done_ < total_) {
            line += QStringLiteral("  %1 left").arg(durationText((total_ - done_) / speed));
        }
    } else if (total_ == 0 && seconds > 0.2 && percent_ > 0 && percent_ < 100) {
        // With percentages only, 20 s spent on 40% leave 20 * 60 / 40 = 30 s.
        line += QStringLiteral("  %1 left").arg(durationText(seconds * (100 - percent_) / percent_));
    }
    if (style_ == Style::Lines) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(line));
    } else {
        // Rounds down: 99% fills 29 of 30 cells, so a full bar means 100%.
        const int filled = percent_ * kBarWidth / 100;
        const QString bar = QString(filled, QLatin1Char('#')) + QString(kBarWidth - filled, QLatin1Char('.'));
        std::fprintf(stderr, "\r\033[K%s [%s]%s", qUtf8Printable(label_), qUtf8Printable(bar),
                     qUtf8Printable(line.mid(label_.size())));
    }
    std::fflush(stderr);
}
