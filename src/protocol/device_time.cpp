/*
 * Converts the nine-byte clock record to a DeviceTime and back, field by field, without checking
 * ranges.
 */
#include "protocol/device_time.h"

#include "protocol/byte_order.h"

namespace ztl {

// p must point to at least nine readable bytes.
DeviceTime DeviceTime::fromBytes(const std::uint8_t *p)
{
    DeviceTime t;
    t.day = p[0];
    t.month = p[1];
    t.year = p[2];
    t.dayOfWeek = p[3];
    t.hour = p[4];
    t.minute = p[5];
    t.second = p[6];
    t.millisecond = readLe16(p + 7);
    return t;
}

DeviceTime::Bytes DeviceTime::toBytes() const
{
    Bytes b{day, month, year, dayOfWeek, hour, minute, second, 0, 0};
    // Fills the two bytes left zero above.
    writeLe16(b.data() + 7, millisecond);
    return b;
}

} // namespace ztl
