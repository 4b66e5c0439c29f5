// Progress of one step on standard error: a redrawn bar with percentage,
// speed and remaining time on a terminal, a plain line every ten percent
// otherwise, nothing when quiet.
#ifndef ORVO4_CLI_CONSOLEPROGRESS_H
#define ORVO4_CLI_CONSOLEPROGRESS_H

#include <QElapsedTimer>
#include <QString>

class ConsoleProgress
{
public:
    enum class Style
    {
        Bar,
        Lines,
        Silent
    };

    explicit ConsoleProgress(Style style);
    virtual ~ConsoleProgress() = default;
    ConsoleProgress(const ConsoleProgress&) = delete;
    ConsoleProgress& operator=(const ConsoleProgress&) = delete;
    // Bar when standard error is a terminal, else Lines; Silent when quiet.
    static Style styleForStandardError(bool quiet);

    // total is in bytes; 0 when the step only knows percentages. A bench
    // overrides these to show one line per device.
    virtual void start(const QString& label, qint64 total);
    virtual void update(qint64 done, int percent);
    // Ends the bar's line; the last state stays visible.
    virtual void finish();
    // A line of its own that does not tear the bar.
    virtual void note(const QString& text);

    // "1.5 MB/s", "0:42": the pieces of a progress line.
    static QString speedText(double bytesPerSecond);
    static QString durationText(double seconds);

private:
    void draw(bool force);

    Style style_;
    QString label_;
    qint64 total_ = 0;
    qint64 done_ = 0;
    int percent_ = 0;
    int lastLinePercent_ = -1;
    bool active_ = false;
    QElapsedTimer clock_;
    qint64 lastDrawMs_ = -1;
};

#endif // ORVO4_CLI_CONSOLEPROGRESS_H
