#include "exchange/exchange_log.h"

#include "exchange/clock.h"
#include "exchange/message_monitor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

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
    return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

} // namespace

ExchangeLog::ExchangeLog(MessageMonitor &monitor, const Clock &clock, QString folder, int keepDays,
                         QObject *parent)
    : QObject(parent), clock_(clock), folder_(std::move(folder)),
      keepDays_(keepDays > 0 ? keepDays : kDefaultKeepDays)
{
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

QString ExchangeLog::filePathFor(QDate day) const
{
    return QDir(folder_).filePath(fileNameFor(day));
}

void ExchangeLog::append(const MonitorLine &line)
{
    const QDate today = clock_.now().date();
    // A clock that cannot say the day leaves the line with the day before.
    if (today.isValid() && today != day_) {
        flush();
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
    buffer_.append(QStringView(line.text).first(end).toUtf8());
    buffer_.append('\n');

    if (buffer_.size() >= kFlushBytes) {
        flush();
    } else if (!flushPending_) {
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
    const QByteArray bytes = std::exchange(buffer_, QByteArray());
    if (!QDir().mkpath(folder_)) {
        errorString_ = QStringLiteral("cannot create the folder %1").arg(folder_);
        return;
    }
    QFile file(filePathFor(day_));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        errorString_ = file.errorString();
        return;
    }
    if (file.write(bytes) != bytes.size()) {
        errorString_ = file.errorString();
        return;
    }
    errorString_.clear();
}

int ExchangeLog::removeOldFiles(QDate today)
{
    const QDir dir(folder_);
    if (!dir.exists())
        return 0;
    int removed = 0;
    const QFileInfoList entries =
        dir.entryInfoList({kPrefix + QLatin1Char('*') + kSuffix},
                          QDir::Files | QDir::NoSymLinks | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        const QDate day = dayOfFileName(entry.fileName());
        if (!day.isValid() || day.daysTo(today) < keepDays_)
            continue;
        if (QFile::remove(entry.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

} // namespace ztl
