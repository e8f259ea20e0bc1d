// Fast transfer in the exchange cycle, in virtual time: a bulk transfer's replies end on their
// whole frame and the next request follows after the line's minimum silence; whatever is not
// one whole frame at once is left to the tick rule and slows the rest of the transfer down;
// polling and single requests, and everything with the setting off, keep the tick pace.
#include "exchange/exchange_cycle.h"
#include "exchange/message_monitor.h"
#include "exchange_test_clock.h"
#include "protocol/link_protocol.h"
#include "support/fake_serial_port.h"
#include "support/wire_bytes.h"

#include <QTest>

using namespace ztl;
using namespace ztl::test;

namespace {

const QString kBackedOff =
    QStringLiteral("Быстрая передача: ответ модуля не пришёл целым кадром, до конца операции "
                   "обмен идёт в обычном темпе.");

// A ZTL-USB read reply: ':' N address op data checksum '.' CR LF.
QByteArray ztlReadReply(int address, int count)
{
    QByteArray f = bytes({0x3A, count, address >> 8, address & 0xFF, 0});
    f.append(QByteArray(count, char(0x11)));
    int sum = 0;
    for (int i = 1; i < f.size(); ++i)
        sum += std::uint8_t(f[i]);
    f.append(char((256 - sum % 256) % 256));
    f.append(bytes({0x2E, 0x0D, 0x0A}));
    return f;
}

// The reply a module gives to a read request frame of either protocol.
QByteArray replyTo(const QByteArray &frame)
{
    if (frame.size() == 8 && frame[0] == 0x3A) {
        const int address = (std::uint8_t(frame[2]) << 8) | std::uint8_t(frame[3]);
        return ztlReadReply(address, std::uint8_t(frame[6]));
    }
    if (frame.size() == 8 && frame[1] == 3) {
        const int quantity = (std::uint8_t(frame[4]) << 8) | std::uint8_t(frame[5]);
        QByteArray body = bytes({std::uint8_t(frame[0]), 3, 2 * quantity});
        body.append(QByteArray(2 * quantity, char(0x22)));
        return modbusFrame(body);
    }
    return {};
}

struct Delivery {
    QByteArray bytes;
    qint64 atMs;
};

class RecordingDispatcher final : public ResponseDispatcher {
public:
    ReplyOutcome dispatchResponse(std::span<const std::uint8_t>, const DeviceRequest &) override
    {
        times.append(port->now());
        const ReplyOutcome r = results.isEmpty() ? ReplyOutcome::of(ReplyStatus::Accepted)
                                                 : results.takeFirst();
        return r;
    }
    QList<qint64> times;
    QList<ReplyOutcome> results;
    const FakeSerialPort *port = nullptr;
};

// What the module does to the n-th request it answers (from 0).
enum class Fault { None, SplitAcrossGap, SplitWithinGap, Corrupt, ExtraBytes, Echo, Unanswered,
                   LateExtraBytes };

struct Rig {
    explicit Rig(ProtocolKind protocol, bool fast, std::int32_t baud = 115200)
    {
        port.setBaud(baud);
        port.setOpen(true);
        cycle.createTriggers();
        cycle.setDispatcher(&dispatcher);
        cycle.setLinkProtocol(linkProtocol(protocol));
        cycle.setFastTransfer(fast);
        dispatcher.port = &port;
        port.setResponder([this](const QByteArray &frame) { answer(frame); });
    }

    void answer(const QByteArray &frame)
    {
        const int n = answered++;
        const QByteArray reply = replyTo(frame);
        const qint64 at = port.wireTimeMs(frame.size()) + 3;
        const Fault fault = n == faultAt ? this->fault : Fault::None;
        QByteArray sent = reply;
        switch (fault) {
        case Fault::None:
            break;
        case Fault::SplitAcrossGap:
            port.deliverAfter(at, reply.left(5));
            port.deliverAfter(at + 200, reply.mid(5));
            deliveries.append({reply, port.now() + at + 200});
            return;
        case Fault::SplitWithinGap:
            port.deliverAfter(at, reply.left(5));
            port.deliverAfter(at + 3, reply.mid(5));
            deliveries.append({reply, port.now() + at + 3});
            return;
        case Fault::Corrupt:
            sent[sent.size() - 4] = char(sent[sent.size() - 4] ^ 0x5A);
            break;
        case Fault::ExtraBytes:
            sent.append(bytes({0x00, 0x00}));
            break;
        case Fault::Echo:
            sent = frame + reply;
            break;
        case Fault::Unanswered:
            return;
        case Fault::LateExtraBytes:
            port.deliverAfter(at, reply);
            port.deliverAfter(at + 1, bytes({0x00}));
            deliveries.append({reply, port.now() + at});
            return;
        }
        port.deliverAfter(at, sent);
        deliveries.append({sent, port.now() + at});
    }

    // Queues count requests of kind (Idle-led, as the operations do) and runs until done.
    void run(RequestKind kind, int count)
    {
        cycle.requestQueue().append(DeviceRequest{});
        for (int i = 0; i < count; ++i)
            cycle.buildRequest(kind);
        cycle.armTimer(1);
        while (!cycle.requestQueue().isEmpty() && port.now() < 60'000)
            port.advance(1);
        port.advance(1000);
    }

    QList<QByteArray> frames() const
    {
        QList<QByteArray> out;
        for (const auto &f : port.sentFrames())
            out.append(f.bytes);
        return out;
    }
    int backOffLines() const
    {
        int n = 0;
        for (int i = 0; i < monitor.lineCount(); ++i)
            n += monitor.line(i).text.trimmed() == kBackedOff ? 1 : 0;
        return n;
    }

    FakeSerialPort port;
    ExchangeTestClock clock;
    MessageMonitor monitor{clock};
    ExchangeCycle cycle{port, monitor};
    RecordingDispatcher dispatcher;
    int answered = 0;
    int faultAt = -1;
    Fault fault = Fault::None;
    QList<Delivery> deliveries;
};

} // namespace

Q_DECLARE_METATYPE(ztl::ProtocolKind)
Q_DECLARE_METATYPE(Fault)

class TestFastTransfer : public QObject {
    Q_OBJECT
private slots:
    void interFrameSilence_data();
    void interFrameSilence();
    void sameRequestsSooner_data();
    void sameRequestsSooner();
    void notWholeAtOnceFallsBack_data();
    void notWholeAtOnceFallsBack();
    void splitReplyEndsWhenWhole();
    void refusedReplyFallsBack();
    void nextTransferStartsFastAgain();
    void leadInIsTheSilence_data();
    void leadInIsTheSilence();
    void pollingAndSingleRequestsKeepTheTick_data();
    void pollingAndSingleRequestsKeepTheTick();
};

void TestFastTransfer::interFrameSilence_data()
{
    QTest::addColumn<ProtocolKind>("protocol");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("silenceMs");
    QTest::newRow("ZTL-USB, none") << ProtocolKind::ZtlUsb << 115200 << 0 << 1 << 0;
    QTest::newRow("ZTL-USB slow, none") << ProtocolKind::ZtlUsb << 2400 << 2 << 2 << 0;
    QTest::newRow("Modbus 115200: 1.75 ms") << ProtocolKind::ModbusRtu << 115200 << 0 << 1 << 2;
    QTest::newRow("Modbus 57600: 1.75 ms") << ProtocolKind::ModbusRtu << 57600 << 2 << 1 << 2;
    QTest::newRow("Modbus 19200 8N1: 1.82 ms") << ProtocolKind::ModbusRtu << 19200 << 0 << 1 << 2;
    QTest::newRow("Modbus 9600 8E1: 4.01 ms") << ProtocolKind::ModbusRtu << 9600 << 2 << 1 << 5;
    QTest::newRow("Modbus 2400 8N1: 14.6 ms") << ProtocolKind::ModbusRtu << 2400 << 0 << 1 << 15;
    QTest::newRow("Modbus 2400 8E2: 17.5 ms") << ProtocolKind::ModbusRtu << 2400 << 2 << 2 << 18;
}

void TestFastTransfer::interFrameSilence()
{
    QFETCH(ProtocolKind, protocol);
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(int, silenceMs);
    Rig rig(protocol, true, baud);
    rig.port.setParity(std::uint8_t(parity));
    rig.port.setStopBits(std::uint16_t(stopBits));
    QCOMPARE(rig.cycle.interFrameSilenceMs(), std::uint32_t(silenceMs));
}

void TestFastTransfer::sameRequestsSooner_data()
{
    QTest::addColumn<ProtocolKind>("protocol");
    QTest::addColumn<int>("baud");
    QTest::newRow("ZTL-USB") << ProtocolKind::ZtlUsb << 115200;
    QTest::newRow("Modbus-RTU 115200") << ProtocolKind::ModbusRtu << 115200;
    QTest::newRow("Modbus-RTU 9600") << ProtocolKind::ModbusRtu << 9600;
}

void TestFastTransfer::sameRequestsSooner()
{
    QFETCH(ProtocolKind, protocol);
    QFETCH(int, baud);
    Rig slow(protocol, false, baud);
    slow.run(RequestKind::ReadConfig, 6);
    Rig fast(protocol, true, baud);
    fast.run(RequestKind::ReadConfig, 6);

    QCOMPARE(fast.frames(), slow.frames());
    const int n = int(fast.frames().size());
    QVERIFY(n >= 6);
    QCOMPARE(fast.dispatcher.times.size(), n);
    QCOMPARE(fast.backOffLines(), 0);
    // Each reply ends when its last byte is in; the next request waits only the silence.
    const qint64 silence = fast.cycle.interFrameSilenceMs();
    for (int i = 0; i < n; ++i) {
        QCOMPARE(fast.dispatcher.times[i], fast.deliveries[i].atMs);
        if (i + 1 < n)
            QCOMPARE(fast.port.sentFrames()[i + 1].atMs, fast.deliveries[i].atMs + silence);
    }
    // At the tick pace every reply waits for a tick of silence.
    for (int i = 0; i < n; ++i)
        QVERIFY(slow.dispatcher.times[i] >= slow.deliveries[i].atMs + SerialPort::kTickMs);
    QVERIFY(fast.dispatcher.times.last() + n * 50 < slow.dispatcher.times.last());
}

void TestFastTransfer::notWholeAtOnceFallsBack_data()
{
    QTest::addColumn<ProtocolKind>("protocol");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("answeredByTickRule"); // the faulty reply still reaches the dispatch
    QTest::addColumn<int>("lateLines");
    for (ProtocolKind p : {ProtocolKind::ZtlUsb, ProtocolKind::ModbusRtu}) {
        const char *name = p == ProtocolKind::ZtlUsb ? "ZTL-USB" : "Modbus-RTU";
        QTest::addRow("%s split across the gap", name) << p << Fault::SplitAcrossGap << 1 << 0;
        QTest::addRow("%s corrupt", name) << p << Fault::Corrupt << 1 << 0;
        QTest::addRow("%s bytes after the frame", name) << p << Fault::ExtraBytes << 1 << 0;
        QTest::addRow("%s echo ahead of the reply", name) << p << Fault::Echo << 1 << 0;
        QTest::addRow("%s unanswered", name) << p << Fault::Unanswered << 0 << 0;
    }
    // A byte after the whole frame, in the silence before the next request (Modbus-RTU only:
    // over ZTL-USB the next request goes at once and the byte lands in its reply).
    QTest::addRow("Modbus-RTU byte in the silence")
        << ProtocolKind::ModbusRtu << Fault::LateExtraBytes << 1 << 1;
}

void TestFastTransfer::notWholeAtOnceFallsBack()
{
    QFETCH(ProtocolKind, protocol);
    QFETCH(Fault, fault);
    QFETCH(int, answeredByTickRule);
    QFETCH(int, lateLines);
    Rig slow(protocol, false);
    slow.run(RequestKind::ReadConfig, 5);
    Rig rig(protocol, true);
    rig.faultAt = 1;
    rig.fault = fault;
    rig.run(RequestKind::ReadConfig, 5);

    // The same requests, each once, all of them completed.
    QCOMPARE(rig.frames(), slow.frames());
    QCOMPARE(rig.dispatcher.times.size(), rig.frames().size() - 1 + answeredByTickRule);
    // Said once, right after the faulty request's line.
    QCOMPARE(rig.backOffLines(), 1);
    int late = 0;
    for (int i = 0; i < rig.monitor.lineCount(); ++i)
        late += rig.monitor.line(i).text.contains(QStringLiteral("Поздний ответ")) ? 1 : 0;
    QCOMPARE(late, lateLines);
    // Before it: at once. From the faulty reply on: tick by tick.
    QCOMPARE(rig.dispatcher.times[0], rig.deliveries[0].atMs);
    // The last three replies (whole and valid) waited for a tick of silence each.
    const int n = rig.deliveries.size();
    for (int i = n - 3; i < n; ++i) {
        const qint64 dispatched = rig.dispatcher.times[rig.dispatcher.times.size() - (n - i)];
        QVERIFY2(dispatched >= rig.deliveries[i].atMs + SerialPort::kTickMs,
                 qPrintable(QStringLiteral("reply %1 ended %2 ms after it came").arg(i).arg(
                     dispatched - rig.deliveries[i].atMs)));
    }
}

void TestFastTransfer::splitReplyEndsWhenWhole()
{
    // A reply in two parts close together (USB packets, a serial driver's reads) ends as soon as
    // the second part makes it whole, and the transfer stays fast.
    for (ProtocolKind p : {ProtocolKind::ZtlUsb, ProtocolKind::ModbusRtu}) {
        Rig rig(p, true);
        rig.faultAt = 1;
        rig.fault = Fault::SplitWithinGap;
        rig.run(RequestKind::ReadConfig, 4);
        QCOMPARE(rig.dispatcher.times.size(), rig.frames().size());
        QCOMPARE(rig.backOffLines(), 0);
        for (int i = 0; i < rig.dispatcher.times.size(); ++i)
            QCOMPARE(rig.dispatcher.times[i], rig.deliveries[i].atMs);
    }
}

void TestFastTransfer::refusedReplyFallsBack()
{
    // A whole frame the dispatch does not take (the module's error answer) slows down the rest.
    Rig rig(ProtocolKind::ZtlUsb, true);
    rig.dispatcher.results = {ReplyOutcome::of(ReplyStatus::Accepted),
                              ReplyOutcome::of(ReplyStatus::DataError)};
    rig.run(RequestKind::ReadConfig, 4);
    QCOMPARE(rig.dispatcher.times.size(), rig.frames().size());
    QCOMPARE(rig.backOffLines(), 1);
    QCOMPARE(rig.dispatcher.times[1], rig.deliveries[1].atMs);
    QVERIFY(rig.dispatcher.times[3] >= rig.deliveries[3].atMs + SerialPort::kTickMs);
}

void TestFastTransfer::nextTransferStartsFastAgain()
{
    Rig rig(ProtocolKind::ModbusRtu, true);
    rig.faultAt = 0;
    rig.fault = Fault::Corrupt;
    rig.run(RequestKind::ReadConfig, 2);
    QVERIFY(rig.cycle.fastTransferBackedOff() == false); // the queue ran out: the transfer ended
    QCOMPARE(rig.backOffLines(), 1);
    rig.run(RequestKind::ReadConfig, 2);
    QCOMPARE(rig.backOffLines(), 1);
    const int n = int(rig.dispatcher.times.size());
    QCOMPARE(n, rig.frames().size());
    QCOMPARE(rig.dispatcher.times[n - 1], rig.deliveries[n - 1].atMs);
    QCOMPARE(rig.dispatcher.times[n - 2], rig.deliveries[n - 2].atMs);
}

void TestFastTransfer::leadInIsTheSilence_data()
{
    QTest::addColumn<ProtocolKind>("protocol");
    QTest::addColumn<bool>("fast");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("leadInFirst"); // queueLeadIn, then the request; else Idle, request, arm
    QTest::addColumn<int>("firstSentAt");  // -1: a tick armed at 0 expires at 110 ms
    for (bool leadInFirst : {true, false}) {
        const char *how = leadInFirst ? "lead-in" : "queued Idle";
        QTest::addRow("%s ZTL-USB fast", how)
            << ProtocolKind::ZtlUsb << true << int(RequestKind::ReadConfig) << leadInFirst << 0;
        QTest::addRow("%s Modbus-RTU fast", how)
            << ProtocolKind::ModbusRtu << true << int(RequestKind::ReadConfig) << leadInFirst << 2;
        QTest::addRow("%s ZTL-USB off", how)
            << ProtocolKind::ZtlUsb << false << int(RequestKind::ReadConfig) << leadInFirst << -1;
        QTest::addRow("%s ZTL-USB fast, a single request", how)
            << ProtocolKind::ZtlUsb << true << int(RequestKind::WriteClock) << leadInFirst << -1;
    }
}

void TestFastTransfer::leadInIsTheSilence()
{
    QFETCH(ProtocolKind, protocol);
    QFETCH(bool, fast);
    QFETCH(int, kind);
    QFETCH(bool, leadInFirst);
    QFETCH(int, firstSentAt);
    Rig rig(protocol, fast);
    if (leadInFirst) {
        rig.cycle.queueLeadIn();
        rig.cycle.buildRequest(RequestKind(kind));
    } else {
        rig.cycle.requestQueue().append(DeviceRequest{});
        rig.cycle.buildRequest(RequestKind(kind));
        rig.cycle.armTimer(1);
    }
    rig.port.advance(200);
    QVERIFY(!rig.port.sentFrames().isEmpty());
    QCOMPARE(rig.port.sentFrames()[0].atMs, firstSentAt < 0 ? 2 * SerialPort::kTickMs : firstSentAt);
}

void TestFastTransfer::pollingAndSingleRequestsKeepTheTick_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("clock") << int(RequestKind::ReadClock);
    QTest::newRow("diagnostics") << int(RequestKind::ReadDiagnostics);
    QTest::newRow("identity") << int(RequestKind::ReadIdentity);
}

void TestFastTransfer::pollingAndSingleRequestsKeepTheTick()
{
    QFETCH(int, kind);
    Rig rig(ProtocolKind::ModbusRtu, true);
    rig.run(RequestKind(kind), 1);
    rig.run(RequestKind(kind), 1);
    QCOMPARE(rig.dispatcher.times.size(), 2);
    for (int i = 0; i < 2; ++i)
        QVERIFY(rig.dispatcher.times[i] >= rig.deliveries[i].atMs + SerialPort::kTickMs);
    QCOMPARE(rig.backOffLines(), 0);
}

QTEST_GUILESS_MAIN(TestFastTransfer)
#include "tst_fast_transfer.moc"
