/*
 * Checks how a request kind and its sources become queued DeviceRequests, for both protocols. Most
 * tests fill a Fixture, take Sources from it, call buildRequest and compare the queue, often
 * through the one-line text that describe makes of it. Long records are split into chunks, so the
 * expected rows fix addresses, lengths and chunk borders. The last tests call the chunking
 * functions and RequestQueue directly, without a protocol.
 */
#include "protocol/link_protocol.h"
#include "protocol/request_builder.h"
#include "protocol/ztl_codec.h"
#include "support/wire_bytes.h"

#include <QtTest>

using namespace ztl;
using namespace ztl::test;

Q_DECLARE_METATYPE(ztl::RequestKind)
Q_DECLARE_METATYPE(ztl::ProtocolKind)

namespace {

// The sources and the protocol to build for (the protocol in use builds; it is not a source).
struct Sources : RequestSources {
    // Tests that use a plain Sources{} rely on this default and build for ZTL-USB.
    ProtocolKind protocol = ProtocolKind::ZtlUsb;
};

void buildRequest(RequestQueue &q, RequestKind kind, const Sources &s)
{
    // The protocol is picked here and s is passed on as its RequestSources base, so the builder
    // does not see the added field.
    linkProtocol(s.protocol).buildRequest(q, kind, s);
}

// One line per queued request, with the fields of its protocol.
QString describe(const RequestQueue &q, ProtocolKind protocol)
{
    QStringList out;
    for (std::size_t i = 0; i < q.count(); ++i) {
        const DeviceRequest &r = q.at(i);
        if (r.kind == RequestKind::Idle) {
            out << "idle";
        } else if (protocol == ProtocolKind::ZtlUsb) {
            // For a read the two payload bytes shown are the wanted length, high byte first, while
            // len is the size of the payload itself, 2. For writes and commands up to three
            // payload bytes are shown, enough to see where a chunk starts.
            out << QString("op%1 %2 len%3 %4")
                       .arg(r.operation)
                       .arg(r.ztlAddress(), 4, 16, QChar('0'))
                       .arg(r.length)
                       .arg(r.operation == 0 ? hexText(r.payload.data(), 2)
                                             : hexText(r.payload.data(), std::min<int>(r.length, 3)));
        } else {
            out << QString("fn%1 %2 q%3 b%4")
                       .arg(r.function)
                       .arg(r.startRegister, 4, 16, QChar('0'))
                       .arg(r.quantity)
                       .arg(r.byteCount);
        }
    }
    return out.join("; ");
}

// Owns the bytes that the sources refer to, so it must outlive them. Because the sources view
// these arrays, a change made to config after sources() is seen by the next buildRequest.
struct Fixture {
    std::array<std::uint8_t, 128> config{};
    std::array<std::uint8_t, 9> clock{};
    std::array<std::uint8_t, 2048> block{};
    Sources sources(ProtocolKind p)
    {
        Sources s;
        s.protocol = p;
        s.config = config;
        s.clockToWrite = clock;
        s.firmwareBlock = block;
        return s;
    }
};

} // namespace

class TestRequestBuilder : public QObject {
    Q_OBJECT

private slots:
    void kinds_data();
    void kinds();
    void writeConfigCarriesTheBlockInChunks();
    void firmwareBlockIn36Chunks();
    void setTu_data();
    void setTu();
    void writeClockOverModbus();
    void recordsAreReadAtCallTime();
    void otherProtocolFieldsStayZero();
    void identityFrameOnTheWire();
    void chunkersAppendAtLeastOne();
    void queueIsFifoByValue();
};

// The expected text is that of describe, one entry per queued request. An empty string means that
// nothing was queued, which differs from "idle", a queued pause.
void TestRequestBuilder::kinds_data()
{
    QTest::addColumn<ProtocolKind>("protocol");
    QTest::addColumn<RequestKind>("kind");
    QTest::addColumn<int>("tsCount");
    QTest::addColumn<int>("retroCount");
    QTest::addColumn<QString>("queued");

    const auto Z = ProtocolKind::ZtlUsb;
    const auto M = ProtocolKind::ModbusRtu;
    using K = RequestKind;

    QTest::newRow("Z idle") << Z << K::Idle << 0 << 0 << "idle";
    QTest::newRow("M idle") << M << K::Idle << 0 << 0 << "idle";
    QTest::newRow("unknown protocol idle") << ProtocolKind(7) << K::Idle << 0 << 0 << "idle";
    QTest::newRow("unknown protocol read") << ProtocolKind(7) << K::ReadIdentity << 0 << 0 << "";
    QTest::newRow("Z identity") << Z << K::ReadIdentity << 0 << 0 << "op0 0000 len2 00 20";
    // ZTL-USB reads take at most 45 bytes, so the 128 bytes of the configuration become 45 + 45 +
    // 38. The addresses move on by the same steps: 0300, 032d, 035a.
    QTest::newRow("Z config")
        << Z << K::ReadConfig << 0 << 0
        << "op0 0300 len2 00 2D; op0 032d len2 00 2D; op0 035a len2 00 26";
    QTest::newRow("Z clock") << Z << K::ReadClock << 0 << 0 << "op0 0100 len2 00 09";
    QTest::newRow("Z diagnostics") << Z << K::ReadDiagnostics << 0 << 0 << "op0 0200 len2 00 06";
    // Writes carry up to 58 bytes: 58 + 58 + 12 = 128. The test sets each configuration byte to
    // its own index, so the second chunk starts with 3A, which is 58, and the third with 74, which
    // is 116.
    QTest::newRow("Z write config")
        << Z << K::WriteConfig << 0 << 0
        << "op1 0300 len58 00 01 02; op1 033a len58 3A 3B 3C; op1 0374 len12 74 75 76";
    // Seven channels of 15 bytes are 105, read as 45 + 45 + 15. The next row has 18 channels, 270
    // bytes, which is exactly six full reads and must not add an empty seventh.
    QTest::newRow("Z 7 TS channels")
        << Z << K::ReadTsStates << 7 << 0
        << "op0 0400 len2 00 2D; op0 042d len2 00 2D; op0 045a len2 00 0F";
    QTest::newRow("Z 18 TS channels")
        << Z << K::ReadTsStates << 18 << 0
        << "op0 0400 len2 00 2D; op0 042d len2 00 2D; op0 045a len2 00 2D; "
           "op0 0487 len2 00 2D; op0 04b4 len2 00 2D; op0 04e1 len2 00 2D";
    QTest::newRow("Z retro count") << Z << K::ReadRetroCount << 0 << 0 << "op2 0000 len1 02";
    // One record of 71 bytes splits into 45 + 26.
    QTest::newRow("Z retro 1 record") << Z << K::ReadRetroRecords << 0 << 1
                                      << "op0 0800 len2 00 2D; op0 082d len2 00 1A";
    QTest::newRow("Z restart") << Z << K::RestartDevice << 0 << 0 << "op2 0000 len1 03";
    QTest::newRow("Z verify") << Z << K::VerifyFirmware << 0 << 0 << "op2 0000 len1 06";
    QTest::newRow("Z finish") << Z << K::FinishFirmwareUpdate << 0 << 0 << "op2 0000 len1 07";

    QTest::newRow("M identity") << M << K::ReadIdentity << 0 << 0 << "fn3 0100 q16 b0";
    QTest::newRow("M config") << M << K::ReadConfig << 0 << 0 << "fn3 0200 q64 b0";
    QTest::newRow("M clock") << M << K::ReadClock << 0 << 0 << "fn3 0500 q5 b0";
    QTest::newRow("M diagnostics") << M << K::ReadDiagnostics << 0 << 0 << "fn3 0700 q3 b0";
    QTest::newRow("M write config") << M << K::WriteConfig << 0 << 0 << "fn16 0200 q64 b128";
    // Nine bytes round up to five registers, while the byte count stays 9.
    QTest::newRow("M write clock") << M << K::WriteClock << 0 << 0 << "fn16 0500 q5 b9";
    // The total of 105 bytes is odd, so the register count is rounded up to 53 to take in the last
    // byte.
    QTest::newRow("M 7 TS channels, odd total") << M << K::ReadTsStates << 7 << 0
                                                << "fn3 0800 q53 b0";
    // A Modbus read takes at most 120 registers. Twenty channels are 300 bytes or 150 registers,
    // read as 120 + 30, and the second start is 0800 plus 78 hex. Thirty-six channels are 270
    // registers and need three reads.
    QTest::newRow("M 20 TS channels") << M << K::ReadTsStates << 20 << 0
                                      << "fn3 0800 q120 b0; fn3 0878 q30 b0";
    QTest::newRow("M 36 TS channels") << M << K::ReadTsStates << 36 << 0
                                      << "fn3 0800 q120 b0; fn3 0878 q120 b0; fn3 08f0 q30 b0";
    // These kinds exist over ZTL-USB but not over Modbus. Both counts are 1, so an empty queue
    // cannot be put down to there being nothing to read.
    for (int k = 10; k <= 17; ++k)
        QTest::newRow(qPrintable(QString("M kind %1 queues nothing").arg(k)))
            << M << RequestKind(k) << 1 << 1 << "";
}

void TestRequestBuilder::kinds()
{
    QFETCH(ProtocolKind, protocol);
    QFETCH(RequestKind, kind);
    QFETCH(int, tsCount);
    QFETCH(int, retroCount);
    QFETCH(QString, queued);

    Fixture f;
    for (std::size_t i = 0; i < f.config.size(); ++i)
        f.config[i] = static_cast<std::uint8_t>(i);
    Sources s = f.sources(protocol);
    s.tsCount = static_cast<std::uint32_t>(tsCount);
    s.retroCount = static_cast<std::uint8_t>(retroCount);
    RequestQueue q;
    buildRequest(q, kind, s);
    QCOMPARE(describe(q, protocol), queued);
    // A split record repeats its kind in each chunk, so the kind alone does not tell which chunk a
    // request is.
    for (std::size_t i = 0; i < q.count(); ++i)
        QCOMPARE(q.at(i).kind, kind);
}

void TestRequestBuilder::writeConfigCarriesTheBlockInChunks()
{
    Fixture f;
    // The values run from 80 to FF, all different and none zero, so a lost, repeated or swapped
    // chunk changes the joined bytes.
    for (std::size_t i = 0; i < f.config.size(); ++i)
        f.config[i] = static_cast<std::uint8_t>(0x80 + i);
    RequestQueue q;
    buildRequest(q, RequestKind::WriteConfig, f.sources(ProtocolKind::ZtlUsb));
    QCOMPARE(q.count(), std::size_t(3));
    std::vector<std::uint8_t> joined;
    for (std::size_t i = 0; i < 3; ++i)
        joined.insert(joined.end(), q.at(i).payload.begin(),
                      q.at(i).payload.begin() + q.at(i).length);
    QCOMPARE(joined, std::vector<std::uint8_t>(f.config.begin(), f.config.end()));

    RequestQueue m;
    buildRequest(m, RequestKind::WriteConfig, f.sources(ProtocolKind::ModbusRtu));
    // Over Modbus the whole block fits in one request, so the head alone must hold the 128 bytes.
    QVERIFY(std::equal(f.config.begin(), f.config.end(), m.head().payload.begin()));
}

void TestRequestBuilder::firmwareBlockIn36Chunks()
{
    Fixture f;
    // The pattern repeats every 256 bytes. Chunk starts are multiples of 58, and among the 36
    // chunks no two lie a multiple of 256 apart, so a chunk copied from another chunk's place
    // would not match.
    for (std::size_t i = 0; i < f.block.size(); ++i)
        f.block[i] = static_cast<std::uint8_t>(i * 7);
    RequestQueue q;
    buildRequest(q, RequestKind::WriteFirmwareBlock, f.sources(ProtocolKind::ZtlUsb));
    // 2048 bytes are 35 chunks of 58, which reach 2030, and a last one of 18.
    QCOMPARE(q.count(), std::size_t(36));
    std::size_t offset = 0;
    for (std::size_t i = 0; i < 36; ++i) {
        const DeviceRequest &r = q.at(i);
        QCOMPARE(r.operation, std::uint8_t(3));
        // The address of a firmware chunk is its offset within the block, starting again from 0,
        // and not a place in the memory map.
        QCOMPARE(std::size_t(r.ztlAddress()), offset);
        QCOMPARE(int(r.length), i < 35 ? 58 : 18);
        QVERIFY(std::equal(r.payload.begin(), r.payload.begin() + r.length,
                           f.block.begin() + static_cast<std::ptrdiff_t>(offset)));
        offset += r.length;
    }
    QCOMPARE(q.at(35).ztlAddress(), std::uint16_t(2030));
    QCOMPARE(offset, std::size_t(2048));

    Sources s = f.sources(ProtocolKind::ZtlUsb);
    s.firmwareBlockIndex = 0x0123;
    RequestQueue c;
    // buildRequest appends, so both commands end up in one queue. The block index follows the
    // command code, high byte first: 0x0123 becomes 01 23.
    buildRequest(c, RequestKind::CommitFirmwareBlock, s);
    buildRequest(c, RequestKind::EmptyFirmwareBlock, s);
    QCOMPARE(describe(c, ProtocolKind::ZtlUsb), QString("op2 0000 len3 05 01 23; op2 0000 len3 08 01 23"));
}

void TestRequestBuilder::setTu_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("tuStart");
    QTest::addColumn<QString>("ztl");
    QTest::addColumn<QString>("modbus");

    // The ZTL-USB payload is the command code 00, the channel and an on flag. The Modbus coil is
    // the start plus the channel, 100 + 5 = 105 or 0069, and the quantity field carries the
    // command FF00, which is 65280.
    QTest::newRow("5 on, start 100") << 5 << 0xFF00 << 100 << "op2 0000 len3 00 05 01"
                                     << "fn5 0069 q65280 b0";
    QTest::newRow("0 off") << 0 << 0 << 0 << "op2 0000 len3 00 00 00" << "fn5 0000 q0 b0";
    // ZTL-USB reduces the command to a flag of 1, while Modbus passes the value on as it was
    // given.
    QTest::newRow("any non-zero command switches on") << 3 << 1 << 0 << "op2 0000 len3 00 03 01"
                                                       << "fn5 0003 q1 b0";
    // ZTL-USB has one byte for the channel, so 0x0102 becomes 02. The Modbus sum FFFF + 0102 =
    // 10101 keeps its low 16 bits, 0101.
    QTest::newRow("index above 255: low byte, 16-bit coil sum")
        << 0x0102 << 0xFF00 << 0xFFFF << "op2 0000 len3 00 02 01" << "fn5 0101 q65280 b0";
}

void TestRequestBuilder::setTu()
{
    QFETCH(int, selected);
    QFETCH(int, command);
    QFETCH(int, tuStart);
    QFETCH(QString, ztl);
    QFETCH(QString, modbus);

    Fixture f;
    // The builder takes the start from configuration bytes 20 and 21, low byte first, so it must
    // be stored there before the request is built.
    f.config[20] = static_cast<std::uint8_t>(tuStart);
    f.config[21] = static_cast<std::uint8_t>(tuStart >> 8);
    for (auto p : {ProtocolKind::ZtlUsb, ProtocolKind::ModbusRtu}) {
        Sources s = f.sources(p);
        s.selectedTu = static_cast<std::uint16_t>(selected);
        s.tuCommand = static_cast<std::uint16_t>(command);
        RequestQueue q;
        buildRequest(q, RequestKind::SetTu, s);
        QCOMPARE(describe(q, p), p == ProtocolKind::ZtlUsb ? ztl : modbus);
    }
}

void TestRequestBuilder::writeClockOverModbus()
{
    Fixture f;
    f.clock = {5, 3, 25, 4, 7, 8, 9, 0x34, 0x12};
    RequestQueue q;
    buildRequest(q, RequestKind::WriteClock, f.sources(ProtocolKind::ModbusRtu));
    const DeviceRequest &r = q.head();
    QCOMPARE(r.quantity, std::uint16_t(5));
    QCOMPARE(r.byteCount, std::uint8_t(9));
    // Ten bytes are compared though nine are sent: the unused half of the fifth register must be
    // zero, not leftover data.
    QCOMPARE(hexText(r.payload.data(), 10), QString("05 03 19 04 07 08 09 34 12 00"));

    RequestQueue z;
    buildRequest(z, RequestKind::WriteClock, f.sources(ProtocolKind::ZtlUsb));
    QCOMPARE(describe(z, ProtocolKind::ZtlUsb), QString("op1 0100 len9 05 03 19"));
}

void TestRequestBuilder::recordsAreReadAtCallTime()
{
    Fixture f;
    f.config.fill(0x11);
    Sources s = f.sources(ProtocolKind::ZtlUsb);
    // Three channels are 45 bytes, one read. The queue is therefore chunks 0 to 2, the read at 3,
    // and the second write from 4 on. Index 11 of chunk 2 is the last byte of the configuration.
    s.tsCount = 3;
    RequestQueue q;
    buildRequest(q, RequestKind::WriteConfig, s);
    buildRequest(q, RequestKind::ReadTsStates, s);
    f.config.fill(0x22); // edits after queuing do not reach the queued chunks
    buildRequest(q, RequestKind::WriteConfig, s);
    QCOMPARE(q.at(0).payload[0], std::uint8_t(0x11));
    QCOMPARE(q.at(2).payload[11], std::uint8_t(0x11));
    QCOMPARE(q.at(4).payload[0], std::uint8_t(0x22));

    // Sources that cover fewer bytes than a record read as zero instead of past their end.
    Sources empty;
    RequestQueue e;
    buildRequest(e, RequestKind::WriteConfig, empty);
    // The record's size fixes the number of chunks, not the length of the source, so empty sources
    // still give three.
    QCOMPARE(e.count(), std::size_t(3));
    QCOMPARE(e.at(2).payload[11], std::uint8_t(0));
}

void TestRequestBuilder::otherProtocolFieldsStayZero()
{
    Fixture f;
    f.config.fill(0x33);
    // These are the kinds both protocols build, apart from Idle, so head() has a request in either
    // queue. A field of the other protocol left non-zero would show here.
    for (int k : {1, 2, 4, 5, 6, 7, 8, 9}) {
        Sources s = f.sources(ProtocolKind::ZtlUsb);
        s.tsCount = 2;
        RequestQueue z;
        buildRequest(z, RequestKind(k), s);
        QCOMPARE(z.head().function, std::uint8_t(0));
        QCOMPARE(z.head().startRegister, std::uint16_t(0));
        QCOMPARE(z.head().quantity, std::uint16_t(0));
        QCOMPARE(z.head().byteCount, std::uint8_t(0));

        s.protocol = ProtocolKind::ModbusRtu;
        RequestQueue m;
        buildRequest(m, RequestKind(k), s);
        QCOMPARE(m.head().operation, std::uint8_t(0));
        QCOMPARE(m.head().length, std::uint8_t(0));
        QCOMPARE(m.head().ztlAddress(), std::uint16_t(0));
    }
}

void TestRequestBuilder::identityFrameOnTheWire()
{
    RequestQueue q;
    buildRequest(q, RequestKind::ReadIdentity, Sources{});
    QCOMPARE(q.count(), std::size_t(1));
    FrameBuffer out{};
    const auto n = encodeZtlRequest(q.head(), out);
    // Two payload bytes, address 0000, operation 0 and the length 00 20. The sum is 22, so the
    // checksum is DE.
    QCOMPARE(hexText(out.data(), n), QString("3A 02 00 00 00 00 20 DE"));
}

void TestRequestBuilder::chunkersAppendAtLeastOne()
{
    RequestQueue q;
    DeviceRequest r;
    r.kind = RequestKind::ReadTsStates;
    // A total of 0 still queues one request with length 0 from each of the three functions. The
    // last argument is the largest chunk in bytes; 240 is 120 registers.
    queueZtlRead(q, r, 0x0400, 0, 45);
    queueModbusRead(q, r, 0x0800, 0, 240);
    queueZtlWrite(q, r, 0x0300, 0, {}, 58);
    QCOMPARE(q.count(), std::size_t(3));
    QCOMPARE(q.at(0).payload[1], std::uint8_t(0));
    QCOMPARE(q.at(1).quantity, std::uint16_t(0));
    QCOMPARE(q.at(2).length, std::uint8_t(0));
}

void TestRequestBuilder::queueIsFifoByValue()
{
    RequestQueue q;
    DeviceRequest r;
    for (int i = 0; i < 100; ++i) {
        r.kind = RequestKind(i % 18);
        r.payload[0] = static_cast<std::uint8_t>(i);
        q.append(r);
    }
    r.payload[0] = 0xFF; // the queue holds copies
    // The extra entry is added once 50 are gone and must come out after the remaining 50, so the
    // loop's 100 removals leave just that one.
    for (int i = 0; i < 100; ++i) {
        QCOMPARE(q.head().payload[0], std::uint8_t(i));
        q.removeHead();
        if (i == 49)
            q.append(r); // appending while draining keeps the order
    }
    QCOMPARE(q.count(), std::size_t(1));
    QCOMPARE(q.head().payload[0], std::uint8_t(0xFF));
    q.removeHead();
    QVERIFY(q.isEmpty());
    q.removeHead(); // harmless on an empty queue

    const std::size_t capacity = q.capacity();
    // The queue held 100 entries at its fullest, and draining it must not have given that room
    // back.
    QVERIFY(capacity >= 100);
    q.append(r);
    q.clear();
    QVERIFY(q.isEmpty());
    QCOMPARE(q.capacity(), capacity); // storage is kept for reuse
}

QTEST_GUILESS_MAIN(TestRequestBuilder)
#include "tst_request_builder.moc"
