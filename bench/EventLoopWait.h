// The benchmark drivers' wait: a real event loop polled every 5 ms, with no
// sleeping between polls (unlike QTest's waits), so the window runs as it does
// for a person and a heartbeat sees only what the window itself costs.
#ifndef ORVO4_BENCH_EVENTLOOPWAIT_H
#define ORVO4_BENCH_EVENTLOOPWAIT_H

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <functional>

// True once done() holds; false when timeoutMs passed first.
inline bool waitInEventLoop(const std::function<bool()>& done, int timeoutMs)
{
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > timeoutMs) {
            loop.quit();
        }
    });
    poll.start(5);
    loop.exec();
    return done();
}

#endif // ORVO4_BENCH_EVENTLOOPWAIT_H
