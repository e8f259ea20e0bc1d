#pragma once

#include "protocol/device_request.h"

#include <QByteArray>

#include <optional>

namespace ztl {

// Cuts the byte stream that reaches the module into request frames.
//
// ZTL-USB requests delimit themselves: ':' and the payload length N give N + 6 bytes. Bytes
// before a ':' are dropped, and a frame left incomplete by a silence is dropped too, so that
// one lost byte does not swallow the next request.
//
// Modbus-RTU requests end by silence; for the functions whose request length follows from the
// header the frame is complete as soon as that many bytes are in (so the module need not wait
// for the silence). A frame whose CRC fails that way is not trusted to mark the next frame's
// start: everything up to the next silence goes with it. No frame is longer than kMaxFrame: a
// header that announces more, or a stream that runs on past it, is dropped up to the silence.
class SimFramer {
public:
    static constexpr qsizetype kMaxFrame = 262; // the longest ZTL-USB request (N = 255) and more

    explicit SimFramer(ProtocolKind protocol) : protocol_(protocol) {}

    ProtocolKind protocol() const { return protocol_; }
    void append(const QByteArray &bytes);
    // The next complete frame, if one is in.
    std::optional<QByteArray> takeFrame();
    // The line has been silent: Modbus-RTU returns what has gathered as one frame (it may be
    // garbage; the module judges it by its CRC); ZTL-USB drops an incomplete frame.
    std::optional<QByteArray> takeOnSilence();
    // Bytes dropped since the last call (garbage before a ZTL-USB start mark, a cut frame).
    QByteArray takeDropped();
    bool isEmpty() const { return buffer_.isEmpty(); }
    void clear();

    // The length of the Modbus-RTU request that starts with these bytes: 0 when it depends on
    // bytes not yet in, -1 when the function gives no length (the frame ends by silence).
    static int modbusRequestLength(const QByteArray &head);

private:
    std::optional<QByteArray> takeZtlFrame();
    std::optional<QByteArray> takeModbusFrame();

    ProtocolKind protocol_;
    QByteArray buffer_;
    QByteArray dropped_;
    // Up to the next silence: the bytes make one frame judged by its CRC (skip), or are
    // dropped (discard, once they overran the longest request).
    bool skipToSilence_ = false;
    bool discardToSilence_ = false;
};

} // namespace ztl
