/*
 * Feeds hand-built byte records to TsTable and compares the channels that come out. A typical case
 * builds a table for n channels, fills a Records buffer, passes its bytes to applyTsStates and
 * reads back the texts, images and markers. The build has to come first, because it sets the
 * channel count and the starting look. Time stamps decide what counts as a change, so several
 * cases apply one buffer, edit it and apply it again.
 */
#include "device/ts_table.h"

#include <QtTest>

using namespace ztl;

namespace {

// The records carry 09:30 of this same day, earlier than the build time, and the first read still
// counts as a change. A stamp has to differ from the stored time, not be later.
const QDateTime kBuildTime(QDate(2025, 3, 5), QTime(10, 0, 0));

// Records for n channels; each channel's stamp is 05.03.2025 hh:mm:ss.ms with the seconds
// taken from secondsOf (0 leaves the stamp all zero: not a valid date).
struct Records {
    std::vector<std::uint8_t> bytes;
    explicit Records(int n) : bytes(std::size_t(n) * 15, 0) {}
    void set(int ch, std::uint8_t flags, std::uint8_t buffer, int second, int ms = 0)
    {
        std::uint8_t *r = bytes.data() + ch * 15;
        r[2] = flags;
        r[3] = buffer;
        std::uint8_t *t = r + 6;
        t[0] = 5;
        t[1] = 3;
        t[2] = 25;
        t[3] = 4;
        t[4] = 9;
        t[5] = 30;
        t[6] = static_cast<std::uint8_t>(second);
        // Milliseconds go low byte first: 999 is 0x03E7, stored as 0xE7 and then 0x03.
        t[7] = static_cast<std::uint8_t>(ms & 0xFF);
        t[8] = static_cast<std::uint8_t>(ms >> 8);
    }
};

// Gives one digit per channel in channel order, which is readable only while the image numbers
// stay below 10.
QString marks(const TsTable &t)
{
    QString s;
    for (const TsChannel &c : t.channels())
        s += QString::number(c.markImage);
    return s;
}

} // namespace

class TestTsTable : public QObject {
    Q_OBJECT

private slots:
    void builtLook()
    {
        TsTable t;
        t.buildTsTable(3, kBuildTime);
        QCOMPARE(t.channels().size(), std::size_t(3));
        for (const TsChannel &c : t.channels()) {
            QCOMPARE(c.markImage, 6);
            QCOMPARE(c.flagImage, 4);
            QCOMPARE(c.stateText, QString("???"));
            QCOMPARE(c.bufferText, QString("???"));
            QCOMPARE(c.changeTime, kBuildTime);
        }
        QCOMPARE(TsTable::changeTimeText(kBuildTime), QString(" 10:00:00.000 / 05.03.2025"));
    }

    void firstReadChangesEveryChannelArrowOnNewest()
    {
        TsTable t;
        t.buildTsTable(4, kBuildTime);
        Records r(4);
        r.set(0, 0x01, 7, 10);
        r.set(1, 0x80, 1, 40); // newest
        r.set(2, 0x02, 0, 20, 999);
        r.set(3, 0x83, 255, 5);
        QVERIFY(t.applyTsStates(r.bytes));
        QCOMPARE(t.changes().size(), std::size_t(4));
        // Channel 1 has the latest stamp and gets 2. Of the others, flags 0x01 and 0x02 have bit 7
        // clear and give 5, while 0x83 has it set and gives 6.
        QCOMPARE(marks(t), QString("5256"));
        const auto &c = t.channels();
        QCOMPARE(c[0].stateText, QString("Включено"));
        QCOMPARE(c[1].stateText, QString("Отключено"));
        QCOMPARE(c[3].bufferText, QString("255"));
        QCOMPARE(c[0].flagImage, 5);
        QCOMPARE(c[2].flagImage, 4); // bit 1: the question mark
        QCOMPARE(TsTable::changeTimeText(c[2].changeTime), QString(" 09:30:20.999 / 05.03.2025"));
    }

    void unchangedStampsChangeNothing()
    {
        TsTable t;
        t.buildTsTable(3, kBuildTime);
        Records r(3);
        r.set(0, 0x01, 1, 10);
        r.set(1, 0x00, 1, 30);
        r.set(2, 0x00, 1, 20);
        QVERIFY(t.applyTsStates(r.bytes));
        // Plain auto makes a copy, so the next applyTsStates cannot alter what is compared below.
        const auto before = t.channels();
        // Flags and counter move, stamps stay: nothing changes, not even the markers.
        r.bytes[2] = 0x80;
        r.bytes[3] = 9;
        QVERIFY(!t.applyTsStates(r.bytes));
        QCOMPARE(marks(t), QString("525"));
        QCOMPARE(t.channels()[0].stateText, before[0].stateText);
        QCOMPARE(t.channels()[0].bufferText, QString("1"));

        // Another channel changes: channel 0 keeps its texts but its marker follows bit 7.
        r.set(2, 0x00, 2, 50);
        r.bytes[2] = 0x80;
        QVERIFY(t.applyTsStates(r.bytes));
        QCOMPARE(t.changes().size(), std::size_t(1));
        QCOMPARE(marks(t), QString("652"));
        QCOMPARE(t.channels()[0].bufferText, QString("1"));
        QCOMPARE(t.channels()[0].flagImage, 5);
    }

    void twoChangesNewerGetsArrow()
    {
        TsTable t;
        t.buildTsTable(3, kBuildTime);
        Records r(3);
        for (int i = 0; i < 3; ++i)
            r.set(i, 0, 0, 1);
        // Gives all three channels one common stamp, so the next read reports only the two edited
        // below.
        t.applyTsStates(r.bytes);
        r.set(0, 0x80, 0, 2, 500); // older
        r.set(2, 0x00, 0, 2, 501); // newer by a millisecond
        QVERIFY(t.applyTsStates(r.bytes));
        QCOMPARE(marks(t), QString("652"));
        // The list starts with the newest change, not with the lowest channel number.
        QCOMPARE(t.changes().front().channel, 2);
    }

    void invalidStampsStillShowTheState()
    {
        TsTable t;
        t.buildTsTable(2, kBuildTime);
        Records r(2); // all-zero stamps: day 0, month 0
        r.bytes[2] = 0x01;
        r.set(1, 0x00, 3, 7);
        QVERIFY(t.applyTsStates(r.bytes));
        QCOMPARE(t.channels()[0].stateText, QString("Включено"));
        QVERIFY(!t.channels()[0].changeTime.isValid());
        QCOMPARE(TsTable::changeTimeText(t.channels()[0].changeTime),
                 QString(" --:--:--.--- / --.--.----"));
        QCOMPARE(marks(t), QString("52")); // a valid time is newer than an unknown one
        // The same zero stamp read twice is no change, even though it is not a valid time.
        QVERIFY(!t.applyTsStates(r.bytes));

        // Out-of-range fields of every kind are unknown times, never a crash.
        for (int field = 0; field < 9; ++field) {
            Records bad(1);
            bad.set(0, 0, 0, 1);
            // The stamp fills bytes 6 to 14 of a record; each pass spoils one of them.
            bad.bytes[6 + field] = 0xFF;
            TsTable u;
            u.buildTsTable(1, kBuildTime);
            QVERIFY(u.applyTsStates(bad.bytes));
        }
    }

    void shortRecordsTouchOnlyWhatArrived()
    {
        TsTable t;
        t.buildTsTable(3, kBuildTime);
        Records r(3);
        r.set(0, 1, 1, 1);
        r.set(1, 1, 1, 2);
        // 20 bytes are record 0 whole and the first 5 bytes of record 1. Channel 1's flags and
        // buffer are among them, yet an incomplete record must leave it as built.
        std::vector<std::uint8_t> partial(r.bytes.begin(), r.bytes.begin() + 20);
        QVERIFY(t.applyTsStates(partial));
        QCOMPARE(t.channels()[1].stateText, QString("???"));
        t.releaseTsTable();
        QVERIFY(t.channels().empty());
        QVERIFY(!t.applyTsStates(r.bytes));
    }
};

QTEST_GUILESS_MAIN(TestTsTable)
#include "tst_ts_table.moc"
