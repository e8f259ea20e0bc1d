#pragma once

#include "sim/precise_timer.h"
#include "sim/pty_link.h"
#include "sim/sim_framer.h"
#include "sim/sim_module.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTextStream>
#include <QTimer>

#include <deque>

namespace ztl {

// Serves a SimModule on a PtyLink: cuts the incoming bytes into requests, sends the replies
// with the timing the module (and its faults) ask for, and takes the link away during a
// USB-like restart.
//
// Timing. A pty has no line speed: it hands bytes over at once. By default the module answers
// like one attached by USB: its reply leaves answerMs after the whole request is in, in one
// piece, whatever the baud rate the far side has set. Paced, the pty behaves like an RS-485
// line at `baud`: the request's characters come in one character time apart, the reply waits
// for the line's gap of 3.5 characters and leaves one character time a character. A
// character takes the bits the far side's line settings give (10 for 8N1, 11 with parity or
// two stop bits, 12 with both; see PtyLink::bitsPerCharacter). A paced line answers only a
// far side set to `baud`: at any other speed the module hears noise and says nothing, so a
// scan finds it at its own speed only. Fault pauses and delays add to either. The timing is
// kept to the microsecond (PreciseTimer): paced, the characters inside a frame pass in runs of
// about a millisecond, and the last one of a frame when it is due, not a timer tick later.
class SimServer : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString linkPath;
        bool verbose = false;
        bool usbRestart = false; // the port vanishes while the module restarts
        bool paced = false;      // an RS-485 line at `baud` instead of a USB port
        int baud = 19200;        // bits per second of the paced line
        int answerMs = 0;        // the module's own time between a request and its reply
    };

    SimServer(const Options &options, const SimSettings &settings, QObject *parent = nullptr);

    SimModule &module() { return module_; }
    bool start(QString *error);
    void stop();

private:
    // Bytes of the paced line on their way in: the first is in one character time after
    // startNs, each next one a character time later.
    struct Incoming {
        qint64 startNs = 0;
        qint64 characterNs = 0;
        QByteArray bytes;
        qsizetype taken = 0;
    };
    // One piece of a reply: its first byte leaves at startNs (paced: is out one character time
    // later, and so on); or, with vanishAfter, the moment the link goes away.
    struct Outgoing {
        qint64 startNs = 0;
        qint64 characterNs = 0;
        QByteArray bytes;
        qsizetype sent = 0;
        bool vanishAfter = false;
    };

    void onReceived(const QByteArray &bytes);
    void releaseIncoming();
    void takeIn(const QByteArray &bytes);
    void onSilence();
    void handleFrame(const QByteArray &frame);
    void sendDue();
    void scheduleNext();
    void vanish();
    void comeBack();
    void log(const QString &line);
    qint64 nowNs() const { return clock_.nsecsElapsed(); }
    qint64 characterNs() const;
    int silenceMs() const;
    QString describeLink() const;

    Options options_;
    SimModule module_;
    SimFramer framer_;
    PtyLink link_;
    QTextStream out_;

    QTimer silenceTimer_;
    PreciseTimer incomingTimer_;
    PreciseTimer sendTimer_;
    QTimer comeBackTimer_;
    QElapsedTimer clock_;

    std::deque<Incoming> incoming_;
    qint64 incomingFreeNs_ = 0; // paced: when the last byte on its way in is in
    std::deque<Outgoing> outgoing_;
    qint64 outgoingFreeNs_ = 0; // when the last reply queued is out
};

} // namespace ztl
