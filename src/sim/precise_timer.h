#pragma once

#include <QObject>

class QSocketNotifier;

namespace ztl {

// A single-shot timer to the microsecond: a timerfd on the monotonic clock, watched by the
// event loop. A QTimer counts whole milliseconds and wakes up to one late, so a line paced
// with it would hand over the last character of a frame up to a millisecond after it was
// due; at 115 200 bit/s that is a dozen characters, more than a frame's gap.
class PreciseTimer : public QObject {
    Q_OBJECT
public:
    explicit PreciseTimer(QObject *parent = nullptr);
    ~PreciseTimer() override;

    // Fires once, ns from now (at once, on the next turn of the loop, for 0 or less); a
    // timer already running is moved.
    void start(qint64 ns);
    void stop();
    bool isActive() const { return active_; }

signals:
    void timeout();

private:
    void expired();

    int fd_ = -1;
    QSocketNotifier *notifier_ = nullptr;
    bool active_ = false;
};

} // namespace ztl
