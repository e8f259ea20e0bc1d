#pragma once

#include "protocol/device_time.h"

#include <QDateTime>
#include <QString>

namespace ztl {

// "Время/Дата: hh:mm:ss / dd.mm.yyyy" from the module's clock, the year being 2000 + the year
// byte. Fields are shown as they are, out-of-range values included.
QString clockText(const DeviceTime &clock);
// The same without its "Время/Дата: " prefix, for the diagnostics grid.
QString clockGridText(const DeviceTime &clock);

// The record that sets the module's clock to the given local time: year (Y - 2000) mod 256,
// day of week 1 = Sunday .. 7 = Saturday, millisecond 0. An invalid time gives a zero record.
DeviceTime clockToWriteFrom(const QDateTime &now);

// "hh:mm:ss / dd.mm.yyyy" of a PC time, the year reduced as the module's clock holds it:
// 2000 + ((Y - 2000) mod 256). An invalid time shows as "00:00:00 / 00.00.2000".
QString tuTimeText(const QDateTime &now);

} // namespace ztl
