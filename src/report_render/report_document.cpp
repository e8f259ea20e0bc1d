/*
 * Builds the commissioning report as a Russian HTML page and saves it either as that page or as a
 * PDF printed from it. reportHtml puts a table of general facts on top and then joins the parts in
 * a fixed order; the part helpers return their own heading followed by a table or by a sentence
 * saying that the data was not read. They pass plain text, and table, section and paragraph escape
 * it on the way into the markup. writeReport renders the same page for both formats and writes
 * through QSaveFile, so the target changes only when the commit succeeds.
 */
#include "report_render/report_document.h"

#include "config/config_fields.h"
#include "device/channel_counts.h"
#include "device/device_clock.h"
#include "exchange/reply_text.h"
#include "link/port_settings.h"
#include "link/user_file.h"
#include "protocol/crc32.h"
#include "protocol/request_kinds.h"

#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>

#include <cstdlib>

namespace ztl {

namespace {

// Turns <, >, & and double quotes into entities, so a site called "A<B" shows as typed instead of
// opening a tag.
QString esc(const QString &text)
{
    return text.toHtmlEscaped();
}

// A table of rows of cells, the first row its header.
QString table(const QList<QStringList> &rows, bool header = true)
{
    // QTextDocument, which lays out the PDF, understands only a subset of CSS, so these attributes
    // give the table its border and width without relying on the style sheet.
    QString html =
        QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">\n");
    for (qsizetype r = 0; r < rows.size(); ++r) {
        // With header false the first row is made of ordinary cells too, as the two-column tables
        // of names and values need.
        const bool head = header && r == 0;
        html += QStringLiteral("<tr>");
        for (const QString &cell : rows[r])
            html += head ? QStringLiteral("<th>%1</th>").arg(esc(cell))
                         : QStringLiteral("<td>%1</td>").arg(esc(cell));
        html += QStringLiteral("</tr>\n");
    }
    return html + QStringLiteral("</table>\n");
}

QString section(const QString &title)
{
    return QStringLiteral("<h2>%1</h2>\n").arg(esc(title));
}

QString paragraph(const QString &text)
{
    return QStringLiteral("<p>%1</p>\n").arg(esc(text));
}

QString pcTimeText(const QDateTime &time)
{
    return time.isValid() ? time.toString(QStringLiteral("hh:mm:ss / dd.MM.yyyy"))
                          : QStringLiteral("—");
}

// Drops the sign, because the caller words the direction, and gives one decimal after a comma:
// -1260 ms becomes "1,3".
QString secondsText(qint64 ms)
{
    return QString::number(double(std::llabs(ms)) / 1000.0, 'f', 1).replace('.', ',');
}

// A positive difference means that the module's clock is ahead of the PC's. A report without a
// difference gets a dash.
QString clockDifferenceText(const CommissioningReport &r)
{
    const std::optional<qint64> ms = r.clockDifferenceMs();
    if (!ms)
        return QStringLiteral("—");
    // Below 50 ms the number would round to nothing (49 ms prints as "0,0"), so the clocks are
    // said to agree instead.
    if (std::llabs(*ms) < 50)
        return QStringLiteral("часы совпадают");
    return (*ms > 0 ? QStringLiteral("часы модуля спешат на %1 с")
                    : QStringLiteral("часы модуля отстают на %1 с"))
        .arg(secondsText(*ms));
}

// The row must be a valid index into diagnosticsRowNames: it is used as it comes, and a negative
// one would turn into a huge index in the cast.
QString rowName(int row)
{
    return QString::fromUtf8(diagnosticsRowNames[std::size_t(row)]);
}

// Goes as far as the report's data allows: a sentence for a module that was not identified,
// identification and version for a bootloader, and the model, boards and channel counts only when
// the diagnostics were read, since the board codes come from them.
QString identityPart(const CommissioningReport &r)
{
    QString html = section(QStringLiteral("Модуль"));
    if (!r.identified)
        return html + paragraph(QStringLiteral("Модуль не идентифицирован."));
    QList<QStringList> rows{
        {QStringLiteral("Идентификация"), identityText(r.identity)},
        {QStringLiteral("Версия ПО"),
         QStringLiteral("%1.%2").arg(r.identity.versionMajor()).arg(r.identity.versionMinor())}};
    if (r.bootloader) {
        html += table(rows, false);
        return html + paragraph(QStringLiteral("Модуль в режиме загрузчика."));
    }
    if (r.diagnostics) {
        const DeviceDiagnostics &d = *r.diagnostics;
        // Inserted at index 1, the model stands between the identification and the software
        // version; the board rows below are added at the end.
        rows.insert(1, {QStringLiteral("Модель"), modelName(d.board1Code(), d.board2Code())});
        const auto board = [](std::uint8_t code) {
            return QStringLiteral("код %1 — %2")
                .arg(code)
                .arg(boardName(code).value_or(QStringLiteral("???")));
        };
        rows << QStringList{QStringLiteral("Плата №1"), board(d.board1Code())}
             << QStringList{QStringLiteral("Плата №2"), board(d.board2Code())}
             << QStringList{QStringLiteral("Число ТС / ТУ"),
                            QStringLiteral("%1 / %2").arg(r.tsCount).arg(r.tuCount)};
    }
    return html + table(rows, false);
}

// Two rows do not come from the diagnostics block: the version is taken from the identity, and the
// clock from its own reading. The clock row can therefore hold a dash even when the diagnostics
// are there.
QString diagnosticsPart(const CommissioningReport &r)
{
    QString html = section(QStringLiteral("Диагностика"));
    if (!r.diagnostics)
        return html + paragraph(QStringLiteral("Диагностика не читалась."));
    const DeviceDiagnostics &d = *r.diagnostics;
    const DiagnosticsTexts t = diagnosticsTexts(d);
    const QString clock = r.moduleClock ? clockGridText(*r.moduleClock) : QStringLiteral("—");
    const QList<QStringList> rows{
        {rowName(1), modelName(d.board1Code(), d.board2Code())},
        {rowName(2),
         QStringLiteral("%1.%2").arg(r.identity.versionMajor()).arg(r.identity.versionMinor())},
        {rowName(ResetCauseRow), t.resetCauses.value_or(QStringLiteral("—"))},
        {rowName(ConfigurationRow), t.configuration},
        {rowName(ClockSyncRow), t.clockSync},
        {rowName(DateTimeRow), clock},
        {rowName(BatteryRow), t.battery},
        {boardRowCaption(1, d.board1Code()), t.board1State},
        {boardRowCaption(2, d.board2Code()), t.board2State},
    };
    return html + table(rows, false);
}

// Shows one block in two ways: the named fields as a table, then the raw bytes with their CRC-32,
// which lets two reports be compared byte by byte.
QString configurationPart(const CommissioningReport &r)
{
    QString html = section(QStringLiteral("Конфигурация"));
    if (!r.config)
        return html + paragraph(QStringLiteral("Конфигурация не читалась."));
    QList<QStringList> rows{{QStringLiteral("Параметр"), QStringLiteral("Значение")}};
    for (const ConfigField &field : configFields())
        rows << QStringList{field.displayName(), field.displayText(field.value(*r.config))};
    html += table(rows);
    html += paragraph(QStringLiteral("Блок конфигурации (128 байт):"));
    QString hex;
    const auto &bytes = r.config->bytes;
    // Lines hold 16 bytes after a two-digit hex offset. At i = 16 a new line starts with "10: ",
    // and at i = 31 the byte is followed by a line break instead of a space. For 128 bytes the
    // last line starts with "70: ", so two digits are enough.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0)
            hex += QStringLiteral("%1: ").arg(i, 2, 16, QLatin1Char('0')).toUpper();
        hex += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
        hex += i % 16 == 15 ? QStringLiteral("\n") : QStringLiteral(" ");
    }
    // The pre element keeps the line breaks and spaces of the dump, which would collapse into
    // single spaces in a paragraph.
    html += QStringLiteral("<pre>%1</pre>\n").arg(esc(hex));
    // Padded with zeros to eight digits, so a CRC of 0xABC prints as 00000ABC.
    const QString crc =
        QStringLiteral("%1").arg(crc32Ieee(bytes), 8, 16, QLatin1Char('0')).toUpper();
    return html + paragraph(QStringLiteral("CRC-32 блока: %1").arg(crc));
}

// The PC time shown is the one noted with the clock reading, not the report's date, so the two
// times can be compared with each other.
QString clockPart(const CommissioningReport &r)
{
    QString html = section(QStringLiteral("Часы"));
    if (!r.moduleClock)
        return html + paragraph(QStringLiteral("Часы модуля не читались."));
    return html + table({{QStringLiteral("Часы модуля"), clockGridText(*r.moduleClock)},
                         {QStringLiteral("Часы ПК в тот момент"), pcTimeText(r.clockReadAt)},
                         {QStringLiteral("Разница"), clockDifferenceText(r)}},
                        false);
}

QString tsPart(const CommissioningReport &r)
{
    QString html = section(QStringLiteral("Телесигнализация (ТС)"));
    if (r.ts.empty())
        return html + paragraph(QStringLiteral("Состояния ТС не читались."));
    QList<QStringList> rows{{QStringLiteral("ТС"), QStringLiteral("Состояние"),
                             QStringLiteral("Буфер"), QStringLiteral("Время изменения")}};
    // Channels are numbered from 1 for the reader while the vector counts from 0, so r.ts[0] is
    // row "1".
    for (std::size_t i = 0; i < r.ts.size(); ++i) {
        const TsChannel &c = r.ts[i];
        rows << QStringList{QString::number(i + 1), c.stateText, c.bufferText,
                            TsTable::changeTimeText(c.changeTime).trimmed()};
    }
    return html + table(rows);
}

// An entry without an outcome is worded as no answer; with one, the text is whatever resultText
// gives for it, accepted or not.
QString tuAnswerText(const TuSwitchEntry &e)
{
    if (!e.outcome)
        return QStringLiteral("ответа не было");
    return resultText(*e.outcome);
}

QString tuPart(const CommissioningReport &r)
{
    QString html = section(QStringLiteral("Телеуправление (ТУ)"));
    if (r.tuSwitches.empty())
        return html + paragraph(QStringLiteral("ТУ не переключались."));
    QList<QStringList> rows{{QStringLiteral("Время"), QStringLiteral("ТУ"),
                             QStringLiteral("Действие"), QStringLiteral("Ответ модуля")}};
    // The time column holds e.queued and not e.completed; the JSON report gives both. The channel
    // index counts from 0, hence the + 1.
    for (const TuSwitchEntry &e : r.tuSwitches)
        rows << QStringList{pcTimeText(e.queued), QString::number(e.index + 1),
                            e.on ? QStringLiteral("Включить") : QStringLiteral("Отключить"),
                            tuAnswerText(e)};
    return html + table(rows);
}

// A count of zero packets is different from a missing one: the optional holding 0 prints the
// number, and only an empty optional says that the archive was not read.
QString messagesPart(const CommissioningReport &r)
{
    QString html = section(QStringLiteral("Архив и сообщения"));
    html +=
        paragraph(r.archivePackets ? QStringLiteral("Посылок в архиве: %1").arg(*r.archivePackets)
                                   : QStringLiteral("Архив не читался."));
    if (r.failures.empty())
        return html + paragraph(QStringLiteral("Сообщений об ошибках обмена не было."));
    QList<QStringList> rows{
        {QStringLiteral("Запрос"), QStringLiteral("Сообщение"), QStringLiteral("Раз")}};
    for (const OutcomeCount &f : r.failures)
        rows << QStringList{QString::fromUtf8(requestKind(f.kind).description),
                            resultText(f.outcome), QString::number(f.count)};
    return html + table(rows);
}

} // namespace

QString reportHtml(const CommissioningReport &r)
{
    const QString title = QStringLiteral("Протокол пусконаладки модуля");
    // One arg call fills both places marked %1, the page title and the heading, because
    // QString::arg replaces every occurrence of the marker. A percent sign followed by a digit
    // must not be added to the styles, or it would be taken for a marker as well.
    QString html =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title>%1</title>\n<style>\n"
                       "body { font-family: 'Liberation Sans', Arial, sans-serif; "
                       "font-size: 10pt; }\n"
                       "h1 { font-size: 15pt; } h2 { font-size: 12pt; margin-top: 12pt; }\n"
                       "table { border-collapse: collapse; }\n"
                       "th { background-color: #e0e0e0; text-align: left; }\n"
                       "td, th { border: 1px solid #808080; }\n"
                       "pre { font-family: 'Liberation Mono', monospace; font-size: 8pt; }\n"
                       "</style>\n</head>\n<body>\n<h1>%1</h1>\n")
            .arg(esc(title));
    // The index is capped at 1, so a protocol value of 2 or more takes the second name. reportJson
    // caps it the same way, which keeps both reports in agreement.
    const QString link = QStringLiteral("%1, адрес %2")
                             .arg(QString::fromUtf8(
                                 protocolNames[std::min<std::size_t>(std::size_t(r.protocol), 1)]))
                             .arg(r.moduleAddress);
    html += table({{QStringLiteral("Инженер"), r.author.engineer},
                   {QStringLiteral("Объект"), r.author.site},
                   {QStringLiteral("Дата"), pcTimeText(r.made)},
                   {QStringLiteral("Связь"), link},
                   {QStringLiteral("Программа"),
                    QStringLiteral("ZTL конфигуратор, версия %1").arg(r.programVersion)}},
                  false);
    html += identityPart(r);
    // For a module in bootloader mode these parts are left out altogether, rather than each saying
    // that its data was not read. The messages below are kept, so exchange errors still reach the
    // report.
    if (!r.bootloader) {
        html += diagnosticsPart(r);
        html += configurationPart(r);
        html += clockPart(r);
        html += tsPart(r);
        html += tuPart(r);
    }
    html += messagesPart(r);
    html += paragraph(QStringLiteral("Подпись инженера: ______________________"));
    return html + QStringLiteral("</body>\n</html>\n");
}

ReportFormat reportFormatOf(const QString &path)
{
    return path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive) ? ReportFormat::Pdf
                                                                      : ReportFormat::Html;
}

QString writeReport(const QString &path, const CommissioningReport &report, ReportFormat format)
{
    // A save puts a new file in the old one's place: a pipe or a device is left alone.
    if (const QString problem = saveTargetProblem(path); !problem.isEmpty())
        return problem;
    // QSaveFile writes into a temporary file and moves it to path in commit. A return before that
    // leaves a report already at path as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    const QString html = reportHtml(report);
    if (format == ReportFormat::Html) {
        const QByteArray bytes = html.toUtf8();
        if (out.write(bytes) != bytes.size()) {
            // The reason is fetched before cancelWriting, which sets an error text of its own and
            // would hide why the write failed.
            const QString reason = out.errorString();
            out.cancelWriting();
            return reason;
        }
    } else {
        // The writer draws into out, so it lives only in this block and is gone before the commit
        // closes the file.
        QPdfWriter writer(&out);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
        // The page layout and the resolution have to be set before print, which breaks the
        // document into pages by the size the writer reports at that time.
        writer.setResolution(300);
        writer.setTitle(QStringLiteral("Протокол пусконаладки модуля"));
        writer.setCreator(QStringLiteral("ZTL конфигуратор %1").arg(report.programVersion));
        QTextDocument document;
        document.setDefaultFont(QFont(QStringLiteral("Liberation Sans"), 9));
        document.setHtml(html);
        document.print(&writer);
    }
    // Printing returns no result, so a write that failed while the PDF was drawn is noticed here:
    // commit refuses after an earlier write error. A failed move to path is reported here too.
    if (!out.commit())
        return out.errorString();
    return {};
}

} // namespace ztl
