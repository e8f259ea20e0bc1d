#include "exchange/exchange_cycle.h"
#include "exchange/message_monitor.h"
#include "exchange/qt_serial_port.h"
#include "exchange_test_clock.h"
#include "protocol/modbus_codec.h"
#include "support/exchange_pty.h"
#include "support/failing_io.h"
#include "support/process_usage.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <sys/stat.h>
#include <thread>

using namespace ztl;

namespace {

using ztl::test::cpuNs;
using ztl::test::steadyNs;

QByteArray ztlReadReply(int address, int count)
{
    QByteArray f;
    f.append(char(0x3A)).append(char(count)).append(char(address >> 8)).append(char(address));
    f.append(char(0));
    f.append(QByteArray(count, char(0x5A)));
    int sum = 0;
    for (int i = 1; i < f.size(); ++i)
        sum += static_cast<std::uint8_t>(f[i]);
    f.append(static_cast<char>((256 - sum % 256) % 256));
    f.append(".\r\n");
    return f;
}

// The far end: answers ZTL-USB reads of the given address, ignores the rest. A pty hands the
// request over at once; the peer answers 20 ms later, well after the request's wire time and
// the output-sent event that opens the reply window.
class ZtlPeer {
public:
    ZtlPeer(const ExchangePty &pty, int answeredAddress)
        : pty_(pty), answered_(answeredAddress), thread_([this] { run(); })
    {
    }
    ~ZtlPeer()
    {
        stop_ = true;
        thread_.join();
    }
    std::atomic<qint64> lastReplyNs{0};

private:
    void run()
    {
        QByteArray pending;
        while (!stop_) {
            pending += pty_.read(0, 20);
            while (pending.size() >= 8) {
                const QByteArray frame = pending.left(8);
                pending.remove(0, 8);
                const int address = (static_cast<std::uint8_t>(frame[2]) << 8) |
                                    static_cast<std::uint8_t>(frame[3]);
                if (address != answered_)
                    continue;
                const QByteArray reply = ztlReadReply(address, static_cast<std::uint8_t>(frame[6]));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                pty_.write(reply);
                lastReplyNs = steadyNs();
            }
        }
    }
    const ExchangePty &pty_;
    const int answered_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A module that answers as a USB one does: as soon as the request is in (or 1 ms later),
// whatever the baud rate. With echo on it first sends the request back, as an RS-485 adapter
// that hears itself does.
class FastZtlPeer {
public:
    FastZtlPeer(const ExchangePty &pty, int delayMs, bool echo)
        : pty_(pty), delayMs_(delayMs), echo_(echo), thread_([this] { run(); })
    {
    }
    ~FastZtlPeer()
    {
        stop_ = true;
        thread_.join();
    }

private:
    void run()
    {
        QByteArray pending;
        while (!stop_) {
            pending += pty_.read(0, 20);
            while (pending.size() >= 8) {
                const QByteArray frame = pending.left(8);
                pending.remove(0, 8);
                const int address = (static_cast<std::uint8_t>(frame[2]) << 8) |
                                    static_cast<std::uint8_t>(frame[3]);
                if (echo_)
                    pty_.write(frame);
                if (delayMs_ > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
                pty_.write(ztlReadReply(address, static_cast<std::uint8_t>(frame[6])));
            }
        }
    }
    const ExchangePty &pty_;
    const int delayMs_;
    const bool echo_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

QByteArray withCrc(QByteArray frame)
{
    const std::uint16_t crc =
        crc16Modbus({reinterpret_cast<const std::uint8_t *>(frame.constData()),
                     static_cast<std::size_t>(frame.size())});
    frame.append(static_cast<char>(crc & 0xFF)).append(static_cast<char>(crc >> 8));
    return frame;
}

// What a Modbus-RTU module answers to a read of holding registers or a write of several:
// register contents are the low byte of their own number.
QByteArray modbusReply(const QByteArray &request)
{
    const int function = static_cast<std::uint8_t>(request[1]);
    if (function == 16)
        return withCrc(request.left(6));
    const int first =
        (static_cast<std::uint8_t>(request[2]) << 8) | static_cast<std::uint8_t>(request[3]);
    const int quantity =
        (static_cast<std::uint8_t>(request[4]) << 8) | static_cast<std::uint8_t>(request[5]);
    QByteArray reply = request.left(2);
    reply.append(static_cast<char>(2 * quantity));
    for (int r = first; r < first + quantity; ++r)
        reply.append(char(0)).append(static_cast<char>(r));
    return withCrc(reply);
}

// A Modbus-RTU module at the far end of a line that takes its time. The pty hands a request
// over at once, but on the line its last character is in only after the request's wire time
// from its first; the module then thinks for 5 ms and its reply crosses the line character by
// character. With an echo the line also brings the request back (an RS-485 adapter hearing
// itself), either as it crosses the line or at once, as a pty peer may. With usb the module
// answers 1 ms after the request came, in one piece, whatever the line settings.
class LinePeer {
public:
    enum class Echo { None, AsItGoes, AtOnce };
    LinePeer(const ExchangePty &pty, int baud, int bitsPerChar, Echo echo, bool usb)
        : pty_(pty), charNs_(bitsPerChar * 1'000'000'000LL / baud), echo_(echo), usb_(usb),
          thread_([this] { run(); })
    {
    }
    ~LinePeer()
    {
        stop_ = true;
        thread_.join();
    }

private:
    void run()
    {
        while (!stop_) {
            QByteArray request = pty_.read(0, 20);
            if (request.isEmpty())
                continue;
            const qint64 firstNs = steadyNs();
            for (QByteArray more; !(more = pty_.read(0, 3)).isEmpty();)
                request += more;
            if (request.size() < 8)
                continue;
            if (usb_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                pty_.write(modbusReply(request));
                continue;
            }
            if (echo_ == Echo::AtOnce)
                pty_.write(request);
            else if (echo_ == Echo::AsItGoes)
                writePaced(request, firstNs);
            const qint64 inNs = firstNs + request.size() * charNs_;
            sleepUntil(inNs + 5'000'000);
            writePaced(modbusReply(request), steadyNs());
        }
    }
    void sleepUntil(qint64 ns) const
    {
        const qint64 left = ns - steadyNs();
        if (left > 0)
            std::this_thread::sleep_for(std::chrono::nanoseconds(left));
    }
    // Each character is written once it has crossed the line.
    void writePaced(const QByteArray &bytes, qint64 startNs) const
    {
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            sleepUntil(startNs + (i + 1) * charNs_);
            pty_.write(bytes.mid(i, 1));
        }
    }
    const ExchangePty &pty_;
    const qint64 charNs_;
    const Echo echo_;
    const bool usb_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class TimedDispatcher final : public ResponseDispatcher {
public:
    ReplyOutcome dispatchResponse(std::span<const std::uint8_t> bytes,
                                  const DeviceRequest &answered) override
    {
        replies.append(QByteArray(reinterpret_cast<const char *>(bytes.data()),
                                  static_cast<qsizetype>(bytes.size())));
        kinds.append(answered.kind);
        atNs.append(steadyNs());
        return ReplyOutcome::of(ReplyStatus::Accepted);
    }
    QList<QByteArray> replies;
    QList<RequestKind> kinds;
    QList<qint64> atNs;
};

// The monitor lines of requests that got no reply.
QStringList unansweredLines(const MessageMonitor &monitor)
{
    QStringList lines;
    for (int i = 0; i < monitor.lineCount(); ++i) {
        if (monitor.line(i).text.contains(QStringLiteral("Нет ответа.")))
            lines.append(monitor.line(i).text.trimmed());
    }
    return lines;
}

// The real backend on a pty, with the exchange cycle over it handing every reply to a
// dispatcher that keeps it.
struct PtyExchange {
    ExchangePty pty;
    ExchangeTestClock clock;
    MessageMonitor monitor{clock};
    QtSerialPort port;
    std::unique_ptr<ExchangeCycle> cycle;
    TimedDispatcher dispatcher;

    // Opens the port with these line settings and starts the exchange on it.
    bool open(int baud, int parity = 0, int stopBits = 1)
    {
        if (!pty.isValid())
            return false;
        port.setDevicePath(pty.slavePath());
        port.setBaud(baud);
        port.setParity(static_cast<std::uint8_t>(parity));
        port.setStopBits(static_cast<std::uint16_t>(stopBits));
        if (!port.setOpen(true))
            return false;
        cycle = std::make_unique<ExchangeCycle>(port, monitor);
        cycle->createTriggers();
        cycle->setDispatcher(&dispatcher);
        return true;
    }
};

} // namespace

class TestQtSerialPort : public QObject {
    Q_OBJECT
private slots:
    void openFailures_data();
    void openFailures();
    void busyPort();
    void requestGoesOutAndReplyComesBack_data();
    void requestGoesOutAndReplyComesBack();
    void timerTicks();
    void exchangeOverPty();
    void fastRepliesAreAllTaken_data();
    void fastRepliesAreAllTaken();
    void longRequestsOnASlowLine_data();
    void longRequestsOnASlowLine();
    void peerVanishesReportedOnceWithoutStorm();
    void transientErrorsDoNotEndTheExchange_data();
    void transientErrorsDoNotEndTheExchange();
    void repeatedReadErrorsAreALostPort();
};

void TestQtSerialPort::openFailures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no such device")
        << QStringLiteral("/dev/ztl-no-such-port") << QStringLiteral("не найдено");
    QTest::newRow("no path") << QString() << QStringLiteral("Порт не выбран.");
    QTest::newRow("permission denied") << QStringLiteral("locked") << QStringLiteral("dialout");
}

void TestQtSerialPort::openFailures()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    if (path == QStringLiteral("locked")) {
        if (::geteuid() == 0)
            QSKIP("root opens any device; permissions cannot be shown");
        path = dir.filePath(QStringLiteral("ttyLocked"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        ::chmod(QFile::encodeName(path).constData(), 0);
    }
    QtSerialPort port;
    port.setDevicePath(path);
    QSignalSpy opened(&port, &SerialPort::portOpened);
    QVERIFY(!port.setOpen(true));
    QVERIFY(!port.isOpen());
    QVERIFY2(port.openErrorText().contains(reason), qPrintable(port.openErrorText()));
    QCOMPARE(opened.size(), 0);
}

void TestQtSerialPort::busyPort()
{
    ExchangePty pty;
    QVERIFY(pty.isValid());
    QtSerialPort first, second;
    first.setDevicePath(pty.slavePath());
    second.setDevicePath(pty.slavePath());
    QVERIFY2(first.setOpen(true), qPrintable(first.openErrorText()));
    QVERIFY(!second.setOpen(true));
    QVERIFY2(second.openErrorText().contains(QStringLiteral("занят")),
             qPrintable(second.openErrorText()));
    first.setOpen(false);
    QVERIFY2(second.setOpen(true), qPrintable(second.openErrorText()));
}

void TestQtSerialPort::requestGoesOutAndReplyComesBack_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("count");
    QTest::newRow("9600 8N1, 48 bytes") << 9600 << 0 << 1 << 48;
    QTest::newRow("2400 8E2, 20 bytes") << 2400 << 2 << 2 << 20;
}

void TestQtSerialPort::requestGoesOutAndReplyComesBack()
{
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(int, count);

    ExchangePty pty;
    QVERIFY(pty.isValid());
    QtSerialPort port;
    port.setDevicePath(pty.slavePath());
    port.setBaud(baud);
    port.setParity(static_cast<std::uint8_t>(parity));
    port.setStopBits(static_cast<std::uint16_t>(stopBits));
    QVERIFY2(port.setOpen(true), qPrintable(port.openErrorText()));
    const auto status = port.addStatusTrigger(SerialPort::kOutputSentStatus);
    QSignalSpy outSent(&port, &SerialPort::triggerOutSent);
    QSignalSpy avail(&port, &SerialPort::triggerAvail);

    QByteArray frame(count, 0);
    for (int i = 0; i < count; ++i)
        frame[i] = static_cast<char>(i * 7);
    port.setStatusTrigger(status, 0, true);
    port.putBlock(reinterpret_cast<const std::uint8_t *>(frame.constData()),
                  static_cast<std::size_t>(frame.size()));
    QVERIFY(outSent.wait(2000));
    QCOMPARE(outSent.size(), 1);
    QCOMPARE(pty.read(count, 1000), frame);

    const QByteArray reply = ztlReadReply(0x0100, 9);
    QVERIFY(pty.write(reply));
    QTRY_VERIFY(!avail.isEmpty());
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            std::uint8_t buffer[64];
            const std::size_t n = port.getBlock(buffer, sizeof buffer);
            got.append(reinterpret_cast<const char *>(buffer), static_cast<qsizetype>(n));
            return got.size() >= reply.size();
        }(),
        2000);
    QCOMPARE(got, reply);
    QCOMPARE(outSent.size(), 1); // fires once per arming
}

void TestQtSerialPort::timerTicks()
{
    ExchangePty pty;
    QtSerialPort port;
    port.setDevicePath(pty.slavePath());
    const auto handle = port.addTimerTrigger();
    QSignalSpy fired(&port, &SerialPort::triggerTimer);

    port.setTimerTrigger(handle, 1, true); // closed: nothing fires
    runEventLoop(150);
    QCOMPARE(fired.size(), 0);

    QVERIFY(port.setOpen(true));
    for (const int ticks : {1, 9}) {
        QElapsedTimer timer;
        timer.start();
        port.setTimerTrigger(handle, static_cast<std::uint32_t>(ticks), true);
        QVERIFY(fired.wait(2000));
        const qint64 ms = timer.elapsed();
        QVERIFY2(ms >= ticks * 55, qPrintable(QString::number(ms)));
        QCOMPARE(fired.last().at(0).value<SerialPort::TriggerHandle>(), handle);
        fired.clear();
    }
    port.setTimerTrigger(handle, 1, true);
    port.setTimerTrigger(handle, 0, false);
    runEventLoop(150);
    QCOMPARE(fired.size(), 0);
}

void TestQtSerialPort::exchangeOverPty()
{
    PtyExchange x;
    QVERIFY(x.open(115200));
    ZtlPeer peer(x.pty, 0x0100); // answers the clock, not the diagnostics

    QList<qint64> lineAtNs;
    connect(&x.monitor, &MessageMonitor::lineAppended, this,
            [&lineAtNs] { lineAtNs.append(steadyNs()); });
    x.cycle->queueLeadIn();
    x.cycle->buildRequest(RequestKind::ReadClock);
    x.cycle->buildRequest(RequestKind::ReadDiagnostics);
    QVERIFY(runEventLoop(3000, [&] { return x.monitor.lineCount() == 4; }));
    QVERIFY(x.cycle->requestQueue().isEmpty());

    QCOMPARE(x.dispatcher.replies, QList<QByteArray>{ztlReadReply(0x0100, 9)});
    const double gapMs = (x.dispatcher.atNs[0] - peer.lastReplyNs.load()) / 1e6;
    QVERIFY2(gapMs >= 55, qPrintable(QString::number(gapMs)));
    QVERIFY2(gapMs < 400, qPrintable(QString::number(gapMs))); // a gap, not the reply wait
    QVERIFY(x.monitor.line(1).text.startsWith(
        QStringLiteral("> 14:03:27.512  18 Байт 3A 09 01 00 00 ")));

    // The diagnostics read goes unanswered: it ends one reply wait after it went out.
    const double waitMs = (lineAtNs[3] - lineAtNs[2]) / 1e6;
    QVERIFY2(waitMs >= 495, qPrintable(QString::number(waitMs)));
    QVERIFY(x.monitor.line(3).text.trimmed().endsWith(QStringLiteral("0 Байт Нет ответа.")));
    QVERIFY(!x.cycle->connectionLit());
}

void TestQtSerialPort::fastRepliesAreAllTaken_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("echo");
    for (const int baud : {2400, 19200, 115200}) {
        for (const int delay : {0, 1})
            QTest::addRow("%d Bd, reply after %d ms", baud, delay) << baud << delay << false;
    }
    // Lines so fast that the request has crossed before the port is back in the event loop:
    // the reply must still be announced after "output sent", never before it.
    for (const int baud : {921600, 4000000})
        QTest::addRow("%d Bd, reply at once", baud) << baud << 0 << false;
    QTest::newRow("19200 Bd, echo then reply at once") << 19200 << 0 << true;
    QTest::newRow("2400 Bd, echo then reply after 1 ms") << 2400 << 1 << true;
}

void TestQtSerialPort::fastRepliesAreAllTaken()
{
    QFETCH(int, baud);
    QFETCH(int, delayMs);
    QFETCH(bool, echo);

    PtyExchange x;
    QVERIFY(x.open(baud));
    FastZtlPeer peer(x.pty, delayMs, echo);

    constexpr int kRequests = 20;
    x.cycle->queueLeadIn();
    for (int i = 0; i < kRequests; ++i)
        x.cycle->buildRequest(RequestKind::ReadClock);
    QVERIFY(runEventLoop(20000, [&] { return x.monitor.lineCount() == 2 * kRequests; }));

    const QStringList unanswered = unansweredLines(x.monitor);
    QVERIFY2(unanswered.isEmpty(), qPrintable(unanswered.join('\n')));
    QCOMPARE(x.dispatcher.replies.size(), kRequests);
    for (const QByteArray &reply : std::as_const(x.dispatcher.replies))
        QCOMPARE(reply, ztlReadReply(0x0100, 9));
}

void TestQtSerialPort::longRequestsOnASlowLine_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("echo");
    QTest::addColumn<bool>("usb");
    // The configuration write is 137 bytes: 571 ms at 2400 Bd 8N1, 685 ms with parity and two
    // stop bits, longer than the reply wait.
    const int none = int(LinePeer::Echo::None);
    QTest::newRow("2400 8N1") << 2400 << 0 << 1 << none << false;
    QTest::newRow("2400 8E2, echo as it goes")
        << 2400 << 2 << 2 << int(LinePeer::Echo::AsItGoes) << false;
    QTest::newRow("2400 8N1, echo at once")
        << 2400 << 0 << 1 << int(LinePeer::Echo::AtOnce) << false;
    QTest::newRow("19200 8N1") << 19200 << 0 << 1 << none << false;
    QTest::newRow("2400 8N1 on USB, reply after 1 ms") << 2400 << 0 << 1 << none << true;
}

void TestQtSerialPort::longRequestsOnASlowLine()
{
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(int, echo);
    QFETCH(bool, usb);

    PtyExchange x;
    QVERIFY(x.open(baud, parity, stopBits));
    std::array<std::uint8_t, 128> config{};
    for (std::size_t i = 0; i < config.size(); ++i)
        config[i] = static_cast<std::uint8_t>(i * 3);
    x.cycle->setLinkProtocol(linkProtocol(ProtocolKind::ModbusRtu));
    const int bits = 1 + 8 + (parity != 0 ? 1 : 0) + stopBits;
    LinePeer peer(x.pty, baud, bits, static_cast<LinePeer::Echo>(echo), usb);

    x.cycle->queueLeadIn();
    x.cycle->buildRequest(RequestKind::WriteConfig, RequestSources{.config = config});
    x.cycle->buildRequest(RequestKind::ReadConfig);
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(runEventLoop(10000, [&] { return x.monitor.lineCount() == 4; }));
    qInfo("two exchanges in %lld ms", elapsed.elapsed());

    QCOMPARE(x.dispatcher.kinds,
             (QList<RequestKind>{RequestKind::WriteConfig, RequestKind::ReadConfig}));
    const QByteArray write = x.monitor.line(0).frame.bytes;
    QCOMPARE(write.size(), 137);
    QCOMPARE(x.dispatcher.replies[0], modbusReply(write));
    QCOMPARE(x.dispatcher.replies[1], modbusReply(x.monitor.line(2).frame.bytes));
    QVERIFY(x.cycle->connectionLit());
}

void TestQtSerialPort::peerVanishesReportedOnceWithoutStorm()
{
    ExchangePty pty;
    QVERIFY(pty.isValid());
    QtSerialPort port;
    port.setDevicePath(pty.slavePath());
    std::atomic<int> hookCalls{0};
    port.setErrorHook([&hookCalls] { ++hookCalls; });
    QVERIFY(port.setOpen(true));
    const auto handle = port.addTimerTrigger();
    port.setTimerTrigger(handle, 9, true);
    QSignalSpy closed(&port, &SerialPort::portClosed);
    QSignalSpy fired(&port, &SerialPort::triggerTimer);
    runEventLoop(50);

    pty.closeMaster();
    QVERIFY(runEventLoop(3000, [&] { return hookCalls.load() > 0; }));
    QVERIFY(!port.isOpen());
    QCOMPARE(closed.size(), 1);

    const qint64 cpuBefore = cpuNs();
    QElapsedTimer wall;
    wall.start();
    runEventLoop(1000);
    const double cpuMs = (cpuNs() - cpuBefore) / 1e6;
    const double wallMs = wall.elapsed();
    qInfo("CPU after the peer vanished: %.1f ms in %.0f ms", cpuMs, wallMs);
    QVERIFY2(cpuMs < 0.1 * wallMs, qPrintable(QString::number(cpuMs)));
    QCOMPARE(hookCalls.load(), 1);
    QCOMPARE(fired.size(), 0); // closing disarmed the exchange timer
}

void TestQtSerialPort::transientErrorsDoNotEndTheExchange_data()
{
    using test::failing_io::Call;
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("baud");
    // A read that finds nothing after all (input flushed between the poll and the read), an
    // interrupted one, and a single I/O error of a device that is still there; the same on
    // the write side.
    for (const int baud : {115200, 2400}) {
        QTest::addRow("read EAGAIN, %d Bd", baud) << int(Call::Read) << EAGAIN << baud;
        QTest::addRow("read EINTR, %d Bd", baud) << int(Call::Read) << EINTR << baud;
        QTest::addRow("read EIO, %d Bd", baud) << int(Call::Read) << EIO << baud;
    }
    QTest::newRow("write EAGAIN") << int(Call::Write) << EAGAIN << 115200;
    QTest::newRow("write EINTR") << int(Call::Write) << EINTR << 115200;
}

void TestQtSerialPort::transientErrorsDoNotEndTheExchange()
{
    namespace io = test::failing_io;
    QFETCH(int, call);
    QFETCH(int, error);
    QFETCH(int, baud);

    PtyExchange x;
    QVERIFY(x.open(baud));
    int hookCalls = 0;
    x.port.setErrorHook([&hookCalls] { ++hookCalls; });
    FastZtlPeer peer(x.pty, 1, false);

    constexpr int kRequests = 8;
    const int failuresBefore = io::failuresDone(io::Call(call));
    // The third call of its kind: two exchanges have gone well before it.
    io::fail(io::Call(call), 3, error);
    x.cycle->queueLeadIn();
    for (int i = 0; i < kRequests; ++i)
        x.cycle->buildRequest(RequestKind::ReadClock);
    QVERIFY(runEventLoop(20000, [&] { return x.monitor.lineCount() == 2 * kRequests; }));
    QCOMPARE(io::failuresDone(io::Call(call)), failuresBefore + 1);

    const QStringList unanswered = unansweredLines(x.monitor);
    QVERIFY2(unanswered.isEmpty(), qPrintable(unanswered.join('\n')));
    QCOMPARE(x.dispatcher.replies.size(), kRequests);
    for (const QByteArray &reply : std::as_const(x.dispatcher.replies))
        QCOMPARE(reply, ztlReadReply(0x0100, 9));
    QVERIFY(x.port.isOpen());
    QCOMPARE(hookCalls, 0);
    QVERIFY(x.cycle->connectionLit());
}

void TestQtSerialPort::repeatedReadErrorsAreALostPort()
{
    // A device that fails every read, though it still answers tcgetattr and poll, is not
    // read from in a loop for ever: it goes the way of a lost port, once.
    namespace io = test::failing_io;
    PtyExchange x;
    QVERIFY(x.open(115200));
    int hookCalls = 0;
    x.port.setErrorHook([&hookCalls] { ++hookCalls; });
    QSignalSpy closed(&x.port, &SerialPort::portClosed);
    std::atomic<bool> stop{false};
    std::thread chatter([&] {
        while (!stop) {
            x.pty.write(QByteArray(4, char(0x55)));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    io::fail(io::Call::Read, 1, EIO, 1000);
    const bool lost = runEventLoop(3000, [&] { return hookCalls > 0; });
    io::fail(io::Call::Read, 1, 0, 0);
    stop = true;
    chatter.join();
    QVERIFY(lost);
    runEventLoop(200);
    QCOMPARE(hookCalls, 1);
    QVERIFY(!x.port.isOpen());
    QCOMPARE(closed.size(), 1);
}

QTEST_GUILESS_MAIN(TestQtSerialPort)
#include "tst_qt_serial_port.moc"
