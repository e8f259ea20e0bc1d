#pragma once

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace ztl {

// The operations and events the exchange relies on, and nothing else. Line format is always
// 8 data bits without flow control. Timers count in ticks; an implementation maps one tick to
// its gap and nine ticks to its reply wait.
//
// Events (triggerAvail, triggerTimer, triggerOutSent, portOpened, portClosed) arrive on the
// thread that owns the port. Closing the port stops them: armed triggers are disarmed, the
// handles stay valid.
class SerialPort : public QObject {
    Q_OBJECT
public:
    using TriggerHandle = std::uint16_t;
    static constexpr int kOutputSentStatus = 5; // the status trigger kind for "output sent"
    static constexpr int kTickMs = 55;          // the nominal length of one timer tick
    static constexpr int kReplyWaitTicks = 9;   // a request unanswered after this
    static constexpr int kGapTicks = 1;         // this much silence ends a reply

    explicit SerialPort(QObject *parent = nullptr) : QObject(parent) {}
    ~SerialPort() override = default;

    virtual bool isOpen() const = 0;
    // true opens the port with the current settings, false closes it. Returns the new open
    // state; after a failed open, openErrorText() says why.
    virtual bool setOpen(bool open) = 0;
    virtual QString openErrorText() const = 0;

    // The device the port opens (a /dev path, or "COMn" on Windows), as the port directory
    // resolved it; empty until told.
    virtual QString devicePath() const = 0;
    virtual std::int32_t baud() const = 0;
    virtual std::uint8_t parity() const = 0;     // 0 none, 1 odd, 2 even
    virtual std::uint16_t stopBits() const = 0;  // 1 or 2
    // Take effect at once on an open port (another device reopens it, triggers kept).
    virtual void setDevicePath(const QString &path) = 0;
    virtual void setBaud(std::int32_t baud) = 0;
    virtual void setParity(std::uint8_t parity) = 0;
    virtual void setStopBits(std::uint16_t stopBits) = 0;

    // Hands the bytes to the output buffer and returns at once.
    virtual void putBlock(const std::uint8_t *bytes, std::size_t count) = 0;
    // Copies up to count received bytes into buffer; returns how many were copied.
    virtual std::size_t getBlock(std::uint8_t *buffer, std::size_t count) = 0;

    virtual TriggerHandle addTimerTrigger() = 0;
    // activate true: fire once, ticks from now (re-arming restarts); false: stop.
    virtual void setTimerTrigger(TriggerHandle handle, std::uint32_t ticks, bool activate) = 0;
    // The same trigger armed to fire once ms milliseconds from now, finer than a tick (the
    // line's minimum silence between frames). Re-arming either way restarts it.
    virtual void setTimerTriggerMs(TriggerHandle handle, std::uint32_t ms) = 0;
    virtual TriggerHandle addStatusTrigger(int kind) = 0;
    // value 0, activate true: fire once when everything handed over has left the wire.
    virtual void setStatusTrigger(TriggerHandle handle, std::uint32_t value, bool activate) = 0;
    virtual void removeTrigger(TriggerHandle handle) = 0;

    // Called once for a failure of the port while it is open (the device vanished, a USB
    // module restarting). May be called from another thread: keep the handler trivial.
    void setErrorHook(std::function<void()> hook) { errorHook_ = std::move(hook); }

signals:
    void triggerAvail(int count);             // received bytes are waiting
    void triggerTimer(ztl::SerialPort::TriggerHandle handle);
    void triggerOutSent();
    void portOpened();
    void portClosed();

protected:
    void reportError()
    {
        if (errorHook_)
            errorHook_();
    }

private:
    std::function<void()> errorHook_;
};

} // namespace ztl
