#include "seams/clock.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <ctime>

namespace ztl {

QByteArray localTimeZoneSetting(const QString &localtime)
{
    const QString target = QFileInfo(localtime).canonicalFilePath();
    if (target.isEmpty())
        return {};
    // A zone of the C library's own folder goes by its name (as the desktop and Qt know it),
    // any other file by its path.
    const QString zoneFolder =
        QFileInfo(qEnvironmentVariable("TZDIR", QStringLiteral("/usr/share/zoneinfo")))
            .canonicalFilePath() +
        QLatin1Char('/');
    if (zoneFolder.size() > 1 && target.startsWith(zoneFolder))
        return ':' + QFile::encodeName(target.mid(zoneFolder.size()));
    return ':' + QFile::encodeName(target);
}

void keepLocalTimeZone()
{
#ifndef Q_OS_WIN
    if (std::getenv("TZ") != nullptr)
        return;
    const QByteArray zone = localTimeZoneSetting(QStringLiteral("/etc/localtime"));
    if (zone.isEmpty())
        return;
    ::setenv("TZ", zone.constData(), 0);
    ::tzset();
#endif
}

void Clock::sleepMs(int ms) const
{
    QThread::msleep(static_cast<unsigned long>(ms > 0 ? ms : 0));
}

void Clock::callLater(int ms, QObject *context, std::function<void()> fn) const
{
    QTimer::singleShot(ms, context, std::move(fn));
}

} // namespace ztl
