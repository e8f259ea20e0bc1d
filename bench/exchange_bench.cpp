// Runs the exchange over a pty against a peer that answers at once and prints, per request,
// the time from hand-over to the reply being judged complete against its floor: the wire time
// of request and reply plus the 55 ms lower bound of the gap that ends a reply. Also the CPU
// time this process used per request (the peer runs in a child process and is not counted).
//
// Usage: exchange_bench [requests] [baud]      defaults: 60 requests, 115200 baud
//
// A pty moves bytes at once; the peer waits the wire time of request and reply before writing
// the reply, so that it arrives as it would on a line whose far end answers without delay.
#include "exchange/clock.h"
#include "exchange/exchange_cycle.h"
#include "exchange/message_monitor.h"
#include "exchange/qt_serial_port.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace ztl;

namespace {

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 cpuNs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto ns = [](const timeval &tv) {
        return static_cast<qint64>(tv.tv_sec) * 1'000'000'000 + tv.tv_usec * 1000;
    };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
}

double wireMs(std::size_t bytes, int baud)
{
    return static_cast<double>(bytes) * 10.0 * 1000.0 / baud;
}

// The far end: answers every ZTL-USB read with a valid reply of the requested size.
[[noreturn]] void runPeer(int master, int baud)
{
    std::vector<std::uint8_t> pending;
    for (;;) {
        std::uint8_t buffer[512];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            ::_exit(0); // the bench closed its side
        pending.insert(pending.end(), buffer, buffer + n);
        while (pending.size() >= 8) {
            const int address = (pending[2] << 8) | pending[3];
            const int count = pending[6];
            pending.erase(pending.begin(), pending.begin() + 8);
            std::vector<std::uint8_t> reply{0x3A, static_cast<std::uint8_t>(count),
                                            static_cast<std::uint8_t>(address >> 8),
                                            static_cast<std::uint8_t>(address), 0};
            reply.insert(reply.end(), static_cast<std::size_t>(count), 0x5A);
            unsigned sum = 0;
            for (std::size_t i = 1; i < reply.size(); ++i)
                sum += reply[i];
            reply.push_back(static_cast<std::uint8_t>(256 - sum % 256));
            reply.insert(reply.end(), {0x2E, 0x0D, 0x0A});
            // The request took its wire time to arrive, the reply takes its own.
            std::this_thread::sleep_for(std::chrono::nanoseconds(
                static_cast<qint64>(wireMs(8 + reply.size(), baud) * 1e6)));
            if (::write(master, reply.data(), reply.size()) < 0)
                ::_exit(0);
        }
    }
}

// Passes everything to the Qt backend and notes when each frame is handed over.
class TimingPort final : public SerialPort {
public:
    explicit TimingPort(QtSerialPort &inner) : inner_(inner)
    {
        connect(&inner_, &SerialPort::triggerAvail, this, &SerialPort::triggerAvail);
        connect(&inner_, &SerialPort::triggerTimer, this, &SerialPort::triggerTimer);
        connect(&inner_, &SerialPort::triggerOutSent, this, &SerialPort::triggerOutSent);
    }
    bool isOpen() const override { return inner_.isOpen(); }
    bool setOpen(bool open) override { return inner_.setOpen(open); }
    QString openErrorText() const override { return inner_.openErrorText(); }
    std::uint16_t comNumber() const override { return inner_.comNumber(); }
    std::int32_t baud() const override { return inner_.baud(); }
    std::uint8_t parity() const override { return inner_.parity(); }
    std::uint16_t stopBits() const override { return inner_.stopBits(); }
    void setComNumber(std::uint16_t n) override { inner_.setComNumber(n); }
    void setBaud(std::int32_t baud) override { inner_.setBaud(baud); }
    void setParity(std::uint8_t parity) override { inner_.setParity(parity); }
    void setStopBits(std::uint16_t stopBits) override { inner_.setStopBits(stopBits); }
    void putBlock(const std::uint8_t *bytes, std::size_t count) override
    {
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
    TriggerHandle addStatusTrigger(int kind) override { return inner_.addStatusTrigger(kind); }
    void setStatusTrigger(TriggerHandle h, std::uint32_t value, bool activate) override
    {
        inner_.setStatusTrigger(h, value, activate);
    }
    void removeTrigger(TriggerHandle h) override { inner_.removeTrigger(h); }

    qint64 putAtNs = 0;
    qint64 putCpuNs = 0;
    std::size_t putBytes = 0;

private:
    QtSerialPort &inner_;
};

struct Sample {
    RequestKind kind;
    std::size_t requestBytes;
    std::size_t replyBytes;
    double measuredMs;
    double floorMs;
    double cpuMs;
};

class MeasuringDispatcher final : public ResponseDispatcher {
public:
    explicit MeasuringDispatcher(const TimingPort &port, int baud) : port_(port), baud_(baud) {}
    QString dispatchResponse(std::span<const std::uint8_t> bytes,
                             const DeviceRequest &answered) override
    {
        const double measured = (steadyNs() - port_.putAtNs) / 1e6;
        const double floor =
            wireMs(port_.putBytes, baud_) + wireMs(bytes.size(), baud_) + 55.0;
        samples.push_back({answered.kind, port_.putBytes, bytes.size(), measured, floor,
                           (cpuNs() - port_.putCpuNs) / 1e6});
        return QStringLiteral("Данные приняты.");
    }
    std::vector<Sample> samples;

private:
    const TimingPort &port_;
    int baud_;
};

} // namespace

int main(int argc, char **argv)
{
    const int requests = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int baud = argc > 2 ? std::max(300, std::atoi(argv[2])) : 115200;

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::perror("pty");
        return 1;
    }
    char slave[128] = {};
    ::ptsname_r(master, slave, sizeof slave);
    termios raw{};
    ::tcgetattr(master, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(master, TCSANOW, &raw);

    const pid_t peer = ::fork();
    if (peer == 0)
        runPeer(master, baud);
    ::close(master);

    QCoreApplication app(argc, argv);
    SystemClock clock;
    MessageMonitor monitor(clock);
    QtSerialPort backend;
    backend.setDevicePath(QString::fromLocal8Bit(slave));
    backend.setBaud(baud);
    if (!backend.setOpen(true)) {
        std::fprintf(stderr, "%s\n", qPrintable(backend.openErrorText()));
        return 1;
    }
    TimingPort port(backend);
    ExchangeCycle cycle(port, monitor);
    cycle.createTriggers();
    MeasuringDispatcher dispatcher(port, baud);
    cycle.setDispatcher(&dispatcher);

    const RequestKind kinds[] = {RequestKind::ReadDiagnostics, RequestKind::ReadClock,
                                 RequestKind::ReadConfig};
    cycle.queueLeadIn();
    int queued = 0;
    for (int i = 0; queued < requests; ++i) {
        const std::size_t before = cycle.requestQueue().count();
        cycle.buildRequest(kinds[i % 3]);
        queued += static_cast<int>(cycle.requestQueue().count() - before);
    }
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (cycle.requestQueue().isEmpty())
            app.quit();
    });
    poll.start();
    app.exec();
    backend.setOpen(false);
    ::kill(peer, SIGTERM);
    ::waitpid(peer, nullptr, 0);

    std::printf("exchange over a pty at %d baud 8N1, %zu requests answered\n", baud,
                dispatcher.samples.size());
    std::printf("%4s %-16s %4s %4s %10s %10s %7s %9s\n", "#", "kind", "tx", "rx", "measured",
                "floor", "ratio", "cpu");
    double sumRatio = 0, maxRatio = 0, sumCpu = 0;
    for (std::size_t i = 0; i < dispatcher.samples.size(); ++i) {
        const Sample &s = dispatcher.samples[i];
        const double ratio = s.measuredMs / s.floorMs;
        sumRatio += ratio;
        maxRatio = std::max(maxRatio, ratio);
        sumCpu += s.cpuMs;
        std::printf("%4zu %-16s %4zu %4zu %8.2fms %8.2fms %7.3f %7.3fms\n", i + 1,
                    requestKindName(s.kind), s.requestBytes, s.replyBytes, s.measuredMs,
                    s.floorMs, ratio, s.cpuMs);
    }
    if (!dispatcher.samples.empty()) {
        const double n = static_cast<double>(dispatcher.samples.size());
        std::printf("ratio: mean %.3f, max %.3f (target <= 1.05); cpu per request: mean %.3f ms\n",
                    sumRatio / n, maxRatio, sumCpu / n);
    }
    return 0;
}
