/*
 * Plays a serial line on a virtual clock. Arming a trigger, putting a frame or scheduling a
 * delivery only stores an Event with a due time and a running order number; advance() and
 * advanceToNextEvent() then fire the stored events one by one through fireNextDue(), which moves
 * the clock and emits the signal. Handlers run inside that call and may arm, send or close, so
 * state is updated before each emit.
 */
#include "support/fake_serial_port.h"

#include <algorithm>
#include <cstring>

namespace ztl {

FakeSerialPort::FakeSerialPort(QObject *parent) : SerialPort(parent) {}

bool FakeSerialPort::setOpen(bool open)
{
    // Returns the resulting state, so closing gives false. Triggers and unread bytes are gone
    // before portClosed is emitted, and closing a closed port emits nothing.
    if (!open) {
        if (open_) {
            open_ = false;
            disarmAll();
            inbox_.clear();
            emit portClosed();
        }
        return false;
    }
    if (open_)
        return true;
    if (!openFailure_.isEmpty()) {
        openErrorText_ = openFailure_;
        return false;
    }
    openErrorText_.clear();
    open_ = true;
    emit portOpened();
    return true;
}

qint64 FakeSerialPort::wireTimeMs(qsizetype bytes) const
{
    if (wireTimeOverride_)
        return *wireTimeOverride_;
    if (baud_ <= 0)
        return 0;
    // With 8 bytes at 19200 baud, no parity and one stop bit this is 10 bits per character, 80
    // bits in all, 4.17 ms, rounded up to 5.
    const qint64 bitsPerChar = 1 + 8 + (parity_ != 0 ? 1 : 0) + (stopBits_ == 2 ? 2 : 1);
    const qint64 bits = static_cast<qint64>(bytes) * bitsPerChar * 1000;
    return (bits + baud_ - 1) / baud_;
}

void FakeSerialPort::putBlock(const std::uint8_t *bytes, std::size_t count)
{
    if (!open_ || count == 0)
        return;
    const QByteArray frame(reinterpret_cast<const char *>(bytes), static_cast<qsizetype>(count));
    sent_.append({frame, now_});
    // A frame put while an earlier one is still going out starts when that one ends: two 5 ms
    // frames put at time 0 leave the line quiet at 10.
    lineQuietAt_ = std::max(now_, lineQuietAt_) + wireTimeMs(frame.size());
    // Replaces the pending event, so several frames in a row give one output-sent, after the last.
    if (statusArmed_ && autoOutSent_)
        outSent_ = Event{lineQuietAt_, nextOrder_++, EventKind::OutSent, statusHandle_, {}};
    if (responder_)
        responder_(frame);
}

std::size_t FakeSerialPort::getBlock(std::uint8_t *buffer, std::size_t count)
{
    const std::size_t n = std::min(count, static_cast<std::size_t>(inbox_.size()));
    if (n == 0)
        return 0;
    std::memcpy(buffer, inbox_.constData(), n);
    inbox_.remove(0, static_cast<qsizetype>(n));
    return n;
}

SerialPort::TriggerHandle FakeSerialPort::addTimerTrigger()
{
    // Timer and status triggers share one counter that starts at 1, which leaves 0 free to mean no
    // trigger.
    const TriggerHandle handle = nextHandle_++;
    timers_.emplace(handle, std::nullopt);
    return handle;
}

void FakeSerialPort::setTimerTrigger(TriggerHandle handle, std::uint32_t ticks, bool activate)
{
    const auto it = timers_.find(handle);
    if (it == timers_.end())
        return;
    if (!activate || !open_) {
        it->second.reset();
        return;
    }
    const qint64 tick = SerialPort::kTickMs;
    // Armed for 2 ticks at 100 ms, the count is 1, so expiry is at (1 + 2 + 1) * 55 = 220 ms.
    const qint64 at = (now_ / tick + static_cast<qint64>(ticks) + 1) * tick;
    it->second = Event{at, nextOrder_++, EventKind::Timer, handle, {}};
}

void FakeSerialPort::setTimerTriggerMs(TriggerHandle handle, std::uint32_t ms)
{
    const auto it = timers_.find(handle);
    if (it == timers_.end())
        return;
    if (!open_) {
        it->second.reset();
        return;
    }
    it->second = Event{now_ + static_cast<qint64>(ms), nextOrder_++, EventKind::Timer, handle, {}};
}

SerialPort::TriggerHandle FakeSerialPort::addStatusTrigger(int kind)
{
    if (kind != kOutputSentStatus)
        return 0;
    // There is one status trigger per port; adding it again returns the same handle.
    if (statusHandle_ == 0)
        statusHandle_ = nextHandle_++;
    return statusHandle_;
}

void FakeSerialPort::setStatusTrigger(TriggerHandle handle, std::uint32_t value, bool activate)
{
    if (handle == 0 || handle != statusHandle_)
        return;
    if (!activate || value != 0 || !open_) {
        statusArmed_ = false;
        outSent_.reset();
        return;
    }
    statusArmed_ = true;
    // Arming after the frame was put still waits for the line to go quiet; on a quiet line the
    // event is due at once.
    if (autoOutSent_)
        outSent_ = Event{std::max(now_, lineQuietAt_), nextOrder_++, EventKind::OutSent,
                         statusHandle_, {}};
}

void FakeSerialPort::removeTrigger(TriggerHandle handle)
{
    if (handle != 0 && handle == statusHandle_) {
        statusHandle_ = 0;
        statusArmed_ = false;
        outSent_.reset();
        return;
    }
    timers_.erase(handle);
}

std::optional<qint64> FakeSerialPort::timerDeadline(TriggerHandle handle) const
{
    const auto it = timers_.find(handle);
    if (it == timers_.end() || !it->second)
        return std::nullopt;
    return it->second->at;
}

void FakeSerialPort::fireOutSent()
{
    if (!open_ || !statusArmed_)
        return;
    // Disarmed before the emit, so that a handler can arm the trigger again.
    statusArmed_ = false;
    outSent_.reset();
    emit triggerOutSent();
}

void FakeSerialPort::deliver(const QByteArray &bytes)
{
    if (!open_ || bytes.isEmpty())
        return;
    inbox_.append(bytes);
    emit triggerAvail(static_cast<int>(inbox_.size()));
}

void FakeSerialPort::deliverAt(qint64 atMs, const QByteArray &bytes)
{
    // A moment already past becomes now, and the bytes still wait for the next advance. Whether
    // the port is open is checked when they arrive.
    deliveries_.append(Event{std::max(atMs, now_), nextOrder_++, EventKind::Delivery, 0, bytes});
}

void FakeSerialPort::simulateLoss()
{
    if (!open_)
        return;
    // Closes first, so the error hook already sees a closed port.
    setOpen(false);
    reportError();
}

void FakeSerialPort::disarmAll()
{
    for (auto &entry : timers_)
        entry.second.reset();
    statusArmed_ = false;
    outSent_.reset();
    deliveries_.clear();
}

bool FakeSerialPort::fireNextDue(qint64 limit)
{
    const Event *next = nullptr;
    auto consider = [&](const Event &e) {
        if (e.at > limit)
            return;
        // Order numbers are unique, so events due at the same moment have a fixed sequence across
        // timers, output-sent and deliveries.
        if (!next || e.at < next->at || (e.at == next->at && e.order < next->order))
            next = &e;
    };
    for (const auto &entry : timers_)
        if (entry.second)
            consider(*entry.second);
    if (outSent_)
        consider(*outSent_);
    for (const Event &e : deliveries_)
        consider(e);
    if (!next)
        return false;

    // A copy, because next points into the containers that are changed below and by the handlers.
    const Event event = *next;
    now_ = std::max(now_, event.at);
    switch (event.kind) {
    case EventKind::Timer:
        // Cleared before the emit; clearing afterwards would wipe out a re-arm made by the
        // handler.
        timers_[event.handle].reset();
        emit triggerTimer(event.handle);
        break;
    case EventKind::OutSent:
        outSent_.reset();
        statusArmed_ = false;
        emit triggerOutSent();
        break;
    case EventKind::Delivery:
        deliveries_.removeIf([&](const Event &e) { return e.order == event.order; });
        deliver(event.bytes);
        break;
    }
    return true;
}

void FakeSerialPort::advance(qint64 ms)
{
    const qint64 target = now_ + std::max<qint64>(ms, 0);
    // Looks again after each event, so one that a handler schedules within the span fires in this
    // same call.
    while (fireNextDue(target)) {
    }
    now_ = target;
}

bool FakeSerialPort::advanceToNextEvent()
{
    if (!fireNextDue(INT64_MAX))
        return false;
    // The first event has set the clock; the rest due at that moment follow, including those its
    // handlers add for it.
    const qint64 at = now_;
    while (fireNextDue(at)) {
    }
    return true;
}

} // namespace ztl
