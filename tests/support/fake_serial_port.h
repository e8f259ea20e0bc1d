#pragma once

#include "exchange/serial_port.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace ztl {

// A SerialPort in virtual time, for logic tests and for running the exchange against an
// in-process module.
//
// Time: now() is a millisecond count that only advance() / advanceToNextEvent() move; nothing
// happens on its own. Every event the port produces (timer trigger expiry, output sent,
// scheduled delivery) is due at some virtual moment and fires, in time order (ties in the
// order they were scheduled), while time is advanced past it. Handlers may schedule more.
//
// Ticks follow the 55 ms tick counter of the original serial component: the tick count is
// now() / 55 rounded down, and a trigger armed for n ticks expires at the first tick boundary
// at which the count has grown by more than n, i.e. at ((now() / 55) + n + 1) * 55, between
// n * 55 and (n + 1) * 55 ms after arming. Armed in milliseconds (setTimerTriggerMs) it
// expires exactly that many ms after arming. Re-arming restarts; stopping cancels.
//
// Output sent: putBlock records the frame. With autoOutSent() on (the default) the status
// trigger, when armed, fires wireTimeMs() after the hand-over; with it off the test fires it
// with fireOutSent().
//
// Replies: deliver(bytes) puts bytes into the receive buffer at once and emits triggerAvail
// with the number of bytes waiting; deliverAt(ms, bytes) / deliverAfter(delay, bytes) do the
// same at a later virtual moment. A responder installed with setResponder() is called inside
// putBlock, after the output-sent event has been scheduled, with the frame just put; it
// answers by scheduling (deliverAfter(wireTimeMs(frame) + think time, reply)): bytes that
// arrive before the output-sent event are discarded by the exchange cycle, as on a real line.
//
// The port starts closed (setOpen(true) opens it). While closed it records nothing and fires
// nothing; closing disarms every trigger.
class FakeSerialPort final : public SerialPort {
    Q_OBJECT
public:
    struct SentFrame {
        QByteArray bytes;
        qint64 atMs = 0; // virtual time of the hand-over
    };

    explicit FakeSerialPort(QObject *parent = nullptr);

    // --- SerialPort ---
    bool isOpen() const override { return open_; }
    bool setOpen(bool open) override;
    QString openErrorText() const override { return openErrorText_; }
    QString devicePath() const override { return devicePath_; }
    std::int32_t baud() const override { return baud_; }
    std::uint8_t parity() const override { return parity_; }
    std::uint16_t stopBits() const override { return stopBits_; }
    void setDevicePath(const QString &path) override { devicePath_ = path; }
    void setBaud(std::int32_t baud) override { baud_ = baud; }
    void setParity(std::uint8_t parity) override { parity_ = parity; }
    void setStopBits(std::uint16_t stopBits) override { stopBits_ = stopBits; }
    void putBlock(const std::uint8_t *bytes, std::size_t count) override;
    std::size_t getBlock(std::uint8_t *buffer, std::size_t count) override;
    TriggerHandle addTimerTrigger() override;
    void setTimerTrigger(TriggerHandle handle, std::uint32_t ticks, bool activate) override;
    void setTimerTriggerMs(TriggerHandle handle, std::uint32_t ms) override;
    TriggerHandle addStatusTrigger(int kind) override;
    void setStatusTrigger(TriggerHandle handle, std::uint32_t value, bool activate) override;
    void removeTrigger(TriggerHandle handle) override;

    // --- virtual time ---
    qint64 now() const { return now_; }
    // Moves time forward by ms, firing every event due up to and including the new time.
    void advance(qint64 ms);
    // Jumps to the next due event and fires it (and any others due at that moment); false
    // when nothing is scheduled.
    bool advanceToNextEvent();
    // When the given timer trigger will expire; empty when it is not armed.
    std::optional<qint64> timerDeadline(TriggerHandle handle) const;
    bool outSentArmed() const { return statusArmed_; }

    // --- frames sent ---
    const QList<SentFrame> &sentFrames() const { return sent_; }
    QByteArray lastFrame() const { return sent_.isEmpty() ? QByteArray() : sent_.last().bytes; }
    void clearSentFrames() { sent_.clear(); }

    // --- output sent ---
    void setAutoOutSent(bool on) { autoOutSent_ = on; }
    // Wire time used by the automatic output-sent; by default computed from the line settings
    // (start bit, 8 data bits, parity bit if any, stop bits), rounded up to whole ms.
    void setWireTimeMs(std::optional<qint64> ms) { wireTimeOverride_ = ms; }
    qint64 wireTimeMs(qsizetype bytes) const;
    // Fires the output-sent event now if the status trigger is armed (manual mode).
    void fireOutSent();

    // --- bytes received ---
    void deliver(const QByteArray &bytes);
    void deliverAt(qint64 atMs, const QByteArray &bytes);
    void deliverAfter(qint64 delayMs, const QByteArray &bytes) { deliverAt(now_ + delayMs, bytes); }
    qsizetype bytesWaiting() const { return inbox_.size(); }

    using Responder = std::function<void(const QByteArray &frame)>;
    void setResponder(Responder responder) { responder_ = std::move(responder); }

    // --- failures ---
    // Makes the next opens fail with this reason (empty: opens succeed again).
    void setOpenFailure(const QString &reason) { openFailure_ = reason; }
    // The device vanishes: the port closes and the error hook is called once.
    void simulateLoss();

    // Fires a timer trigger expiry for any handle at once (foreign handles included).
    void emitTimer(TriggerHandle handle) { emit triggerTimer(handle); }

private:
    enum class EventKind { Timer, OutSent, Delivery };
    struct Event {
        qint64 at = 0;
        std::uint64_t order = 0;
        EventKind kind = EventKind::Timer;
        TriggerHandle handle = 0;
        QByteArray bytes;
    };

    bool fireNextDue(qint64 limit);
    void disarmAll();

    bool open_ = false;
    QString openErrorText_;
    QString openFailure_;
    QString devicePath_;
    std::int32_t baud_ = 115200;
    std::uint8_t parity_ = 0;
    std::uint16_t stopBits_ = 1;

    qint64 now_ = 0;
    std::uint64_t nextOrder_ = 0;
    std::map<TriggerHandle, std::optional<Event>> timers_; // armed expiry per trigger
    std::optional<Event> outSent_;
    QList<Event> deliveries_;
    TriggerHandle statusHandle_ = 0;
    TriggerHandle nextHandle_ = 1;
    bool statusArmed_ = false;
    bool autoOutSent_ = true;
    std::optional<qint64> wireTimeOverride_;
    qint64 lineQuietAt_ = 0;

    QList<SentFrame> sent_;
    QByteArray inbox_;
    Responder responder_;
};

} // namespace ztl
