#pragma once

#include <QDateTime>

namespace ztl {

// The PC's local date and time. The core never asks Qt for the time directly, so that tests
// can fix it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

} // namespace ztl
