/*
 * Builds one table from retro records and monitor lines. retroCsvFile() puts the header first,
 * then a row per record, then a row per monitor line. The row functions only choose the cell
 * texts; row() and field() do the quoting and joining, so a cell must not arrive quoted. The
 * header and both row functions must keep the same six columns in the same order.
 */
#include "retro/retro_csv.h"

#include <QRegularExpression>

namespace ztl {

namespace {

constexpr QChar kSeparator = QLatin1Char(';');

// A field is quoted only when it must be: it holds the separator, a quote or a line break,
// or it starts with a blank.
QString field(const QString &text)
{
    static const QRegularExpression special(QStringLiteral("[;\"\\r\\n]|^\\s"));
    if (!text.contains(special))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair is added, or that pair would be doubled too:
    // a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString row(const QStringList &fields)
{
    QStringList out;
    out.reserve(fields.size());
    for (const QString &f : fields)
        out.append(field(f));
    return out.join(kSeparator);
}

} // namespace

QString retroCsvHeader()
{
    return row({QStringLiteral("Дата"), QStringLiteral("Время"), QStringLiteral("Направление"),
                QStringLiteral("Длина"), QStringLiteral("Данные"), QStringLiteral("Результат")});
}

QString retroCsvRow(const RetroRecord &r, const QDate &readDate)
{
    const QString time = QString::asprintf("%02d:%02d:%02d.%03d", r.hour(), r.minute(), r.second(),
                                           r.milliseconds());
    // The length cell shows the raw length byte, but packet() stops at 64 bytes: a length of 200
    // stands beside 64 bytes.
    return row({readDate.isValid() ? readDate.toString(QStringLiteral("dd.MM.yyyy")) : QString(),
                time, r.markedSent() ? QStringLiteral("<") : QStringLiteral(">"),
                QString::number(r.length()), MessageMonitor::hexBytes(r.packet()).trimmed(),
                QString()});
}

QString monitorCsvRow(const QString &monitorLine)
{
    // "< 14:03:27.512   8 Байт 3A 02 ... result", padded with blanks.
    static const QRegularExpression form(
        QStringLiteral("^([<>]) (\\d\\d:\\d\\d:\\d\\d\\.\\d{3}) +(\\d+) Байт (.*)$"));
    static const QRegularExpression hex(QStringLiteral("^([0-9A-F]{2} )*$"));
    const QString text = monitorLine.trimmed();
    // Trimming removed the blank after the last byte; it is put back because every byte is counted
    // as three characters.
    const QRegularExpressionMatch m = form.match(text + QLatin1Char(' '));
    if (m.hasMatch()) {
        const int count = m.captured(3).toInt();
        const QString rest = m.captured(4);
        // With a count of 2, "3A 02 ok " splits after 6 characters into the bytes and "ok". If
        // fewer bytes are present than counted, the checks fail and the whole line goes to the
        // data column.
        const QString bytes = rest.left(3 * count);
        if (bytes.size() == 3 * count && hex.match(bytes).hasMatch())
            return row({QString(), m.captured(2), m.captured(1), m.captured(3), bytes.trimmed(),
                        rest.mid(3 * count).trimmed()});
    }
    return row({QString(), QString(), QString(), QString(), text, QString()});
}

QByteArray retroCsvFile(std::span<const RetroRecord> archive, const QDate &readDate,
                        const QStringList &monitorLines)
{
    const QString lineEnd = QStringLiteral("\r\n");
    QString text = retroCsvHeader() + lineEnd;
    for (const RetroRecord &r : archive)
        text += retroCsvRow(r, readDate) + lineEnd;
    for (const QString &line : monitorLines)
        text += monitorCsvRow(line) + lineEnd;
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}

} // namespace ztl
