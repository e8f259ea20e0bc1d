#pragma once

#include "protocol/device_request.h"
#include "protocol/reply_outcome.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <optional>
#include <span>

namespace ztl {

class Clock;

// A colour as the monitor keeps it; the view turns it into whatever its toolkit uses.
struct MonitorColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    friend bool operator==(const MonitorColor &, const MonitorColor &) = default;
};

namespace monitor_colors {
constexpr MonitorColor navy{0, 0, 128};
constexpr MonitorColor yellow{255, 255, 0};
constexpr MonitorColor green{0, 128, 0};
constexpr MonitorColor white{255, 255, 255};
} // namespace monitor_colors

// What the exchange knew of a frame when it wrote its line: the request it belongs to and the
// link it went over. Enough to explain the bytes later, and small enough to keep per line.
struct FrameContext {
    ProtocolKind protocol = ProtocolKind::ZtlUsb;
    RequestKind kind = RequestKind::Idle;
    std::uint8_t station = 0;        // the module address a Modbus-RTU reply must come from
    std::uint8_t function = 0;       // the Modbus-RTU request's function
    std::uint16_t startRegister = 0; // and its register and quantity
    std::uint16_t quantity = 0;

    static FrameContext of(const DeviceRequest &request, ProtocolKind protocol,
                           std::uint8_t station)
    {
        FrameContext context;
        context.protocol = protocol;
        context.kind = request.kind;
        context.station = station;
        context.function = request.function;
        context.startRegister = request.startRegister;
        context.quantity = request.quantity;
        return context;
    }
};

enum class FrameDirection : std::uint8_t {
    None,     // not an exchange line (an archive line, a request that was not sent)
    Sent,     // PC to module
    Received, // module to PC (no bytes: no reply)
};

// The raw bytes of an exchange line and what they answered; bytes is shared, not copied, when
// the line is.
struct MonitorFrame {
    FrameDirection direction = FrameDirection::None;
    FrameContext context;
    QByteArray bytes;
    // How a received line's reply was judged, as its result text says; none for a sent line
    // and for bytes nobody judged.
    std::optional<ReplyOutcome> outcome;
};

struct MonitorLine {
    QString text; // as shown, padded with blanks to at least 256 characters
    MonitorColor textColor;
    MonitorColor background;
    MonitorFrame frame;
    // The PC's time of the line: for an exchange line, the time its text shows.
    QDateTime time;
};

// The message monitor's content: at most 500 coloured lines and the monitor's own background
// colour. A view mirrors it through the signals: each change is one signal, so a view with a
// block limit of 500 can follow it line by line.
class MessageMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 500;
    static constexpr int kLineWidth = 256;

    // clock gives the time of the exchange lines; it must outlive the monitor.
    explicit MessageMonitor(const Clock &clock, QObject *parent = nullptr);

    // Appends one line, deleting the first line first when 500 are held. Shorter texts are
    // padded with blanks to 256 characters; longer ones are kept whole.
    void appendMonitorLine(const QString &text, MonitorColor textColor, MonitorColor background,
                           MonitorFrame frame = {});

    // "< hh:mm:ss.zzz %3d Байт " and the bytes, yellow on navy; the monitor turns navy. The line
    // keeps the bytes and the context, so that it can be explained later.
    void writeSentLine(std::span<const std::uint8_t> tx, const FrameContext &context = {});
    // "> hh:mm:ss.zzz %3d Байт " and the bytes, taken now.
    QString startReceivedLine(std::span<const std::uint8_t> rx) const;
    // The started line and the result text, white on green; the monitor turns green. rx are the
    // bytes the line was started with.
    void writeReceivedLine(const QString &startedLine, const QString &resultText,
                           std::span<const std::uint8_t> rx = {}, const FrameContext &context = {},
                           std::optional<ReplyOutcome> outcome = {});

    void clear();

    int lineCount() const { return static_cast<int>(lines_.size()); }
    const MonitorLine &line(int index) const { return lines_[static_cast<std::size_t>(index)]; }
    QStringList lines() const;
    // Every line followed by CR LF, as the monitor is saved to a file.
    QString wholeText() const;

    MonitorColor backgroundColor() const { return background_; }
    void setBackgroundColor(MonitorColor color);

    // Pieces of the exchange lines, for other writers of lines in the same form.
    static QString byteCountColumn(std::size_t count); // " %3d Байт "
    static QString hexBytes(std::span<const std::uint8_t> bytes); // "3A 02 "

signals:
    void lineAppended(const ztl::MonitorLine &line);
    void firstLineRemoved();
    void cleared();
    void backgroundChanged(ztl::MonitorColor color);

private:
    QString timeText(const QTime &time) const;
    void appendLine(MonitorLine line);

    const Clock &clock_;
    // The time startReceivedLine wrote into the line it started, for writeReceivedLine.
    mutable QDateTime receivedAt_;
    std::deque<MonitorLine> lines_;
    MonitorColor background_ = monitor_colors::white;
};

} // namespace ztl
