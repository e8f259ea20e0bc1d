// The exchange log keeps every monitor line, marked with its port, in a file a day, and removes
// only its own files: those past the days to keep, and the oldest over the size cap.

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

// A missing file gives an empty list, but an empty file gives one empty string, so a size check
// tells the two apart.
QStringList fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    // Only the newline that ends the last line goes. Otherwise split would add an empty entry at
    // the end, and every count would be one too high.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

// Returns void because a failed QVERIFY is a plain return: it records the failure and leaves this
// helper, not the calling test.
void touch(const QString &path, qint64 size = 2)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x\n");
    // The two bytes just written already make the default size, so only other sizes need a resize.
    if (size != 2)
        QVERIFY(file.resize(size)); // sparse: large files cost no disk
}

void say(MessageMonitor &monitor, const QString &text)
{
    monitor.appendMonitorLine(text, monitor_colors::white, monitor_colors::green);
}

// Lists folders as well as files and sorts by plain string comparison. Callers sort their expected
// list the same way before comparing.
QStringList entries(const QString &folder)
{
    QStringList found = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    found.sort();
    return found;
}

// Days enough that only the size cap removes files.
constexpr int kKeepAllDays = 3650;

} // namespace

// Each test builds its own temporary folder, fake clock and monitor, so no state passes between
// tests. Qt Test pairs a slot with its _data slot by name and runs it once for each row.
class TestExchangeLog : public QObject {
    Q_OBJECT
private slots:
    void aDayHoldsEveryLineInOrder();
    void linesGoToTheFileOnlyWhenFlushed();
    void aNewDayStartsANewFile();
    void eachLineSaysItsPort();
    void rotationRemovesOnlyOurOldFiles_data();
    void rotationRemovesOnlyOurOldFiles();
    void theSizeCapRemovesOurOldestFiles_data();
    void theSizeCapRemovesOurOldestFiles();
    void theSizeCapHoldsWhileTheDayGoesOn();
    void aFolderThatCannotBeWrittenCostsOnlyTheLog();
};

// Checks that the log takes lines as they are appended: the monitor has dropped more than half of
// them by the end, yet the file must hold them all. The 1200 steps of 40 ms take 48 s, so the date
// stays the same.
void TestExchangeLog::aDayHoldsEveryLineInOrder()
{
    QTemporaryDir dir;
    FakeClock clock(QDateTime(QDate(2026, 12, 15), QTime(9, 0)));
    MessageMonitor monitor(clock);
    const QString folder = dir.filePath(QStringLiteral("logs")); // made when first needed
    QStringList expected;
    {
        // The inner scope destroys the log before the file is read; lines still in its buffer
        // would otherwise be missing from the comparison.
        ExchangeLog log(monitor, clock, folder);
        log.setPort(QStringLiteral("COM3"));
        for (int i = 0; i < 1200; ++i) {
            // The second byte wraps at 256: i = 300 gives 0x2C.
            const std::uint8_t frame[] = {0x3A, std::uint8_t(i), 0x0A, 0x0D};
            if (i % 2 == 0) {
                monitor.writeSentLine(frame);
            } else {
                monitor.writeReceivedLine(monitor.startReceivedLine(frame),
                                          QStringLiteral("Данные приняты."));
            }
            // Read back at once, while the line is still the monitor's newest. The trim matches
            // the file, which holds the text without the spaces around it.
            expected << QStringLiteral("COM3 ") +
                            monitor.line(monitor.lineCount() - 1).text.trimmed();
            clock.advanceMs(40);
            if (i % 100 == 0)
                clock.runPending();
        }
        // The spaces inside the text must survive, and the Cyrillic letters must come back intact
        // from UTF-8.
        monitor.appendMonitorLine(QStringLiteral("<   ретро"), monitor_colors::yellow,
                                  monitor_colors::navy);
        expected << QStringLiteral("COM3 <   ретро");
    } // the rest is written when the log goes
    QCOMPARE(monitor.lineCount(), 500);
    const QStringList lines =
        fileLines(QDir(folder).filePath(QStringLiteral("ztl-exchange-2026-12-15.log")));
    QCOMPARE(lines.size(), 1201);
    QCOMPARE(lines, expected);
}

// Covers both ways to the file: the pending flush run by the clock, and the one forced by the size
// of the buffer.
void TestExchangeLog::linesGoToTheFileOnlyWhenFlushed()
{
    QTemporaryDir dir;
    FakeClock clock(QDateTime(QDate(2026, 12, 15), QTime(9, 0)));
    MessageMonitor monitor(clock);
    ExchangeLog log(monitor, clock, dir.path());
    log.setPort(QStringLiteral("COM3"));
    const QString path = log.filePathFor(QDate(2026, 12, 15));
    say(monitor, QStringLiteral("one"));
    say(monitor, QStringLiteral("two"));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(clock.pendingCount(), std::size_t(1)); // one flush a second, however many lines
    clock.runPending();
    QCOMPARE(fileLines(path), (QStringList{"COM3 one", "COM3 two"}));
    say(monitor, QStringLiteral("three"));
    clock.runPending();
    // The second flush must append to the file, not replace it.
    QCOMPARE(fileLines(path), (QStringList{"COM3 one", "COM3 two", "COM3 three"}));
    // a large burst does not wait for the second
    const QString wide(1000, QLatin1Char('x'));
    // Counts 1001 bytes a line, the text and its newline, and stops only once the sum is past
    // kFlushBytes. The port mark makes the real lines longer, so the limit is surely passed.
    for (qsizetype written = 0; written <= ExchangeLog::kFlushBytes; written += wide.size() + 1)
        monitor.appendMonitorLine(wide, monitor_colors::white, monitor_colors::green);
    // The clock has not run since the burst, so any line past the first three was written by the
    // append itself.
    QVERIFY(fileLines(path).size() > 3);
}

void TestExchangeLog::aNewDayStartsANewFile()
{
    QTemporaryDir dir;
    FakeClock clock(QDateTime(QDate(2026, 12, 15), QTime(23, 59, 59, 900)));
    MessageMonitor monitor(clock);
    ExchangeLog log(monitor, clock, dir.path());
    log.setPort(QStringLiteral("COM3"));
    say(monitor, QStringLiteral("late"));
    // 23:59:59.900 plus 200 ms is 00:00:00.100 on 16 December.
    clock.advanceMs(200);
    say(monitor, QStringLiteral("early"));
    // The clock already shows the 16th here, so "late" reaches the file of the 15th only if a
    // line's day is taken when it is appended, not when it is flushed.
    log.flush();
    QCOMPARE(fileLines(log.filePathFor(QDate(2026, 12, 15))), QStringList{"COM3 late"});
    QCOMPARE(fileLines(log.filePathFor(QDate(2026, 12, 16))), QStringList{"COM3 early"});
}

void TestExchangeLog::eachLineSaysItsPort()
{
    // Two windows, two modules, one day's file.
    QTemporaryDir dir;
    FakeClock clock(QDateTime(QDate(2026, 12, 15), QTime(9, 0)));
    MessageMonitor first(clock);
    MessageMonitor second(clock);
    ExchangeLog a(first, clock, dir.path());
    ExchangeLog b(second, clock, dir.path());
    say(first, QStringLiteral("< before the port is known"));
    a.setPort(QStringLiteral("COM3"));
    b.setPort(QStringLiteral("/dev/ttyUSB1"));
    say(first, QStringLiteral("< a1"));
    say(second, QStringLiteral("> b1"));
    // Only a's two lines go out; b1 stays in b's own buffer. The shared file is therefore ordered
    // by flush, not by when the lines were said.
    a.flush();
    // The user picks another port while b1 waits in the buffer: b1 keeps the port it came from.
    b.setPort(QStringLiteral("COM7"));
    say(second, QStringLiteral("> b2"));
    b.flush();
    say(first, QStringLiteral("< a2"));
    a.flush();
    // A line said before any setPort is marked "?", and setting the port later does not change it.
    QCOMPARE(fileLines(a.filePathFor(QDate(2026, 12, 15))),
             (QStringList{"? < before the port is known", "COM3 < a1", "/dev/ttyUSB1 > b1",
                          "COM7 > b2", "COM3 < a2"}));
}

void TestExchangeLog::rotationRemovesOnlyOurOldFiles_data()
{
    QTest::addColumn<int>("keepDays");
    QTest::addColumn<QStringList>("left");

    // These names must match the ones the test creates, since every row expects all of them to
    // stay.
    const QStringList others = {
        "notes.txt",                       // the user's own
        "ztl-exchange-2026-10-01.log.bak", // not our name exactly
        "ztl-exchange-2026-13-01.log",     // no date
        "other-2026-10-01.log",
    };
    // Today counts as one of the days: 16 to 30 November is 15 days and 1 to 15 December another
    // 15, so the file of 15 November is the first to go.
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

    FakeClock clock(QDateTime(QDate(2026, 12, 15), QTime(8, 0)));
    MessageMonitor monitor(clock);
    // The files must exist before this line, as the constructor does the removal. At two bytes
    // each they stay far below the default size cap, so age alone decides.
    ExchangeLog log(monitor, clock, dir.path(), keepDays); // removes at start
    left.sort();
    QCOMPARE(entries(dir.path()), left);
}

void TestExchangeLog::theSizeCapRemovesOurOldestFiles_data()
{
    // Sizes of the files of 1, 10, 14 and 15 (today) December, in KiB.
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<QStringList>("left");

    // Oldest first, so all.mid(n) means that the n oldest files are gone.
    const QStringList all = {"ztl-exchange-2026-12-01.log", "ztl-exchange-2026-12-10.log",
                             "ztl-exchange-2026-12-14.log", "ztl-exchange-2026-12-15.log"};
    QTest::newRow("under the cap nothing goes")
        << QList<int>{10, 10, 10, 10} << 100 * 1024LL << all;
    QTest::newRow("exactly the cap is not over it")
        << QList<int>{10, 10, 10, 10} << 40 * 1024LL << all;
    // 40 KiB is over 25; without the first file 30 is still over, without the second 20 fits.
    QTest::newRow("the oldest go first until the rest fits")
        << QList<int>{10, 10, 10, 10} << 25 * 1024LL << all.mid(2);
    // The sum is 33 KiB. Dropping the oldest, only 1 KiB, leaves exactly 32, so the 30 KiB file
    // stays.
    QTest::newRow("age, not size, decides the order")
        << QList<int>{1, 30, 1, 1} << 32 * 1024LL << all.mid(1);
    QTest::newRow("today's file stays even alone over the cap")
        << QList<int>{10, 10, 10, 50} << 25 * 1024LL << all.mid(3);
    // 160 MiB falls to 120 and then to 80, the first sum within 100.
    QTest::newRow("a cap below 1 means the default, 100 MiB")
        << QList<int>{40 * 1024, 40 * 1024, 40 * 1024, 40 * 1024} << 0LL << all.mid(2);
}

void TestExchangeLog::theSizeCapRemovesOurOldestFiles()
{
    QFETCH(QList<int>, sizes);
    QFETCH(qint64, cap);
    QFETCH(QStringList, left);
    QTemporaryDir dir;
    const QStringList ours = {"ztl-exchange-2026-12-01.log", "ztl-exchange-2026-12-10.log",
                              "ztl-exchange-2026-12-14.log", "ztl-exchange-2026-12-15.log"};
    // Sizes pair with names by index, so both lists must keep the same order.
    for (int i = 0; i < ours.size(); ++i)
        touch(dir.filePath(ours[i]), qint64(sizes[i]) * 1024);
    // Others are neither counted nor removed, however large.
    const QStringList others = {"notes.txt", "ztl-exchange-2026-10-01.log.bak"};
    // Each is larger than any cap in the rows; if they were counted, every file of ours but
    // today's would go.
    for (const QString &name : others)
        touch(dir.filePath(name), 500LL * 1024 * 1024);

    FakeClock clock(QDateTime(QDate(2026, 12, 15), QTime(8, 0)));
    MessageMonitor monitor(clock);
    ExchangeLog log(monitor, clock, dir.path(), kKeepAllDays, cap); // removes at start
    left += others;
    left.sort();
    QCOMPARE(entries(dir.path()), left);
}

void TestExchangeLog::theSizeCapHoldsWhileTheDayGoesOn()
{
    QTemporaryDir dir;
    const QString yesterday = dir.filePath(QStringLiteral("ztl-exchange-2026-12-14.log"));
    touch(yesterday, 40 * 1024);
    FakeClock clock(QDateTime(QDate(2026, 12, 15), QTime(8, 0)));
    MessageMonitor monitor(clock);
    // 40 KiB of the 64 are taken, which leaves 24576 bytes for today.
    ExchangeLog log(monitor, clock, dir.path(), kKeepAllDays, 64 * 1024);
    QVERIFY(QFile::exists(yesterday)); // the folder fits at the start
    const QString wide(1000, QLatin1Char('x'));
    for (int i = 0; i < 30; ++i) { // 30 KB more than 24 KB left: over the cap
        say(monitor, wide);
        // Each pass puts 1003 bytes on disk: the mark "? ", the text and the newline. 24 lines
        // make 24072 and still fit; the 25th makes 25075 and passes the cap.
        clock.runPending();
    }
    // The same log is still open on the same day, so the removal cannot have waited for a restart
    // or a new date.
    QVERIFY(!QFile::exists(yesterday));
    QCOMPARE(fileLines(log.filePathFor(QDate(2026, 12, 15))).size(), 30);
}

void TestExchangeLog::aFolderThatCannotBeWrittenCostsOnlyTheLog()
{
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("file"));
    touch(blocker);
    FakeClock clock(QDateTime(QDate(2026, 12, 15), QTime(8, 0)));
    MessageMonitor monitor(clock);
    // A folder cannot be made beneath a regular file, whatever rights the user running the test
    // has.
    ExchangeLog log(monitor, clock, QDir(blocker).filePath(QStringLiteral("logs")));
    monitor.appendMonitorLine(QStringLiteral("a"), monitor_colors::white, monitor_colors::green);
    clock.runPending();
    QVERIFY(!log.errorString().isEmpty());
    // The failed write must not cost the monitor its line.
    QCOMPARE(monitor.lineCount(), 1);
}

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestExchangeLog)
#include "tst_exchange_log.moc"
