#pragma once

#include "exchange/serial_port.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QString>
#include <QTimer>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace ztl {


// SerialPort over QSerialPort.
//
// Ticks: a timer armed for n ticks fires n * 55 + 1 ms later (Qt::PreciseTimer), so the gap of
// one tick is 56 ms and the reply wait of nine ticks 496 ms.
//
// "Output sent" fires when the driver's output queue is empty (tcdrain on a helper thread,
// reported back through a queued call; a driver whose queue is found empty right after the
// write, as a pty's always is, needs no helper) and the request has had time to cross the line
// at the port's settings. A driver that cannot tell when the last character left (a USB adapter, a
// pty) reports the drain as soon as it holds the bytes, but the reply wait must not start
// before a module on a slow line can have the whole request: a 137-byte write takes 571 ms at
// 2400 Bd, longer than the wait. Waiting for the line ends as soon as the module is heard
// (bytes other than the echo of the request), so a module on a USB virtual port, which has the
// request at once whatever the nominal baud rate and may answer within a millisecond, is not
// slowed down.
//
// Received bytes are taken from Qt as they come, stamped, and kept here until the exchange
// reads them. While a hand-over is being drained, the data-available event is held back, so
// that the exchange always hears "output sent" before the bytes that answer the request,
// whatever order the event loop handles the drain report and the arrival in. Bytes taken in
// before the hand-over (the late tail of an earlier reply) are announced before "output sent",
// so the exchange discards them; everything taken in after the hand-over is announced after
// it. Whether a byte that came during the drain arrived before its end cannot be told from
// this side of the driver; such bytes are kept (an echo of the request is for the exchange to
// recognise).
//
// Should a drain never end (a stuck line), "output sent" is reported anyway after twice the
// frame's wire time plus a second, so the exchange is never left without an event.
//
// A failed call on a device that is still there (a read that finds nothing after all, an
// interrupted call, a single I/O error) is not the end of the port: reading goes on. Only when
// calls keep failing with nothing read in between does the device count as gone.
//
// A port whose device vanishes while open (a USB module restarting, the far side of a pty
// closing) is closed by the backend itself and reported exactly once through the error hook,
// whether Qt reports it with a storm of errorOccurred signals or not at all (a low-rate hang-up
// check runs while the port is open). The hook is called on the port's own thread.
class QtSerialPort final : public SerialPort {
    Q_OBJECT
public:
    explicit QtSerialPort(QObject *parent = nullptr);
    ~QtSerialPort() override;


    bool isOpen() const override;
    bool setOpen(bool open) override;
    QString openErrorText() const override { return openErrorText_; }

    QString devicePath() const override { return devicePath_; }
    std::int32_t baud() const override { return baud_; }
    std::uint8_t parity() const override { return parity_; }
    std::uint16_t stopBits() const override { return stopBits_; }
    void setDevicePath(const QString &path) override;
    void setBaud(std::int32_t baud) override;
    void setParity(std::uint8_t parity) override;
    void setStopBits(std::uint16_t stopBits) override;

    void putBlock(const std::uint8_t *bytes, std::size_t count) override;
    std::size_t getBlock(std::uint8_t *buffer, std::size_t count) override;

    TriggerHandle addTimerTrigger() override;
    void setTimerTrigger(TriggerHandle handle, std::uint32_t ticks, bool activate) override;
    void setTimerTriggerMs(TriggerHandle handle, std::uint32_t ms) override;
    TriggerHandle addStatusTrigger(int kind) override;
    void setStatusTrigger(TriggerHandle handle, std::uint32_t value, bool activate) override;
    void removeTrigger(TriggerHandle handle) override;

    // Milliseconds a timer armed for ticks waits.
    static int ticksToMs(std::uint32_t ticks);
    // Nanoseconds count characters take on the line: start bit, 8 data bits, the parity bit
    // if any, the stop bits.
    static qint64 wireTimeNs(std::size_t count, std::int32_t baud, std::uint8_t parity,
                             std::uint16_t stopBits);
    // Received bytes waiting to be read with getBlock.
    std::size_t bytesWaiting() const { return rxBytes_.size(); }

private:
    void applyLineSettings();
    void onReadyRead();
    void onErrorOccurred(QSerialPort::SerialPortError error);
    void resumeReading(std::uint64_t opening);
    void checkHangUp();
    bool deviceFailed() const;
    void portLost();
    void closeHandle();
    void takeReceived();
    void announceReceived();
    void driverHasAll();
    void startDrain();
    void onDrained(std::uint64_t sequence);
    // reportNow false: "output sent", if due at once, waits for the next turn of the loop.
    void outputDrained(bool reportNow = true);
    void reportOutputSent();
    bool heardSinceHandOver() const;
    void disarmAll();
    void drainWorker();

    QString devicePath_;
    QString openErrorText_;
    std::int32_t baud_ = 9600;
    std::uint8_t parity_ = 0;
    std::uint16_t stopBits_ = 1;

    QSerialPort port_;
    bool configuring_ = false; // our own setter calls; their errors are not a lost device
    bool lost_ = false;        // the loss of this opening has been reported
    int transientErrors_ = 0;  // failed calls since the last bytes read
    std::uint64_t openings_ = 0; // counts the openings, so a late close knows whose it is
    QTimer hangUpTimer_;

    std::map<TriggerHandle, std::unique_ptr<QTimer>> timers_;
    TriggerHandle statusHandle_ = 0;
    TriggerHandle nextHandle_ = 1;
    bool statusArmed_ = false;

    // Output tracking: whether the driver's queue has been drained since the last hand-over,
    // and a watchdog for a drain that never ends.
    QElapsedTimer monotonic_;
    bool drainPending_ = false;
    // The drain of the current hand-over has been handed to the helper: Qt's bytesWritten,
    // which comes after a flush that wrote everything, starts no second one.
    bool drainStarted_ = false;
    std::uint64_t putSequence_ = 0;
    qint64 lastPutNs_ = 0;
    qint64 lineFreeNs_ = 0;    // when the last character handed over has crossed the line
    QByteArray lastFrame_;     // the frame handed over last, to tell its echo from a reply
    bool wirePending_ = false; // drained, waiting for the line time or the module's first byte
    QTimer wireTimer_;
    QTimer drainWatchdog_;
    QTimer outSentCheck_; // an armed trigger with nothing being drained fires on the next turn

    // Received bytes not yet read by the exchange, and the moment each run of them was taken
    // from Qt.
    struct ReceivedRun {
        qint64 takenNs = 0;
        std::size_t count = 0;
    };
    std::deque<std::uint8_t> rxBytes_;
    std::deque<ReceivedRun> rxRuns_;

    // The drain helper: waits in tcdrain on a duplicate of the port's descriptor.
    std::thread drainThread_;
    std::mutex drainMutex_;
    std::condition_variable drainWake_;
    bool drainStop_ = false;
    int drainFd_ = -1;
    std::uint64_t drainSequence_ = 0;
};

} // namespace ztl
