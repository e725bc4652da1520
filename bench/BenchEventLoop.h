#pragma once
// Waiting inside a benchmark without holding the event loop it measures.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <functional>

namespace benchloop {

// Runs the event loop until `done` holds (looked at every `lookMs`) or `ms`
// pass; true when it held.
inline bool RunUntil(const std::function<bool()> &done, qint64 ms, int lookMs)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() >= ms)
            loop.quit();
    });
    look.start(lookMs);
    if (!done())
        loop.exec();
    return done();
}

} // namespace benchloop
