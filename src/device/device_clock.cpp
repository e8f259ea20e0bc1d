/*
 * Formats the module's clock for display and builds the clock record from a PC time. tuTimeText
 * goes through that same record, so a PC time shows as the module would hold it.
 */
#include "device/device_clock.h"
#include "texts/messages.h"

namespace ztl {

namespace {

// (year - 2000) mod 256, the year byte of the module's clock.
std::uint8_t yearByte(int year)
{
    // The mask wraps years outside 2000..2255: 2256 gives 0, and 1999 gives 255, shown as 2255.
    return static_cast<std::uint8_t>((year - 2000) & 0xFF);
}

} // namespace

QString clockText(const DeviceTime &clock)
{
    return msg::text(msg::kClockLabel).arg(clockGridText(clock));
}

QString clockGridText(const DeviceTime &clock)
{
    // Widths are minimums and cut nothing: an hour of 255 prints as "255".
    return QString::asprintf("%02u:%02u:%02u / %02u.%02u.%4u", unsigned{clock.hour},
                             unsigned{clock.minute}, unsigned{clock.second}, unsigned{clock.day},
                             unsigned{clock.month}, 2000u + clock.year);
}

DeviceTime clockToWriteFrom(const QDateTime &now)
{
    DeviceTime t;
    // Returns before the date is used, since an invalid one has no valid parts.
    if (!now.isValid())
        return t;
    const QDate date = now.date();
    const QTime time = now.time();
    t.day = static_cast<std::uint8_t>(date.day());
    t.month = static_cast<std::uint8_t>(date.month());
    t.year = yearByte(date.year());
    // Qt counts Monday = 1 .. Sunday = 7; the module Sunday = 1 .. Saturday = 7.
    t.dayOfWeek = static_cast<std::uint8_t>(date.dayOfWeek() % 7 + 1);
    t.hour = static_cast<std::uint8_t>(time.hour());
    t.minute = static_cast<std::uint8_t>(time.minute());
    t.second = static_cast<std::uint8_t>(time.second());
    t.millisecond = 0;
    return t;
}

QString tuTimeText(const QDateTime &now)
{
    return clockGridText(clockToWriteFrom(now));
}

} // namespace ztl
