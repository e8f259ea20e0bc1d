#pragma once

#include "protocol/request_kinds.h"

#include <array>
#include <cstdint>

namespace ztl {

// The module's nine-byte date and time: day, month, year since 2000, day of week
// (1 = Sunday .. 7 = Saturday), hour, minute, second, then the millisecond low byte first.
struct DeviceTime {
    std::uint8_t day = 0;
    std::uint8_t month = 0;
    std::uint8_t year = 0;
    std::uint8_t dayOfWeek = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint16_t millisecond = 0;

    static constexpr std::size_t kSize = requestKind(RequestKind::ReadClock).recordSize;
    using Bytes = std::array<std::uint8_t, kSize>;

    static DeviceTime fromBytes(const std::uint8_t *p);
    Bytes toBytes() const;

    friend bool operator==(const DeviceTime &, const DeviceTime &) = default;
};

} // namespace ztl
