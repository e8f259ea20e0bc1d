#pragma once

#include "sim/sim_framer.h"
#include "sim/sim_module.h"
#include "support/fake_serial_port.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <vector>

namespace ztl {

// Connects the exchange to the simulator core in process and in virtual time: port() is a
// FakeSerialPort whose frames go to a SimModule and whose replies come back, with the faults'
// pauses, all in the port's virtual time. By default the module sits on a serial line: a
// request is in after its wire time at the port's settings, the module thinks for 5 ms and
// its reply takes its own wire time. With setUsbTiming the module is attached by USB: the port
// passes a request on at once (output sent as soon as it is handed over, whatever the line
// settings), and the reply starts answerMs after the hand-over and comes in one piece.
// The module's host clock is startTime() plus the port's virtual milliseconds.
//
// With the USB-like restart on, a RestartDevice makes the port vanish at the next tick (or,
// with the module's detachMs, at the first tick after that long): it closes and its error hook
// is called once. The module stays silent for its restart time;
// the port can be opened again at once (whether a port counts as available is a matter for the
// port directory of the test).
class SimSerialPort : public QObject {
    Q_OBJECT
public:
    explicit SimSerialPort(const SimSettings &settings = {},
                           const QDateTime &startTime = QDateTime(QDate(2025, 1, 15), QTime(10, 0)),
                           QObject *parent = nullptr);

    FakeSerialPort &port() { return port_; }
    SimModule &module() { return module_; }
    QDateTime startTime() const { return startTime_; }
    QDateTime hostNow() const { return startTime_.addMSecs(port_.now()); }

    // Time the module takes between the end of a request and the start of its reply.
    void setThinkTimeMs(int ms) { thinkTimeMs_ = ms; }
    // A module on USB that answers answerMs after the request was handed to the port.
    void setUsbTiming(int answerMs)
    {
        usb_ = true;
        thinkTimeMs_ = answerMs;
        port_.setWireTimeMs(0);
    }
    void setUsbRestart(bool on) { usbRestart_ = on; }
    // The line loses requests on their way: a frame for which lost() says so never reaches the
    // module (it is not among exchanges() and nothing answers it).
    void setRequestLoss(std::function<bool(const QByteArray &frame)> lost)
    {
        requestLoss_ = std::move(lost);
    }

    // Every request the module was handed, with what it did about it, in order.
    struct Exchange {
        qint64 atMs = 0;
        QByteArray request;
        SimResponse response;
    };
    const std::vector<Exchange> &exchanges() const { return exchanges_; }

private:
    void onFrame(const QByteArray &bytes);
    void onTimer(SerialPort::TriggerHandle handle);

    QDateTime startTime_;
    FakeSerialPort port_;
    SimModule module_;
    SimFramer framer_;
    int thinkTimeMs_ = 5;
    bool usb_ = false;
    bool usbRestart_ = false;
    SerialPort::TriggerHandle lossTrigger_ = 0;
    std::vector<Exchange> exchanges_;
    std::function<bool(const QByteArray &)> requestLoss_;
};

} // namespace ztl
