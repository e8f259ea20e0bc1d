#pragma once

#include "seams/clock.h"

namespace ztl {

// A clock the test sets by hand.
class ExchangeTestClock final : public Clock {
public:
    QDateTime now() const override { return time; }
    QDateTime time{QDate(2024, 3, 5), QTime(14, 3, 27, 512)};
};

} // namespace ztl
