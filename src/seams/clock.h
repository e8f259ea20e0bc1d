#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>

class QObject;

namespace ztl {

// The PC's local date and time, and waiting. The core never asks Qt for the time or starts a
// timer of its own, so that tests can fix the time and run waits at once.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Blocks the calling thread for ms milliseconds.
    virtual void sleepMs(int ms) const;
    // Runs fn once, ms milliseconds from now, from the event loop of context's thread; nothing
    // happens if context is gone by then.
    virtual void callLater(int ms, QObject *context, std::function<void()> fn) const;
};

// The PC's time zone, named once for the whole run. While TZ is unset, the C library checks
// /etc/localtime again (a stat) on every conversion to local time, that is for every time the
// program shows or logs; with TZ naming the zone it reads the zone once. Called at the start
// of main, before any thread: TZ set by the user stays as it is; otherwise it is set to the
// zone /etc/localtime names, so local times come out exactly as before. A change of the PC's
// zone is seen at the program's next start.
void keepLocalTimeZone();
// The TZ value that names the zone of the file localtime (the system's /etc/localtime):
// ":Area/City" for a zone of the C library's zone folder (TZDIR, /usr/share/zoneinfo), the
// file's real path after ':' for any other file; empty when there is no such file.
QByteArray localTimeZoneSetting(const QString &localtime);

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

} // namespace ztl
