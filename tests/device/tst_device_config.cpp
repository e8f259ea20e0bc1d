/*
 * Checks the 128-byte configuration block: where each field lies, that numbers are stored low byte
 * first, and that a setter changes its own bytes and no others. The getters are tried on a block
 * whose bytes tell their position, the setters on a block that is zero in the first 24 bytes and
 * patterned behind them. Further tests cover the helpers of the settings form: the mapping between
 * scheme numbers and list items, and the hexadecimal address labels.
 */
#include "device/device_config.h"

#include <QtTest>

using namespace ztl;

class TestDeviceConfig : public QObject {
    Q_OBJECT

private slots:
    void fieldsAtTheirOffsetsLowByteFirst()
    {
        DeviceConfig c;
        // Each byte holds its position plus one, so an expected value names the bytes it came
        // from: 0x0B0A means bytes 9 and 10, the lower one first.
        for (std::size_t i = 0; i < c.bytes.size(); ++i)
            c.bytes[i] = static_cast<std::uint8_t>(i + 1);
        QCOMPARE(c.baudRate(), 0x04030201u);
        QCOMPARE(c.parity(), 5);
        QCOMPARE(c.stopBits(), 6);
        QCOMPARE(c.netAddress(), 7);
        QCOMPARE(c.lineProtocol(), 8);
        QCOMPARE(c.maxMessageLength(), 9);
        QCOMPARE(c.tsFilterTime(), 0x0B0A);
        QCOMPARE(c.tuDuration(), 0x0D0C);
        QCOMPARE(c.tuScheme(), 14);
        QCOMPARE(c.tuDelay(), 0x100F);
        QCOMPARE(c.tuGroupDelay(), 0x1211);
        QCOMPARE(c.tsStartAddress(), 0x1413);
        QCOMPARE(c.tuStartAddress(), 0x1615);
        QCOMPARE(c.tuGroupDuration(), 0x1817);
    }

    void settersWriteOnlyTheirBytes_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QByteArray>("expected"); // bytes 0..23 after setting the field
        const QByteArray z(24, '\0');
        // Replaces as many bytes as it is given, so the length stays 24. For example, with(9, 64
        // 00) puts 0x64 at byte 9 and 0 at byte 10 and leaves the rest zero.
        auto with = [&](int offset, const QByteArray &bytes) {
            QByteArray b = z;
            b.replace(offset, bytes.size(), bytes);
            return b;
        };
        // 115200 is 0x0001C200, stored as 00 C2 01 00. The bytes come from hex text because a
        // plain string literal would end at its first zero byte.
        QTest::newRow("baudRate 115200") << 0 << with(0, QByteArray::fromHex("00c20100"));
        QTest::newRow("parity") << 1 << with(4, "\x02");
        QTest::newRow("stopBits") << 2 << with(5, "\x02");
        QTest::newRow("netAddress") << 3 << with(6, "\xf7");
        QTest::newRow("lineProtocol") << 4 << with(7, "\x01");
        QTest::newRow("maxMessageLength") << 5 << with(8, "\xff");
        QTest::newRow("tsFilterTime 100") << 6 << with(9, QByteArray::fromHex("6400"));
        // 60000 is 0xEA60. It lies above 32767, so a field treated as signed on its way would show
        // up here.
        QTest::newRow("tuDuration 60000") << 7 << with(11, QByteArray::fromHex("60ea"));
        QTest::newRow("tuScheme") << 8 << with(13, "\x02");
        QTest::newRow("tuDelay 1000") << 9 << with(14, QByteArray::fromHex("e803"));
        // 513 is 0x0201; two different non-zero bytes make a swapped order visible.
        QTest::newRow("tuGroupDelay 513") << 10 << with(16, QByteArray::fromHex("0102"));
        QTest::newRow("tsStartAddress 65280") << 11 << with(18, QByteArray::fromHex("00ff"));
        QTest::newRow("tuStartAddress 4660") << 12 << with(20, QByteArray::fromHex("3412"));
        QTest::newRow("tuGroupDuration 2000") << 13 << with(22, QByteArray::fromHex("d007"));
    }
    void settersWriteOnlyTheirBytes()
    {
        QFETCH(int, field);
        QFETCH(QByteArray, expected);
        DeviceConfig c;
        // Bytes 24..127 carry a pattern that must survive.
        for (std::size_t i = 24; i < c.bytes.size(); ++i)
            c.bytes[i] = static_cast<std::uint8_t>(0xA0 ^ i);
        // The copy is taken after the pattern is laid and before the setter runs, so it is the
        // reference for the bytes behind the first 24.
        const DeviceConfig before = c;
        // The number selects the setter and must match the field column of the table. The values
        // are constants that have to agree with the expected bytes there, so a change to a row
        // needs the same change in its case.
        switch (field) {
        case 0:
            c.setBaudRate(115200);
            break;
        case 1:
            c.setParity(2);
            break;
        case 2:
            c.setStopBits(2);
            break;
        case 3:
            c.setNetAddress(247);
            break;
        case 4:
            c.setLineProtocol(1);
            break;
        case 5:
            c.setMaxMessageLength(255);
            break;
        case 6:
            c.setTsFilterTime(100);
            break;
        case 7:
            c.setTuDuration(60000);
            break;
        case 8:
            c.setTuScheme(2);
            break;
        case 9:
            c.setTuDelay(1000);
            break;
        case 10:
            c.setTuGroupDelay(513);
            break;
        case 11:
            c.setTsStartAddress(65280);
            break;
        case 12:
            c.setTuStartAddress(4660);
            break;
        case 13:
            c.setTuGroupDuration(2000);
            break;
        }
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(c.bytes.data()), 24), expected);
        QVERIFY(std::equal(c.bytes.begin() + 24, c.bytes.end(), before.bytes.begin() + 24));
    }

    // The list order is not the scheme order: scheme 0 is item 2, scheme 1 is item 0 and scheme 2
    // is item 1. Using one number for the other would select a wrong scheme without any error, so
    // both directions are checked.
    void schemeItems_data()
    {
        QTest::addColumn<int>("scheme");
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("itemText");
        QTest::newRow("discrete output") << 0 << 2 << "Дискретный выход";
        QTest::newRow("two-relay") << 1 << 0 << "Двухрелейная";
        QTest::newRow("two-relay confirmed") << 2 << 1 << "Двухрелейная (подтв.)";
    }
    void schemeItems()
    {
        QFETCH(int, scheme);
        QFETCH(int, item);
        QFETCH(QString, itemText);
        QCOMPARE(schemeToItem(static_cast<std::uint8_t>(scheme)), item);
        QCOMPARE(itemToScheme(item), std::optional<std::uint8_t>(scheme));
        QCOMPARE(QString(schemeItemNames[static_cast<std::size_t>(item)]), itemText);
    }

    // A scheme without an item gives -1, the index Qt's lists use for no selection. The way back
    // gives no value for -1, so an empty selection cannot turn into a scheme number.
    void schemesWithoutItems()
    {
        for (int scheme : {3, 4, 127, 255})
            QCOMPARE(schemeToItem(static_cast<std::uint8_t>(scheme)), -1);
        for (int item : {-1, 3, 100})
            QCOMPARE(itemToScheme(item), std::nullopt);
    }

    void hexLabels_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("label");
        QTest::newRow("256") << 256 << "0100(Hex)";
        QTest::newRow("65280") << 65280 << "FF00(Hex)";
        QTest::newRow("4660") << 4660 << "1234(Hex)";
        QTest::newRow("0") << 0 << "0000(Hex)";
        QTest::newRow("upper case") << 0xABC << "0ABC(Hex)";
        // Four digits are a minimum, not a limit; a longer number is shown whole and not cut to
        // its low four digits.
        QTest::newRow("five digits") << 0x12345 << "12345(Hex)";
        // A negative number is shown as its 32-bit pattern, without a minus sign.
        QTest::newRow("negative") << -1 << "FFFFFFFF(Hex)";
    }
    void hexLabels()
    {
        QFETCH(int, value);
        QFETCH(QString, label);
        QCOMPARE(hexAddressLabel(value), label);
    }
};

QTEST_GUILESS_MAIN(TestDeviceConfig)
#include "tst_device_config.moc"
