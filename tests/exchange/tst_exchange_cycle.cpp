/*
 * Runs an ExchangeCycle against a fake serial port whose time moves only when a test advances it,
 * and checks what goes out, what is handed to the dispatcher and what the monitor shows. A request
 * passes from the queue to the port, waits for the output-sent event, then for its reply, which
 * ends with a silence on the line; one timer trigger serves the Idle, the reply wait and that
 * silence. Rig ties the parts together, and RecordingDispatcher keeps the replies handed over. The
 * monitor's clock is separate from the port's time, so its stamps change only when a test moves
 * it.
 */
#include "exchange/exchange_cycle.h"
#include "exchange/message_monitor.h"
#include "exchange_test_clock.h"
#include "support/fake_serial_port.h"
#include "support/wire_bytes.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

using namespace ztl;
using namespace ztl::test;

namespace {

// ZTL-USB frames restated here: ':' N addrH addrL op payload checksum.
QByteArray ztlRead(int address, int count)
{
    QByteArray f = bytes({0x3A, 2, address >> 8, address & 0xFF, 0, count >> 8, count & 0xFF});
    int sum = 0;
    for (int i = 1; i < f.size(); ++i)
        sum += static_cast<std::uint8_t>(f[i]);
    // The checksum brings the sum of all bytes after ':' to a multiple of 256. When the sum
    // already is one, the inner part gives 256, and the outer % 256 turns that into 0.
    f.append(static_cast<char>((256 - sum % 256) % 256));
    return f;
}

// A valid read reply carrying count bytes of fill at address.
QByteArray ztlReadReply(int address, int count, int fill = 0x11)
{
    // Here N is the number of data bytes, so count must fit one byte. The whole frame is count + 9
    // bytes: five of header, the data, the checksum and three closing bytes that the checksum does
    // not cover; 32 data bytes make 41.
    QByteArray f = bytes({0x3A, count, address >> 8, address & 0xFF, 0});
    f.append(QByteArray(count, static_cast<char>(fill)));
    int sum = 0;
    for (int i = 1; i < f.size(); ++i)
        sum += static_cast<std::uint8_t>(f[i]);
    f.append(static_cast<char>((256 - sum % 256) % 256));
    f.append(bytes({0x2E, 0x0D, 0x0A}));
    return f;
}

QByteArray modbusRead(int station, int reg, int quantity)
{
    QByteArray f = bytes({station, 3, reg >> 8, reg & 0xFF, quantity >> 8, quantity & 0xFF});
    const std::uint16_t crc = crc16(f);
    f.append(static_cast<char>(crc & 0xFF));
    f.append(static_cast<char>(crc >> 8));
    return f;
}

// Written out as bytes rather than built by ztlRead(), so that one expected frame does not rest on
// the helper's arithmetic: 02 + 20 is 22 hex, and 100 - 22 gives the checksum DE.
const QByteArray kIdentityFrame = bytes({0x3A, 0x02, 0x00, 0x00, 0x00, 0x00, 0x20, 0xDE});

struct Dispatch {
    QByteArray bytes;
    RequestKind kind;
    qint64 atMs;
};

// Records each reply and accepts it whatever it holds, unless a test changes result. A cut or
// misplaced reply is therefore shown as accepted too, so tests must compare the recorded bytes and
// not just the monitor's verdict.
class RecordingDispatcher final : public ResponseDispatcher {
public:
    ReplyOutcome dispatchResponse(std::span<const std::uint8_t> reply,
                                  const DeviceRequest &answered) override
    {
        calls.append({QByteArray(reinterpret_cast<const char *>(reply.data()),
                                 static_cast<qsizetype>(reply.size())),
                      answered.kind, port ? port->now() : 0});
        // Called while the cycle is still inside the dispatch, so requests queued here are in
        // place before it chooses what to do next.
        if (onDispatch)
            onDispatch(answered);
        return result;
    }
    QList<Dispatch> calls;
    ReplyOutcome result = ReplyOutcome::of(ReplyStatus::Accepted);
    std::function<void(const DeviceRequest &)> onDispatch;
    const FakeSerialPort *port = nullptr;
};

// The cycle on a fake port, the owner's records held here.
struct Rig {
    Rig()
    {
        port.setOpen(true);
        cycle.createTriggers();
        cycle.setDispatcher(&dispatcher);
        cycle.setModuleAddress(1);
        dispatcher.port = &port;
    }
    // Answers every ZTL-USB read with a valid reply, delay ms after the output-sent event.
    void answerZtlReads(qint64 delay = 5)
    {
        port.setResponder([this, delay](const QByteArray &frame) {
            if (frame.size() != 8 || frame[0] != 0x3A)
                return;
            const int address = (static_cast<std::uint8_t>(frame[2]) << 8)
                                | static_cast<std::uint8_t>(frame[3]);
            const int count = static_cast<std::uint8_t>(frame[6]);
            // Delivery waits for the frame's time on the wire plus delay. A reply coming before
            // the output-sent event would be discarded with whatever else had been received by
            // then.
            port.deliverAfter(port.wireTimeMs(frame.size()) + delay,
                              ztlReadReply(address, count));
        });
    }
    // Monitor texts are padded to 256 characters, as noReply() checks, so their ends can be
    // compared only after trimming.
    QString lineText(int i) const { return monitor.line(i).text.trimmed(); }

    // Members are built in this order: the monitor needs the clock, and the cycle needs the port
    // and the monitor.
    FakeSerialPort port;
    ExchangeTestClock clock;
    MessageMonitor monitor{clock};
    ExchangeCycle cycle{port, monitor};
    RecordingDispatcher dispatcher;
    RequestSources sources;
};

QList<QByteArray> frames(const FakeSerialPort &port)
{
    QList<QByteArray> out;
    for (const auto &f : port.sentFrames())
        out.append(f.bytes);
    return out;
}

} // namespace

class TestExchangeCycle : public QObject {
    Q_OBJECT
private slots:
    void leadInIdleIsSilentAndSendsNext();
    void leadInOnBusyQueueDoesNothing();
    void replyInOneBurst();
    void noReply();
    void pollingBatch_data();
    void pollingBatch();
    void pollingOffStopsWhenDry();
    void followUpsGoBeforeNextBatch();
    void foreignTimerHandleIgnored();
    void bytesBeforeOutSentDiscarded();
    void replySplitByLongPause();
    void rearmWhileInFlight_data();
    void rearmWhileInFlight();
    void clearQueueWhileReceiving();
    void refusedHeadDoesNotStall_data();
    void refusedHeadDoesNotStall();
    void replyLongerThanBufferIsCut();
    void closedPortStopsCycle();
    void echoOfTheRequest_data();
    void echoOfTheRequest();
    void sentRequestIsNotCalledUnsent();
    void coilReplyBehindTheEchoOfAnEchoingLine_data();
    void coilReplyBehindTheEchoOfAnEchoingLine();
    void lateReplyNeverAnswersTheNextRequest_data();
    void lateReplyNeverAnswersTheNextRequest();
};

// The timer runs in steps of 55 ms, so arming it in mid-step gives a wait of between one and two
// steps, 55 to 110 ms, rather than a fixed one. The same bounds return in the tests below.
void TestExchangeCycle::leadInIdleIsSilentAndSendsNext()
{
    Rig rig;
    rig.port.advance(20); // arm in the middle of a tick
    rig.cycle.queueLeadIn();
    rig.cycle.buildRequest(RequestKind::ReadIdentity);
    QCOMPARE(rig.cycle.requestQueue().count(), std::size_t(2));
    QCOMPARE(rig.cycle.requestQueue().head().kind, RequestKind::Idle);
    const auto deadline = rig.port.timerDeadline(rig.cycle.timerTrigger());
    QVERIFY(deadline.has_value());
    QVERIFY(*deadline - 20 >= 55 && *deadline - 20 <= 110);

    // One ms short of the deadline nothing may go out; at the deadline the Idle ends and the next
    // request is sent in the same event.
    rig.port.advance(*deadline - rig.port.now() - 1);
    QVERIFY(rig.port.sentFrames().isEmpty());
    rig.port.advance(1);
    QCOMPARE(frames(rig.port), QList<QByteArray>{kIdentityFrame});
    QCOMPARE(rig.monitor.lineCount(), 0); // the Idle writes nothing, the send is not out yet
    QCOMPARE(rig.cycle.requestQueue().count(), std::size_t(1));
    QVERIFY(rig.port.outSentArmed());
    QVERIFY(rig.dispatcher.calls.isEmpty());
    QCOMPARE(rig.cycle.connectionHint(), QStringLiteral("Состояние соединения"));
}

// buildRequest() only queues: it neither sends nor arms the timer. With something already queued,
// the lead-in must add no Idle and leave the timer alone, because arming it again would cut short
// the wait of a running exchange.
void TestExchangeCycle::leadInOnBusyQueueDoesNothing()
{
    Rig rig;
    rig.cycle.buildRequest(RequestKind::ReadClock);
    rig.cycle.queueLeadIn();
    QCOMPARE(rig.cycle.requestQueue().count(), std::size_t(1));
    QCOMPARE(rig.cycle.requestQueue().head().kind, RequestKind::ReadClock);
    QVERIFY(!rig.port.timerDeadline(rig.cycle.timerTrigger()).has_value());
}

void TestExchangeCycle::replyInOneBurst()
{
    Rig rig;
    QSignalSpy light(&rig.cycle, &ExchangeCycle::connectionLightChanged);
    rig.cycle.queueLeadIn();
    rig.cycle.buildRequest(RequestKind::ReadIdentity);
    rig.port.advanceToNextEvent(); // Idle
    rig.port.advanceToNextEvent(); // output sent
    QCOMPARE(rig.monitor.lineCount(), 1);
    QVERIFY(rig.lineText(0).startsWith(QStringLiteral("< 14:03:27.512   8 Байт ")));

    const QByteArray reply = ztlReadReply(0x0000, 32);
    rig.port.advance(30);
    rig.port.deliver(reply);
    const qint64 lastByteAt = rig.port.now();
    rig.clock.advanceMs(100);
    // The loop also ends when the port has no event left, so a cycle that stalls fails the next
    // check instead of hanging the test.
    while (rig.dispatcher.calls.isEmpty() && rig.port.advanceToNextEvent()) {
    }
    QCOMPARE(rig.dispatcher.calls.size(), 1);
    QCOMPARE(rig.dispatcher.calls[0].bytes, reply);
    QCOMPARE(rig.dispatcher.calls[0].kind, RequestKind::ReadIdentity);
    // The whole reply came at once, yet it is judged only after 55 to 110 ms of silence behind its
    // last byte.
    const qint64 gap = rig.dispatcher.calls[0].atMs - lastByteAt;
    QVERIFY2(gap >= 55 && gap <= 110, qPrintable(QString::number(gap)));

    QCOMPARE(rig.monitor.lineCount(), 2);
    QVERIFY(rig.lineText(1).startsWith(QStringLiteral("> 14:03:27.612  41 Байт 3A 20 00 00 00 11 ")));
    QVERIFY(rig.lineText(1).endsWith(QStringLiteral("2E 0D 0A Данные приняты.")));
    // each line keeps its bytes and the request they belong to, to be explained later
    const MonitorFrame &sent = rig.monitor.line(0).frame;
    QCOMPARE(sent.direction, FrameDirection::Sent);
    QCOMPARE(sent.bytes, kIdentityFrame);
    QCOMPARE(sent.context.kind, RequestKind::ReadIdentity);
    QCOMPARE(sent.context.protocol, ProtocolKind::ZtlUsb);
    const MonitorFrame &received = rig.monitor.line(1).frame;
    QCOMPARE(received.direction, FrameDirection::Received);
    QCOMPARE(received.bytes, reply);
    QCOMPARE(received.context.kind, RequestKind::ReadIdentity);
    QVERIFY(rig.cycle.connectionLit());
    QCOMPARE(rig.cycle.connectionHint(), QStringLiteral("Соединение установлено"));
    QCOMPARE(light.size(), 1);
    QVERIFY(rig.cycle.requestQueue().isEmpty());
    QVERIFY(!rig.port.advanceToNextEvent()); // stopped: polling is off
}

// The reply wait is nine to ten steps of 55 ms, 495 to 550 ms from the output-sent event. When it
// passes with nothing received, the request is dropped without a repeat, the dispatcher is not
// called and the hint changes to "no connection".
void TestExchangeCycle::noReply()
{
    Rig rig;
    rig.cycle.queueLeadIn();
    rig.cycle.buildRequest(RequestKind::ReadClock);
    rig.port.advanceToNextEvent();
    rig.port.advanceToNextEvent();
    const qint64 sentAt = rig.port.now();
    QCOMPARE(rig.monitor.lineCount(), 1);
    rig.port.advanceToNextEvent();
    const qint64 waited = rig.port.now() - sentAt;
    QVERIFY2(waited >= 495 && waited <= 550, qPrintable(QString::number(waited)));
    QVERIFY(rig.dispatcher.calls.isEmpty());
    QCOMPARE(rig.monitor.lineCount(), 2);
    QCOMPARE(rig.lineText(1), QStringLiteral("> 14:03:27.512   0 Байт Нет ответа."));
    QCOMPARE(rig.monitor.line(1).text.size(), 256);
    QVERIFY(!rig.cycle.connectionLit());
    QCOMPARE(rig.cycle.connectionHint(), QStringLiteral("Нет соединения"));
    QVERIFY(rig.cycle.requestQueue().isEmpty());
}

// Each TS takes 15 bytes. Over ZTL-USB 7 of them are 105 bytes, read as 45, 45 and 15, each
// address 2D hex after the one before; over Modbus-RTU 20 are 300 bytes or 150 registers, read as
// 120 and 30, the second from 0x0800 + 0x78.
void TestExchangeCycle::pollingBatch_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("tsCount");
    QTest::addColumn<QList<QByteArray>>("expected");

    QTest::newRow("ZTL-USB, no TS") << 0 << 0
                                    << QList<QByteArray>{ztlRead(0x0200, 6), ztlRead(0x0100, 9)};
    QTest::newRow("ZTL-USB, 7 TS")
        << 0 << 7
        << QList<QByteArray>{ztlRead(0x0200, 6), ztlRead(0x0100, 9), ztlRead(0x0400, 45),
                             ztlRead(0x042D, 45), ztlRead(0x045A, 15)};
    QTest::newRow("Modbus-RTU, no TS")
        << 1 << 0 << QList<QByteArray>{modbusRead(1, 0x0700, 3), modbusRead(1, 0x0500, 5)};
    QTest::newRow("Modbus-RTU, 20 TS")
        << 1 << 20
        << QList<QByteArray>{modbusRead(1, 0x0700, 3), modbusRead(1, 0x0500, 5),
                             modbusRead(1, 0x0800, 120), modbusRead(1, 0x0878, 30)};
}

void TestExchangeCycle::pollingBatch()
{
    QFETCH(int, protocol);
    QFETCH(int, tsCount);
    QFETCH(QList<QByteArray>, expected);

    Rig rig;
    rig.cycle.setLinkProtocol(linkProtocol(static_cast<ProtocolKind>(protocol)));
    rig.cycle.setPolledTsCount(static_cast<std::uint32_t>(tsCount));
    rig.cycle.setPollingOn(true);
    rig.cycle.queueLeadIn();
    // Unanswered requests: each ends after the reply wait; run two batches.
    while (rig.port.sentFrames().size() < 2 * expected.size() && rig.port.advanceToNextEvent()) {
    }
    // The second batch must repeat the first in full: unanswered requests neither stop the polling
    // nor change its order.
    QCOMPARE(frames(rig.port), expected + expected);
    // Each batch starts with an Idle: one gap between the last wait and the next send.
    const auto &sent = rig.port.sentFrames();
    // Measured from the last frame of the first batch to the first frame of the second: at least a
    // full reply wait of 495 ms plus 55 ms of Idle, 550 ms together.
    const qint64 pause = sent[expected.size()].atMs - sent[expected.size() - 1].atMs;
    QVERIFY2(pause >= 495 + 55, qPrintable(QString::number(pause)));
}

void TestExchangeCycle::pollingOffStopsWhenDry()
{
    Rig rig;
    rig.answerZtlReads();
    rig.cycle.queueLeadIn();
    rig.cycle.buildRequest(RequestKind::ReadClock);
    rig.cycle.buildRequest(RequestKind::ReadDiagnostics);
    // This loop ends only because polling is off; with polling on, there would always be a next
    // event.
    while (rig.port.advanceToNextEvent()) {
    }
    QCOMPARE(frames(rig.port), (QList<QByteArray>{ztlRead(0x0100, 9), ztlRead(0x0200, 6)}));
    QCOMPARE(rig.dispatcher.calls.size(), 2);
    QVERIFY(rig.cycle.requestQueue().isEmpty());
    QVERIFY(!rig.port.timerDeadline(rig.cycle.timerTrigger()).has_value());
}

void TestExchangeCycle::followUpsGoBeforeNextBatch()
{
    Rig rig;
    rig.answerZtlReads();
    rig.cycle.setPollingOn(true);
    rig.dispatcher.onDispatch = [&rig](const DeviceRequest &answered) {
        // Just the identity reply brings follow-ups. Queueing them after every reply would keep
        // the queue from running dry, and the polled batch would never come.
        if (answered.kind == RequestKind::ReadIdentity) {
            rig.cycle.buildRequest(RequestKind::ReadConfig);
            rig.cycle.buildRequest(RequestKind::ReadDiagnostics);
            rig.cycle.buildRequest(RequestKind::ReadClock);
        }
    };
    rig.cycle.queueLeadIn();
    rig.cycle.buildRequest(RequestKind::ReadIdentity);
    while (rig.port.sentFrames().size() < 8 && rig.port.advanceToNextEvent()) {
    }
    // One identity read, three for the configuration (45 + 45 + 38 = 128 bytes), the follow-up
    // diagnostics and clock reads, then the same two again as the first polled batch.
    const QList<QByteArray> expected{
        ztlRead(0x0000, 32), ztlRead(0x0300, 45), ztlRead(0x032D, 45), ztlRead(0x035A, 38),
        ztlRead(0x0200, 6),  ztlRead(0x0100, 9),  ztlRead(0x0200, 6),  ztlRead(0x0100, 9)};
    QCOMPARE(frames(rig.port), expected);
    // The follow-ups leave one after the other; the batch waits for its Idle.
    const auto &sent = rig.port.sentFrames();
    // Frames 3 and 4 leave from one filled queue, while 5 and 6 lie on either side of the batch's
    // Idle, so the second distance must be the larger.
    QVERIFY(sent[4].atMs - sent[3].atMs < sent[6].atMs - sent[5].atMs);
}

void TestExchangeCycle::foreignTimerHandleIgnored()
{
    Rig rig;
    const auto other = rig.port.addTimerTrigger();
    QVERIFY(other != rig.cycle.timerTrigger());
    rig.cycle.queueLeadIn();
    rig.cycle.buildRequest(RequestKind::ReadClock);
    rig.port.advanceToNextEvent();
    rig.port.advanceToNextEvent(); // awaiting reply
    const auto deadline = rig.port.timerDeadline(rig.cycle.timerTrigger());
    rig.port.setTimerTrigger(other, 1, true);
    rig.port.advanceToNextEvent(); // the other trigger expires
    QVERIFY(rig.port.now() < *deadline);
    // If the cycle took this event or the one before for its own, it would end the wait early,
    // drop the clock read and log a second line, which the checks that follow rule out.
    rig.port.emitTimer(0);
    QCOMPARE(rig.cycle.requestQueue().count(), std::size_t(1));
    QCOMPARE(rig.monitor.lineCount(), 1);
    QCOMPARE(rig.port.timerDeadline(rig.cycle.timerTrigger()), deadline);
}

void TestExchangeCycle::bytesBeforeOutSentDiscarded()
{
    Rig rig;
    rig.port.setAutoOutSent(false);
    rig.cycle.queueLeadIn();
    rig.cycle.buildRequest(RequestKind::ReadClock);
    rig.port.advanceToNextEvent(); // sent, output not yet out
    QCOMPARE(rig.port.sentFrames().size(), 1);
    rig.port.deliver(bytes({0xEE, 0xEE, 0xEE}));
    QCOMPARE(rig.cycle.rxLength(), std::uint16_t(3));
    rig.port.advance(5);
    rig.port.fireOutSent();
    // Bytes received before the request was out cannot be its reply. If they were kept, the three
    // would stand in front of the reply and the dispatcher would get 21 bytes instead of 18.
    QCOMPARE(rig.cycle.rxLength(), std::uint16_t(0));
    const QByteArray reply = ztlReadReply(0x0100, 9);
    rig.port.advance(20);
    rig.port.deliver(reply);
    rig.port.advanceToNextEvent();
    QCOMPARE(rig.dispatcher.calls.size(), 1);
    QCOMPARE(rig.dispatcher.calls[0].bytes, reply);
}

void TestExchangeCycle::replySplitByLongPause()
{
    Rig rig;
    rig.port.setAutoOutSent(false);
    rig.cycle.queueLeadIn();
    rig.cycle.buildRequest(RequestKind::ReadIdentity);
    rig.cycle.buildRequest(RequestKind::ReadClock);
    rig.port.advanceToNextEvent(); // identity put
    rig.port.fireOutSent();
    const QByteArray reply = ztlReadReply(0x0000, 32);
    // The 41 bytes are cut into 20 and 21. The pause of 200 ms is past the longest gap of 110 ms,
    // so the first part counts as the whole reply.
    const QByteArray first = reply.left(20), second = reply.mid(20);
    rig.port.advance(10);
    rig.port.deliver(first);
    rig.port.advance(200); // the pause ends the reply: the head is done with the first part
    QCOMPARE(rig.dispatcher.calls.size(), 1);
    QCOMPARE(rig.dispatcher.calls[0].bytes, first);
    QCOMPARE(rig.dispatcher.calls[0].kind, RequestKind::ReadIdentity);
    QCOMPARE(rig.port.sentFrames().size(), 2); // the clock read was put, not yet out

    // The rest comes after the clock read was handed over but before its output-sent event:
    // it ends the clock read one tick later, the first part not handed over a second time.
    rig.port.deliver(second);
    QCOMPARE(rig.cycle.rxLength(), std::uint16_t(second.size()));
    // 120 ms covers the longest gap. The clock read ends on bytes that belong to the identity
    // read: the cycle goes by order and timing here, and this dispatcher does not judge the
    // content.
    rig.port.advance(120);
    QCOMPARE(rig.dispatcher.calls.size(), 2);
    QCOMPARE(rig.dispatcher.calls[1].bytes, second);
    QCOMPARE(rig.dispatcher.calls[1].kind, RequestKind::ReadClock);
    QCOMPARE(rig.monitor.lineCount(), 3); // sent identity, received twice
}

void TestExchangeCycle::rearmWhileInFlight_data()
{
    QTest::addColumn<bool>("outputSent");
    QTest::newRow("awaiting reply") << true;
    QTest::newRow("before output sent") << false;
}

void TestExchangeCycle::rearmWhileInFlight()
{
    QFETCH(bool, outputSent);
    Rig rig;
    // A first exchange runs to its end so that there is an earlier reply which could wrongly be
    // handed over again for the clock read.
    rig.answerZtlReads();
    rig.cycle.queueLeadIn();
    rig.cycle.buildRequest(RequestKind::ReadDiagnostics);
    while (rig.dispatcher.calls.isEmpty() && rig.port.advanceToNextEvent()) {
    }
    const QByteArray previous = rig.dispatcher.calls[0].bytes;

    rig.port.setResponder({});
    rig.port.setAutoOutSent(outputSent);
    rig.cycle.buildRequest(RequestKind::ReadClock);
    rig.cycle.sendHeadRequest();
    if (outputSent)
        rig.port.advanceToNextEvent();
    const qint64 armedAt = rig.port.now();
    // Arming again replaces the reply wait of at least 495 ms with a gap of at most 110 ms, so the
    // next expiry ends the clock read early, with nothing received for it.
    rig.cycle.armTimer();
    rig.port.advanceToNextEvent();
    QVERIFY(rig.port.now() - armedAt <= 110);
    QVERIFY(rig.cycle.requestQueue().isEmpty());
    // Cut short, the clock read is unanswered; the diagnostics reply before it is not taken
    // for its reply, whether its output-sent event came or not.
    QCOMPARE(rig.dispatcher.calls.size(), 1);
    QCOMPARE(rig.dispatcher.calls[0].bytes, previous);
    QVERIFY(rig.lineText(rig.monitor.lineCount() - 1).endsWith(QStringLiteral("Нет ответа.")));
    QVERIFY(!rig.cycle.connectionLit());
}

void TestExchangeCycle::clearQueueWhileReceiving()
{
    Rig rig;
    rig.cycle.setPollingOn(false);
    rig.cycle.queueLeadIn();
    rig.cycle.buildRequest(RequestKind::ReadConfig);
    rig.port.advanceToNextEvent();
    rig.port.advanceToNextEvent(); // first chunk out
    const QByteArray reply = ztlReadReply(0x0300, 45);
    rig.port.deliver(reply.left(10));
    // Clearing must stop the reception as well as the queue: the configuration's two further
    // chunks are not sent, and the 10 bytes already in are neither dispatched nor logged.
    rig.cycle.clearQueue();
    rig.port.advance(30);
    rig.port.deliver(reply.mid(10));
    // 1000 ms is longer than both the gap and the reply wait, at most 550 ms, so a timer left
    // running would show itself.
    rig.port.advance(1000);
    QVERIFY(rig.dispatcher.calls.isEmpty());
    QCOMPARE(rig.monitor.lineCount(), 1); // only the sent line
    QCOMPARE(rig.port.sentFrames().size(), 1);

    // The cycle starts again cleanly: the stale bytes are dropped at the next output-sent.
    rig.answerZtlReads();
    rig.cycle.queueLeadIn();
    rig.cycle.buildRequest(RequestKind::ReadClock);
    while (rig.port.advanceToNextEvent()) {
    }
    QCOMPARE(rig.dispatcher.calls.size(), 1);
    // An exact match proves that the 54 bytes of the broken-off reply do not stand in front of the
    // clock's 18.
    QCOMPARE(rig.dispatcher.calls[0].bytes, ztlReadReply(0x0100, 9));
}

void TestExchangeCycle::refusedHeadDoesNotStall_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("function");
    QTest::newRow("ZTL-USB operation 4") << 0 << 2 << 4 << 0;
    QTest::newRow("ZTL-USB kind above 17") << 0 << 42 << 0 << 0;
    QTest::newRow("Modbus-RTU function 6") << 1 << 8 << 0 << 6;
}

void TestExchangeCycle::refusedHeadDoesNotStall()
{
    QFETCH(int, protocol);
    QFETCH(int, kind);
    QFETCH(int, operation);
    QFETCH(int, function);
    Rig rig;
    rig.cycle.setLinkProtocol(linkProtocol(static_cast<ProtocolKind>(protocol)));
    DeviceRequest bad;
    bad.kind = static_cast<RequestKind>(kind);
    bad.operation = static_cast<std::uint8_t>(operation);
    bad.length = 2;
    bad.function = static_cast<std::uint8_t>(function);
    bad.quantity = 1;
    rig.cycle.queueLeadIn();
    // Appended straight to the queue, past buildRequest(), to get a request in that the protocol
    // refuses to send.
    rig.cycle.requestQueue().append(bad);
    rig.cycle.buildRequest(RequestKind::ReadClock);

    rig.port.advanceToNextEvent(); // Idle done, the refused head sends nothing
    QVERIFY(rig.port.sentFrames().isEmpty());
    // Nothing was sent, so no output-sent event will move the cycle on; the timer armed here has
    // to. Without it the clock read would wait behind the refused head for good.
    const auto deadline = rig.port.timerDeadline(rig.cycle.timerTrigger());
    QVERIFY(deadline.has_value());
    QVERIFY(*deadline - rig.port.now() <= 110);
    rig.port.advanceToNextEvent(); // it is dropped, the clock read goes out
    QCOMPARE(rig.port.sentFrames().size(), 1);
    QCOMPARE(rig.cycle.requestQueue().count(), std::size_t(1));
    QCOMPARE(rig.cycle.requestQueue().head().kind, RequestKind::ReadClock);
    QCOMPARE(rig.monitor.lineCount(), 1);
    QCOMPARE(rig.lineText(0), QStringLiteral("< 14:03:27.512   0 Байт Запрос не отправлен."));
    QVERIFY(rig.dispatcher.calls.isEmpty());
    // A request that never left tells nothing about the link, so the hint keeps its first text.
    QCOMPARE(rig.cycle.connectionHint(), QStringLiteral("Состояние соединения"));
}

void TestExchangeCycle::replyLongerThanBufferIsCut()
{
    Rig rig;
    rig.cycle.queueLeadIn();
    rig.cycle.buildRequest(RequestKind::ReadClock);
    rig.port.advanceToNextEvent();
    rig.port.advanceToNextEvent();
    QByteArray flood;
    for (int i = 0; i < 300; ++i)
        flood.append(static_cast<char>(i));
    rig.port.deliver(flood.left(200));
    rig.port.advance(40);
    rig.port.deliver(flood.mid(200));
    QCOMPARE(rig.port.bytesWaiting(), qsizetype(0));
    // The buffer takes 256 bytes. The 44 bytes over are still read from the port, so they cannot
    // wait there and turn up in a later reply, and are then dropped.
    QCOMPARE(rig.cycle.rxLength(), std::uint16_t(256));
    rig.port.advance(40); // still inside the gap of the last arrival
    QVERIFY(rig.dispatcher.calls.isEmpty());
    rig.port.advance(100);
    QCOMPARE(rig.dispatcher.calls.size(), 1);
    QCOMPARE(rig.dispatcher.calls[0].bytes, flood.left(256));
    QVERIFY(rig.monitor.line(1).text.startsWith(QStringLiteral("> 14:03:27.512 256 Байт 00 01 ")));
}

void TestExchangeCycle::closedPortStopsCycle()
{
    Rig rig;
    rig.cycle.setPollingOn(true);
    rig.cycle.queueLeadIn();
    rig.cycle.buildRequest(RequestKind::ReadClock);
    rig.port.advanceToNextEvent();
    rig.port.setOpen(false);
    QVERIFY(!rig.port.advanceToNextEvent());
    // The closed port leaves no event pending, even with polling on. The clock read that was in
    // flight stays at the head and is not handed over.
    QCOMPARE(rig.cycle.requestQueue().count(), std::size_t(1));
    QVERIFY(rig.dispatcher.calls.isEmpty());
}

void TestExchangeCycle::echoOfTheRequest_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("kind");
    // What arrives after the request went out, each piece delay ms after the one before;
    // "echo" stands for the frame just sent.
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QList<int>>("delays");
    QTest::addColumn<QByteArray>("dispatched"); // empty: no reply
    QTest::addColumn<bool>("afterReplyWait");   // judged only after the reply wait

    const QByteArray echo("echo");
    const QByteArray reply = ztlReadReply(0x0000, 32);
    QTest::newRow("ZTL-USB echo and reply in one burst")
        << 0 << 1 << QList<QByteArray>{echo + reply} << QList<int>{2} << reply << false;
    // 200 ms is longer than the gap of 110 ms, so the echo by itself must not end the exchange: it
    // is set aside and the reply wait goes on.
    QTest::newRow("ZTL-USB echo, reply 200 ms later")
        << 0 << 1 << QList<QByteArray>{echo, reply} << QList<int>{1, 200} << reply << false;
    QTest::newRow("ZTL-USB echo split, reply 300 ms later")
        << 0 << 1 << QList<QByteArray>{"ec", "ho", reply} << QList<int>{1, 2, 300} << reply
        << false;
    // A ZTL-USB read reply never equals its request, so an echo alone counts as nothing received,
    // and the verdict comes after the full wait.
    QTest::newRow("ZTL-USB echo only") << 0 << 1 << QList<QByteArray>{echo} << QList<int>{1}
                                       << QByteArray() << true;
    // Function 5 answers with a copy of its request.
    QTest::newRow("Modbus-RTU coil: the copy is the reply")
        << 1 << 8 << QList<QByteArray>{echo} << QList<int>{3} << echo << false;
    // Both copies, 16 bytes, arrive within one gap: the first 8 are removed as the echo and the
    // other 8 are the reply.
    QTest::newRow("Modbus-RTU coil: echo and reply")
        << 1 << 8 << QList<QByteArray>{echo, echo} << QList<int>{1, 5} << echo << false;
}

void TestExchangeCycle::echoOfTheRequest()
{
    QFETCH(int, protocol);
    QFETCH(int, kind);
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QList<int>, delays);
    QFETCH(QByteArray, dispatched);
    QFETCH(bool, afterReplyWait);

    Rig rig;
    rig.cycle.setLinkProtocol(linkProtocol(static_cast<ProtocolKind>(protocol)));
    rig.sources.tuCommand = 0xFF00;
    rig.cycle.queueLeadIn();
    rig.cycle.buildRequest(static_cast<RequestKind>(kind), rig.sources);
    rig.port.advanceToNextEvent(); // Idle
    rig.port.advanceToNextEvent(); // output sent
    QCOMPARE(rig.monitor.lineCount(), 1);
    const QByteArray sent = rig.port.lastFrame();
    const qint64 sentAt = rig.port.now();
    // Whole pieces are matched first: "ec" and "ho" give the first 3 bytes and the rest of the
    // sent frame. The final replace serves an echo joined to a reply, and leaves a plain reply or
    // an empty array as it is.
    auto expand = [&sent](QByteArray b) {
        if (b == "echo")
            return sent;
        if (b == "ec")
            return sent.left(3);
        if (b == "ho")
            return sent.mid(3);
        return b.replace("echo", sent);
    };
    for (int i = 0; i < pieces.size(); ++i) {
        rig.port.advance(delays[i]);
        rig.port.deliver(expand(pieces[i]));
    }
    while (rig.monitor.lineCount() < 2 && rig.port.advanceToNextEvent()) {
    }
    QCOMPARE(rig.monitor.lineCount(), 2);
    // the line keeps the bytes it shows, the echo gone, and the link they came over
    QCOMPARE(rig.monitor.line(1).frame.bytes, expand(dispatched));
    QCOMPARE(rig.monitor.line(1).frame.context.protocol, static_cast<ProtocolKind>(protocol));
    QCOMPARE(rig.monitor.line(0).frame.context.station, std::uint8_t(1));
    if (dispatched.isEmpty()) {
        QVERIFY(rig.dispatcher.calls.isEmpty());
        QVERIFY(rig.lineText(1).endsWith(QStringLiteral("0 Байт Нет ответа.")));
        QVERIFY(!rig.cycle.connectionLit());
    } else {
        QCOMPARE(rig.dispatcher.calls.size(), 1);
        QCOMPARE(rig.dispatcher.calls[0].bytes, expand(dispatched));
        QVERIFY(rig.lineText(1).contains(
            QStringLiteral(" %1 Байт ").arg(expand(dispatched).size(), 3)));
    }
    const qint64 judgedAfter = rig.port.now() - sentAt;
    // The flag is checked both ways: rows without it must be judged before 495 ms, so a cycle that
    // finds the reply but lets the wait run out fails too. The slowest of them, 1 + 2 + 300 ms
    // plus a gap of at most 110, comes to 413.
    QVERIFY2(afterReplyWait == (judgedAfter >= 9 * 55), qPrintable(QString::number(judgedAfter)));
}

void TestExchangeCycle::sentRequestIsNotCalledUnsent()
{
    // The archive count exists only over ZTL-USB; the protocol changes while it is in flight.
    Rig rig;
    rig.cycle.queueLeadIn();
    rig.cycle.buildRequest(RequestKind::ReadRetroCount);
    rig.port.advanceToNextEvent(); // Idle
    rig.port.advanceToNextEvent(); // output sent
    QCOMPARE(rig.port.sentFrames().size(), 1);
    // Modbus-RTU has no frame for this request, so a cycle that worked out only now whether it
    // could be sent would call it unsent. What counts is the frame that has already gone.
    rig.cycle.setLinkProtocol(linkProtocol(ProtocolKind::ModbusRtu));
    rig.port.advance(3);
    const QByteArray reply = ztlReadReply(0x0000, 1);
    rig.port.deliver(reply);
    while (rig.monitor.lineCount() < 2 && rig.port.advanceToNextEvent()) {
    }
    QCOMPARE(rig.dispatcher.calls.size(), 1);
    QCOMPARE(rig.dispatcher.calls[0].bytes, reply);
    QVERIFY(rig.lineText(1).endsWith(QStringLiteral("Данные приняты.")));
    QVERIFY(!rig.lineText(1).contains(QStringLiteral("не отправлен")));
}

void TestExchangeCycle::coilReplyBehindTheEchoOfAnEchoingLine_data()
{
    QTest::addColumn<bool>("lineEchoes");
    QTest::addColumn<int>("replyAfterMs"); // after the copy of the coil write; -1: none
    // 150 ms is longer than the gap, so the echo stands alone when the line falls silent. The
    // cycle must not take it for the reply, although on a line without echo a lone copy is exactly
    // that.
    QTest::newRow("echoing line, reply 150 ms behind the echo") << true << 150;
    QTest::newRow("echoing line, the echo alone: unanswered") << true << -1;
    QTest::newRow("line without echo, the copy is the reply") << false << 30;
}

void TestExchangeCycle::coilReplyBehindTheEchoOfAnEchoingLine()
{
    QFETCH(bool, lineEchoes);
    QFETCH(int, replyAfterMs);

    Rig rig;
    rig.cycle.setLinkProtocol(linkProtocol(ProtocolKind::ModbusRtu));
    rig.sources.tuCommand = 0xFF00;
    // The module answers 30 ms after a request has crossed the line; the line brings every
    // request back first when it echoes. The coil write's reply comes replyAfterMs after.
    const QByteArray diagnosticsReply = [] {
        // Station 1, function 3 and six data bytes answer the three registers of the diagnostics
        // read. The reply differs from its request, so a copy of the request in front of it can
        // only be an echo.
        QByteArray f = bytes({1, 3, 6, 1, 2, 3, 4, 5, 6});
        const std::uint16_t crc = crc16(f);
        return f.append(static_cast<char>(crc & 0xFF)).append(static_cast<char>(crc >> 8));
    }();
    rig.port.setResponder([&](const QByteArray &frame) {
        const qint64 in = rig.port.wireTimeMs(frame.size());
        if (lineEchoes)
            rig.port.deliverAfter(in, frame);
        // The second byte is the function code: 3 is a read, and the other frame sent here is the
        // coil write, which a module confirms by returning it unchanged.
        if (frame[1] == 3)
            rig.port.deliverAfter(in + 30, diagnosticsReply);
        else if (replyAfterMs >= 0)
            rig.port.deliverAfter(in + replyAfterMs, frame);
    });
    rig.cycle.queueLeadIn();
    // The order matters: the first read shows the cycle whether the line echoes. In
    // echoOfTheRequest(), with no exchange before it, a lone copy of the coil write is taken as
    // the reply; here, behind an echoed read, the same copy is not.
    rig.cycle.buildRequest(RequestKind::ReadDiagnostics);
    rig.cycle.buildRequest(RequestKind::SetTu, rig.sources);
    rig.cycle.buildRequest(RequestKind::ReadDiagnostics);
    while (rig.port.advanceToNextEvent()) {
    }

    const QByteArray coil = rig.port.sentFrames()[1].bytes;
    QList<RequestKind> kinds;
    for (const Dispatch &d : std::as_const(rig.dispatcher.calls))
        kinds.append(d.kind);
    if (replyAfterMs < 0) {
        // A switch the module never confirmed is not reported as done.
        QCOMPARE(kinds,
                 (QList<RequestKind>{RequestKind::ReadDiagnostics, RequestKind::ReadDiagnostics}));
        QVERIFY(rig.lineText(3).endsWith(QStringLiteral(" 0 Байт Нет ответа.")));
    } else {
        QCOMPARE(kinds, (QList<RequestKind>{RequestKind::ReadDiagnostics, RequestKind::SetTu,
                                            RequestKind::ReadDiagnostics}));
        QCOMPARE(rig.dispatcher.calls[1].bytes, coil);
    }
    QCOMPARE(rig.dispatcher.calls.first().bytes, diagnosticsReply);
    // Nothing of the coil write's exchange is left over for the next request.
    QCOMPARE(rig.dispatcher.calls.last().bytes, diagnosticsReply);
}

void TestExchangeCycle::lateReplyNeverAnswersTheNextRequest_data()
{
    QTest::addColumn<bool>("modbus");
    QTest::addColumn<int>("lateMs"); // after the request went out; -1: never
    // Both 600 and 900 ms lie beyond the longest reply wait of 550 ms, so the first read has been
    // given up by the time its reply comes.
    for (const bool modbus : {true, false}) {
        const char *p = modbus ? "Modbus-RTU" : "ZTL-USB";
        QTest::addRow("%s, reply 600 ms late", p) << modbus << 600;
        QTest::addRow("%s, reply 900 ms late", p) << modbus << 900;
        QTest::addRow("%s, no reply at all", p) << modbus << -1;
    }
}

// A module (or gateway) answers the first read of a TS table too late. Its reply must not be
// taken for the next read's (over Modbus-RTU the first two chunks have the same size; over
// ZTL-USB it would be called accepted): the next read goes out only once the line has been
// quiet, every later read gets its own reply, and the late one is logged as dropped.
void TestExchangeCycle::lateReplyNeverAnswersTheNextRequest()
{
    QFETCH(bool, modbus);
    QFETCH(int, lateMs);
    Rig rig;
    rig.cycle.setLinkProtocol(linkProtocol(modbus ? ProtocolKind::ModbusRtu : ProtocolKind::ZtlUsb));
    // At 15 bytes each this takes 12 reads of 45 bytes over ZTL-USB, or 270 registers in reads of
    // 120, 120 and 30 over Modbus-RTU, so there is a second read to mix up with the first and more
    // behind it.
    rig.sources.tsCount = 36; // 540 bytes
    // The reply to a read: its registers or bytes filled with the low byte of its address.
    auto replyTo = [modbus](const QByteArray &frame) {
        // The fill tells replies of equal size apart: a read from 0x0800 is filled with 00, one
        // from 0x0878 with 78.
        const int first = (std::uint8_t(frame[2]) << 8) | std::uint8_t(frame[3]);
        if (!modbus)
            return ztlReadReply(first, std::uint8_t(frame[6]), first & 0xFF);
        const int quantity = (std::uint8_t(frame[4]) << 8) | std::uint8_t(frame[5]);
        QByteArray reply = bytes({1, 3, 2 * quantity});
        reply.append(QByteArray(2 * quantity, char(first & 0xFF)));
        const std::uint16_t crc = crc16(reply);
        reply.append(char(crc & 0xFF)).append(char(crc >> 8));
        return reply;
    };
    int requests = 0;
    rig.port.setResponder([&](const QByteArray &frame) {
        // Only the first request is answered late or not at all; lateMs runs from the send, with
        // no wire time added.
        if (requests++ == 0) {
            if (lateMs >= 0)
                rig.port.deliverAfter(lateMs, replyTo(frame));
            return;
        }
        rig.port.deliverAfter(rig.port.wireTimeMs(frame.size()) + 5, replyTo(frame));
    });
    rig.cycle.queueLeadIn();
    rig.cycle.buildRequest(RequestKind::ReadTsStates, rig.sources);
    // At most 400 events, so a queue that never empties ends in failed checks, not in an endless
    // loop. The 2000 ms after it bring out anything still under way, such as a second dispatch.
    for (int i = 0; i < 400 && !rig.cycle.requestQueue().isEmpty(); ++i)
        rig.port.advanceToNextEvent();
    rig.port.advance(2000);

    // The first read unanswered; every other read dispatched with its own reply.
    const auto &sent = rig.port.sentFrames();
    QVERIFY(sent.size() >= 3);
    QCOMPARE(rig.dispatcher.calls.size(), sent.size() - 1);
    for (qsizetype i = 0; i < rig.dispatcher.calls.size(); ++i)
        QCOMPARE(rig.dispatcher.calls[i].bytes, replyTo(sent[std::size_t(i) + 1].bytes));
    QStringList results;
    for (int i = 0; i < rig.monitor.lineCount(); ++i) {
        if (rig.lineText(i).startsWith('>'))
            results << rig.lineText(i);
    }
    // One result for each frame sent, plus a line of its own for the late reply, which must come
    // right behind the "no reply" of the first read.
    QCOMPARE(results.size(), int(sent.size()) + (lateMs >= 0 ? 1 : 0));
    QVERIFY(results[0].endsWith(QStringLiteral("Нет ответа.")));
    if (lateMs >= 0)
        QVERIFY2(results[1].endsWith(QStringLiteral("Поздний ответ: отброшен.")),
                 qPrintable(results[1]));
    QVERIFY(results.last().endsWith(QStringLiteral("Данные приняты.")));
    // The late line is explained as the reply of the read given up on. Every received line
    // carries, as a value, the judgement its text shows; a sent line none.
    for (int i = 0; i < rig.monitor.lineCount(); ++i) {
        const MonitorLine &line = rig.monitor.line(i);
        if (line.text.contains(QStringLiteral("Поздний ответ"))) {
            QCOMPARE(line.frame.context.kind, RequestKind::ReadTsStates);
            QCOMPARE(line.frame.bytes, replyTo(sent[0].bytes));
        }
        if (line.frame.direction == FrameDirection::Sent) {
            QVERIFY(!line.frame.outcome);
            continue;
        }
        if (line.frame.direction != FrameDirection::Received)
            continue;
        QVERIFY(line.frame.outcome);
        const ReplyStatus status = line.frame.outcome->status;
        // Comparing two truth values checks both directions: the text must be there with its
        // status and absent without it.
        QCOMPARE(line.text.trimmed().endsWith(QStringLiteral("Нет ответа.")),
                 status == ReplyStatus::NotAnswered);
        QCOMPARE(line.text.contains(QStringLiteral("Поздний ответ")),
                 status == ReplyStatus::LateReply);
        QCOMPARE(line.text.trimmed().endsWith(QStringLiteral("Данные приняты.")),
                 status == ReplyStatus::Accepted);
    }
    // The second read waited for a quiet line, not longer than it had to.
    const qint64 gap = sent[1].atMs - sent[0].atMs;
    // With no reply at all, the line must stay quiet for a second wait, 2 * 495 = 990 ms in total.
    // A late reply may shorten this to its arrival plus one gap: 655 ms for 600, 955 ms for 900.
    QVERIFY2(gap >= 2 * 495 || (lateMs >= 0 && gap >= lateMs + 55),
             qPrintable(QString::number(gap)));
    // Two waits of at most 550 ms make 1100 ms, and lateMs + 200 does not go beyond that in these
    // rows.
    QVERIFY2(gap <= (lateMs >= 0 ? std::max(lateMs + 200, 1100) : 1100),
             qPrintable(QString::number(gap)));
}

QTEST_GUILESS_MAIN(TestExchangeCycle)
#include "tst_exchange_cycle.moc"
