/*
 * Keeps a bounded queue of coloured lines and tells views and other listeners of each change by
 * signal. Sent and received frames are formatted as text from a time, a byte count and hex digits,
 * and stored with a copy of their raw bytes. Both kinds, like plain lines, end in appendLine(),
 * which alone enforces the line limit and the padding. A received line takes two steps:
 * startReceivedLine() notes the time, and writeReceivedLine() stores the line under it.
 */
#include "exchange/message_monitor.h"

#include "seams/clock.h"

#include <QDateTime>

namespace ztl {

MessageMonitor::MessageMonitor(const Clock &clock, QObject *parent)
    : QObject(parent), clock_(clock)
{
}

void MessageMonitor::appendMonitorLine(const QString &text, MonitorColor textColor,
                                       MonitorColor background, MonitorFrame frame)
{
    appendLine({text, textColor, background, std::move(frame), clock_.now()});
}

void MessageMonitor::appendLine(MonitorLine line)
{
    // The removal is signalled before the new line is added, so a view following the signals never
    // holds more than kMaxLines.
    if (lines_.size() >= static_cast<std::size_t>(kMaxLines)) {
        lines_.pop_front();
        emit firstLineRemoved();
    }
    if (line.text.size() < kLineWidth)
        line.text.append(QString(kLineWidth - line.text.size(), QLatin1Char(' ')));
    lines_.push_back(std::move(line));
    // The reference points into lines_, so a receiver that needs the line for longer must copy it.
    emit lineAppended(lines_.back());
}

QString MessageMonitor::timeText(const QTime &time) const
{
    if (!time.isValid())
        return {};
    // "hh:mm:ss.zzz", written digit by digit: two of these go with every request
    QString out(12, Qt::Uninitialized);
    QChar *p = out.data();
    // Fills the field from its last digit back, which gives the leading zeros: 7 in three places
    // becomes "007". Then p moves past the field.
    const auto digits = [&p](int value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            p[i] = QLatin1Char(char('0' + value % 10));
            value /= 10;
        }
        p += count;
    };
    digits(time.hour(), 2);
    *p++ = QLatin1Char(':');
    digits(time.minute(), 2);
    *p++ = QLatin1Char(':');
    digits(time.second(), 2);
    *p++ = QLatin1Char('.');
    digits(time.msec(), 3);
    return out;
}

// A count of 8 gives three blanks before the digit: one fixed, two from the justifying. Counts
// above 999 widen the column rather than being cut.
QString MessageMonitor::byteCountColumn(std::size_t count)
{
    // " %3d Байт "
    return QLatin1Char(' ') +
           QString::number(static_cast<int>(count)).rightJustified(3, QLatin1Char(' ')) +
           QStringLiteral(" Байт ");
}

QString MessageMonitor::hexBytes(std::span<const std::uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    // Three characters a byte, the last a blank: 0x3A becomes "3A ". The size must match exactly,
    // as the string starts uninitialized.
    QString out(static_cast<qsizetype>(bytes.size() * 3), Qt::Uninitialized);
    QChar *p = out.data();
    for (const std::uint8_t b : bytes) {
        *p++ = QLatin1Char(digits[b >> 4]);
        *p++ = QLatin1Char(digits[b & 0x0F]);
        *p++ = QLatin1Char(' ');
    }
    return out;
}

namespace {

QByteArray rawBytes(std::span<const std::uint8_t> bytes)
{
    // This constructor copies the bytes, so the stored line does not depend on the caller's
    // buffer.
    return QByteArray(reinterpret_cast<const char *>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

} // namespace

void MessageMonitor::writeSentLine(std::span<const std::uint8_t> tx, const FrameContext &context)
{
    // The clock is read once, so the time in the text and the time kept with the line cannot
    // differ.
    const QDateTime now = clock_.now();
    const QString text =
        QStringLiteral("< ") + timeText(now.time()) + byteCountColumn(tx.size()) + hexBytes(tx);
    setBackgroundColor(monitor_colors::navy);
    appendLine({text, monitor_colors::yellow, monitor_colors::navy,
                {FrameDirection::Sent, context, rawBytes(tx), std::nullopt}, now});
}

QString MessageMonitor::startReceivedLine(std::span<const std::uint8_t> rx) const
{
    // Kept for writeReceivedLine(), which may run later, once the reply has been judged; the line
    // then still bears the time shown in its text.
    receivedAt_ = clock_.now();
    return QStringLiteral("> ") + timeText(receivedAt_.time()) + byteCountColumn(rx.size()) +
           hexBytes(rx);
}

void MessageMonitor::writeReceivedLine(const QString &startedLine, const QString &resultText,
                                       std::span<const std::uint8_t> rx,
                                       const FrameContext &context,
                                       std::optional<ReplyOutcome> outcome)
{
    setBackgroundColor(monitor_colors::green);
    appendLine({startedLine + resultText, monitor_colors::white, monitor_colors::green,
                {FrameDirection::Received, context, rawBytes(rx), outcome},
                receivedAt_.isValid() ? receivedAt_ : clock_.now()});
}

void MessageMonitor::clear()
{
    // Only cleared() is emitted, not firstLineRemoved() for each line; the background colour stays
    // as it was.
    lines_.clear();
    emit cleared();
}

QStringList MessageMonitor::lines() const
{
    QStringList out;
    out.reserve(static_cast<qsizetype>(lines_.size()));
    for (const MonitorLine &line : lines_)
        out.append(line.text);
    return out;
}

QString MessageMonitor::wholeText() const
{
    QString out;
    for (const MonitorLine &line : lines_) {
        // The padding blanks are included, so each line takes at least 258 characters with its CR
        // LF.
        out.append(line.text);
        out.append(QStringLiteral("\r\n"));
    }
    return out;
}

void MessageMonitor::setBackgroundColor(MonitorColor color)
{
    if (color == background_)
        return;
    background_ = color;
    emit backgroundChanged(color);
}

} // namespace ztl
