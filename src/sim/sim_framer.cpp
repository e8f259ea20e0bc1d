/*
 * Collects received bytes in one buffer and cuts request frames off its front, by the length byte
 * for ZTL-USB and by function code and CRC for Modbus-RTU. Frames are taken until none comes, and
 * a silence on the line settles whatever still waits. Unusable bytes move to a second buffer that
 * is emptied separately. The two skip flags carry a Modbus-RTU failure from call to call until a
 * silence or a clear ends it.
 */
#include "sim/sim_framer.h"

#include "protocol/modbus_codec.h"

namespace ztl {

namespace {

std::uint8_t byteAt(const QByteArray &bytes, qsizetype i)
{
    return static_cast<std::uint8_t>(bytes[i]);
}

} // namespace

void SimFramer::append(const QByteArray &bytes)
{
    buffer_ += bytes;
}

void SimFramer::clear()
{
    buffer_.clear();
    dropped_.clear();
    skipToSilence_ = false;
    discardToSilence_ = false;
}

QByteArray SimFramer::takeDropped()
{
    QByteArray out;
    out.swap(dropped_);
    return out;
}

std::optional<QByteArray> SimFramer::takeFrame()
{
    return protocol_ == ProtocolKind::ModbusRtu ? takeModbusFrame() : takeZtlFrame();
}

std::optional<QByteArray> SimFramer::takeOnSilence()
{
    // Saved before the silence resets it: the start of an overrun has already been dropped, so its
    // tail must go too, however short it is.
    const bool discarding = discardToSilence_;
    skipToSilence_ = false;
    discardToSilence_ = false;
    if (buffer_.isEmpty())
        return std::nullopt;
    if (protocol_ == ProtocolKind::ModbusRtu) {
        if (discarding || buffer_.size() > kMaxFrame) {
            // Longer than any request: garbage, whatever its CRC says.
            dropped_ += buffer_;
            buffer_.clear();
            return std::nullopt;
        }
        QByteArray frame;
        frame.swap(buffer_);
        return frame;
    }
    dropped_ += buffer_;
    buffer_.clear();
    return std::nullopt;
}

std::optional<QByteArray> SimFramer::takeZtlFrame()
{
    const qsizetype start = buffer_.indexOf(':');
    if (start < 0) {
        dropped_ += buffer_;
        buffer_.clear();
        return std::nullopt;
    }
    if (start > 0) {
        dropped_ += buffer_.left(start);
        buffer_.remove(0, start);
    }
    if (buffer_.size() < 2)
        return std::nullopt;
    // A payload length of 4 makes a frame of 10 bytes; the largest, 255, makes 261, still within
    // kMaxFrame.
    const qsizetype total = byteAt(buffer_, 1) + 6;
    if (buffer_.size() < total)
        return std::nullopt;
    QByteArray frame = buffer_.left(total);
    buffer_.remove(0, total);
    return frame;
}

int SimFramer::modbusRequestLength(const QByteArray &head)
{
    if (head.size() < 2)
        return 0;
    switch (byteAt(head, 1)) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 8:
        return 8;
    case 7:
    case 11:
    case 12:
    case 17:
        return 4;
    case 15:
    case 16:
        // The byte count sits at index 6, so seven bytes must be in first. A write of 2 registers
        // has 4 data bytes and is 13 long.
        return head.size() < 7 ? 0 : 9 + byteAt(head, 6);
    case 22:
        return 10;
    case 23:
        return head.size() < 11 ? 0 : 13 + byteAt(head, 10);
    case 24:
        return 6;
    default:
        return -1;
    }
}

std::optional<QByteArray> SimFramer::takeModbusFrame()
{
    // A runaway stream must not grow without bound: past the longest request it is garbage
    // up to the next silence.
    if (buffer_.size() > kMaxFrame && (skipToSilence_ || modbusRequestLength(buffer_) < 0)) {
        dropped_ += buffer_;
        buffer_.clear();
        skipToSilence_ = true;
        discardToSilence_ = true;
        return std::nullopt;
    }
    if (skipToSilence_)
        return std::nullopt;
    const int length = modbusRequestLength(buffer_);
    if (length < 0)
        return std::nullopt;
    if (length > kMaxFrame) {
        // A byte count no request can carry: the header is garbage, and so is what follows
        // it up to the next silence.
        skipToSilence_ = true;
        // The second call cannot come back here: the flag makes it either drop an oversized buffer
        // or wait.
        return takeModbusFrame();
    }
    if (length == 0 || buffer_.size() < length)
        return std::nullopt;
    const QByteArray frame = buffer_.left(length);
    const auto *data = reinterpret_cast<const std::uint8_t *>(frame.constData());
    // The CRC run over a frame including its own CRC gives 0. On failure the bytes stay buffered
    // for takeOnSilence().
    if (crc16Modbus({data, static_cast<std::size_t>(frame.size())}) != 0) {
        skipToSilence_ = true;
        return std::nullopt;
    }
    buffer_.remove(0, length);
    return frame;
}

} // namespace ztl
