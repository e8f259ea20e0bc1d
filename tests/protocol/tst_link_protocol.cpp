/*
 * Checks the table of request kinds and the two link protocols reached through linkProtocol, from
 * building a request to judging its reply. The small helpers make the bytes: ztlReply and withCrc
 * write replies by hand, while firstRequest and requestFrame take requests from the code under
 * test. The table is compared with a second copy of its numbers and then with the requests built
 * from it. Hand-made bytes next go to isWholeFrame, which says whether a reply has ended, and to
 * decodeReply, which says what it means for the request that was sent.
 */
#include "support/wire_bytes.h"
#include "protocol/link_protocol.h"
#include "protocol/modbus_codec.h"
#include "protocol/request_builder.h"
#include "protocol/request_kinds.h"

#include <QtTest>

using namespace ztl;

// addColumn and QFETCH store and read test values through Qt's meta-type system, so the enums are
// declared to it.
Q_DECLARE_METATYPE(ztl::RequestKind)
Q_DECLARE_METATYPE(ztl::ProtocolKind)

namespace {

using Bytes = std::vector<std::uint8_t>;

// The span points into the array's own storage and copies nothing, so the array must outlive it. A
// temporary such as frame.left(n) lives until the end of the full expression, which covers the
// call it is passed to.
std::span<const std::uint8_t> view(const QByteArray &b)
{
    return {reinterpret_cast<const std::uint8_t *>(b.constData()), std::size_t(b.size())};
}

// A ZTL-USB reply frame: ':' n address operation data checksum '.' CR LF.
QByteArray ztlReply(std::uint8_t operation, std::uint16_t address, const QByteArray &data)
{
    QByteArray f;
    f.append(char(0x3A));
    // The count is one byte, so the data must stay at or below 255 bytes for the frame to be true
    // to it.
    f.append(char(data.size()));
    f.append(char(address >> 8));
    f.append(char(address & 0xFF));
    f.append(char(operation));
    f.append(data);
    // The sum leaves out the ':' at index 0 and takes in the count, address, operation and data.
    // For an empty write reply at 0x0100 the bytes 00 01 00 01 add up to 2, so the checksum is FE
    // and the summed bytes plus the checksum give 0 modulo 256.
    std::uint8_t sum = 0;
    for (qsizetype i = 1; i < f.size(); ++i)
        sum = std::uint8_t(sum + std::uint8_t(f[i]));
    f.append(char(std::uint8_t(0x100 - sum)));
    f.append(".\r\n");
    return f;
}

// A Modbus-RTU frame: the bytes given and their CRC, low byte first.
QByteArray withCrc(const QByteArray &body)
{
    const std::uint16_t crc = crc16Modbus(view(body));
    // The sum of an array and a char is a new array, so body stays as it was and can be reused by
    // the caller.
    return body + char(crc & 0xFF) + char(crc >> 8);
}

// The frame the program sends for the first request of a kind, at station 1.
QByteArray requestFrame(ProtocolKind protocol, const DeviceRequest &request)
{
    FrameBuffer out{};
    // The buffer has a fixed size and encode returns how much of it is used. A length of 0, which
    // is what a protocol that cannot frame the request returns, gives an empty array here.
    const std::size_t n = linkProtocol(protocol).encode(request, 1, out);
    return QByteArray(reinterpret_cast<const char *>(out.data()), qsizetype(n));
}

// Builds the whole queue for a kind from fixed sources and returns a copy of its head. When the
// protocol queues nothing for the kind, a default request comes back instead, so callers compare
// its kind before they rely on the rest.
DeviceRequest firstRequest(ProtocolKind protocol, RequestKind kind)
{
    static std::array<std::uint8_t, 128> config{};
    RequestSources s;
    s.config = config;
    // Counts above zero make the state and record reads ask for real data instead of a zero
    // length.
    s.tsCount = 4;
    s.retroCount = 2;
    s.tuCommand = kTuOn;
    RequestQueue q;
    linkProtocol(protocol).buildRequest(q, kind, s);
    return q.isEmpty() ? DeviceRequest{} : q.head();
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table first,
// and the slot without that ending then runs once for each row of it.
class TestLinkProtocol : public QObject {
    Q_OBJECT

private slots:
    void everyKindHasItsRow();
    void memoryMap_data();
    void memoryMap();
    void rowsAgreeWithTheBuiltRequests_data();
    void rowsAgreeWithTheBuiltRequests();
    void protocolsAndTheirKinds();
    void wholeFrames_data();
    void wholeFrames();
    void wholeFrameFedByteByByte_data();
    void wholeFrameFedByteByByte();
    void decodedOutcomes_data();
    void decodedOutcomes();
};

void TestLinkProtocol::everyKindHasItsRow()
{
    // The values run from 0 to 17 with a gap at 3, which has no row and is named "Unknown". The
    // value 18, just past the end, must find no row either.
    for (int k = 0; k <= 17; ++k) {
        const auto kind = RequestKind(k);
        if (k == 3) {
            QVERIFY(findRequestKind(kind) == nullptr);
            QCOMPARE(QByteArray(requestKindName(kind)), QByteArray("Unknown"));
            continue;
        }
        const RequestKindRow *row = findRequestKind(kind);
        // A failed QVERIFY2 returns from the test, so the lines below do not dereference a null
        // row.
        QVERIFY2(row != nullptr, qPrintable(QString::number(k)));
        QCOMPARE(row->kind, kind);
        QCOMPARE(QByteArray(requestKindName(kind)), QByteArray(row->name));
        QVERIFY(row->overZtlUsb); // every kind exists over ZTL-USB
    }
    QVERIFY(findRequestKind(RequestKind(18)) == nullptr);
}

// The module's memory map, written down again here: a table checked against itself could
// not catch a wrong number in it.
void TestLinkProtocol::memoryMap_data()
{
    // Each << fills the next column, and its type must match the column's, which is why addresses
    // and sizes are plain int here and are cast to int when compared.
    QTest::addColumn<RequestKind>("kind");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("modbus");
    QTest::addColumn<int>("command");

    using K = RequestKind;
    // A command of -1 marks a kind that is not sent as a ZTL-USB command. Zero cannot serve as
    // that mark, because it is the command code of SetTu.
    QTest::newRow("identity") << K::ReadIdentity << 0x0000 << 0x0100 << 32 << true << -1;
    QTest::newRow("config") << K::ReadConfig << 0x0300 << 0x0200 << 128 << true << -1;
    QTest::newRow("clock") << K::ReadClock << 0x0100 << 0x0500 << 9 << true << -1;
    QTest::newRow("diagnostics") << K::ReadDiagnostics << 0x0200 << 0x0700 << 6 << true << -1;
    QTest::newRow("write config") << K::WriteConfig << 0x0300 << 0x0200 << 128 << true << -1;
    QTest::newRow("write clock") << K::WriteClock << 0x0100 << 0x0500 << 9 << true << -1;
    QTest::newRow("TU") << K::SetTu << 0 << 0 << 0 << true << 0;
    // The size is that of one channel, not of the whole read: four channels make a read of 4 x 15
    // = 60 bytes.
    QTest::newRow("TS states") << K::ReadTsStates << 0x0400 << 0x0800 << 15 << true << -1;
    // For kinds sent as commands the address and register columns are 0 because the command code
    // selects the action. For identity, address 0 is a real place in the memory map.
    QTest::newRow("retro count") << K::ReadRetroCount << 0 << 0 << 0 << false << 2;
    QTest::newRow("retro records") << K::ReadRetroRecords << 0x0800 << 0 << 71 << false << -1;
    QTest::newRow("firmware data") << K::WriteFirmwareBlock << 0 << 0 << 2048 << false << -1;
    QTest::newRow("commit") << K::CommitFirmwareBlock << 0 << 0 << 0 << false << 5;
    QTest::newRow("verify") << K::VerifyFirmware << 0 << 0 << 0 << false << 6;
    QTest::newRow("restart") << K::RestartDevice << 0 << 0 << 0 << false << 3;
    QTest::newRow("finish") << K::FinishFirmwareUpdate << 0 << 0 << 0 << false << 7;
    QTest::newRow("empty block") << K::EmptyFirmwareBlock << 0 << 0 << 0 << false << 8;
}

void TestLinkProtocol::memoryMap()
{
    QFETCH(RequestKind, kind);
    QFETCH(int, address);
    QFETCH(int, reg);
    QFETCH(int, size);
    QFETCH(bool, modbus);
    QFETCH(int, command);
    const RequestKindRow &row = requestKind(kind);
    QCOMPARE(int(row.ztlAddress), address);
    QCOMPARE(int(row.modbusRegister), reg);
    QCOMPARE(int(row.recordSize), size);
    QCOMPARE(row.overModbusRtu, modbus);
    QCOMPARE(int(row.ztlCommand), command);
}

// What the table says of a kind is what its built request carries.
void TestLinkProtocol::rowsAgreeWithTheBuiltRequests_data()
{
    QTest::addColumn<RequestKind>("kind");
    // The rows come from the table itself, so a kind added there is tested without an edit here.
    // Idle is left out since it is a pause, with no address, command or data to compare.
    for (const RequestKindRow &row : kRequestKinds)
        if (row.kind != RequestKind::Idle)
            QTest::newRow(row.name) << row.kind;
}

void TestLinkProtocol::rowsAgreeWithTheBuiltRequests()
{
    QFETCH(RequestKind, kind);
    const RequestKindRow &row = requestKind(kind);

    const DeviceRequest z = firstRequest(ProtocolKind::ZtlUsb, kind);
    QCOMPARE(z.kind, kind);
    // Commands share operation 2 and carry their code in the first payload byte. Other kinds are
    // told apart by address, and their operation is 0 exactly when they read. Comparing the two
    // booleans checks both directions, so a write built as a read fails as well.
    if (row.ztlCommand >= 0) {
        QCOMPARE(z.operation, std::uint8_t(2));
        QCOMPARE(int(z.payload[0]), int(row.ztlCommand));
    } else {
        QCOMPARE(z.ztlAddress(), row.ztlAddress);
        QCOMPARE(z.operation == 0, row.readsData);
    }
    // A ZTL-USB read carries the wanted length in two payload bytes, high byte first: 00 09 asks
    // for 9 bytes.
    if (row.onePlace) // read whole, in one request
        QCOMPARE(int((z.payload[0] << 8) | z.payload[1]), int(row.recordSize));

    const DeviceRequest m = firstRequest(ProtocolKind::ModbusRtu, kind);
    // For a kind without Modbus support the queue stays empty and firstRequest returns its default
    // request, whose kind must then differ from the one asked for.
    QCOMPARE(m.kind == kind, row.overModbusRtu);
    // SetTu is left out because its coil number is worked out from the configuration and the
    // selected channel, so it has no fixed register to compare with the row.
    if (row.overModbusRtu && kind != RequestKind::SetTu) {
        QCOMPARE(m.startRegister, row.modbusRegister);
        QCOMPARE(m.function == 3, row.readsData);
    }
}

void TestLinkProtocol::protocolsAndTheirKinds()
{
    const LinkProtocol &z = linkProtocol(ProtocolKind::ZtlUsb);
    const LinkProtocol &m = linkProtocol(ProtocolKind::ModbusRtu);
    QCOMPARE(QByteArray(z.name()), QByteArray("ZTL-USB"));
    QCOMPARE(QByteArray(m.name()), QByteArray("Modbus-RTU"));
    QCOMPARE(z.kind(), ProtocolKind::ZtlUsb);
    QCOMPARE(m.kind(), ProtocolKind::ModbusRtu);
    QVERIFY(z.hasRequestKind(RequestKind::ReadRetroCount));
    QVERIFY(z.hasRequestKind(RequestKind::WriteFirmwareBlock));
    QVERIFY(!m.hasRequestKind(RequestKind::ReadRetroCount));
    QVERIFY(!m.hasRequestKind(RequestKind::WriteFirmwareBlock));
    QVERIFY(m.hasRequestKind(RequestKind::SetTu));
    // The gap at 3 must be refused by a working protocol too, not just by the table lookup.
    QVERIFY(!z.hasRequestKind(RequestKind(3)));

    // A value that names no protocol builds only the pause and frames nothing.
    const LinkProtocol &none = linkProtocol(ProtocolKind(7));
    QVERIFY(!none.hasRequestKind(RequestKind::ReadIdentity));
    RequestQueue q;
    none.buildRequest(q, RequestKind::ReadIdentity, {});
    QCOMPARE(q.count(), std::size_t(0));
    none.buildRequest(q, RequestKind::Idle, {});
    QCOMPARE(q.count(), std::size_t(1));
    // The request passed in is a proper ZTL-USB clock read, so the length of 0 comes from the
    // protocol that frames nothing and not from an empty request.
    FrameBuffer out{};
    QCOMPARE(none.encode(firstRequest(ProtocolKind::ZtlUsb, RequestKind::ReadClock), 1, out),
             std::size_t(0));
}

void TestLinkProtocol::wholeFrames_data()
{
    QTest::addColumn<ProtocolKind>("protocol");
    QTest::addColumn<RequestKind>("kind");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("whole");

    const auto Z = ProtocolKind::ZtlUsb;
    const auto M = ProtocolKind::ModbusRtu;
    using K = RequestKind;

    // Nine data bytes give a reply of 18: five of header, nine of data, the checksum, and the end
    // mark '.' CR LF. Cutting one byte therefore loses the LF, and cutting three leaves a frame
    // that stops right after a correct checksum.
    const QByteArray clock = QByteArray::fromHex("050318030e031b0002");
    const QByteArray z = ztlReply(0, 0x0100, clock);
    QTest::newRow("Z whole read reply") << Z << K::ReadClock << z << true;
    QTest::newRow("Z cut") << Z << K::ReadClock << z.chopped(1) << false;
    QTest::newRow("Z cut before its end mark") << Z << K::ReadClock << z.chopped(3) << false;
    QByteArray badSum = z;
    // Index 6 is the second data byte, since the header takes 0 to 4. Turning its 03 into 02
    // changes the sum by one while the length and end mark stay right, so the checksum alone makes
    // the frame fail.
    badSum[6] = char(badSum[6] ^ 0x01);
    QTest::newRow("Z bad checksum") << Z << K::ReadClock << badSum << false;
    QByteArray badEnd = z;
    badEnd[badEnd.size() - 3] = ',';
    QTest::newRow("Z no end mark") << Z << K::ReadClock << badEnd << false;
    QTest::newRow("Z trailing byte") << Z << K::ReadClock << z + char(0) << false;
    // The request's sum is 02 + 01 + 09 = 0C, hence the checksum F4. A request ends there, without
    // the '.' CR LF of a reply, and that is how an echoed request differs from an answer.
    const QByteArray zEcho =
        requestFrame(Z, firstRequest(Z, K::ReadClock)); // 3A 02 01 00 00 00 09 F4
    QCOMPARE(zEcho.toHex(' '), QByteArray("3a 02 01 00 00 00 09 f4"));
    QTest::newRow("Z echo") << Z << K::ReadClock << zEcho << false;
    QTest::newRow("Z echo and reply") << Z << K::ReadClock << zEcho + z << false;
    // A short reply is one letter with CR LF, three bytes without count or checksum. The row with
    // ':' has the same shape but must wait for more, because ':' opens a full frame.
    QTest::newRow("Z short reply D") << Z << K::WriteConfig << QByteArray("D\r\n") << true;
    QTest::newRow("Z short reply X") << Z << K::WriteConfig << QByteArray("X\r\n") << true;
    QTest::newRow("Z ':' CR LF begins a frame")
        << Z << K::ReadClock << QByteArray(":\r\n") << false;
    QTest::newRow("Z write acknowledgement")
        << Z << K::WriteClock << ztlReply(1, 0x0100, {}) << true;
    // The reply to a command repeats the request bytes and adds the end mark. Equality with the
    // request up to the checksum must therefore not be taken as a sign of an echo here.
    const QByteArray tu = requestFrame(Z, firstRequest(Z, K::SetTu));
    QTest::newRow("Z command reply repeating the request") << Z << K::SetTu << tu + ".\r\n" << true;
    QTest::newRow("Z empty") << Z << K::ReadClock << QByteArray() << false;

    // The clock has nine bytes but five registers hold ten, so this reply counts 0A and ends its
    // data with a zero. The next row counts just the nine bytes, and both forms must be taken as
    // whole.
    const QByteArray m = withCrc(QByteArray::fromHex("01030a") + clock + char(0));
    QTest::newRow("M whole read reply") << M << K::ReadClock << m << true;
    QTest::newRow("M nine bytes counted")
        << M << K::ReadClock << withCrc(QByteArray::fromHex("010309") + clock) << true;
    QTest::newRow("M cut") << M << K::ReadClock << m.chopped(1) << false;
    QTest::newRow("M header only") << M << K::ReadClock << m.left(3) << false;
    QByteArray badCrc = m;
    badCrc[4] = char(badCrc[4] ^ 0x01);
    QTest::newRow("M bad CRC") << M << K::ReadClock << badCrc << false;
    QTest::newRow("M trailing byte") << M << K::ReadClock << m + char(0) << false;
    // An exception reply has the function with its high bit set, 83 for 03, then one code byte and
    // the CRC. It is whole at five bytes, whatever length the read would have had.
    QTest::newRow("M exception") << M << K::ReadClock << withCrc(QByteArray::fromHex("018302"))
                                 << true;
    QTest::newRow("M another function")
        << M << K::ReadClock << withCrc(QByteArray::fromHex("011005000005")) << false;
    // Read as a reply, the echo 01 03 05 00 00 05 would announce five data bytes, 10 bytes in all,
    // but it has just 8. The harder case, where the lengths do agree, is in
    // wholeFrameFedByteByByte_data.
    const QByteArray mEcho = requestFrame(M, firstRequest(M, K::ReadClock));
    QTest::newRow("M echo") << M << K::ReadClock << mEcho << false;
    QTest::newRow("M echo and reply") << M << K::ReadClock << mEcho + m << false;
    // The answer to a register write holds the start and the quantity without the data: 02 00 is
    // the register and 00 40 means 64 registers. The echoed write in the next rows still carries
    // its 128 data bytes and must not pass for it.
    QTest::newRow("M write acknowledgement")
        << M << K::WriteConfig << withCrc(QByteArray::fromHex("011002000040")) << true;
    const QByteArray config = requestFrame(M, firstRequest(M, K::WriteConfig));
    QTest::newRow("M write echo") << M << K::WriteConfig << config << false;
    // The normal answer to function 5 is an exact copy of the request, so the rule that a copy is
    // an echo must not reach this function.
    const QByteArray coil = requestFrame(M, firstRequest(M, K::SetTu));
    QTest::newRow("M coil reply equal to its request") << M << K::SetTu << coil << true;
    QTest::newRow("M empty") << M << K::ReadClock << QByteArray() << false;
}

void TestLinkProtocol::wholeFrames()
{
    QFETCH(ProtocolKind, protocol);
    QFETCH(RequestKind, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, whole);
    const DeviceRequest request = firstRequest(protocol, kind);
    // Guards against firstRequest's fallback: with a default request, a row expecting false could
    // pass without testing its kind.
    QCOMPARE(request.kind, kind);
    QCOMPARE(linkProtocol(protocol).isWholeFrame(view(bytes), request), whole);
}

// A read of registers 0x03xx is framed with the length of a reply carrying three data bytes,
// and its CRC is right: only its being the request's copy tells it from a reply.
void TestLinkProtocol::wholeFrameFedByteByByte_data()
{
    QTest::addColumn<ProtocolKind>("protocol");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("wholeAtTheEnd");
    QTest::newRow("Z") << ProtocolKind::ZtlUsb << ztlReply(0, 0x0200, QByteArray(6, 1)) << true;
    QTest::newRow("M") << ProtocolKind::ModbusRtu
                       << withCrc(QByteArray::fromHex("010306") + QByteArray(6, 1)) << true;
    QTest::newRow("M echo of a read at 0x0300")
        << ProtocolKind::ModbusRtu << withCrc(QByteArray::fromHex("010303000001")) << false;
}

void TestLinkProtocol::wholeFrameFedByteByByte()
{
    QFETCH(ProtocolKind, protocol);
    QFETCH(QByteArray, frame);
    QFETCH(bool, wholeAtTheEnd);
    DeviceRequest request = firstRequest(protocol, RequestKind::ReadDiagnostics);
    // No kind in the table reads register 0x0300, so the fields are set by hand to match the frame
    // 01 03 03 00 00 01. Its third byte, 03, announces 3 + 3 + 2 = 8 bytes, exactly the length of
    // the request.
    if (protocol == ProtocolKind::ModbusRtu && !wholeAtTheEnd) {
        request.startRegister = 0x0300;
        request.quantity = 1;
    }
    // Every prefix is short of the whole frame; only all of it may end the reply.
    for (qsizetype n = 0; n < frame.size(); ++n)
        QVERIFY2(!linkProtocol(protocol).isWholeFrame(view(frame.left(n)), request),
                 qPrintable(QString::number(n)));
    QCOMPARE(linkProtocol(protocol).isWholeFrame(view(frame), request), wholeAtTheEnd);
}

void TestLinkProtocol::decodedOutcomes_data()
{
    QTest::addColumn<ProtocolKind>("protocol");
    QTest::addColumn<RequestKind>("kind");
    QTest::addColumn<QByteArray>("bytes");
    // The status travels as an int because ReplyStatus, unlike the two enums at the top, is not
    // declared as a meta-type here.
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("code");

    const auto Z = ProtocolKind::ZtlUsb;
    const auto M = ProtocolKind::ModbusRtu;
    using K = RequestKind;
    using S = ReplyStatus;
    const QByteArray six(6, 1);
    // The reply must match the request in address and in length. A right checksum does not save a
    // reply from 0x0100, one with five of the six bytes, or a write acknowledgement sent in answer
    // to a read: these are data errors.
    QTest::newRow("Z accepted") << Z << K::ReadDiagnostics << ztlReply(0, 0x0200, six)
                                << int(S::Accepted) << 0;
    QTest::newRow("Z another address")
        << Z << K::ReadDiagnostics << ztlReply(0, 0x0100, six) << int(S::DataError) << 0;
    QTest::newRow("Z too short a record")
        << Z << K::ReadDiagnostics << ztlReply(0, 0x0200, six.left(5)) << int(S::DataError) << 0;
    QTest::newRow("Z read answered without data")
        << Z << K::ReadDiagnostics << ztlReply(1, 0x0200, {}) << int(S::DataError) << 0;
    // The letter decides the outcome of a short reply: D is a data error, X a checksum error, and
    // another letter such as Q an unknown error.
    QTest::newRow("Z short D") << Z << K::WriteConfig << QByteArray("D\r\n") << int(S::DataError)
                               << 0;
    QTest::newRow("Z short X") << Z << K::WriteConfig << QByteArray("X\r\n")
                               << int(S::ChecksumError) << 0;
    QTest::newRow("Z short other")
        << Z << K::WriteConfig << QByteArray("Q\r\n") << int(S::UnknownError) << 0;
    QTest::newRow("Z TU without a command reply")
        << Z << K::SetTu << ztlReply(0, 0x0000, six) << int(S::DataError) << 0;

    QTest::newRow("M accepted") << M << K::ReadDiagnostics
                                << withCrc(QByteArray::fromHex("010306") + six) << int(S::Accepted)
                                << 0;
    // With its last byte gone, the frame's final two bytes are no longer the CRC of what stands
    // before them.
    QTest::newRow("M CRC") << M << K::ReadDiagnostics
                           << withCrc(QByteArray::fromHex("010306") + six).chopped(1)
                           << int(S::ChecksumError) << 0;
    QTest::newRow("M another station")
        << M << K::ReadDiagnostics << withCrc(QByteArray::fromHex("020306") + six)
        << int(S::StationError) << 0;
    QTest::newRow("M another function")
        << M << K::ReadDiagnostics << withCrc(QByteArray::fromHex("011007000003"))
        << int(S::FunctionError) << 0;
    QTest::newRow("M exception 1")
        << M << K::ReadDiagnostics << withCrc(QByteArray::fromHex("018301")) << int(S::Exception)
        << 1;
    QTest::newRow("M exception 2")
        << M << K::ReadDiagnostics << withCrc(QByteArray::fromHex("018302")) << int(S::Exception)
        << 2;
    QTest::newRow("M exception 4")
        << M << K::ReadDiagnostics << withCrc(QByteArray::fromHex("018304")) << int(S::Exception)
        << 4;
    // Code 0 still gives the status Exception, so callers must test the status and not whether the
    // code is non-zero.
    QTest::newRow("M exception 0")
        << M << K::ReadDiagnostics << withCrc(QByteArray::fromHex("018300")) << int(S::Exception)
        << 0;
    // The count 20 announces 32 data bytes where six follow. The CRC is right, so the count has to
    // be checked against the bytes received.
    QTest::newRow("M count beyond the frame")
        << M << K::ReadDiagnostics << withCrc(QByteArray::fromHex("010320") + six)
        << int(S::UnknownError) << 0;
}

void TestLinkProtocol::decodedOutcomes()
{
    QFETCH(ProtocolKind, protocol);
    QFETCH(RequestKind, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    QFETCH(int, code);
    // The bytes go straight to decodeReply without asking isWholeFrame first, so cut or mismatched
    // frames must also end in a definite outcome.
    const ReplyOutcome outcome =
        linkProtocol(protocol).decodeReply(view(bytes), firstRequest(protocol, kind), 1);
    QCOMPARE(int(outcome.status), status);
    QCOMPARE(int(outcome.exceptionCode), code);
}

// The tests need no application object or event loop. The .moc include after this line supplies
// the meta-object code of a Q_OBJECT class defined in a .cpp.
QTEST_APPLESS_MAIN(TestLinkProtocol)
#include "tst_link_protocol.moc"
