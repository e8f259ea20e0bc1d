/*
 * Checks the Modbus-RTU codec: the CRC, the framing of requests by encodeModbusRequest and the
 * checking of replies by checkModbusReply. The encoder returns a frame length, with 0 for a
 * refused request. The checker returns 0 for a good reply, 128 for bytes that do not hold a usable
 * frame, 64 for a mismatch with the station, or the device's exception code, and copies data to
 * the destination for a good read. Fixed rows cover the outcomes, and a random loop then feeds it
 * many frame and buffer sizes.
 */
#include "protocol/modbus_codec.h"
#include "support/wire_bytes.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace ztl;
using namespace ztl::test;

class TestModbusCodec : public QObject {
    Q_OBJECT

private slots:
    void crcCheckValue();
    void encode_data();
    void encode();
    void check_data();
    void check();
    void writeRepliesLeaveDestinationAlone();
    void checkNeverLeavesItsBuffers();
};

void TestModbusCodec::crcCheckValue()
{
    const QByteArray digits("123456789");
    // 0x4B37 is the published check value of CRC-16/MODBUS for these nine digits.
    QCOMPARE(crc16Modbus(std::span(reinterpret_cast<const std::uint8_t *>(digits.data()), 9)),
             std::uint16_t(0x4B37));
}

void TestModbusCodec::encode_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("quantity");
    QTest::addColumn<QString>("data"); // "-" for none
    QTest::addColumn<int>("byteCount");
    QTest::addColumn<QString>("frame"); // empty: refused

    QTest::newRow("identity") << 3 << 0x0100 << 16 << "-" << 0 << "01 03 01 00 00 10 45 FA";
    QTest::newRow("config") << 3 << 0x0200 << 64 << "-" << 0 << "01 03 02 00 00 40 45 82";
    QTest::newRow("function 4 is framed") << 4 << 0 << 1 << "-" << 0 << "01 04 00 00 00 01 31 CA";
    QTest::newRow("discrete inputs") << 2 << 0x10 << 0x24 << "-" << 0 << "01 02 00 10 00 24 79 D4";
    // For function 5 the quantity argument carries the coil value, so FF00 stands where a read has
    // its count; 105 is 00 69 in the frame.
    QTest::newRow("coil 105 on") << 5 << 105 << 0xFF00 << "-" << 0 << "01 05 00 69 FF 00 5C 26";
    // The byte count goes out as given: 9, although five registers would hold 10. Function 16
    // needs both a data pointer and a count above zero, and the two rows below leave out one of
    // them in turn.
    QTest::newRow("clock write: 5 registers, 9 bytes")
        << 16 << 0x0500 << 5 << "01 02 03 04 05 06 07 08 09" << 9
        << "01 10 05 00 00 05 09 01 02 03 04 05 06 07 08 09 AF C8";
    QTest::newRow("16 with B = 0") << 16 << 0x0500 << 5 << "01 02" << 0 << "";
    QTest::newRow("16 without data") << 16 << 0x0500 << 5 << "-" << 9 << "";
    QTest::newRow("function 1") << 1 << 0 << 1 << "-" << 0 << "";
    QTest::newRow("function 6") << 6 << 0 << 1 << "-" << 0 << "";
    QTest::newRow("function 15") << 15 << 0 << 1 << "-" << 0 << "";
    QTest::newRow("function 17") << 17 << 0 << 1 << "-" << 0 << "";
}

void TestModbusCodec::encode()
{
    QFETCH(int, function);
    QFETCH(int, reg);
    QFETCH(int, quantity);
    QFETCH(QString, data);
    QFETCH(int, byteCount);
    QFETCH(QString, frame);

    // data() of an empty vector need not be null, so "-" passes nullptr explicitly to stand for
    // missing data.
    const auto bytes = hexBytes(data == "-" ? "" : data.toLatin1().constData());
    FrameBuffer out{};
    const std::size_t n = encodeModbusRequest(
        1, static_cast<std::uint8_t>(function), static_cast<std::uint16_t>(reg),
        static_cast<std::uint16_t>(quantity), out, data == "-" ? nullptr : bytes.data(),
        static_cast<std::uint8_t>(byteCount));
    // A refused request has length 0, which hexText turns into the empty string of the table.
    QCOMPARE(hexText(out.data(), n), frame);
}

void TestModbusCodec::check_data()
{
    QTest::addColumn<int>("station");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("wanted");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("copied"); // destination's first bytes afterwards

    const QString untouched = "EE EE EE EE EE EE EE EE";
    QTest::newRow("valid read") << 1 << "01 03 06 11 22 33 44 55 66 2A 18" << 6 << 0
                                << "11 22 33 44 55 66 EE EE";
    // The rows pin the order of the checks. The CRC comes first, so a frame with a bad CRC and a
    // wrong station gives 128. The station comes before the exception code, so exception 2 from
    // station 2 gives 64 and not 2.
    QTest::newRow("nothing received") << 1 << "" << 6 << 128 << untouched;
    QTest::newRow("bad CRC") << 1 << "01 03 06 11 22 33 44 55 66 2A 19" << 6 << 128 << untouched;
    QTest::newRow("bad CRC and wrong station")
        << 1 << "02 03 06 11 22 33 44 55 66 2A 18" << 6 << 128 << untouched;
    QTest::newRow("valid reply from station 2") << 1 << "02 03 06 11 22 33 44 55 66 3E E8" << 6
                                                << 64 << untouched;
    QTest::newRow("exception 2") << 1 << "01 83 02 C0 F1" << 6 << 2 << untouched;
    QTest::newRow("exception 3") << 1 << "01 83 03 01 31" << 6 << 3 << untouched;
    QTest::newRow("exception 0x40 looks like a mismatch") << 1 << "01 83 40 40 C0" << 6 << 64
                                                          << untouched;
    QTest::newRow("exception from station 2") << 1 << "02 83 02 30 F1" << 6 << 64 << untouched;
    // The byte-count field says 4, but six data bytes are there: they are taken.
    QTest::newRow("byte count smaller than wanted")
        << 1 << "01 03 04 11 22 33 44 55 66 09 D8" << 6 << 0 << "11 22 33 44 55 66 EE EE";
    // Only two data bytes really arrived: copying six would take the CRC and stale bytes.
    QTest::newRow("fewer data bytes than wanted") << 1 << "01 03 02 11 22 34 0D" << 6 << 128
                                                  << untouched;
    // Here the reply is good and the status is 0, yet the destination stays as it was, because the
    // wanted length and not the reply decides how much is copied.
    QTest::newRow("wanted 0 copies nothing") << 1 << "01 03 06 11 22 33 44 55 66 2A 18" << 0 << 0
                                             << untouched;
}

void TestModbusCodec::check()
{
    QFETCH(int, station);
    QFETCH(QString, reply);
    QFETCH(int, wanted);
    QFETCH(int, status);
    QFETCH(QString, copied);

    // The destination is two bytes longer than the largest wanted length in the table, so a copy
    // that runs over would overwrite an EE and show up in the comparison.
    std::array<std::uint8_t, 8> dest;
    dest.fill(0xEE);
    const auto bytes = hexBytes(reply.toLatin1().constData());
    QCOMPARE(int(checkModbusReply(static_cast<std::uint8_t>(station), bytes, dest,
                                  static_cast<std::uint16_t>(wanted))),
             status);
    QCOMPARE(hexText(dest.data(), dest.size()), copied);
}

void TestModbusCodec::writeRepliesLeaveDestinationAlone()
{
    std::array<std::uint8_t, 4> dest;
    dest.fill(0xEE);
    // Both replies are good answers to writes, so the status is 0. Four bytes are wanted, but a
    // write reply holds no data, and its address or quantity must not be copied as if it did.
    for (const char *reply : {"01 05 00 69 FF 00 5C 26", "01 10 02 00 00 40 C0 41"}) {
        QCOMPARE(int(checkModbusReply(1, hexBytes(reply), dest, 4)), 0);
        QCOMPARE(hexText(dest.data(), dest.size()), QString("EE EE EE EE"));
    }
}

void TestModbusCodec::checkNeverLeavesItsBuffers()
{
    // Random frames with a valid CRC (so every branch runs) and random garbage, each in an
    // exactly sized heap buffer, against a destination exactly as large as wanted.
    auto *rng = QRandomGenerator::global();
    int valid = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::size_t size = rng->bounded(300);
        // With exact allocations a memory checker such as AddressSanitizer can see an access one
        // byte past the end. Size 0 still allocates one byte, but the span passed on is empty.
        auto bytes = std::make_unique<std::uint8_t[]>(size ? size : 1);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>(rng->bounded(256));
        if (size >= 2 && round % 2 == 0) {
            bytes[0] = 1;
            // Half of these frames are reads and half exceptions. Station and function must be set
            // before the CRC is taken over them. At size 2 the CRC covers nothing and overwrites
            // both bytes.
            if (size > 1)
                bytes[1] = static_cast<std::uint8_t>(rng->bounded(2) ? 3 : 0x83);
            const std::uint16_t crc = crc16Modbus(std::span(bytes.get(), size - 2));
            bytes[size - 2] = static_cast<std::uint8_t>(crc);
            bytes[size - 1] = static_cast<std::uint8_t>(crc >> 8);
        }
        // The range 0 to 240 reaches the data of 120 registers.
        const std::uint16_t wanted = static_cast<std::uint16_t>(rng->bounded(241));
        auto dest = std::make_unique<std::uint8_t[]>(wanted ? wanted : 1);
        const auto status = checkModbusReply(
            1, std::span<const std::uint8_t>(bytes.get(), size),
            std::span<std::uint8_t>(dest.get(), wanted), wanted);
        if (status == 0)
            ++valid;
    }
    // Shows that the loop got past the CRC check often enough: 10000 rounds are even, and about
    // half of those carry function 3.
    QVERIFY(valid > 100);
}

QTEST_GUILESS_MAIN(TestModbusCodec)
#include "tst_modbus_codec.moc"
