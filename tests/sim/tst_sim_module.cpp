// The simulator core answering requests of both protocols, in virtual time.
#include "sim/sim_module.h"
#include "support/wire_bytes.h"

#include <QTest>

#include <memory>
#include <set>

using namespace ztl;
using namespace ztl::test;

namespace {

// A ZTL-USB request: ':' N address(hi, lo) operation payload checksum.
QByteArray ztlRequest(int operation, int address, const QByteArray &payload)
{
    QByteArray f;
    f += ':';
    // N is a single byte: a payload over 255 bytes wraps here, and the request then announces less
    // than it carries.
    f += char(payload.size());
    f += char(address >> 8);
    f += char(address & 0xFF);
    f += char(operation);
    f += payload;
    quint8 sum = 0;
    // Starts at 1 because the leading ':' is not part of the checksum.
    for (qsizetype i = 1; i < f.size(); ++i)
        sum = quint8(sum + quint8(f[i]));
    // Brings the sum from N to the checksum to 0 modulo 256. For a read of 32 bytes at address 0
    // the sum is 02 + 20 = 22, so the checksum is DE. A sum of 0 gives 0x100, cut down to 0.
    f += char(quint8(0x100 - sum));
    return f;
}

QByteArray readRequest(int address, int count)
{
    // A read carries its byte count as a two-byte payload, high byte first: 248 goes out as 00 F8.
    return ztlRequest(0, address, bytes({count >> 8, count & 0xFF}));
}

QByteArray command(const QByteArray &payload)
{
    // Commands use operation 2 at address 0; the first payload byte picks the command and its
    // arguments follow.
    return ztlRequest(2, 0, payload);
}

// Checks a ZTL-USB reply frame and returns its data; fails the test on any fault.
struct ZtlFrame {
    // -1 cannot come from a wire byte, so a comparison of operation or address fails when the
    // reply was rejected. Operation 0 would not do, as it is a valid read.
    int operation = -1;
    int address = -1;
    QByteArray data;
};

// Does not fail the test by itself: a malformed reply, a refusal such as "D\r\n" or silence
// returns the untouched defaults, and the caller's comparisons have to notice.
ZtlFrame parseZtlReply(const QByteArray &r)
{
    ZtlFrame out;
    // Nine bytes surround the data: ':', N, two address bytes, operation, checksum, '.', CR and
    // LF. The length test stands first so that r[0] and r[1] exist when they are read.
    if (r.size() < 9 || r[0] != ':' || r.size() != quint8(r[1]) + 9 || !r.endsWith(".\r\n"))
        return out;
    quint8 sum = 0;
    // Stops before the three closing bytes but takes in the checksum, so a sound frame sums to 0.
    for (qsizetype i = 1; i < r.size() - 3; ++i)
        sum = quint8(sum + quint8(r[i]));
    if (sum != 0)
        return out;
    out.address = (quint8(r[2]) << 8) | quint8(r[3]);
    out.operation = quint8(r[4]);
    out.data = r.mid(5, quint8(r[1]));
    return out;
}

// Joins the pieces of a response and discards their delays. No answer at all gives an empty array,
// which is how the Modbus tests expect silence.
QByteArray wire(const SimResponse &r)
{
    QByteArray all;
    for (const auto &p : r.pieces)
        all += p.bytes;
    return all;
}

// A module whose host clock is a variable the test moves.
struct Rig {
    // Wednesday, 5 March 2025, 07:08:09.250. Many expected clock bytes below are derived from this
    // moment, so changing it breaks them.
    QDateTime now{QDate(2025, 3, 5), QTime(7, 8, 9, 250)};
    // Declared after now, so it is destroyed first and its clock callback never outlives the
    // variable it reads.
    std::unique_ptr<SimModule> module;

    explicit Rig(SimSettings settings = {})
    {
        // The callback keeps the address of this Rig, so a Rig must stay where it was built and
        // not be moved.
        module = std::make_unique<SimModule>(settings, [this] { return now; });
    }
    SimResponse ask(const QByteArray &request) { return module->handleRequest(request); }
    QByteArray reply(const QByteArray &request) { return wire(ask(request)); }
    ZtlFrame ztl(const QByteArray &request) { return parseZtlReply(reply(request)); }
};

SimSettings modbusSettings()
{
    SimSettings s;
    s.protocol = ProtocolKind::ModbusRtu;
    return s;
}

} // namespace

class TestSimModule : public QObject {
    Q_OBJECT
private slots:
    void ztlIdentityExample();
    void ztlRefusals_data();
    void ztlRefusals();
    void ztlRecordsReadBack();
    void ztlTsRecordsInChunks();
    void ztlWritesAndClock();
    void ztlTuSwitching();
    void retroArchive();
    void modbusIdentityExample();
    void modbusReplies_data();
    void modbusReplies();
    void modbusWritesAndInputs();
    void inputsChangeOverTime();
    void channelCounts_data();
    void channelCounts();
    void restart_data();
    void restart();
    void bootloader();
    void garbageNeverCrashes();
};

void TestSimModule::ztlIdentityExample()
{
    Rig rig;
    const SimResponse r = rig.ask(hex("3A02000000 0020DE"));
    QCOMPARE(r.kind, RequestKind::ReadIdentity);
    const ZtlFrame f = parseZtlReply(wire(r));
    QCOMPARE(f.operation, 0);
    QCOMPARE(f.address, 0);
    QCOMPARE(f.data.size(), 32);
    QCOMPARE(f.data.left(8), QByteArray("ApplZTL\0", 8));
    QCOMPARE(quint8(f.data[8]), quint8(1));
    QCOMPARE(quint8(f.data[9]), quint8(4));
    // Whole frame: ':' 0x20, address 0, operation 0, data, checksum, '.', CR, LF.
    QCOMPARE(wire(r).size(), 41);
    QVERIFY(wire(r).startsWith(hex("3A20000000")));
}

void TestSimModule::ztlRefusals_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    const QByteArray d = "D\r\n";
    // The checksum is off by one, DF for DE. This is answered with X, while a request that is well
    // formed but not acceptable gets D.
    QTest::newRow("bad checksum") << hex("3A02000000 0020DF") << QByteArray("X\r\n");
    QTest::newRow("retro count example, bad checksum")
        << hex("3A0100000202FA") << QByteArray("X\r\n");
    // 0x10 + 17 = 33, one byte past the 32-byte identity block.
    QTest::newRow("read past identity") << readRequest(0x0010, 17) << d;
    QTest::newRow("read of 0 bytes") << readRequest(0x0300, 0) << d;
    // 248 data bytes would need a 248 + 9 = 257-byte reply, one over the 256 that
    // garbageNeverCrashes allows.
    QTest::newRow("read of 248 bytes") << readRequest(0x0800, 248) << d;
    QTest::newRow("read past configuration") << readRequest(0x0370, 17) << d;
    // Starts on the last of the 18 * 15 = 270 record bytes and asks for one more.
    QTest::newRow("read past TS records") << readRequest(0x0400 + 18 * 15 - 1, 2) << d;
    // The 9-byte clock fills 0x0100 to 0x0108, so even a single byte right behind it is refused.
    QTest::newRow("read in the gap after the clock") << readRequest(0x0109, 1) << d;
    QTest::newRow("read past the archive") << readRequest(0x0800 + 5 * 71 - 10, 11) << d;
    QTest::newRow("read with 3-byte payload") << ztlRequest(0, 0, hex("002000")) << d;
    QTest::newRow("write identity") << ztlRequest(1, 0x0000, "abc") << d;
    QTest::newRow("write diagnostics") << ztlRequest(1, 0x0200, "ab") << d;
    // The first byte would still fit at 0x037F and the second would not. The request is refused as
    // a whole, so the first must not be stored either.
    QTest::newRow("write past configuration") << ztlRequest(1, 0x037F, "ab") << d;
    QTest::newRow("write clock 8 bytes") << ztlRequest(1, 0x0100, hex("0503190408090000")) << d;
    QTest::newRow("write clock month 13") << ztlRequest(1, 0x0100, hex("050D19040708090000")) << d;
    // The milliseconds come low byte first: E8 03 is 0x03E8 = 1000, one above the highest valid
    // value.
    QTest::newRow("write clock ms 1000") << ztlRequest(1, 0x0100, hex("05031904070809E803")) << d;
    QTest::newRow("write nothing") << ztlRequest(1, 0x0300, {}) << d;
    QTest::newRow("operation 4") << ztlRequest(4, 0, hex("0020")) << d;
    QTest::newRow("command at address 1") << ztlRequest(2, 1, hex("02")) << d;
    QTest::newRow("unknown command") << command(hex("09")) << d;
    QTest::newRow("empty command") << command({}) << d;
    QTest::newRow("TU command too short") << command(hex("0005")) << d;
    // Outputs are numbered from 0, so 0x12 = 18 is the first that does not exist on an 18-output
    // module.
    QTest::newRow("TU output 18 of 18") << command(hex("001201")) << d;
    QTest::newRow("commit block 64") << command(hex("050040")) << d;
    QTest::newRow("empty block 65535") << command(hex("08FFFF")) << d;
    QTest::newRow("verify with argument") << command(hex("0600")) << d;
    // Two bytes from offset 2047 would also touch offset 2048.
    QTest::newRow("firmware data past block") << ztlRequest(3, 2047, "ab") << d;
    QTest::newRow("firmware data empty") << ztlRequest(3, 0, {}) << d;
}

void TestSimModule::ztlRefusals()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    Rig rig;
    // A copy taken before the request; comparing it afterwards proves that a refused write changed
    // nothing, not even in part.
    const auto configBefore = rig.module->config();
    QCOMPARE(rig.reply(request), reply);
    QCOMPARE(rig.module->config(), configBefore);
    // A refusal must leave no other trace either: no output switched and no restart counted.
    QVERIFY(rig.module->tuLog().empty());
    QCOMPARE(rig.module->restartCount(), 0);
}

void TestSimModule::ztlRecordsReadBack()
{
    Rig rig;
    // Configuration in the three chunks the configurator reads.
    QByteArray config;
    // The chunks join without gap or overlap: 0x0300 + 45 = 0x032D, 0x032D + 45 = 0x035A, and 45 +
    // 45 + 38 = 128.
    for (auto [address, count] : {std::pair{0x0300, 45}, {0x032D, 45}, {0x035A, 38}}) {
        const ZtlFrame f = rig.ztl(readRequest(address, count));
        QCOMPARE(f.address, address);
        QCOMPARE(f.data.size(), count);
        config += f.data;
    }
    QCOMPARE(config.size(), 128);
    // Numbers in the configuration are stored low byte first: 00 4B 00 00 is 0x4B00 = 19200, and
    // D0 07 further down is 0x07D0 = 2000.
    QCOMPARE(config.left(4), hex("004B0000"));    // 19200
    QCOMPARE(config.mid(4, 4), hex("00010100"));  // parity, stop, address
    QCOMPARE(quint8(config[8]), quint8(255));     // max message length
    QCOMPARE(config.mid(9, 4), hex("0A00D007"));  // 10 ms, 2000 ms
    QCOMPARE(config.mid(18, 4), hex("00006400")); // TS at 0, TU at 100
    QCOMPARE(config.mid(24), QByteArray(104, '\0'));

    const ZtlFrame clock = rig.ztl(readRequest(0x0100, 9));
    // 05.03.2025 is a Wednesday: day 4 counting Sunday as 1.
    QCOMPARE(clock.data, hex("05031904070809FA00"));

    // Bit 0 of the first byte is the factory-settings flag and bit 1 the synchronised flag, so 01
    // means a module not yet configured nor set to time. ztlWritesAndClock changes both.
    const ZtlFrame diag = rig.ztl(readRequest(0x0200, 6));
    QCOMPARE(diag.data, hex("010401025505"));

    // A read may start inside a record.
    QCOMPARE(rig.ztl(readRequest(0x0008, 2)).data, hex("0104"));
}

void TestSimModule::ztlTsRecordsInChunks()
{
    SimSettings settings;
    // No simulated change may interfere, since the change counter is expected to be exactly 1 at
    // the end.
    settings.tsChangeIntervalMs = 0;
    Rig rig(settings);
    // Writing the opposite of the present state makes this a real change, whatever state the input
    // starts in.
    rig.module->setTsInput(4, !rig.module->tsInput(4));
    QByteArray all;
    // Six reads of 45 bytes, three whole 15-byte records each, cover the 270 bytes.
    for (int offset = 0; offset < 270; offset += 45)
        all += rig.ztl(readRequest(0x0400 + offset, 45)).data;
    QCOMPARE(all, rig.module->tsRecords());
    QCOMPARE(all.size(), 270);
    // Bit 0 of byte 2 in a record is the input state. Byte 3 counts changes and bytes 6 to 14 hold
    // the time stamp in the clock format.
    for (int i = 0; i < 18; ++i)
        QCOMPARE(quint8(all[i * 15 + 2]) & 1, rig.module->tsInput(i) ? 1 : 0);
    // The changed input carries the present time and a counted change.
    QCOMPARE(all.mid(4 * 15 + 6, 9), hex("05031904070809FA00"));
    QCOMPARE(quint8(all[4 * 15 + 3]), quint8(1));
}

void TestSimModule::ztlWritesAndClock()
{
    Rig rig;
    // Configuration written in the configurator's chunks 58, 58, 12.
    QByteArray config(128, '\0');
    // Steps of 3 give a different value at each of the 128 offsets, even after wrapping past 255,
    // so a chunk stored in the wrong place shows up.
    for (int i = 0; i < 128; ++i)
        config[i] = char(i * 3);
    config[13] = 2; // two-relay with confirmation: the TU-18 board gives 6 outputs
    for (auto [offset, count] : {std::pair{0, 58}, {58, 58}, {116, 12}}) {
        const ZtlFrame f = rig.ztl(ztlRequest(1, 0x0300 + offset, config.mid(offset, count)));
        QCOMPARE(f.operation, 1);
        QCOMPARE(f.address, 0x0300 + offset);
        QVERIFY(f.data.isEmpty());
    }
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(rig.module->config().data()), 128), config);
    QCOMPARE(rig.module->tuCount(), 6u);
    // Factory-settings flag gone.
    QCOMPARE(quint8(rig.ztl(readRequest(0x0200, 1)).data[0]) & 1, 0);

    // Clock: set, then read after 1.5 s of host time.
    const ZtlFrame set = rig.ztl(ztlRequest(1, 0x0100, hex("1F0C1E020C3B3A0000")));
    // The day of week sent is 02, yet 03 is expected back: the module works it out from the date
    // and ignores the value written.
    QCOMPARE(set.operation, 1);
    rig.now = rig.now.addMSecs(1500);
    // 31.12.2030 12:59:58.000 + 1.5 s = 12:59:59.500; 31.12.2030 is a Tuesday (3).
    QCOMPARE(rig.ztl(readRequest(0x0100, 9)).data, hex("1F0C1E030C3B3BF401"));
    // Only bit 1 is tested, as the configuration write above has already changed another bit of
    // this byte.
    QCOMPARE(quint8(rig.ztl(readRequest(0x0200, 1)).data[0]) & 2, 2); // synchronised
}

void TestSimModule::ztlTuSwitching()
{
    Rig rig;
    QCOMPARE(rig.module->tuCount(), 18u);
    const ZtlFrame on = rig.ztl(command(hex("000501")));
    // A switching command is acknowledged by echoing its payload: command 00, output, state.
    QCOMPARE(on.operation, 2);
    QCOMPARE(on.data, hex("000501"));
    QVERIFY(rig.module->tuOutput(5));
    // 0x11 = 17 is the last of the 18 outputs. Switching off is logged as well, which makes three
    // log entries in the order of the commands.
    rig.ztl(command(hex("001100")));
    rig.ztl(command(hex("000500")));
    QVERIFY(!rig.module->tuOutput(5));
    QCOMPARE(rig.module->tuLog().size(), std::size_t(3));
    QCOMPARE(rig.module->tuLog()[0].index, quint16(5));
    QVERIFY(rig.module->tuLog()[0].on);
    QCOMPARE(rig.module->tuLog()[1].index, quint16(17));
}

void TestSimModule::retroArchive()
{
    // The record count travels in one byte, so 0 and 255 are its two ends.
    for (int count : {0, 1, 25, 255}) {
        SimSettings settings;
        settings.retroCount = count;
        Rig rig(settings);
        const ZtlFrame n = rig.ztl(hex("3A0100000202FB"));
        QCOMPARE(n.data, QByteArray(1, char(count)));
        QByteArray all;
        const int total = 71 * count;
        // Reads of 45 bytes do not line up with the 71-byte records, so most records arrive in
        // parts. One record takes a read of 45 and one of 26; an empty archive takes none.
        for (int offset = 0; offset < total; offset += 45) {
            // The last read is trimmed to what is left, because a read running past the archive is
            // refused whole.
            const ZtlFrame f = rig.ztl(readRequest(0x0800 + offset, std::min(45, total - offset)));
            QCOMPARE(f.address, 0x0800 + offset);
            all += f.data;
        }
        QCOMPARE(all, rig.module->retroArchive());
        QCOMPARE(all.size(), total);
        // Both directions and the lengths 0, 3, 64 and 200 among them; stamps in order.
        std::set<int> lengths;
        std::set<int> directions;
        // Below any possible stamp, so a first record at midnight, stamp 0, would still pass.
        int previous = -1;
        for (int i = 0; i < count; ++i) {
            const auto byte = [&](int at) { return int(quint8(all[i * 71 + at])); };
            directions.insert(byte(0));
            lengths.insert(byte(1));
            QVERIFY(byte(2) < 24 && byte(3) < 60 && byte(4) < 60);
            const int ms = byte(5) | (byte(6) << 8);
            QVERIFY(ms < 1000);
            // Milliseconds since midnight; 07:08:09.250 would be 25689250. The bytes read here
            // hold no date, so strictly rising stamps also mean the archive does not run past
            // midnight.
            const int stamp = ((byte(2) * 60 + byte(3)) * 60 + byte(4)) * 1000 + ms;
            QVERIFY(stamp > previous);
            previous = stamp;
        }
        // Shorter archives need not show the whole variety. Byte 1 goes up to 200 although only 71
        // - 7 = 64 bytes follow the head of a record, so it must not be taken as the number of
        // bytes stored there.
        if (count >= 20) {
            for (int length : {0, 3, 64, 200})
                QVERIFY(lengths.count(length));
            QVERIFY(directions.count(0));
            QVERIFY(directions.size() >= 3);
        }
    }
}

void TestSimModule::modbusIdentityExample()
{
    Rig rig(modbusSettings());
    const QByteArray reply = rig.reply(hex("010301000010 45FA"));
    // Station, function and byte count stand before the data and the two CRC bytes after it; 16
    // registers give 32 data bytes.
    QCOMPARE(reply.size(), 3 + 32 + 2);
    QCOMPARE(reply.left(3), hex("010320"));
    QCOMPARE(reply.mid(3, 8), QByteArray("ApplZTL\0", 8));
    // Running the CRC over a frame including its own CRC gives 0 when the frame is sound.
    QCOMPARE(crc16(reply), std::uint16_t(0));
}

void TestSimModule::modbusReplies_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("diagnostics") << hex("010307000003 04BF") << hex("0103060104010255058E0B");
    // An exception reply sets the top bit of the function, 01 to 81, and adds a code: 1 for an
    // unknown function, 2 for a bad address, 3 for a bad value.
    QTest::newRow("function 1") << hex("010100000001 FDCA") << hex("01810181 90");
    QTest::newRow("function 4") << hex("010401000001 3036") << modbusFrame(hex("018401"));
    QTest::newRow("register 0x0300") << hex("010303000001 844E") << hex("018302C0F1");
    // The identity holds registers 0x0100 to 0x010F. This row starts just behind it and the next
    // one straddles its end; both get code 2.
    QTest::newRow("past identity") << hex("010301100001 8433") << hex("018302C0F1");
    QTest::newRow("across identity end") << hex("0103010F0002 F5F4") << hex("018302C0F1");
    QTest::newRow("quantity 0") << hex("010301000000 4436") << hex("0183030131");
    // A request for another station, like one with a bad CRC, is met with silence. The ZTL-USB
    // side answers a bad checksum with X instead.
    QTest::newRow("other station") << hex("020301000010 45C9") << QByteArray();
    QTest::newRow("bad CRC") << hex("010301000010 45FB") << QByteArray();
    // Output coils start at 100 by default, so 105 (0x69) is output 5. A successful write echoes
    // the request.
    QTest::newRow("coil 105 on") << hex("01050069FF00 5C26") << hex("01050069FF005C26");
    QTest::newRow("coil value 0x1234") << hex("010500691234 10A1") << hex("0185030291");
    // 99 and 118 lie just outside the coils 100 to 117 of the 18 outputs.
    QTest::newRow("coil 99") << hex("01050063FF00 7C24") << hex("018502C351");
    QTest::newRow("coil 118") << hex("01050076FF00 6DE0") << hex("018502C351");
    QTest::newRow("write identity") << hex("0110010000010200 00B690") << hex("019002CDC1");
}

void TestSimModule::modbusReplies()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    Rig rig(modbusSettings());
    QCOMPARE(rig.reply(request), reply);
}

void TestSimModule::modbusWritesAndInputs()
{
    SimSettings settings = modbusSettings();
    settings.tsChangeIntervalMs = 0;
    Rig rig(settings);

    // Clock as the configurator writes it: 5 registers, 9 bytes. The day of week sent (1) is
    // not kept: the module reckons it from the date (10.11.2026 is a Tuesday, 3).
    QCOMPARE(rig.reply(modbusFrame(hex("01100500000509") + hex("0A0B1A010D0E0F0000"))),
             modbusFrame(hex("011005000005")));
    // Five registers are 10 bytes, so the 9-byte clock is filled up with a zero. The fourth byte
    // reads 03 where 01 was sent.
    QCOMPARE(rig.reply(modbusFrame(hex("010305000005"))),
             modbusFrame(hex("01030A0A0B1A030D0E0F000000")));
    // As other masters write it: 10 bytes, the last one padding.
    QCOMPARE(rig.reply(modbusFrame(hex("0110050000050A") + hex("0A0B1A010D0E0F000000"))),
             modbusFrame(hex("011005000005")));
    // Part of the clock, or a month 13, is refused.
    QCOMPARE(rig.reply(modbusFrame(hex("011005000002040A0B1A01"))), modbusFrame(hex("019002")));
    // A complete clock with an impossible month is a bad value, code 3, whereas the partial write
    // above is a bad address, code 2.
    QCOMPARE(rig.reply(modbusFrame(hex("01100500000509") + hex("0A0D1A010D0E0F0000"))),
             modbusFrame(hex("019003")));

    // Configuration registers written and read back in part.
    QByteArray block(128, '\0');
    for (int i = 0; i < 128; ++i)
        block[i] = char(0x80 + i);
    // 0x40 registers are 128 bytes, the whole configuration in one request.
    QCOMPARE(rig.reply(modbusFrame(hex("011002000040") + char(128) + block)),
             modbusFrame(hex("011002000040")));
    // Register 0x0210 lies 16 registers into the block, which is byte 32; two registers bring
    // bytes 32 to 35.
    QCOMPARE(rig.reply(modbusFrame(hex("010302100002"))),
             modbusFrame(hex("010304") + block.mid(32, 4)));
    // Byte count that does not match the quantity.
    QCOMPARE(rig.reply(modbusFrame(hex("011002000002") + char(3) + "abc")),
             modbusFrame(hex("019003")));

    // Discrete inputs at the TS start address (written above: bytes 18, 19 = 0x92, 0x93).
    rig.module->setConfig([] {
        // The remaining bytes are zero, including the high halves at 19 and 21, so the start
        // addresses are exactly 10 and 0.
        SimModule::Config c{};
        c[18] = 10; // TS from 10
        c[20] = 0;  // TU from 0
        return c;
    }());
    // Every third input is on. Packed with the lowest input in bit 0, inputs 0, 3, 6 give 0x49,
    // inputs 9, 12, 15 give 0x92, and 16 and 17 leave a third byte of 0.
    for (int i = 0; i < 18; ++i)
        rig.module->setTsInput(i, i % 3 == 0);
    // inputs 0..17 at 10..27: bits 0,3,6,9,12,15 set
    QCOMPARE(rig.reply(modbusFrame(hex("0102000A0012"))), modbusFrame(hex("010203499200")));
    // Address 11 is input 1; inputs 1 and 2 are both off, so the data byte is 0.
    QCOMPARE(rig.reply(modbusFrame(hex("0102000B0002"))), modbusFrame(hex("01020100")));
    // Address 9 lies one before the first input. The next request starts at 10 but asks for 19
    // inputs, one too many. Neither gets a partial answer.
    QCOMPARE(rig.reply(modbusFrame(hex("010200090001"))), modbusFrame(hex("018202")));
    QCOMPARE(rig.reply(modbusFrame(hex("0102000A0013"))), modbusFrame(hex("018202")));

    // TS records as registers: 18 records of 15 bytes are 135 registers; a read that ends in
    // the pad half of the last register is allowed, one beyond is not.
    const QByteArray records = rig.module->tsRecords();
    // 0x78 = 120 registers bring the first 240 bytes; the 15 registers from 0x0878 bring the last
    // 30.
    QCOMPARE(rig.reply(modbusFrame(hex("010308000078"))),
             modbusFrame(hex("0103F0") + records.left(240)));
    QCOMPARE(rig.reply(modbusFrame(hex("01030878000F"))),
             modbusFrame(hex("01031E") + records.mid(240)));
    // 0x0800 + 135 = 0x0887 is the first register behind the records.
    QCOMPARE(rig.reply(modbusFrame(hex("010308870001"))), modbusFrame(hex("018302")));
}

void TestSimModule::inputsChangeOverTime()
{
    SimSettings settings;
    settings.tsChangeIntervalMs = 1000;
    Rig rig(settings);
    rig.module->advance();
    const QByteArray before = rig.module->tsRecords();
    // One millisecond short of the interval, so the records must still equal the snapshot.
    rig.now = rig.now.addMSecs(999);
    QCOMPARE(rig.module->tsRecords(), (rig.module->advance(), before));

    rig.now = rig.now.addMSecs(1);
    rig.module->advance();
    const QByteArray after = rig.module->tsRecords();
    int changed = 0;
    for (int i = 0; i < 18; ++i) {
        if (after.mid(i * 15, 15) == before.mid(i * 15, 15))
            continue;
        ++changed;
        // A change flips the state bit; the next line expects its counter to go up by one,
        // wrapping from 255 to 0.
        QCOMPARE(quint8(after[i * 15 + 2]) & 1, (quint8(before[i * 15 + 2]) & 1) ^ 1);
        QCOMPARE(quint8(after[i * 15 + 3]), quint8(quint8(before[i * 15 + 3]) + 1));
        // Stamped with the module time of the change: 07:08:10.250 on 05.03.2025.
        QCOMPARE(after.mid(i * 15 + 6, 9), hex("0503190407080AFA00"));
    }
    // One elapsed interval changes exactly one input.
    QCOMPARE(changed, 1);

    // A long pause catches up a bounded number of changes and keeps going afterwards.
    rig.now = rig.now.addDays(3);
    rig.module->advance();
    const QByteArray later = rig.module->tsRecords();
    // At one change a second, three days make 259200 due changes. Whatever part of them was
    // carried out, one more interval must still bring a new change.
    rig.now = rig.now.addMSecs(1000);
    rig.module->advance();
    QVERIFY(rig.module->tsRecords() != later);
}

void TestSimModule::channelCounts_data()
{
    QTest::addColumn<int>("board1");
    QTest::addColumn<int>("board2");
    QTest::addColumn<int>("scheme");
    QTest::addColumn<uint>("ts");
    QTest::addColumn<uint>("tu");
    // The rows add up board by board: code 1 gives 18 inputs, code 0 gives 32 outputs, and 7 and
    // 255 give nothing. Code 2 depends on the scheme: 18 outputs for 0, 9 for 1 and 6 for 2.
    QTest::newRow("1+2 scheme 2") << 1 << 2 << 2 << 18u << 6u;
    QTest::newRow("0+7") << 0 << 7 << 1 << 0u << 32u;
    QTest::newRow("2+2 scheme 1") << 2 << 2 << 1 << 0u << 18u;
    QTest::newRow("2+2 scheme 0") << 2 << 2 << 0 << 0u << 36u;
    QTest::newRow("3+1 scheme 5") << 3 << 1 << 5 << 18u << 2u;
    QTest::newRow("255+1") << 255 << 1 << 0 << 18u << 0u;
    QTest::newRow("1+1") << 1 << 1 << 0 << 36u << 0u;
    QTest::newRow("0+0") << 0 << 0 << 0 << 0u << 64u;
}

void TestSimModule::channelCounts()
{
    QFETCH(int, board1);
    QFETCH(int, board2);
    QFETCH(int, scheme);
    QFETCH(uint, ts);
    QFETCH(uint, tu);
    SimSettings settings;
    settings.board1Code = quint8(board1);
    settings.board2Code = quint8(board2);
    Rig rig(settings);
    // The scheme is configuration byte 13, at 0x0300 + 13 = 0x030D. The write takes effect at
    // once, so it must come before the counts are compared.
    QCOMPARE(rig.ztl(ztlRequest(1, 0x030D, QByteArray(1, char(scheme)))).operation, 1);
    QCOMPARE(rig.module->tsCount(), ts);
    QCOMPARE(rig.module->tuCount(), tu);
    QCOMPARE(rig.module->tsRecords().size(), qsizetype(ts * 15));
    // The last output switches, the one after it does not exist.
    if (tu > 0)
        QCOMPARE(rig.ztl(command(bytes({0, int(tu) - 1, 1}))).operation, 2);
    QCOMPARE(rig.reply(command(bytes({0, int(tu), 1}))), QByteArray("D\r\n"));
    // TS records: readable exactly when there are channels.
    QCOMPARE(rig.reply(readRequest(0x0400, 15)) == "D\r\n", ts == 0);
}

void TestSimModule::restart_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("silent restart") << false;
    QTest::newRow("answered restart") << true;
}

void TestSimModule::restart()
{
    QFETCH(bool, answer);
    SimSettings settings;
    settings.answerRestart = answer;
    settings.restartMs = 1500;
    Rig rig(settings);
    // Output 3 is switched on first so that the restart visibly clears it.
    rig.ztl(command(hex("000301")));
    QVERIFY(rig.module->tuOutput(3));

    const SimResponse r = rig.ask(hex("3A0100000203FA"));
    // The restart is reported in the response even when no reply is sent, so the caller can tell
    // it from plain silence.
    QVERIFY(r.restart);
    QCOMPARE(r.kind, RequestKind::RestartDevice);
    if (answer)
        QCOMPARE(parseZtlReply(wire(r)).data, hex("03"));
    else
        QVERIFY(r.pieces.empty());
    // The restart is counted and the outputs cleared with the request itself, before the clock
    // moves.
    QCOMPARE(rig.module->restartCount(), 1);
    QVERIFY(!rig.module->tuOutput(3));

    rig.now = rig.now.addMSecs(1499);
    // At 1499 ms the module is still silent, without even a refusal. It answers again at exactly
    // 1500 ms.
    QVERIFY(rig.ask(readRequest(0, 32)).pieces.empty());
    rig.now = rig.now.addMSecs(1);
    QCOMPARE(rig.ztl(readRequest(0x0201, 1)).data, hex("08")); // software reset
}

void TestSimModule::bootloader()
{
    SimSettings settings;
    settings.bootloader = true;
    Rig rig(settings);
    QCOMPARE(rig.ztl(readRequest(0, 8)).data, QByteArray("LoadZTL\0", 8));
    // Configuration, diagnostics and output switching, all served by the application, are refused
    // here.
    QCOMPARE(rig.reply(readRequest(0x0300, 45)), QByteArray("D\r\n"));
    QCOMPARE(rig.reply(readRequest(0x0200, 6)), QByteArray("D\r\n"));
    QCOMPARE(rig.reply(command(hex("000001"))), QByteArray("D\r\n"));
    // Firmware commands are served.
    QCOMPARE(parseZtlReply(rig.reply(command(hex("080000")))).operation, 2);
}

void TestSimModule::garbageNeverCrashes()
{
    // Random frames of both protocols, well-formed envelopes with random contents included.
    for (auto protocol : {ProtocolKind::ZtlUsb, ProtocolKind::ModbusRtu}) {
        SimSettings settings;
        settings.protocol = protocol;
        // The clock of this test never moves, so with a restart time above 0 the first random
        // restart command would silence the module for all later rounds.
        settings.restartMs = 0;
        Rig rig(settings);
        // A fixed seed makes every run send the same requests, so a failure can be repeated.
        quint32 seed = 12345;
        // Linear congruential generator that relies on 32-bit wrap-around. It returns bits 16 to
        // 23, because the low bits of such a generator repeat after short periods.
        const auto next = [&] {
            seed = seed * 1103515245u + 12345u;
            return quint8(seed >> 16);
        };
        for (int round = 0; round < 20000; ++round) {
            QByteArray body;
            // Usually 0 to 39 bytes, and up to 39 + 255 = 294 in every 50th round. Such a payload
            // overflows the N byte of ztlRequest (294 becomes 0x26), so its envelope announces a
            // wrong length.
            const int size = next() % 40 + (round % 50 == 0 ? next() : 0);
            for (int i = 0; i < size; ++i)
                body += char(next());
            QByteArray request;
            if (protocol == ProtocolKind::ZtlUsb && round % 2 == 0) {
                // Operation 4 is unknown to the module; the mask keeps addresses below 0x1000,
                // where the module's areas start, so that many requests hit something.
                request = ztlRequest(next() % 5, (next() << 8 | next()) & 0x0FFF, body);
            } else if (protocol == ProtocolKind::ModbusRtu && round % 2 == 0) {
                // Prepended in reverse: the function first, then station 1 in front of it, since
                // any other station would just be ignored. modbusFrame adds the CRC that lets the
                // random contents through.
                body.prepend(char(round % 4 == 0 ? 1 : next()));
                body.prepend(char(1));
                request = modbusFrame(body);
            } else {
                request = body;
            }
            const SimResponse r = rig.ask(request);
            QVERIFY(wire(r).size() <= 256);
        }
    }
}

QTEST_GUILESS_MAIN(TestSimModule)
#include "tst_sim_module.moc"
