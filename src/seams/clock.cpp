#include "seams/clock.h"

#include <QThread>
#include <QTimer>

namespace ztl {

void Clock::sleepMs(int ms) const
{
    QThread::msleep(static_cast<unsigned long>(ms > 0 ? ms : 0));
}

void Clock::callLater(int ms, QObject *context, std::function<void()> fn) const
{
    QTimer::singleShot(ms, context, std::move(fn));
}

} // namespace ztl
