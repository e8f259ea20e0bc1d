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
// A day's file is only ever appended to.
//
// Writing never holds up the exchange: a line is only added to a buffer in memory; the buffer
// goes to the file once a second (through the clock, so tests run it by hand), when it grows
// large, when the day changes, and when the log is destroyed. A file that cannot be written
// costs its buffered lines and nothing else; the next flush tries again.
//
// When the first line of a day comes (and at construction), the log's own files older than the
// days to keep are removed; nothing else in the folder is touched.
class ExchangeLog : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultKeepDays = 30;
    static constexpr int kFlushIntervalMs = 1000;
    static constexpr qsizetype kFlushBytes = 256 * 1024;

    // folder is created when the first line is written. keepDays below 1 means the default.
    // monitor and clock must outlive the log.
    ExchangeLog(MessageMonitor &monitor, const Clock &clock, QString folder,
                int keepDays = kDefaultKeepDays, QObject *parent = nullptr);
    ~ExchangeLog() override;

    const QString &folder() const { return folder_; }
    int keepDays() const { return keepDays_; }
    static QString fileNameFor(QDate day);
    QString filePathFor(QDate day) const;

    // Writes the buffered lines now.
    void flush();
    // Removes the log's own files older than the days to keep, counted back from today.
    // Returns how many went.
    int removeOldFiles(QDate today);

    // Why the last write failed; empty after a good one.
    QString errorString() const { return errorString_; }

private:
    void append(const MonitorLine &line);

    const Clock &clock_;
    QString folder_;
    int keepDays_;
    QDate day_;         // the day the buffer belongs to
    QByteArray buffer_; // lines not yet in the file
    bool flushPending_ = false;
    QString errorString_;
};

} // namespace ztl
