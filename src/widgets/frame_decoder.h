#pragma once

#include "exchange/message_monitor.h"

#include <QString>
#include <QStringList>

namespace ztl {

// Explains an exchange line of the message monitor in words, for an engineer who does not keep
// the frame tables in mind: one row "Name: value" per fact, in this order: direction, protocol,
// request kind, then what the bytes say (ZTL-USB: operation, address, count, command; Modbus-RTU:
// station, function, register, quantity), the meaning of the data where the program knows it
// (identity, clock, diagnostics, configuration, TS records, archive, firmware, TU), the frame's
// own check judged afresh (checksum or CRC), and the result text the line ends with.
//
// Pure: reads only the frame's own bytes, whatever they are (short, cut, too long, garbage).
QStringList explainFrame(const MonitorFrame &frame);

// The same for a whole monitor line, with the result text taken from the line itself. Empty
// for a line that is no exchange line (an archive line, a request that was not sent).
QStringList explainMonitorLine(const MonitorLine &line);

// The rows as one text, for a tool tip.
QString explanationText(const QStringList &rows);

} // namespace ztl
