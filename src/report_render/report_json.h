#pragma once

#include "report/commissioning_report.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>

namespace ztl {

// Times for scripts, ISO 8601 with milliseconds. A time of the PC carries the PC's offset from
// UTC ("2026-12-18T09:15:02.120+03:00"); a time of the module's clock carries none, the module
// keeping no time zone ("2026-12-18T09:15:01.000"). An invalid time is null.
QJsonValue pcTimeJson(const QDateTime &time);
QJsonValue moduleTimeJson(const QDateTime &time);

// The configuration block as values: every named field in the order of the settings tabs,
// its number (a list's code) beside the text the tabs show for it and whether they take it,
// the 128 bytes in hex and their CRC-32 as a number and in hex.
QJsonObject configJson(const DeviceConfig &config);

// The report's content as JSON: values (numbers, booleans, ISO times) beside the texts the
// report shows.
QJsonObject reportJson(const CommissioningReport &report);

} // namespace ztl
