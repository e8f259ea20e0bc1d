#pragma once

#include "seams/clock.h"

#include <QDateTime>
#include <QPointer>

#include <functional>
#include <vector>

namespace ztl {

// A clock that shows whatever the test sets. Waits only move its time; deferred calls wait
// until the test runs them with runPending().
class FakeClock : public Clock {
public:
    FakeClock() = default;
    explicit FakeClock(QDateTime now) : now_(std::move(now)) {}

    QDateTime now() const override { return now_; }
    void setNow(const QDateTime &now) { now_ = now; }
    void advanceMs(qint64 ms) { now_ = now_.addMSecs(ms); }

    void sleepMs(int ms) const override
    {
        now_ = now_.addMSecs(ms);
        if (onSleep)
            onSleep(ms);
    }
    void callLater(int ms, QObject *context, std::function<void()> fn) const override
    {
        pending_.push_back({ms, context, std::move(fn)});
    }

    // Runs the deferred calls made so far (and those they make), in order.
    int runPending()
    {
        int ran = 0;
        while (!pending_.empty()) {
            Pending p = std::move(pending_.front());
            pending_.erase(pending_.begin());
            now_ = now_.addMSecs(p.ms);
            if (p.context) {
                p.fn();
                ++ran;
            }
        }
        return ran;
    }
    std::size_t pendingCount() const { return pending_.size(); }

    // Called after every wait, with its length (for example to bring a port back).
    std::function<void(int ms)> onSleep;

private:
    struct Pending {
        int ms = 0;
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    mutable QDateTime now_{QDate(2025, 3, 5), QTime(7, 8, 9)};
    mutable std::vector<Pending> pending_;
};

} // namespace ztl
