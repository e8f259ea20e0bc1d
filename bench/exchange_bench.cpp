// Runs the exchange over a pty against a peer and prints, per peer, how long each request took
// from hand-over to the reply being judged complete, against its floor: the time until the
// reply's last byte arrived plus the 55 ms lower bound of the gap that ends a reply. Also the
// replies lost (requests that ended without one) and the CPU time this process used per
// request (the peer runs in a child process and is not counted).
//
// Usage: exchange_bench [requests] [baud] [runs] [load]
//        defaults: 60 requests, 115200 baud, 1 run per peer, no load
//
// Three peers: one that answers as soon as the request is in (a USB module), one that answers
// 1 ms later, and one paced like an RS-485 line (the request's wire time to arrive, the reply's
// to leave). load starts that many busy processes beside the bench, for a loaded machine.
// With one run the requests are listed one by one.
#include "seams/clock.h"
#include "exchange/exchange_cycle.h"
#include "exchange/message_monitor.h"
#include "exchange/qt_serial_port.h"
#include "support/exchange_pty.h"
#include "support/process_usage.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace ztl;

namespace {

using ztl::test::cpuNs;
using ztl::test::steadyNs;

// Ten bits a byte, since 8N1 adds a start and a stop bit to the eight of data. 8 bytes at 115200
// baud make 80 bits, or 0.69 ms.
double wireMs(std::size_t bytes, int baud)
{
    return static_cast<double>(bytes) * 10.0 * 1000.0 / baud;
}

enum class PeerMode { AtOnce, OneMs, Paced };

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a mode is added; the empty string is reached only by a value outside the enum.
const char *peerName(PeerMode mode)
{
    switch (mode) {
    case PeerMode::AtOnce:
        return "answers at once";
    case PeerMode::OneMs:
        return "answers after 1 ms";
    case PeerMode::Paced:
        return "paced like RS-485";
    }
    return "";
}

// The far end: answers every ZTL-USB read with a valid reply of the requested size.
[[noreturn]] void runPeer(int master, int baud, PeerMode mode)
{
    // Holds bytes over from one read to the next, because a read may return part of a request or
    // several at once.
    std::vector<std::uint8_t> pending;
    for (;;) {
        std::uint8_t buffer[512];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            ::_exit(0); // the bench closed its side
        pending.insert(pending.end(), buffer, buffer + n);
        // The stream is cut into requests by length alone, 8 bytes each, so it has to stay aligned
        // from the first byte. The address is big-endian: 0x01 and 0x20 give 0x0120.
        while (pending.size() >= 8) {
            const int address = (pending[2] << 8) | pending[3];
            const int count = pending[6];
            pending.erase(pending.begin(), pending.begin() + 8);
            // Count and address are echoed from the request. With the checksum and the three
            // closing bytes a reply is count + 9 bytes long.
            std::vector<std::uint8_t> reply{0x3A, static_cast<std::uint8_t>(count),
                                            static_cast<std::uint8_t>(address >> 8),
                                            static_cast<std::uint8_t>(address), 0};
            reply.insert(reply.end(), static_cast<std::size_t>(count), 0x5A);
            // The sum starts at index 1, which leaves the leading 0x3A out of the checksum.
            unsigned sum = 0;
            for (std::size_t i = 1; i < reply.size(); ++i)
                sum += reply[i];
            // Makes everything from the count to the checksum add up to 0 modulo 256: a sum of 499
            // leaves 243, so 13 is sent and the total is 512. A remainder of 0 gives 256, which
            // the cast turns into 0.
            reply.push_back(static_cast<std::uint8_t>(256 - sum % 256));
            reply.insert(reply.end(), {0x2E, 0x0D, 0x0A});
            // The pty does not pace bytes by itself, so both wire times are slept through before
            // the reply is written in one piece. With a count of 16 that is 8 + 25 bytes, 2.86 ms
            // at 115200 baud. The wait delays the arrival stamp too, so it raises the floor as
            // well as the measured time.
            if (mode == PeerMode::OneMs) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else if (mode == PeerMode::Paced) {
                // The request took its wire time to arrive, the reply takes its own.
                std::this_thread::sleep_for(std::chrono::nanoseconds(
                    static_cast<qint64>(wireMs(8 + reply.size(), baud) * 1e6)));
            }
            if (::write(master, reply.data(), reply.size()) < 0)
                ::_exit(0);
        }
    }
}

// Passes everything to the Qt backend and notes when each frame is handed over.
class TimingPort final : public SerialPort {
public:
    // The exchange cycle is given this object and not the backend, so the backend's signals have
    // to be emitted again from here. Only a reference is kept: the backend must outlive this port.
    explicit TimingPort(QtSerialPort &inner) : inner_(inner)
    {
        connect(&inner_, &SerialPort::triggerAvail, this, [this](int count) {
            // Stamped before the signal goes on, so that whatever the emit runs directly already
            // finds the new time.
            lastArrivalNs = steadyNs();
            emit triggerAvail(count);
        });
        connect(&inner_, &SerialPort::triggerTimer, this, &SerialPort::triggerTimer);
        connect(&inner_, &SerialPort::triggerOutSent, this, &SerialPort::triggerOutSent);
    }
    bool isOpen() const override { return inner_.isOpen(); }
    bool setOpen(bool open) override { return inner_.setOpen(open); }
    QString openErrorText() const override { return inner_.openErrorText(); }
    QString devicePath() const override { return inner_.devicePath(); }
    std::int32_t baud() const override { return inner_.baud(); }
    std::uint8_t parity() const override { return inner_.parity(); }
    std::uint16_t stopBits() const override { return inner_.stopBits(); }
    void setDevicePath(const QString &path) override { inner_.setDevicePath(path); }
    void setBaud(std::int32_t baud) override { inner_.setBaud(baud); }
    void setParity(std::uint8_t parity) override { inner_.setParity(parity); }
    void setStopBits(std::uint16_t stopBits) override { inner_.setStopBits(stopBits); }
    void putBlock(const std::uint8_t *bytes, std::size_t count) override
    {
        // Stamped before the backend is called, so its own work on the write counts in the
        // measured time and in the CPU time. Each call overwrites the stamps of the frame before.
        putAtNs = steadyNs();
        putCpuNs = cpuNs();
        putBytes = count;
        inner_.putBlock(bytes, count);
    }
    std::size_t getBlock(std::uint8_t *buffer, std::size_t count) override
    {
        return inner_.getBlock(buffer, count);
    }
    TriggerHandle addTimerTrigger() override { return inner_.addTimerTrigger(); }
    void setTimerTrigger(TriggerHandle h, std::uint32_t ticks, bool activate) override
    {
        inner_.setTimerTrigger(h, ticks, activate);
    }
    void setTimerTriggerMs(TriggerHandle h, std::uint32_t ms) override
    {
        inner_.setTimerTriggerMs(h, ms);
    }
    TriggerHandle addStatusTrigger(int kind) override { return inner_.addStatusTrigger(kind); }
    void setStatusTrigger(TriggerHandle h, std::uint32_t value, bool activate) override
    {
        inner_.setStatusTrigger(h, value, activate);
    }
    void removeTrigger(TriggerHandle h) override { inner_.removeTrigger(h); }

    qint64 putAtNs = 0;
    // Moves on with every arrival signal, so once a reply is complete it holds the time its last
    // bytes were reported.
    qint64 lastArrivalNs = 0;
    qint64 putCpuNs = 0;
    std::size_t putBytes = 0;

private:
    QtSerialPort &inner_;
};

// One answered request. A request that ends without a reply leaves no sample, and main counts
// losses from that difference.
struct Sample {
    RequestKind kind;
    std::size_t requestBytes;
    std::size_t replyBytes;
    double measuredMs;
    double floorMs;
    double cpuMs;
};

// Takes the place of the real dispatch at the point where the cycle hands over a complete reply,
// and reads the port's stamps there, before another frame can replace them.
class MeasuringDispatcher final : public ResponseDispatcher {
public:
    explicit MeasuringDispatcher(const TimingPort &port) : port_(port) {}
    ReplyOutcome dispatchResponse(std::span<const std::uint8_t> bytes,
                                  const DeviceRequest &answered) override
    {
        const double measured = (steadyNs() - port_.putAtNs) / 1e6;
        // With the last byte in after 3 ms and the reply handed over after 60 ms, the floor is 58
        // ms and the ratio 1.034.
        const double floor = (port_.lastArrivalNs - port_.putAtNs) / 1e6 + 55.0;
        samples.push_back({answered.kind, port_.putBytes, bytes.size(), measured, floor,
                           (cpuNs() - port_.putCpuNs) / 1e6});
        // The reply is accepted whatever its bytes are; only its timing matters here.
        return ReplyOutcome::of(ReplyStatus::Accepted);
    }
    std::vector<Sample> samples;

private:
    const TimingPort &port_;
};

struct RunResult {
    std::vector<Sample> samples;
    int requests = 0;
};

// Each run gets its own pty, peer process, backend and cycle, so nothing queued or half received
// carries over to the next.
RunResult runOnce(int requests, int baud, PeerMode mode)
{
    RunResult result;
    ExchangePty pty;
    if (!pty.isValid()) {
        std::perror("pty");
        std::exit(1);
    }

    // Forked before this run's Qt port exists, so the child starts with the pty alone. It leaves
    // through _exit, which does not flush its copy of the parent's stdout buffer a second time.
    const pid_t peer = ::fork();
    if (peer == 0)
        runPeer(pty.master(), baud, mode);
    pty.closeMaster();

    SystemClock clock;
    MessageMonitor monitor(clock);
    QtSerialPort backend;
    backend.setDevicePath(pty.slavePath());
    backend.setBaud(baud);
    if (!backend.setOpen(true)) {
        std::fprintf(stderr, "%s\n", qPrintable(backend.openErrorText()));
        std::exit(1);
    }
    TimingPort port(backend);
    ExchangeCycle cycle(port, monitor);
    cycle.createTriggers();
    MeasuringDispatcher dispatcher(port);
    cycle.setDispatcher(&dispatcher);

    const RequestKind kinds[] = {RequestKind::ReadDiagnostics, RequestKind::ReadClock,
                                 RequestKind::ReadConfig};
    // Queued ahead of the counting below, so the lead-in is not among the requests expected to be
    // answered.
    cycle.queueLeadIn();
    int queued = 0;
    for (int i = 0; queued < requests; ++i) {
        // What counts is the growth of the queue, not the number of calls, as one call may add
        // more than one entry. The total can therefore end above the number asked for.
        const std::size_t before = cycle.requestQueue().count();
        cycle.buildRequest(kinds[i % 3]);
        queued += static_cast<int>(cycle.requestQueue().count() - before);
    }
    result.requests = queued;
    QEventLoop loop;
    QTimer poll;
    // Polling only delays noticing the end, by up to about 20 ms; samples are taken in the
    // dispatcher and keep their times. The wake-ups do fall into the CPU time.
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (cycle.requestQueue().isEmpty())
            loop.quit();
    });
    poll.start();
    loop.exec();
    // The port is closed first; the signal then ends a peer that is still reading or sleeping, and
    // waiting for it keeps finished children from piling up over many runs.
    backend.setOpen(false);
    ::kill(peer, SIGTERM);
    ::waitpid(peer, nullptr, 0);
    result.samples = std::move(dispatcher.samples);
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    // atoi gives 0 for text that is no number, so such an argument ends up at the lower limit: 1
    // request, 300 baud, 1 run or no load.
    const int requests = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int baud = argc > 2 ? std::max(300, std::atoi(argv[2])) : 115200;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    const int load = argc > 4 ? std::max(0, std::atoi(argv[4])) : 0;

    // Started before QCoreApplication exists, so the children inherit no Qt application state.
    // Being separate processes, they stay out of the CPU time measured here.
    std::vector<pid_t> loaders;
    for (int i = 0; i < load; ++i) {
        const pid_t busy = ::fork();
        if (busy == 0) {
            // volatile keeps the compiler from removing a loop that has no other effect.
            volatile unsigned long spin = 0;
            for (;;)
                spin = spin + 1;
        }
        loaders.push_back(busy);
    }

    QCoreApplication app(argc, argv);
    std::printf("exchange over a pty at %d baud 8N1: %d runs of %d requests per peer, %d busy "
                "processes beside\n",
                baud, runs, requests, load);
    int code = 0;
    for (const PeerMode mode : {PeerMode::AtOnce, PeerMode::OneMs, PeerMode::Paced}) {
        double sumRatio = 0, maxRatio = 0, sumCpu = 0;
        int answered = 0, lost = 0, runsWithLoss = 0;
        for (int run = 0; run < runs; ++run) {
            const RunResult r = runOnce(requests, baud, mode);
            // 60 queued requests and 58 samples mean 2 lost, and one more run with a loss.
            const int missing = r.requests - static_cast<int>(r.samples.size());
            lost += missing;
            runsWithLoss += missing > 0 ? 1 : 0;
            for (std::size_t i = 0; i < r.samples.size(); ++i) {
                const Sample &s = r.samples[i];
                const double ratio = s.measuredMs / s.floorMs;
                sumRatio += ratio;
                maxRatio = std::max(maxRatio, ratio);
                sumCpu += s.cpuMs;
                ++answered;
                if (runs == 1) {
                    if (i == 0)
                        std::printf("%s\n%4s %-16s %4s %4s %10s %10s %7s %9s\n",
                                    peerName(mode), "#", "kind", "tx", "rx", "measured",
                                    "floor", "ratio", "cpu");
                    std::printf("%4zu %-16s %4zu %4zu %8.2fms %8.2fms %7.3f %7.3fms\n", i + 1,
                                requestKindName(s.kind), s.requestBytes, s.replyBytes,
                                s.measuredMs, s.floorMs, ratio, s.cpuMs);
                }
            }
        }
        // At least 1, so that a peer without any reply prints means of 0 and does not divide by
        // zero.
        const double n = std::max(1, answered);
        std::printf("%-20s replies %d, lost %d (in %d of %d runs); ratio mean %.3f, max %.3f "
                    "(target <= 1.05); cpu per request %.3f ms\n",
                    peerName(mode), answered, lost, runsWithLoss, runs, sumRatio / n, maxRatio,
                    sumCpu / n);
        // Only a peer that never answered sets the exit code; lost replies or a ratio above the
        // target are just printed.
        if (answered == 0) {
            std::printf("%-20s no reply was measured\n", peerName(mode));
            code = 1;
        }
    }
    for (const pid_t busy : loaders) {
        ::kill(busy, SIGKILL);
        ::waitpid(busy, nullptr, 0);
    }
    return code;
}
