// The exchange log keeps every monitor line in a file a day, and removes only its own old files.

#include "../support/fake_clock.h"
#include "exchange/exchange_log.h"
#include "exchange/message_monitor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>

using namespace ztl;

namespace {

// A file that can't be opened gives an empty list, so a missing day file fails a comparison
// instead of stopping the test. The last newline is cut before the split; with it, two written
// lines would come back as three entries, the last one empty.
QStringList fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x\n");
}

} // namespace

// Each test works in its own temporary folder and sets the time with a FakeClock. A waiting flush
// runs when the test calls runPending(), so what is on disk at each check follows from the calls,
// not from real time.
class TestExchangeLog : public QObject {
    Q_OBJECT
private slots:
    void aDayHoldsEveryLineInOrder();
    void linesGoToTheFileOnlyWhenFlushed();
    void aNewDayStartsANewFile();
    void rotationRemovesOnlyOurOldFiles_data();
    void rotationRemovesOnlyOurOldFiles();
    void aFolderThatCannotBeWrittenCostsOnlyTheLog();
};

// The log has to keep what the monitor lets go: 1201 lines are written, the monitor ends with 500,
// and the file must still hold them all in order. At 40 ms a line the 1200 frames cover 48
// seconds, so the day does not change.
void TestExchangeLog::aDayHoldsEveryLineInOrder()
{
    QTemporaryDir dir;
    FakeClock clock(QDateTime(QDate(2026, 12, 15), QTime(9, 0)));
    MessageMonitor monitor(clock);
    const QString folder = dir.filePath(QStringLiteral("logs")); // made when first needed
    QStringList expected;
    {
        ExchangeLog log(monitor, clock, folder);
        for (int i = 0; i < 1200; ++i) {
            const std::uint8_t frame[] = {0x3A, std::uint8_t(i), 0x0A, 0x0D};
            if (i % 2 == 0) {
                monitor.writeSentLine(frame);
            } else {
                monitor.writeReceivedLine(monitor.startReceivedLine(frame),
                                          QStringLiteral("Данные приняты."));
            }
            // Taken at once, because the early lines are no longer in the monitor at the end.
            // Trimmed, since the file holds the lines without the monitor's padding.
            expected << monitor.line(monitor.lineCount() - 1).text.trimmed();
            clock.advanceMs(40);
            // Pending flushes run at i = 0, 100 and so on up to 1100, so the day's file is built
            // up by several writes that must not overwrite one another.
            if (i % 100 == 0)
                clock.runPending();
        }
        monitor.appendMonitorLine(QStringLiteral("<   ретро"), monitor_colors::yellow,
                                  monitor_colors::navy);
        expected << QStringLiteral("<   ретро");
    } // the rest is written when the log goes
    QCOMPARE(monitor.lineCount(), 500);
    const QStringList lines =
        fileLines(QDir(folder).filePath(QStringLiteral("ztl-exchange-2026-12-15.log")));
    QCOMPARE(lines.size(), 1201);
    QCOMPARE(lines, expected);
}

void TestExchangeLog::linesGoToTheFileOnlyWhenFlushed()
{
    QTemporaryDir dir;
    FakeClock clock(QDateTime(QDate(2026, 12, 15), QTime(9, 0)));
    MessageMonitor monitor(clock);
    ExchangeLog log(monitor, clock, dir.path());
    const QString path = log.filePathFor(QDate(2026, 12, 15));
    monitor.appendMonitorLine(QStringLiteral("one"), monitor_colors::white, monitor_colors::green);
    monitor.appendMonitorLine(QStringLiteral("two"), monitor_colors::white, monitor_colors::green);
    QVERIFY(!QFile::exists(path));
    QCOMPARE(clock.pendingCount(), std::size_t(1)); // one flush a second, however many lines
    clock.runPending();
    QCOMPARE(fileLines(path), (QStringList{"one", "two"}));
    monitor.appendMonitorLine(QStringLiteral("three"), monitor_colors::white,
                              monitor_colors::green);
    clock.runPending();
    QCOMPARE(fileLines(path), (QStringList{"one", "two", "three"}));
    // a large burst does not wait for the second
    const QString wide(1000, QLatin1Char('x'));
    // Each line counts 1001 bytes with its newline, and the loop stops once the total is above
    // kFlushBytes. runPending() is not called afterwards, so more than the three earlier lines in
    // the file means that appending itself caused a write.
    for (qsizetype written = 0; written <= ExchangeLog::kFlushBytes; written += wide.size() + 1)
        monitor.appendMonitorLine(wide, monitor_colors::white, monitor_colors::green);
    QVERIFY(fileLines(path).size() > 3);
}

// 23:59:59.900 plus 200 ms is 00:00:00.100 on the 16th. Both lines wait for the same flush, which
// comes after midnight, so each must go to the file of the day it was added, not of the day it is
// written.
void TestExchangeLog::aNewDayStartsANewFile()
{
    QTemporaryDir dir;
    FakeClock clock(QDateTime(QDate(2026, 12, 15), QTime(23, 59, 59, 900)));
    MessageMonitor monitor(clock);
    ExchangeLog log(monitor, clock, dir.path());
    monitor.appendMonitorLine(QStringLiteral("late"), monitor_colors::white, monitor_colors::green);
    clock.advanceMs(200);
    monitor.appendMonitorLine(QStringLiteral("early"), monitor_colors::white,
                              monitor_colors::green);
    log.flush();
    QCOMPARE(fileLines(log.filePathFor(QDate(2026, 12, 15))), QStringList{"late"});
    QCOMPARE(fileLines(log.filePathFor(QDate(2026, 12, 16))), QStringList{"early"});
}

void TestExchangeLog::rotationRemovesOnlyOurOldFiles_data()
{
    QTest::addColumn<int>("keepDays");
    QTest::addColumn<QStringList>("left");

    const QStringList others = {
        "notes.txt",                       // the user's own
        "ztl-exchange-2026-10-01.log.bak", // not our name exactly
        "ztl-exchange-2026-13-01.log",     // no date
        "other-2026-10-01.log",
    };
    // Today counts as one of the days kept: with the clock at 15 December, 16 to 30 November and 1
    // to 15 December make 30, so the file of 16 November stays and that of 15 November goes.
    QTest::newRow("30 days (the default)")
        << 30
        << (QStringList{"ztl-exchange-2026-11-16.log", "ztl-exchange-2026-12-14.log",
                        "ztl-exchange-2026-12-15.log"} +
            others);
    QTest::newRow("one day: today's only")
        << 1 << (QStringList{"ztl-exchange-2026-12-15.log"} + others);
    QTest::newRow("a setting below 1 means the default")
        << 0
        << (QStringList{"ztl-exchange-2026-11-16.log", "ztl-exchange-2026-12-14.log",
                        "ztl-exchange-2026-12-15.log"} +
            others);
}

void TestExchangeLog::rotationRemovesOnlyOurOldFiles()
{
    QFETCH(int, keepDays);
    QFETCH(QStringList, left);
    QTemporaryDir dir;
    const QStringList ours = {"ztl-exchange-2025-01-01.log", "ztl-exchange-2026-11-15.log",
                              "ztl-exchange-2026-11-16.log", "ztl-exchange-2026-12-14.log",
                              "ztl-exchange-2026-12-15.log"};
    for (const QString &name : ours)
        touch(dir.filePath(name));
    for (const char *name : {"notes.txt", "ztl-exchange-2026-10-01.log.bak",
                             "ztl-exchange-2026-13-01.log", "other-2026-10-01.log"})
        touch(dir.filePath(QString::fromUtf8(name)));
    // a folder of our name form is not a file of ours
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ztl-exchange-2020-01-01.log")));
    left << QStringLiteral("ztl-exchange-2020-01-01.log");

    // Age must come from the date in the name: touch() made these files just now, so their
    // modification times say nothing. They have to exist before the log is made, since it removes
    // old files in its constructor.
    FakeClock clock(QDateTime(QDate(2026, 12, 15), QTime(8, 0)));
    MessageMonitor monitor(clock);
    ExchangeLog log(monitor, clock, dir.path(), keepDays); // removes at start
    QStringList found = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    found.sort();
    left.sort();
    QCOMPARE(found, left);
}

// The log's folder would lie below a plain file, so it cannot be created. The failure shows in
// errorString(), and the monitor still keeps its line.
void TestExchangeLog::aFolderThatCannotBeWrittenCostsOnlyTheLog()
{
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("file"));
    touch(blocker);
    FakeClock clock(QDateTime(QDate(2026, 12, 15), QTime(8, 0)));
    MessageMonitor monitor(clock);
    ExchangeLog log(monitor, clock, QDir(blocker).filePath(QStringLiteral("logs")));
    monitor.appendMonitorLine(QStringLiteral("a"), monitor_colors::white, monitor_colors::green);
    clock.runPending();
    QVERIFY(!log.errorString().isEmpty());
    QCOMPARE(monitor.lineCount(), 1);
}

QTEST_GUILESS_MAIN(TestExchangeLog)
#include "test_exchange_log.moc"
