#pragma once

#include "support/fake_clock.h"

namespace ztl {

// The exchange tests' clock, set by hand: it starts at 14:03:27.512 on 5 March 2024.
class ExchangeTestClock final : public FakeClock {
public:
    ExchangeTestClock() : FakeClock(QDateTime(QDate(2024, 3, 5), QTime(14, 3, 27, 512))) {}
};

} // namespace ztl
