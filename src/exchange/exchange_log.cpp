/*
 * Collects each line the monitor appends in a memory buffer and moves it to a file named after the
 * day. append() ties the parts together: it notices a new day, strips the padding, adds the port
 * mark, then flushes at once or leaves that to a single timer. flush() files the buffer under
 * day_, so the buffer must be emptied before day_ changes. It also counts the bytes written and
 * calls removeOldFiles() once enough have gone out, which starts the count again.
 */
#include "exchange/exchange_log.h"

#include "seams/clock.h"
#include "exchange/message_monitor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace ztl {

namespace {

const QString kPrefix = QStringLiteral("ztl-exchange-");
const QString kSuffix = QStringLiteral(".log");

// Only names of exactly our form are ours.
QDate dayOfFileName(const QString &name)
{
    static const QRegularExpression pattern(
        QStringLiteral("^ztl-exchange-(\\d{4})-(\\d{2})-(\\d{2})\\.log$"));
    const QRegularExpressionMatch m = pattern.match(name);
    if (!m.hasMatch())
        return {};
    // A match with an impossible date, such as 2024-02-30, gives an invalid QDate, which the
    // caller skips just like a foreign name.
    return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

} // namespace

ExchangeLog::ExchangeLog(MessageMonitor &monitor, const Clock &clock, QString folder, int keepDays,
                         qint64 maxTotalBytes, QObject *parent)
    : QObject(parent), clock_(clock), folder_(std::move(folder)),
      keepDays_(keepDays > 0 ? keepDays : kDefaultKeepDays),
      maxTotalBytes_(maxTotalBytes > 0 ? maxTotalBytes : kDefaultMaxTotalBytes)
{
    setPort(QString());
    connect(&monitor, &MessageMonitor::lineAppended, this, &ExchangeLog::append);
    const QDate today = clock_.now().date();
    if (today.isValid())
        removeOldFiles(today);
}

ExchangeLog::~ExchangeLog()
{
    flush();
}

QString ExchangeLog::fileNameFor(QDate day)
{
    return kPrefix + day.toString(QStringLiteral("yyyy-MM-dd")) + kSuffix;
}

void ExchangeLog::setPort(const QString &port)
{
    portMark_ = (port.isEmpty() ? QStringLiteral("?") : port).toUtf8() + ' ';
}

QString ExchangeLog::filePathFor(QDate day) const
{
    return QDir(folder_).filePath(fileNameFor(day));
}

void ExchangeLog::append(const MonitorLine &line)
{
    const QDate today = clock_.now().date();
    // A clock that cannot say the day leaves the line with the day before.
    if (today.isValid() && today != day_) {
        // Flushed while day_ still names the old day; otherwise lines from before midnight would
        // land in the new day's file.
        flush();
        // The constructor has already cleaned up for the first day, so only later changes do it
        // again.
        const bool firstDay = !day_.isValid();
        day_ = today;
        if (!firstDay)
            removeOldFiles(today);
    }
    if (!day_.isValid())
        day_ = QDate(2000, 1, 1);

    qsizetype end = line.text.size();
    while (end > 0 && line.text.at(end - 1) == QLatin1Char(' '))
        --end;
    buffer_.append(portMark_);
    buffer_.append(QStringView(line.text).first(end).toUtf8());
    buffer_.append('\n');

    if (buffer_.size() >= kFlushBytes) {
        flush();
    } else if (!flushPending_) {
        // One timer at a time. A flush by size leaves it running; when it fires it writes what has
        // gathered since, or nothing.
        flushPending_ = true;
        clock_.callLater(kFlushIntervalMs, this, [this] {
            flushPending_ = false;
            flush();
        });
    }
}

void ExchangeLog::flush()
{
    if (buffer_.isEmpty())
        return;
    // The buffer is emptied before anything can fail, so a folder that stays unwritable cannot
    // make it grow without end.
    const QByteArray bytes = std::exchange(buffer_, QByteArray());
    if (!QDir().mkpath(folder_)) {
        errorString_ = QStringLiteral("cannot create the folder %1").arg(folder_);
        return;
    }
    QFile file(filePathFor(day_));
    // Unbuffered: the bytes go in one write, and a failure shows here, not unseen at close.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        errorString_ = file.errorString();
        return;
    }
    const qint64 written = file.write(bytes);
    file.close();
    if (written != bytes.size())
        errorString_ = file.errorString();
    else
        errorString_.clear();
    // A failed write returns -1, which must not lower the count.
    writtenSinceLook_ += std::max<qint64>(written, 0);
    // With the default cap of 100 MiB a sixteenth is 6.25 MiB, so 1 MiB decides; with a cap of 8
    // MiB it is 512 KiB.
    if (writtenSinceLook_ >= std::min(kCapLookBytes, maxTotalBytes_ / 16))
        removeOldFiles(day_);
}

int ExchangeLog::removeOldFiles(QDate today)
{
    writtenSinceLook_ = 0;
    const QDir dir(folder_);
    if (!dir.exists())
        return 0;
    struct Ours {
        QDate day;
        QString path;
        qint64 size;
    };
    std::vector<Ours> kept;
    qint64 total = 0;
    int removed = 0;
    const QFileInfoList entries =
        dir.entryInfoList({kPrefix + QLatin1Char('*') + kSuffix},
                          QDir::Files | QDir::NoSymLinks | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        const QDate day = dayOfFileName(entry.fileName());
        if (!day.isValid())
            continue;
        // With 30 days to keep, a file 29 days old stays and one 30 days old goes. A file that
        // cannot be removed falls through and counts towards the total.
        if (day.daysTo(today) >= keepDays_ && QFile::remove(entry.absoluteFilePath())) {
            ++removed;
            continue;
        }
        kept.push_back({day, entry.absoluteFilePath(), entry.size()});
        total += entry.size();
    }
    // Over the cap the oldest days go first: the newest are the ones asked about.
    std::sort(kept.begin(), kept.end(), [](const Ours &a, const Ours &b) { return a.day < b.day; });
    // With a cap of 100 and files of 50, 40 and 30, the total of 120 drops to 70 after the oldest,
    // and the loop stops. A failed removal leaves the total as it was, so the next oldest is
    // tried.
    for (const Ours &file : kept) {
        if (total <= maxTotalBytes_)
            break;
        if (file.day != today && QFile::remove(file.path)) {
            ++removed;
            total -= file.size;
        }
    }
    return removed;
}

} // namespace ztl
