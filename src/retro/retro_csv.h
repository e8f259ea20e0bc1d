#pragma once

#include "retro/retro_record.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <span>

namespace ztl {

// The archive and the monitor as a table for a spreadsheet. Columns:
// Дата; Время; Направление; Длина; Данные; Результат
// An archive record gives the PC's date of the read, the module's time stamp, its mark ("<" or
// ">"), its length field and its packet bytes in hex. A monitor line gives its time, mark,
// byte count, bytes and result text; the monitor knows no date, so that column is empty.
// A line of any other form keeps its text in the data column.
QString retroCsvHeader();
QString retroCsvRow(const RetroRecord &record, const QDate &readDate);
QString monitorCsvRow(const QString &monitorLine);

// The file: UTF-8 with a byte order mark and ';' between the fields, which a spreadsheet set
// up for Russian opens as it is; the header row, the archive rows, then one row per monitor
// line; CR LF after every row.
QByteArray retroCsvFile(std::span<const RetroRecord> archive, const QDate &readDate,
                        const QStringList &monitorLines);

} // namespace ztl
