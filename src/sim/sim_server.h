#pragma once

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
class SimServer : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString linkPath;
        bool verbose = false;
        bool usbRestart = false; // the port vanishes while the module restarts
        // The line speed a pty does not have: requests take this long to arrive and replies
        // to leave (10 bits a byte); 0 answers at once.
        int baud = 19200;
    };

    SimServer(const Options &options, const SimSettings &settings, QObject *parent = nullptr);

    SimModule &module() { return module_; }
    bool start(QString *error);
    void stop();

private:
    void onReceived(const QByteArray &bytes);
    void onSilence();
    void handleFrame(const QByteArray &frame);
    void sendDue();
    void scheduleNext();
    void vanish();
    void comeBack();
    void log(const QString &line);
    qint64 wireMs(qsizetype bytes) const;
    QString describeLink() const;

    Options options_;
    SimModule module_;
    SimFramer framer_;
    PtyLink link_;
    QTextStream out_;

    QTimer silenceTimer_;
    QTimer sendTimer_;
    QTimer comeBackTimer_;
    QElapsedTimer clock_;

    struct Outgoing {
        qint64 dueMs;
        QByteArray bytes;
        bool vanishAfter;
    };
    std::deque<Outgoing> outgoing_;
    qint64 lastDueMs_ = 0;
};

} // namespace ztl
