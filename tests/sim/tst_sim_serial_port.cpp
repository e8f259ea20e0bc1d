// The exchange cycle talking to the simulator core through the in-process adapter, in
// virtual time.
#include "exchange/exchange_cycle.h"
#include "exchange/message_monitor.h"
#include "protocol/modbus_codec.h"
#include "protocol/ztl_codec.h"
#include "support/fake_clock.h"
#include "support/sim_serial_port.h"

#include <QTest>

using namespace ztl;

namespace {

// One reply as the exchange delivered it. The bytes are an owned copy, so a test can still read
// them after the run, when the span given to the dispatcher may no longer be valid.
struct Dispatch {
    QByteArray bytes;
    RequestKind kind;
    qint64 atMs;
};

class Recorder final : public ResponseDispatcher {
public:
    ReplyOutcome dispatchResponse(std::span<const std::uint8_t> reply,
                                  const DeviceRequest &answered) override
    {
        // The port is dereferenced without a check, so it must be set before the first reply
        // arrives; Rig's constructor does that.
        calls.push_back(
            {QByteArray(reinterpret_cast<const char *>(reply.data()), qsizetype(reply.size())),
             answered.kind, port->now()});
        // Every reply is accepted, even a truncated one, so the recorder shows what the exchange
        // delivered and the tests judge the content afterwards.
        return ReplyOutcome::of(ReplyStatus::Accepted);
    }
    const FakeSerialPort *port = nullptr;
    QList<Dispatch> calls;
};

// Member order matters: the cycle is built on the simulator's port and the monitor, and the
// monitor on the clock, so those must be declared first. The cycle and the recorder also hold
// pointers into the rig, so it must stay where it was built.
struct Rig {
    explicit Rig(SimSettings settings) : sim(settings)
    {
        sim.port().setOpen(true);
        cycle.createTriggers();
        cycle.setDispatcher(&recorder);
        // The address and protocol come from the same settings as the simulator's, so both ends of
        // the line agree.
        cycle.setModuleAddress(settings.stationAddress);
        cycle.setLinkProtocol(linkProtocol(settings.protocol));
        recorder.port = &sim.port();
    }
    // Runs the exchange until it has nothing more to do.
    void run()
    {
        // The cap turns an endless chain of events into a finished run, whose results the test
        // then checks, instead of a hang.
        for (int i = 0; i < 10000 && sim.port().advanceToNextEvent(); ++i) {
        }
    }
    // Decodes one recorded reply into data. The index must be below calls.size(), which is why the
    // tests compare the count first; reusing the buffer replaces the previous payload.
    ZtlReply ztl(int call, ZtlDataBuffer &data) const
    {
        const QByteArray &b = recorder.calls[call].bytes;
        return decodeZtlReply(
            {reinterpret_cast<const std::uint8_t *>(b.constData()), std::size_t(b.size())}, data);
    }

    SimSerialPort sim;
    FakeClock clock;
    MessageMonitor monitor{clock};
    ExchangeCycle cycle{sim.port(), monitor};
    Recorder recorder;
    RequestSources sources;
};

// Copies the first n bytes; n is not checked against the buffer's size.
QByteArray asBytes(const ZtlDataBuffer &data, int n)
{
    return QByteArray(reinterpret_cast<const char *>(data.data()), n);
}

template <std::size_t N> QByteArray asBytes(const std::array<std::uint8_t, N> &a)
{
    return QByteArray(reinterpret_cast<const char *>(a.data()), qsizetype(N));
}

} // namespace

class TestSimSerialPort : public QObject {
    Q_OBJECT
private slots:
    void ztlConnectionRoad_data() { links(); }
    void ztlConnectionRoad();
    void modbusConnectionRoad_data() { links(); }
    void modbusConnectionRoad();
    void faultsReachTheExchange();
    void usbRestartLosesThePortOnce();

private:
    // The module on a serial line (-1), or on USB answering at once or after 1 ms.
    static void links()
    {
        // The -1 row is a marker, not a time: the tests skip setUsbTiming for it and keep the
        // port's default timing.
        QTest::addColumn<int>("answerMs");
        QTest::newRow("serial line") << -1;
        QTest::newRow("USB at once") << 0;
        QTest::newRow("USB 1 ms") << 1;
    }
};

void TestSimSerialPort::ztlConnectionRoad()
{
    QFETCH(int, answerMs);
    SimSettings settings;
    // The joined TS chunks are compared with the module's records as they stand after the run, so
    // a record changing between chunks would fail the test.
    settings.tsChangeIntervalMs = 0;
    Rig rig(settings);
    if (answerMs >= 0)
        rig.sim.setUsbTiming(answerMs);
    rig.sources.tsCount = rig.sim.module().tsCount();
    rig.cycle.queueLeadIn();
    // This order fixes the indices used below: identity 0, configuration 1 to 3, diagnostics 4,
    // clock 5, TS 6 to 11.
    for (RequestKind kind :
         {RequestKind::ReadIdentity, RequestKind::ReadConfig, RequestKind::ReadDiagnostics,
          RequestKind::ReadClock, RequestKind::ReadTsStates})
        rig.cycle.buildRequest(kind, rig.sources);
    rig.run();

    // Identity, three configuration chunks, diagnostics, clock, six TS chunks.
    QCOMPARE(rig.recorder.calls.size(), 12);
    ZtlDataBuffer data{};
    QCOMPARE(rig.ztl(0, data).status, ZtlReplyStatus::ZtlOk);
    QCOMPARE(asBytes(data, 32), asBytes(rig.sim.module().identity()));
    QByteArray config;
    for (int i = 1; i <= 3; ++i) {
        const ZtlReply r = rig.ztl(i, data);
        QCOMPARE(r.status, ZtlReplyStatus::ZtlOk);
        // Each chunk adds its own decoded length, so a missing, repeated or misplaced chunk makes
        // the joined block differ from the module's.
        config += asBytes(data, r.length);
    }
    QCOMPARE(config, asBytes(rig.sim.module().config()));
    QCOMPARE(rig.ztl(4, data).status, ZtlReplyStatus::ZtlOk);
    QCOMPARE(asBytes(data, 6), asBytes(rig.sim.module().diagnostics()));
    // The clock runs in the port's virtual time: the module was asked at the moment the
    // request was handed over.
    QCOMPARE(rig.ztl(5, data).status, ZtlReplyStatus::ZtlOk);
    // Exchange 5 belongs to reply 5 only because every request here is answered; a dropped reply
    // would shift the two lists apart.
    const auto &asked = rig.sim.exchanges()[5];
    const DeviceTime expected = SimModule::toDeviceTime(rig.sim.startTime().addMSecs(asked.atMs));
    QCOMPARE(asBytes(data, 9), asBytes(expected.toBytes()));
    QByteArray ts;
    for (int i = 6; i < 12; ++i) {
        const ZtlReply r = rig.ztl(i, data);
        ts += asBytes(data, r.length);
    }
    QCOMPARE(ts, rig.sim.module().tsRecords());
    // Eleven exchanges of a few ticks each: well under two seconds of virtual time.
    QVERIFY(rig.sim.port().now() < 2000);
}

void TestSimSerialPort::modbusConnectionRoad()
{
    SimSettings settings;
    settings.protocol = ProtocolKind::ModbusRtu;
    settings.stationAddress = 9;
    Rig rig(settings);
    QFETCH(int, answerMs);
    if (answerMs >= 0)
        rig.sim.setUsbTiming(answerMs);
    rig.sources.tsCount = rig.sim.module().tsCount();
    rig.cycle.queueLeadIn();
    // The clock comes before the diagnostics here, unlike in the ZTL test, and the expected table
    // follows this order.
    for (RequestKind kind :
         {RequestKind::ReadIdentity, RequestKind::ReadConfig, RequestKind::ReadClock,
          RequestKind::ReadDiagnostics, RequestKind::ReadTsStates})
        rig.cycle.buildRequest(kind, rig.sources);
    rig.run();
    // Four single replies plus two TS chunks make six; the 128-byte configuration fits in one
    // reply.
    QCOMPARE(rig.recorder.calls.size(), 6); // 270 TS bytes: chunks of 240 and 30
    // Indexed like the recorded calls, with lengths in bytes. The clock's empty record means that
    // only its reply check is made, not a comparison of its content.
    const struct {
        int wanted;
        QByteArray record;
    } expected[] = {{32, asBytes(rig.sim.module().identity())},
                    {128, asBytes(rig.sim.module().config())},
                    {9, QByteArray()},
                    {6, asBytes(rig.sim.module().diagnostics())}};
    for (int i = 0; i < 4; ++i) {
        const QByteArray &reply = rig.recorder.calls[i].bytes;
        // A fresh zeroed buffer for each reply keeps bytes of the previous record from passing as
        // this one's.
        std::array<std::uint8_t, 256> destination{};
        const auto status = checkModbusReply(
            9,
            {reinterpret_cast<const std::uint8_t *>(reply.constData()), std::size_t(reply.size())},
            destination, std::uint16_t(expected[i].wanted));
        QCOMPARE(status, ModbusOk);
        if (!expected[i].record.isEmpty())
            QCOMPARE(
                QByteArray(reinterpret_cast<const char *>(destination.data()), expected[i].wanted),
                expected[i].record);
    }
}

void TestSimSerialPort::faultsReachTheExchange()
{
    SimSettings settings;
    Rig rig(settings);
    // The result of parse is dereferenced directly, so the rule text must be valid.
    rig.sim.module().faults().addRule(
        *SimFaultRule::parse(QStringLiteral("drop,kinds=ReadClock"), nullptr));
    // A pause of 200 ms inside the identity reply: the exchange ends the reply after one tick
    // of silence and gets only the first 10 bytes. (Asked last, so that the late rest of it
    // falls on no other request.)
    rig.sim.module().faults().addRule(
        *SimFaultRule::parse(QStringLiteral("split,kinds=ReadIdentity,ms=200,bytes=10"), nullptr));
    rig.cycle.queueLeadIn();
    // The request that gets no answer goes first, so the two replies after it prove that the
    // exchange moves on after a timeout.
    rig.cycle.buildRequest(RequestKind::ReadClock);
    rig.cycle.buildRequest(RequestKind::ReadDiagnostics);
    rig.cycle.buildRequest(RequestKind::ReadIdentity);
    rig.run();

    // One exchange for each request: the dropped clock request reached the module and was not sent
    // again.
    QCOMPARE(rig.sim.exchanges().size(), std::size_t(3));
    QVERIFY(rig.monitor.wholeText().contains(QStringLiteral("Нет ответа.")));
    QList<RequestKind> kinds;
    for (const auto &call : rig.recorder.calls)
        kinds << call.kind;
    QCOMPARE(kinds, (QList<RequestKind>{RequestKind::ReadDiagnostics, RequestKind::ReadIdentity}));
    // A ZTL reply adds 9 bytes to its data: 5 of header, 1 of checksum and 3 of ending. Six
    // diagnostic bytes therefore make 15.
    QCOMPARE(rig.recorder.calls[0].bytes.size(), 15);
    // The whole identity reply would be 32 + 9 = 41 bytes; the 10 before the pause are still
    // dispatched.
    QCOMPARE(rig.recorder.calls[1].bytes.size(), 10);
}

void TestSimSerialPort::usbRestartLosesThePortOnce()
{
    SimSettings settings;
    // Must match the advance of 1000 ms below, which waits out the restart in virtual time.
    settings.restartMs = 1000;
    Rig rig(settings);
    rig.sim.setUsbRestart(true);
    int losses = 0;
    rig.sim.port().setErrorHook([&losses] { ++losses; });
    rig.cycle.queueLeadIn();
    rig.cycle.buildRequest(RequestKind::RestartDevice);
    rig.run();
    QCOMPARE(losses, 1);
    QVERIFY(!rig.sim.port().isOpen());
    QCOMPARE(rig.sim.module().restartCount(), 1);

    // Reopened at once (the port-loss check has emptied the queue), the module is still
    // restarting; a second later it answers again.
    rig.cycle.clearQueue();
    QVERIFY(rig.sim.port().setOpen(true));
    // Without this, index 0 could be a reply recorded before the restart.
    rig.recorder.calls.clear();
    rig.sim.port().advance(1000);
    rig.cycle.queueLeadIn();
    rig.cycle.buildRequest(RequestKind::ReadIdentity);
    rig.run();
    QCOMPARE(rig.recorder.calls.size(), 1);
    QCOMPARE(rig.recorder.calls[0].bytes.size(), 41);
    // Still one: neither reopening the port nor the new exchange reported the loss again.
    QCOMPARE(losses, 1);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSimSerialPort)
#include "tst_sim_serial_port.moc"
