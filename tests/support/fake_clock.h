#pragma once

#include "exchange/clock.h"

#include <QDateTime>

namespace ztl {

// A clock that shows whatever the test sets.
class FakeClock : public Clock {
public:
    FakeClock() = default;
    explicit FakeClock(QDateTime now) : now_(std::move(now)) {}

    QDateTime now() const override { return now_; }
    void setNow(const QDateTime &now) { now_ = now; }
    void advanceMs(qint64 ms) { now_ = now_.addMSecs(ms); }

private:
    QDateTime now_{QDate(2025, 3, 5), QTime(7, 8, 9)};
};

} // namespace ztl
