#pragma once

// What this process itself uses: CPU time so far and resident memory now, and a monotonic
// time stamp to set the CPU time against.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>

namespace ztl::test {

// User and system CPU time of this process, in nanoseconds.
inline qint64 cpuNs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto ns = [](const timeval &tv) {
        return static_cast<qint64>(tv.tv_sec) * 1'000'000'000 + tv.tv_usec * 1000;
    };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
}

// The same in milliseconds.
inline double cpuMs()
{
    return static_cast<double>(cpuNs()) / 1e6;
}

// CPU time of the calling thread, in milliseconds.
inline double threadCpuMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The steady clock, in nanoseconds.
inline qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Resident memory of this process in kB; -1 when it cannot be read.
inline long rssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return std::atol(line.mid(6).trimmed().constData());
    return -1;
}

} // namespace ztl::test
