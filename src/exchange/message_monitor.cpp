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
    if (lines_.size() >= static_cast<std::size_t>(kMaxLines)) {
        lines_.pop_front();
        emit firstLineRemoved();
    }
    MonitorLine line{text, textColor, background, std::move(frame)};
    if (line.text.size() < kLineWidth)
        line.text.append(QString(kLineWidth - line.text.size(), QLatin1Char(' ')));
    lines_.push_back(std::move(line));
    emit lineAppended(lines_.back());
}

QString MessageMonitor::timeText() const
{
    const QTime time = clock_.now().time();
    if (!time.isValid())
        return {};
    return QString::asprintf("%02d:%02d:%02d.%03d", time.hour(), time.minute(), time.second(),
                             time.msec());
}

QString MessageMonitor::byteCountColumn(std::size_t count)
{
    return QString::asprintf(" %3d ", static_cast<int>(count)) + QStringLiteral("Байт ");
}

QString MessageMonitor::hexBytes(std::span<const std::uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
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
    return QByteArray(reinterpret_cast<const char *>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

} // namespace

void MessageMonitor::writeSentLine(std::span<const std::uint8_t> tx, const FrameContext &context)
{
    const QString text =
        QStringLiteral("< ") + timeText() + byteCountColumn(tx.size()) + hexBytes(tx);
    setBackgroundColor(monitor_colors::navy);
    appendMonitorLine(text, monitor_colors::yellow, monitor_colors::navy,
                      {FrameDirection::Sent, context, rawBytes(tx)});
}

QString MessageMonitor::startReceivedLine(std::span<const std::uint8_t> rx) const
{
    return QStringLiteral("> ") + timeText() + byteCountColumn(rx.size()) + hexBytes(rx);
}

void MessageMonitor::writeReceivedLine(const QString &startedLine, const QString &resultText,
                                       std::span<const std::uint8_t> rx,
                                       const FrameContext &context)
{
    setBackgroundColor(monitor_colors::green);
    appendMonitorLine(startedLine + resultText, monitor_colors::white, monitor_colors::green,
                      {FrameDirection::Received, context, rawBytes(rx)});
}

void MessageMonitor::clear()
{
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
