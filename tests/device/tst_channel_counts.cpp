/*
 * Checks how two board codes and the scheme byte of the configuration turn into the TS and TU
 * channel counts, the size of the TS record buffer and the model name. A table gives exact results
 * for chosen pairs, a sweep over the pairs of byte values checks only limits and buffer size, and
 * a last test releases the buffer and looks at what stays. Each case computes into its own
 * ChannelCounts, so the tests do not depend on each other's order.
 */
#include "device/channel_counts.h"

#include <QtTest>

using namespace ztl;

class TestChannelCounts : public QObject {
    Q_OBJECT

private slots:
    // The scheme divides the outputs of some boards only. Code 2 gives 18, 9 or 6 outputs for
    // schemes 0, 1 and 2, and code 3 gives 4, 2 or 1, while two boards with code 0 keep their 64
    // under scheme 2.
    void counts_data()
    {
        QTest::addColumn<int>("board1");
        QTest::addColumn<int>("board2");
        QTest::addColumn<int>("scheme");
        QTest::addColumn<int>("ts");
        QTest::addColumn<int>("tu");
        QTest::addColumn<QString>("model");
        QTest::newRow("TS-18 + TU-18 scheme 2") << 1 << 2 << 2 << 18 << 6 << "ЗТЛ-18/18-24";
        QTest::newRow("TS-18 + TU-18 scheme 0") << 1 << 2 << 0 << 18 << 18 << "ЗТЛ-18/18-24";
        QTest::newRow("TS-18 + TU-18 scheme 1") << 1 << 2 << 1 << 18 << 9 << "ЗТЛ-18/18-24";
        QTest::newRow("TU-32 + none") << 0 << 7 << 0 << 0 << 32 << "ЗТЛ-0/16-24";
        QTest::newRow("TU-32 whatever the scheme") << 0 << 0 << 2 << 0 << 64 << "ЗТЛ-0/32-24";
        QTest::newRow("TU-18 x2 scheme 1") << 2 << 2 << 1 << 0 << 18 << "ЗТЛ-0/36-24";
        QTest::newRow("TU-18 x2 scheme 0") << 2 << 2 << 0 << 0 << 36 << "ЗТЛ-0/36-24";
        // A scheme number outside 0 to 2 counts like scheme 1: 36 outputs are halved to 18 here,
        // and scheme 5 below halves 4 to 2.
        QTest::newRow("TU-18 x2 scheme 200") << 2 << 2 << 200 << 0 << 18 << "ЗТЛ-0/36-24";
        QTest::newRow("TU-4 + TS-18 scheme 5") << 3 << 1 << 5 << 18 << 2 << "ЗТЛ-18/4R-220";
        QTest::newRow("TU-4 + TS-18 scheme 0") << 3 << 1 << 0 << 18 << 4 << "ЗТЛ-18/4R-220";
        QTest::newRow("TU-4 + TS-18 scheme 2") << 3 << 1 << 2 << 18 << 1 << "ЗТЛ-18/4R-220";
        // The counts and the name follow different rules. The second board still brings its 18
        // inputs when the first code is unusable, but the name needs a known pair.
        QTest::newRow("board 1 missing code") << 0xFF << 1 << 0 << 18 << 0 << "ЗТЛ-???";
        QTest::newRow("TS-18 x2") << 1 << 1 << 0 << 36 << 0 << "ЗТЛ-36/0-24";
        QTest::newRow("TS-18 + TU-32") << 1 << 0 << 0 << 18 << 32 << "ЗТЛ-18/16-24";
        QTest::newRow("TS-18 + none") << 1 << 7 << 0 << 18 << 0 << "ЗТЛ-18/0-24";
        QTest::newRow("TU-18 + none") << 2 << 7 << 0 << 0 << 18 << "ЗТЛ-0/18-24";
        QTest::newRow("unknown boards 4 6") << 4 << 6 << 0 << 0 << 0 << "ЗТЛ-???";
        QTest::newRow("none + none") << 7 << 7 << 0 << 0 << 0 << "ЗТЛ-???";
        // The order of the boards matters for the name only: 1 then 2 has a model name, 2 then 1
        // has none, yet both give 18 and 18.
        QTest::newRow("swapped pair") << 2 << 1 << 0 << 18 << 18 << "ЗТЛ-???";
        QTest::newRow("codes 8 and 254") << 8 << 254 << 0 << 0 << 0 << "ЗТЛ-???";
    }
    void counts()
    {
        QFETCH(int, board1);
        QFETCH(int, board2);
        QFETCH(int, scheme);
        QFETCH(int, ts);
        QFETCH(int, tu);
        QFETCH(QString, model);
        DeviceConfig config;
        config.bytes[13] = static_cast<std::uint8_t>(scheme);
        ChannelCounts counts;
        // Left-overs of an earlier module must not survive.
        counts.tsCount = 99;
        counts.tuCount = 99;
        // Seven non-zero bytes are not a multiple of 15, so a buffer left as it was fails the size
        // check in each row, even where no TS channel is expected.
        counts.tsRecords.assign(7, 0xAA);
        computeChannelCounts(counts, static_cast<std::uint8_t>(board1),
                             static_cast<std::uint8_t>(board2), config);
        QCOMPARE(counts.tsCount, static_cast<std::uint32_t>(ts));
        QCOMPARE(counts.tuCount, static_cast<std::uint32_t>(tu));
        // One TS channel takes a record of 15 bytes, so 18 channels need 270.
        QCOMPARE(counts.tsRecords.size(), static_cast<std::size_t>(ts * 15));
        QVERIFY(std::all_of(counts.tsRecords.begin(), counts.tsRecords.end(),
                            [](std::uint8_t b) { return b == 0; }));
        QCOMPARE(modelName(static_cast<std::uint8_t>(board1), static_cast<std::uint8_t>(board2)),
                 model);
    }

    void everyPairIsSafe()
    {
        DeviceConfig config;
        for (int scheme : {0, 1, 2, 3, 255}) {
            config.bytes[13] = static_cast<std::uint8_t>(scheme);
            // The counters are int because an 8-bit counter would wrap from 255 to 0 and the loop
            // would not end.
            for (int b1 = 0; b1 < 256; ++b1) {
                for (int b2 = 0; b2 < 256; ++b2) {
                    ChannelCounts c;
                    computeChannelCounts(c, static_cast<std::uint8_t>(b1),
                                         static_cast<std::uint8_t>(b2), config);
                    // The limits are the largest pairs: two boards of 18 inputs make 36, two
                    // boards of 32 outputs make 64.
                    QVERIFY(c.tsCount <= 36 && c.tuCount <= 64);
                    QCOMPARE(c.tsRecords.size(), std::size_t{c.tsCount} * 15);
                }
            }
        }
    }

    void releasingFreesTheRecords()
    {
        ChannelCounts c;
        computeChannelCounts(c, 1, 1, DeviceConfig{});
        QCOMPARE(c.tsRecords.size(), 36u * 15);
        c.releaseTsRecords();
        QVERIFY(c.tsRecords.empty());
        // A vector that was only cleared is empty but keeps its memory, so the capacity is what
        // shows that the memory was given back.
        QCOMPARE(c.tsRecords.capacity(), 0u);
        QCOMPARE(c.tsCount, 36u); // the counts keep their values
    }
};

QTEST_GUILESS_MAIN(TestChannelCounts)
#include "tst_channel_counts.moc"
