/*
 * Turns bytes sent to the fake port into simulator replies on one virtual timeline. Each write is
 * cut into frames, the module handles those not lost, and its reply pieces are queued on the port.
 * A restart reply can also arm a timer that drops the port.
 */
#include "support/sim_serial_port.h"

#include <algorithm>

namespace ztl {

// The module's clock reads startTime_ and port_, so both must stay declared before module_.
SimSerialPort::SimSerialPort(const SimSettings &settings, const QDateTime &startTime,
                             QObject *parent)
    : QObject(parent), startTime_(startTime), module_(settings, [this] { return hostNow(); }),
      framer_(settings.protocol)
{
    port_.setResponder([this](const QByteArray &bytes) { onFrame(bytes); });
    connect(&port_, &SerialPort::triggerTimer, this, &SimSerialPort::onTimer);
}

void SimSerialPort::onFrame(const QByteArray &bytes)
{
    // The exchange hands over whole frames; the silence after each put ends a Modbus frame.
    framer_.append(bytes);
    std::vector<QByteArray> frames;
    while (const auto frame = framer_.takeFrame())
        frames.push_back(*frame);
    if (const auto frame = framer_.takeOnSilence())
        frames.push_back(*frame);
    framer_.takeDropped();

    const auto wire = [this](qsizetype n) { return usb_ ? 0 : port_.wireTimeMs(n); };
    // Runs on across frames and pieces: 8 ms of request plus 5 ms thinking gives 13; a piece
    // delayed 20 with 4 ms of wire arrives at 37.
    qint64 at = wire(bytes.size()) + thinkTimeMs_;
    for (const QByteArray &frame : frames) {
        if (requestLoss_ && requestLoss_(frame))
            continue;
        const SimResponse response = module_.handleRequest(frame);
        exchanges_.push_back({port_.now(), frame, response});
        for (const SimReplyPiece &piece : response.pieces) {
            // A piece is in once its last byte has crossed the line.
            at += piece.delayMs + wire(piece.bytes.size());
            port_.deliverAfter(at, piece.bytes);
        }
        if (response.restart && usbRestart_) {
            if (lossTrigger_ == 0)
                lossTrigger_ = port_.addTimerTrigger();
            // Rounds up: with 10 ms ticks, 25 ms takes 3.
            const int ticks = (std::max(module_.settings().detachMs, 0) + SerialPort::kTickMs - 1) /
                              SerialPort::kTickMs;
            port_.setTimerTrigger(lossTrigger_, std::uint32_t(ticks), true);
        }
    }
}

void SimSerialPort::onTimer(SerialPort::TriggerHandle handle)
{
    // Zero means no trigger was allocated yet.
    if (handle != 0 && handle == lossTrigger_)
        port_.simulateLoss();
}

} // namespace ztl
