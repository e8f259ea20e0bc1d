/*
 * Checks the text, colours and signals of the exchange monitor without a port or a device. Each
 * test builds its own monitor on a test clock, writes sent, received or free-form lines into it,
 * and compares the stored lines with literal text. The clock moves only when a test sets or
 * advances it, so times can be compared to the millisecond. Received lines take two calls: the
 * first returns the beginning of the line, the second completes it with a result text and stores
 * it.
 */
#include "exchange/message_monitor.h"
#include "exchange_test_clock.h"

#include <QSignalSpy>
#include <QTest>

#include <vector>

using namespace ztl;

// QFETCH and addColumn need the byte vector as a metatype, and the macro has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(std::vector<std::uint8_t>)

namespace {

const MonitorColor kNavy{0, 0, 128};
const MonitorColor kYellow{255, 255, 0};
const MonitorColor kGreen{0, 128, 0};
const MonitorColor kWhite{255, 255, 255};

// Fills a text with spaces up to 256 characters, the length the monitor gives to shorter lines. It
// is meant for texts no longer than that: 300 characters would make the fill count negative.
QString padded(const QString &s)
{
    return s + QString(256 - s.size(), QLatin1Char(' '));
}

} // namespace

class TestMessageMonitor : public QObject {
    Q_OBJECT
private slots:
    void sentLineByteForByte();
    void receivedLine_data();
    void receivedLine();
    void longLineKeptWhole();
    void byteCountColumn_data();
    void byteCountColumn();
    void fiveHundredLines();
    void clearAndWholeText();
    void backgroundFollowsLastExchangeLine();
};

void TestMessageMonitor::sentLineByteForByte()
{
    ExchangeTestClock clock;
    MessageMonitor monitor(clock);
    QSignalSpy appended(&monitor, &MessageMonitor::lineAppended);
    const std::uint8_t frame[] = {0x3A, 0x02, 0x00, 0x00, 0x00, 0x00, 0x20, 0xDE};
    monitor.writeSentLine(frame);
    QCOMPARE(monitor.lineCount(), 1);
    const MonitorLine &line = monitor.line(0);
    QCOMPARE(line.text, padded(QStringLiteral("< 14:03:27.512   8 Байт 3A 02 00 00 00 00 20 DE ")));
    QCOMPARE(line.text.size(), 256);
    QCOMPARE(line.time, clock.now()); // the time the text shows, as a value
    QVERIFY(line.textColor == kYellow);
    QVERIFY(line.background == kNavy);
    QCOMPARE(appended.size(), 1);
    // The signal carries the line itself, so a listener need not look it up by index.
    QCOMPARE(appended[0][0].value<MonitorLine>().text, line.text);
}

void TestMessageMonitor::receivedLine_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<std::vector<std::uint8_t>>("reply");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("expected");

    // With an empty reply the count is 0 and no hex bytes appear, so the result text follows the
    // unit directly.
    QTest::newRow("no reply") << QTime(0, 0, 0, 5) << std::vector<std::uint8_t>{}
                              << QStringLiteral("Нет ответа.")
                              << QStringLiteral("> 00:00:00.005   0 Байт Нет ответа.");
    // 0x0D and 0x0A must come out as hex digits; as raw characters they would break the line in
    // two.
    QTest::newRow("0x0A stays on the line")
        << QTime(23, 59, 59, 999) << std::vector<std::uint8_t>{0x44, 0x0D, 0x0A}
        << QStringLiteral("Ошибка данных.")
        << QStringLiteral("> 23:59:59.999   3 Байт 44 0D 0A Ошибка данных.");
    // Also covers the zero fill of milliseconds (40 becomes 040) and upper-case hex digits.
    QTest::newRow("afternoon in 24 hours")
        << QTime(13, 5, 7, 40) << std::vector<std::uint8_t>{0xAB, 0xff}
        << QStringLiteral("Ошибка контрольной суммы.")
        << QStringLiteral("> 13:05:07.040   2 Байт AB FF Ошибка контрольной суммы.");
}

void TestMessageMonitor::receivedLine()
{
    QFETCH(QTime, time);
    QFETCH(std::vector<std::uint8_t>, reply);
    QFETCH(QString, result);
    QFETCH(QString, expected);

    ExchangeTestClock clock;
    clock.setNow(QDateTime(clock.now().date(), time));
    MessageMonitor monitor(clock);
    const QString started = monitor.startReceivedLine(reply);
    const QDateTime startedAt = clock.now();
    // If the second call read the clock again, the text would show a time three seconds late and
    // the comparison below would fail.
    clock.advanceMs(3000); // the time is that of the start
    monitor.writeReceivedLine(started, result);
    QCOMPARE(monitor.line(0).text, padded(expected));
    QCOMPARE(monitor.line(0).time, startedAt); // as a value too
    // A line of another kind carries the time it was written.
    monitor.appendMonitorLine(QStringLiteral("Обновление ПО"), kWhite, kGreen);
    QCOMPARE(monitor.line(1).time, clock.now());
    QVERIFY(!monitor.line(0).text.contains(QLatin1Char('\n')));
    QVERIFY(monitor.line(0).textColor == kWhite);
    QVERIFY(monitor.line(0).background == kGreen);
}

void TestMessageMonitor::longLineKeptWhole()
{
    ExchangeTestClock clock;
    MessageMonitor monitor(clock);
    // 245 bytes take 735 characters in hex, well past the 256 to which short lines are filled.
    std::vector<std::uint8_t> reply(245);
    for (std::size_t i = 0; i < reply.size(); ++i)
        reply[i] = static_cast<std::uint8_t>(i);
    monitor.writeReceivedLine(monitor.startReceivedLine(reply), QStringLiteral("Данные приняты."));
    const QString text = monitor.line(0).text;
    const QString head = QStringLiteral("> 14:03:27.512 245 Байт 00 01 02 ");
    QVERIFY(text.startsWith(head));
    QVERIFY(text.endsWith(QStringLiteral("F2 F3 F4 Данные приняты.")));
    // The head without its three sample bytes is 33 - 9 = 24 characters, each byte takes 3 and the
    // result text 15: 24 + 735 + 15 = 774, so nothing was cut or padded.
    QCOMPARE(text.size(), head.size() - 9 + 245 * 3 + 15);
}

void TestMessageMonitor::byteCountColumn_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("column");
    QTest::newRow("8") << 8 << QStringLiteral("   8 Байт ");
    QTest::newRow("45") << 45 << QStringLiteral("  45 Байт ");
    QTest::newRow("245") << 245 << QStringLiteral(" 245 Байт ");
    // Counts up to three digits are right-aligned in four characters; a fourth digit widens the
    // column instead of being lost.
    QTest::newRow("1024: wider than the column") << 1024 << QStringLiteral(" 1024 Байт ");
}

void TestMessageMonitor::byteCountColumn()
{
    QFETCH(int, count);
    QFETCH(QString, column);
    ExchangeTestClock clock;
    MessageMonitor monitor(clock);
    std::vector<std::uint8_t> tx(static_cast<std::size_t>(count), 0x5A);
    monitor.writeSentLine(tx);
    // The column begins at index 14, after the two-character direction mark and the
    // twelve-character time.
    QCOMPARE(monitor.line(0).text.mid(14, column.size()), column);
}

void TestMessageMonitor::fiveHundredLines()
{
    ExchangeTestClock clock;
    MessageMonitor monitor(clock);
    for (int i = 0; i < 500; ++i)
        monitor.appendMonitorLine(QString::number(i), kWhite, kGreen);
    QSignalSpy removed(&monitor, &MessageMonitor::firstLineRemoved);
    QCOMPARE(monitor.lineCount(), 500);
    QCOMPARE(removed.size(), 0);
    // The 501st line pushes out the oldest: the count stays at 500, index 0 now holds "1" and
    // index 499 the new line.
    monitor.appendMonitorLine(QStringLiteral("500"), kYellow, kNavy);
    QCOMPARE(monitor.lineCount(), 500);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(monitor.line(0).text.trimmed(), QStringLiteral("1"));
    QCOMPARE(monitor.line(499).text.trimmed(), QStringLiteral("500"));
    monitor.appendMonitorLine(QStringLiteral("501"), kYellow, kNavy);
    QCOMPARE(removed.size(), 2);
    QCOMPARE(monitor.line(0).text.trimmed(), QStringLiteral("2"));
}

void TestMessageMonitor::clearAndWholeText()
{
    ExchangeTestClock clock;
    MessageMonitor monitor(clock);
    QSignalSpy cleared(&monitor, &MessageMonitor::cleared);
    monitor.appendMonitorLine(QStringLiteral("a"), kWhite, kGreen);
    // Longer than 256 characters, so it is expected back without padding.
    monitor.appendMonitorLine(QString(300, QLatin1Char('b')), kWhite, kGreen);
    // Every line ends in CR LF, the last one included, and the padding of short lines is kept.
    QCOMPARE(monitor.wholeText(),
             padded(QStringLiteral("a")) + QStringLiteral("\r\n") + QString(300, QLatin1Char('b'))
                 + QStringLiteral("\r\n"));
    monitor.clear();
    QCOMPARE(cleared.size(), 1);
    QCOMPARE(monitor.lineCount(), 0);
    QCOMPARE(monitor.wholeText(), QString());
}

void TestMessageMonitor::backgroundFollowsLastExchangeLine()
{
    ExchangeTestClock clock;
    MessageMonitor monitor(clock);
    QSignalSpy changed(&monitor, &MessageMonitor::backgroundChanged);
    const std::uint8_t frame[] = {0x01};
    monitor.writeSentLine(frame);
    QVERIFY(monitor.backgroundColor() == kNavy);
    monitor.writeSentLine(frame);
    // The second sent line leaves the colour as it was, so no further signal is expected.
    QCOMPARE(changed.size(), 1);
    // Lines written by others leave the monitor's colour alone.
    monitor.appendMonitorLine(QStringLiteral("x"), kWhite, kGreen);
    QVERIFY(monitor.backgroundColor() == kNavy);
    // An empty reply still counts as a received line and turns the background green.
    monitor.writeReceivedLine(monitor.startReceivedLine({}), QStringLiteral("Нет ответа."));
    QVERIFY(monitor.backgroundColor() == kGreen);
    QCOMPARE(changed.size(), 2);
    QVERIFY(changed[1][0].value<MonitorColor>() == kGreen);
}

QTEST_GUILESS_MAIN(TestMessageMonitor)
#include "tst_message_monitor.moc"
