/*
 * Turns a kernel timerfd into a Qt signal. start() arms the descriptor, the notifier sees it
 * become readable, and expired() reads the count and emits timeout(). active_ tells an expiry
 * still wanted from one that stop() has cancelled.
 */
#include "sim/precise_timer.h"

#include <QSocketNotifier>

#include <algorithm>

#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

namespace ztl {

PreciseTimer::PreciseTimer(QObject *parent) : QObject(parent)
{
    fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0)
        qFatal("timerfd_create failed");
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &PreciseTimer::expired);
}

PreciseTimer::~PreciseTimer()
{
    // Deleted before the descriptor is closed, so the event loop does not watch a closed one.
    delete notifier_;
    ::close(fd_);
}

void PreciseTimer::start(qint64 ns)
{
    // An it_value of zero would disarm the timer: the soonest is one nanosecond.
    ns = std::max<qint64>(ns, 1);
    itimerspec expiry{};
    expiry.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    // 1,500,000,000 ns becomes 1 s and 500,000,000 ns.
    expiry.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    ::timerfd_settime(fd_, 0, &expiry, nullptr);
    active_ = true;
}

void PreciseTimer::stop()
{
    const itimerspec none{};
    ::timerfd_settime(fd_, 0, &none, nullptr);
    active_ = false;
}

void PreciseTimer::expired()
{
    std::uint64_t expirations = 0;
    if (::read(fd_, &expirations, sizeof expirations) != sizeof expirations)
        return; // disarmed or moved since the notifier saw it
    if (!active_)
        return;
    // Cleared before the signal, so a slot may call start() again.
    active_ = false;
    emit timeout();
}

} // namespace ztl
