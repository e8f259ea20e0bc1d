/*
 * Checks the encoder and decoder of a framed byte protocol against frames written out by hand. A
 * frame is the mark 3A, a payload count N, two address bytes (high first), the operation, N
 * payload bytes and a checksum; a framed reply then ends with 2E 0D 0A. Requests go from a
 * DeviceRequest through encodeZtlRequest into a fixed buffer, and a result of 0 means refusal.
 * Replies go through decodeZtlReply, which returns a status with fields and may fill a separate
 * data buffer. The last test feeds the decoder random input.
 */
#include "protocol/ztl_codec.h"
#include "support/wire_bytes.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace ztl;
using namespace ztl::test;

// Qt Test runs the slot with the suffix _data first and then its partner once per row, so the two
// names must stay in step.
class TestZtlCodec : public QObject {
    Q_OBJECT

private slots:
    void encode_data();
    void encode();
    void refusesWhatDoesNotFit_data();
    void refusesWhatDoesNotFit();
    void decode_data();
    void decode();
    void decodeCopiesOnlyForReadAndCommand_data();
    void decodeCopiesOnlyForReadAndCommand();
    void decodeNeverLeavesItsBuffers();
};

// The count is cast to eight bits, so a payload of 256 bytes would announce 0; the rows here pass
// two bytes at most.
static DeviceRequest request(std::uint8_t op, std::uint16_t address,
                             std::vector<std::uint8_t> payload)
{
    DeviceRequest r;
    r.operation = op;
    r.addressHigh = static_cast<std::uint8_t>(address >> 8);
    r.addressLow = static_cast<std::uint8_t>(address);
    r.length = static_cast<std::uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), r.payload.begin());
    return r;
}

void TestZtlCodec::encode_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("frame");

    // 02 + 00 + 00 + 00 + 00 + 20 = 22 hex, so the checksum is 100 - 22 = DE.
    QTest::newRow("identity read") << 0 << 0x0000 << "00 20" << "3A 02 00 00 00 00 20 DE";
    QTest::newRow("retro count command") << 2 << 0x0000 << "02" << "3A 01 00 00 02 02 FB";
    // N = 0: the checksum covers only the address bytes and the operation.
    QTest::newRow("empty payload") << 1 << 0x0102 << "" << "3A 00 01 02 01 FC";
    QTest::newRow("config read second chunk") << 0 << 0x032D << "00 2D" << "3A 02 03 2D 00 00 2D A1";
    // The sum outgrows a byte: 02 + 07 + EE + 03 + AA + BB = 25F hex. Only 5F counts, and 100 - 5F
    // = A1.
    QTest::newRow("firmware data") << 3 << 0x07EE << "AA BB" << "3A 02 07 EE 03 AA BB A1";
}

void TestZtlCodec::encode()
{
    QFETCH(int, op);
    QFETCH(int, address);
    QFETCH(QString, payload);
    QFETCH(QString, frame);

    FrameBuffer out{};
    const auto n = encodeZtlRequest(
        request(static_cast<std::uint8_t>(op), static_cast<std::uint16_t>(address),
                hexBytes(payload.toLatin1().constData())),
        out);
    QCOMPARE(hexText(out.data(), n), frame);
    // The checksum makes the 8-bit sum of everything after the start mark zero.
    std::uint8_t sum = 0;
    for (std::size_t i = 1; i < n; ++i)
        sum = static_cast<std::uint8_t>(sum + out[i]);
    QCOMPARE(sum, std::uint8_t(0));
}

void TestZtlCodec::refusesWhatDoesNotFit_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("expected");

    // Six bytes surround the payload, so 250 + 6 = 256 just fits and 251 + 6 = 257 does not.
    QTest::newRow("250 bytes fill the 256-byte buffer") << 1 << 250 << 256;
    QTest::newRow("251 bytes do not fit") << 1 << 251 << 0;
    QTest::newRow("255 bytes do not fit") << 1 << 255 << 0;
    // The two-byte payload would fit, so this refusal can only come from the operation.
    QTest::newRow("operation 4") << 4 << 2 << 0;
    QTest::newRow("operation 255") << 255 << 0 << 0;
}

void TestZtlCodec::refusesWhatDoesNotFit()
{
    QFETCH(int, op);
    QFETCH(int, length);
    QFETCH(int, expected);

    DeviceRequest r;
    r.operation = static_cast<std::uint8_t>(op);
    r.length = static_cast<std::uint8_t>(length);
    r.payload.fill(0x5A);
    FrameBuffer out{};
    const auto n = encodeZtlRequest(r, out);
    QCOMPARE(int(n), expected);
    // Only the full frame has contents to check. Its checksum sits at index 255, the last byte of
    // the buffer.
    if (n == 256) {
        QCOMPARE(out[0], std::uint8_t(0x3A));
        std::uint8_t sum = 0;
        for (int i = 1; i < 256; ++i)
            sum = static_cast<std::uint8_t>(sum + out[i]);
        QCOMPARE(sum, std::uint8_t(0));
    }
}

void TestZtlCodec::decode_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("length");

    // Address and length are compared only for status 0, so the zeros in the other rows are not
    // checked.
    QTest::newRow("D") << "44 0D 0A" << 3 << 0 << 0;
    QTest::newRow("X") << "58 0D 0A" << 1 << 0 << 0;
    QTest::newRow("?") << "3F 0D 0A" << 4 << 0 << 0;
    // The start mark does not make this a frame: the ending 0D 0A after one byte decides, and the
    // status is that of "?" above.
    QTest::newRow("colon CR LF is a short reply") << "3A 0D 0A" << 4 << 0 << 0;
    QTest::newRow("three bytes, not short, no start") << "41 42 43" << 1 << 0 << 0;
    QTest::newRow("nothing") << "" << 1 << 0 << 0;
    QTest::newRow("one byte") << "3A" << 1 << 0 << 0;
    // Read reply at 0x032D with two data bytes 11 22.
    QTest::newRow("read reply") << "3A 02 03 2D 00 11 22 9B 2E 0D 0A" << 0 << 0x032D << 2;
    QTest::newRow("end mark without LF") << "3A 02 03 2D 00 11 22 9B 2E 0D 0D" << 1 << 0 << 0;
    QTest::newRow("bad checksum") << "3A 02 03 2D 00 11 22 9C 2E 0D 0A" << 1 << 0 << 0;
    // N = 5 calls for 5 + 9 = 14 bytes, but the reply has 11.
    QTest::newRow("shorter than announced") << "3A 05 03 2D 00 11 22 9B 2E 0D 0A" << 1 << 0 << 0;
    // The checksum is found through N, at index 5 + 2 = 7, and the end mark at the end of the
    // reply, so the two bytes 99 between them do no harm.
    QTest::newRow("extra bytes before the end mark")
        << "3A 02 03 2D 00 11 22 9B 99 99 2E 0D 0A" << 0 << 0x032D << 2;
    // The reported length is the data byte 3A (58), not N, which is 1.
    QTest::newRow("firmware data ack 58 at 0x07B4")
        << "3A 01 07 B4 03 3A 07 2E 0D 0A" << 0 << 1972 << 58;
    QTest::newRow("write ack") << "3A 00 03 00 01 FC 2E 0D 0A" << 0 << 0 << 0;
}

void TestZtlCodec::decode()
{
    QFETCH(QString, reply);
    QFETCH(int, status);
    QFETCH(int, address);
    QFETCH(int, length);

    const auto bytes = hexBytes(reply.toLatin1().constData());
    ZtlDataBuffer data{};
    const ZtlReply r = decodeZtlReply(bytes, data);
    QCOMPARE(int(r.status), status);
    if (status == 0) {
        QCOMPARE(int(r.address), address);
        QCOMPARE(int(r.length), length);
    }
}

void TestZtlCodec::decodeCopiesOnlyForReadAndCommand_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("copies");

    QTest::newRow("read") << "3A 02 03 2D 00 11 22 9B 2E 0D 0A" << true;
    QTest::newRow("command") << "3A 02 00 00 02 11 22 C9 2E 0D 0A" << true;
    QTest::newRow("write") << "3A 02 03 2D 01 11 22 9A 2E 0D 0A" << false;
    QTest::newRow("firmware data") << "3A 02 03 2D 03 11 22 98 2E 0D 0A" << false;
}

void TestZtlCodec::decodeCopiesOnlyForReadAndCommand()
{
    QFETCH(QString, reply);
    QFETCH(bool, copies);

    ZtlDataBuffer data;
    // No reply here carries EE as data, so a byte that is still EE was not written. data[2] shows
    // that copying stops after N = 2 bytes.
    data.fill(0xEE);
    const ZtlReply r = decodeZtlReply(hexBytes(reply.toLatin1().constData()), data);
    QCOMPARE(r.status, ZtlReplyStatus::ZtlOk);
    QCOMPARE(data[0], copies ? std::uint8_t(0x11) : std::uint8_t(0xEE));
    QCOMPARE(data[1], copies ? std::uint8_t(0x22) : std::uint8_t(0xEE));
    QCOMPARE(data[2], std::uint8_t(0xEE));
    // Only the write row has 01 before 11. Its frame carries the address 032D, so 0 shows that the
    // address was not taken over.
    if (!copies && reply.contains(" 01 11"))
        QCOMPARE(int(r.address), 0); // a write reply leaves the fields alone
}

void TestZtlCodec::decodeNeverLeavesItsBuffers()
{
    // Random, truncated and oversized inputs, each in an exactly sized heap buffer so that the
    // sanitizers catch any read past the end; valid frames of every length are included.
    auto *rng = QRandomGenerator::global();
    ZtlDataBuffer data{};
    int ok = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::size_t size = rng->bounded(600);
        std::vector<std::uint8_t> bytes(size);
        for (auto &b : bytes)
            b = static_cast<std::uint8_t>(rng->bounded(256));
        // Nine bytes is the shortest frame, with N = 0. Odd rounds stay fully random.
        if (size >= 9 && round % 2 == 0) {
            // Make it look like a frame so the deeper checks run.
            bytes[0] = 0x3A;
            bytes[1] = static_cast<std::uint8_t>(rng->bounded(256));
            const std::size_t n = bytes[1];
            // When N is too large for the buffer, the rest stays random and the decoder meets a
            // truncated frame.
            if (size >= n + 9) {
                std::uint8_t sum = 0;
                for (std::size_t i = 1; i <= 4 + n; ++i)
                    sum = static_cast<std::uint8_t>(sum + bytes[i]);
                // A sum of 0 gives 100 hex, which the cast turns into the right checksum, 0.
                bytes[5 + n] = static_cast<std::uint8_t>(0x100 - sum);
                // The end mark goes to the end of the buffer, not right behind the checksum, so
                // most of these frames have extra bytes in between.
                bytes[size - 3] = 0x2E;
                bytes[size - 2] = 0x0D;
                bytes[size - 1] = 0x0A;
            }
        }
        const auto heap = std::make_unique<std::uint8_t[]>(size ? size : 1);
        std::copy(bytes.begin(), bytes.end(), heap.get());
        const ZtlReply r = decodeZtlReply(std::span<const std::uint8_t>(heap.get(), size), data);
        if (r.status == ZtlReplyStatus::ZtlOk)
            ++ok;
        QVERIFY(r.status == ZtlReplyStatus::ZtlOk || r.status == ZtlReplyStatus::ZtlChecksumError ||
                r.status == ZtlReplyStatus::ZtlDataError ||
                r.status == ZtlReplyStatus::ZtlOtherError);
    }
    // On average 463.5 of the 600 sizes have room for the drawn N, so about 7700 of the 10000 even
    // rounds build a full frame; chance alone will not bring the count near 1000.
    QVERIFY(ok > 1000); // the valid-frame path was exercised, not only the early rejections
}

QTEST_GUILESS_MAIN(TestZtlCodec)
#include "tst_ztl_codec.moc"
