#pragma once

// What the benchmark process itself uses: CPU time so far and resident memory now.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdlib>
#include <sys/resource.h>

namespace ztl::bench {

// User and system CPU time of this process, in milliseconds.
inline double cpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval &tv) { return tv.tv_sec * 1000.0 + tv.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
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

} // namespace ztl::bench
