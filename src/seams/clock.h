#pragma once

#include <QDateTime>

#include <functional>

class QObject;

namespace ztl {

// The PC's local date and time, and waiting. The core never asks Qt for the time or starts a
// timer of its own, so that tests can fix the time and run waits at once.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Blocks the calling thread for ms milliseconds.
    virtual void sleepMs(int ms) const;
    // Runs fn once, ms milliseconds from now, from the event loop of context's thread; nothing
    // happens if context is gone by then.
    virtual void callLater(int ms, QObject *context, std::function<void()> fn) const;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

} // namespace ztl
