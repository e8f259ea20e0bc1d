#pragma once

#include <QDate>
#include <QObject>
#include <QString>

namespace ztl {

class Clock;
class MessageMonitor;
struct MonitorLine;

// The exchange log: every line the message monitor is given, also those its 500-line limit
// drops later, goes to a dated text file in the log folder, one file a day
// ("ztl-exchange-YYYY-MM-DD.log", UTF-8, one line each, without the monitor's padding blanks).
// A day's file is only ever appended to. Every window of the user writes to the same day's
// file, so each line starts with the port of the window it came from and a blank ("COM3 < ...");
// "?" until the window names its port.
//
// Writing never holds up the exchange: a line is only added to a buffer in memory; the buffer
// goes to the file once a second (through the clock, so tests run it by hand), when it grows
// large, when the day changes, and when the log is destroyed, each time in one write to the end
// of the file, so that two windows' lines do not mix within a line. A file that cannot be written
// costs its buffered lines and nothing else; the next flush tries again.
//
// The log's own files are removed when older than the days to keep and, oldest day first, while
// together they are larger than the size cap; the file of the day being written never goes, and
// nothing else in the folder is touched. The log looks when it starts, when a day begins and
// after each kCapLookBytes it has written (a sixteenth of a smaller cap), so the folder may
// exceed the cap by that much for each window, or by today's file alone.
class ExchangeLog : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultKeepDays = 30;
    static constexpr int kFlushIntervalMs = 1000;
    static constexpr qsizetype kFlushBytes = 256 * 1024;
    static constexpr qint64 kDefaultMaxTotalBytes = 100LL * 1024 * 1024;
    static constexpr qint64 kCapLookBytes = 1024 * 1024;

    // folder is created when the first line is written. keepDays and maxTotalBytes below 1
    // mean the defaults. monitor and clock must outlive the log.
    ExchangeLog(MessageMonitor &monitor, const Clock &clock, QString folder,
                int keepDays = kDefaultKeepDays, qint64 maxTotalBytes = kDefaultMaxTotalBytes,
                QObject *parent = nullptr);
    ~ExchangeLog() override;

    const QString &folder() const { return folder_; }
    int keepDays() const { return keepDays_; }
    qint64 maxTotalBytes() const { return maxTotalBytes_; }
    // The port this window exchanges over, as the user knows it ("COM3"); lines given from now
    // on start with it. Lines already buffered keep the port they came from.
    void setPort(const QString &port);
    static QString fileNameFor(QDate day);
    QString filePathFor(QDate day) const;

    // Writes the buffered lines now.
    void flush();
    // Removes the log's own files older than the days to keep, counted back from today, then
    // the oldest of the rest while they exceed the size cap; today's file stays. Returns how
    // many went.
    int removeOldFiles(QDate today);

    // Why the last write failed; empty after a good one.
    QString errorString() const { return errorString_; }

private:
    void append(const MonitorLine &line);

    const Clock &clock_;
    QString folder_;
    int keepDays_;
    qint64 maxTotalBytes_;
    qint64 writtenSinceLook_ = 0; // bytes this log wrote since it last looked at the folder
    QByteArray portMark_;         // "COM3 ", put before each line
    QDate day_;                   // the day the buffer belongs to
    QByteArray buffer_;           // lines not yet in the file
    bool flushPending_ = false;
    QString errorString_;
};

} // namespace ztl
