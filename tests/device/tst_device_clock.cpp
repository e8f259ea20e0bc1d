/*
 * Checks the conversions around the module's clock record: a record into the two display texts, a
 * computer time into the record to be written, and a computer time into the text shown for a TU
 * switching. The year is one byte counted from 2000, so the rows circle around its limits, 1999,
 * 2255 and 2256. Rows with impossible or invalid times pin down that such values are shown or
 * zeroed and not rejected.
 */
#include "device/device_clock.h"

#include <QtTest>

using namespace ztl;

// Lets a QVariant hold a DeviceTime, which the test table needs for its columns. The macro has to
// stand in the global namespace and before the first use of the type in addColumn or QFETCH.
Q_DECLARE_METATYPE(ztl::DeviceTime)

namespace {

// Fills the weekday with 3 and the milliseconds with 999 in each record, so a text that let either
// of them through would differ from the expected one. Values are cut to 8 bits without a range
// check, which lets rows carry day 100 or hour 255.
DeviceTime clock(int day, int month, int year, int hour, int minute, int second)
{
    DeviceTime t;
    t.day = static_cast<std::uint8_t>(day);
    t.month = static_cast<std::uint8_t>(month);
    t.year = static_cast<std::uint8_t>(year);
    t.dayOfWeek = 3;
    t.hour = static_cast<std::uint8_t>(hour);
    t.minute = static_cast<std::uint8_t>(minute);
    t.second = static_cast<std::uint8_t>(second);
    t.millisecond = 999;
    return t;
}

} // namespace

class TestDeviceClock : public QObject {
    Q_OBJECT

private slots:
    void clockTexts_data()
    {
        QTest::addColumn<DeviceTime>("time");
        QTest::addColumn<QString>("pane");
        QTest::addColumn<QString>("grid");
        QTest::newRow("ordinary") << clock(5, 3, 25, 7, 8, 9) << "Время/Дата: 07:08:09 / 05.03.2025"
                                  << "07:08:09 / 05.03.2025";
        QTest::newRow("year byte 255")
            << clock(31, 12, 255, 23, 59, 59) << "Время/Дата: 23:59:59 / 31.12.2255"
            << "23:59:59 / 31.12.2255";
        QTest::newRow("zeros") << clock(0, 0, 0, 0, 0, 0) << "Время/Дата: 00:00:00 / 00.00.2000"
                               << "00:00:00 / 00.00.2000";
        // Nothing is clamped. Two digits are the minimum width, so 7 becomes 07 while 255 keeps
        // its three digits.
        QTest::newRow("out of range shown as is")
            << clock(100, 13, 7, 255, 60, 99) << "Время/Дата: 255:60:99 / 100.13.2007"
            << "255:60:99 / 100.13.2007";
    }
    void clockTexts()
    {
        QFETCH(DeviceTime, time);
        QFETCH(QString, pane);
        QFETCH(QString, grid);
        QCOMPARE(clockText(time), pane);
        QCOMPARE(clockGridText(time), grid);
        // The caption with its colon and space is 12 characters long; what follows it must be
        // exactly the grid text.
        QCOMPARE(clockText(time).mid(12), grid);
    }

    void clockToWrite_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<DeviceTime>("expected");
        // Builds the expected record. The milliseconds are not set, because the conversion is
        // expected to write zero there whatever the computer's time holds.
        auto t = [](int day, int month, int year, int dow, int h, int m, int s) {
            DeviceTime r;
            r.day = static_cast<std::uint8_t>(day);
            r.month = static_cast<std::uint8_t>(month);
            r.year = static_cast<std::uint8_t>(year);
            r.dayOfWeek = static_cast<std::uint8_t>(dow);
            r.hour = static_cast<std::uint8_t>(h);
            r.minute = static_cast<std::uint8_t>(m);
            r.second = static_cast<std::uint8_t>(s);
            return r;
        };
        // The record counts weekdays from Sunday as 1 to Saturday as 7, while Qt counts Monday as
        // 1 to Sunday as 7. Qt's 7 must therefore become 1, and its 1 to 6 become 2 to 7.
        QTest::newRow("Sunday 2025")
            << QDateTime(QDate(2025, 3, 9), QTime(7, 8, 9, 765)) << t(9, 3, 25, 1, 7, 8, 9);
        // The 999 milliseconds are cut off, not rounded; rounding up would carry the time into the
        // next day.
        QTest::newRow("Saturday") << QDateTime(QDate(2025, 3, 8), QTime(23, 59, 59, 999))
                                  << t(8, 3, 25, 7, 23, 59, 59);
        QTest::newRow("Monday") << QDateTime(QDate(2025, 3, 10), QTime(0, 0, 0))
                                << t(10, 3, 25, 2, 0, 0, 0);
        QTest::newRow("Wednesday 2000")
            << QDateTime(QDate(2000, 1, 5), QTime(12, 0, 1)) << t(5, 1, 0, 4, 12, 0, 1);
        QTest::newRow("2255") << QDateTime(QDate(2255, 12, 31), QTime(1, 2, 3))
                              << t(31, 12, 255, 2, 1, 2, 3); // a Monday
        // 2256 - 2000 = 256, which is 0 in one byte. The weekday is still that of the real date in
        // 2256, not that of the same day in 2000.
        QTest::newRow("2256 wraps")
            << QDateTime(QDate(2256, 2, 29), QTime(1, 2, 3)) << t(29, 2, 0, 6, 1, 2, 3); // a Friday
        // 1999 - 2000 = -1, which the byte holds as 255, so the module would show this date as
        // 2255.
        QTest::newRow("1999") << QDateTime(QDate(1999, 12, 31), QTime(1, 2, 3))
                              << t(31, 12, 255, 6, 1, 2, 3);
        QTest::newRow("invalid") << QDateTime() << DeviceTime{};
    }
    void clockToWrite()
    {
        QFETCH(QDateTime, now);
        QFETCH(DeviceTime, expected);
        const DeviceTime written = clockToWriteFrom(now);
        QCOMPARE(written.millisecond, 0);
        // Comparing two records gives only true or false, so the written time is added as text for
        // the failure message. That text has no weekday, which is why the weekday is compared by
        // number as well.
        QVERIFY2(written == expected, qPrintable(clockGridText(written)));
        QCOMPARE(written.dayOfWeek, expected.dayOfWeek);
    }

    void tuTime_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("text");
        QTest::newRow("2025") << QDateTime(QDate(2025, 3, 5), QTime(7, 8, 9, 500))
                              << "07:08:09 / 05.03.2025";
        QTest::newRow("2255") << QDateTime(QDate(2255, 1, 2), QTime(3, 4, 5))
                              << "03:04:05 / 02.01.2255";
        // The text passes through the same one-byte year as a written clock, so it shows 2000 for
        // 2256 and 2255 for 1999.
        QTest::newRow("2256 reduced")
            << QDateTime(QDate(2256, 1, 2), QTime(3, 4, 5)) << "03:04:05 / 02.01.2000";
        QTest::newRow("1999 reduced")
            << QDateTime(QDate(1999, 11, 12), QTime(13, 14, 15)) << "13:14:15 / 12.11.2255";
        QTest::newRow("invalid") << QDateTime() << "00:00:00 / 00.00.2000";
    }
    void tuTime()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, text);
        QCOMPARE(tuTimeText(now), text);
    }
};

QTEST_GUILESS_MAIN(TestDeviceClock)
#include "tst_device_clock.moc"
