// Polls a simulated module the way the program does: ztl-sim (started here) on its pty,
// entered as COM1 in a settings file, opened through the system's port directory and the Qt
// serial backend, driven by a ModuleSession switched on as ConnectBtn does. The module is run
// in turn as one on USB answering at once, one on USB answering after 1 ms, and one on an
// RS-485 line (the simulator paced at the port's speed). For each, once the views are built, it
// measures for the given number of seconds:
//
// - polling batches per second, against the floor the exchange timing allows: each request takes
//   at least the module's answer time (on RS-485 also the wire time of the request and of its
//   reply and the line's gap of 3.5 characters before the reply) plus the gap of one tick that
//   ends the reply (56 ms with this backend), and each batch begins with its Idle entry, one
//   tick;
// - the CPU time this process used per batch (getrusage: the session, the backend and its
//   drain helper; the simulator runs in its own process and is not counted);
// - resident memory (VmRSS) at the start, every ten seconds, and at the end.
//
// Measuring starts after a warm-up: the views built and the message monitor full (500 lines),
// so that the bounded stores have their final size and any growth after that is a leak.
//
// The start-up (the session made, the port found and opened, until the first polling batch) is
// reported apart, with its wall and CPU time, and is never counted in the batches' figures.
//
// Usage: session_polling [seconds] [ztl|modbus] [baud] [all|usb|usb1|rs485] [warm-up lines]
//        defaults: 60 ztl 19200 all 500 (seconds are per module timing; a smaller warm-up
//        starts measuring before the monitor is full, for a quick run)
#include "seams/clock.h"
#include "exchange/message_monitor.h"
#include "exchange/qt_serial_port.h"
#include "link/settings_file.h"
#include "link/system_port_directory.h"
#include "session/module_session.h"
#include "support/link_settings.h"
#include "support/process_usage.h"
#include "support/sim_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace ztl;

namespace {

constexpr double kTickMs = 56.0;   // QtSerialPort: one tick of 55 ms is armed as 56 ms
constexpr int kMonitorLines = 500; // the monitor keeps this many lines

using ztl::test::cpuMs;
using ztl::test::rssKb;

// Message boxes would block a benchmark: they are printed instead.
class PrintingDialogs final : public UserDialogs {
public:
    DialogAnswer showMessage(const MessageBoxRequest &request) override
    {
        std::fprintf(stderr, "message box: %s\n", qPrintable(request.text));
        ++count;
        return request.defaultButton;
    }
    QString chooseFileToOpen(const QString &) override { return {}; }
    QString chooseFileToSave(const QString &) override { return {}; }
    int count = 0;
};

// Stands between the exchange cycle and the session's dispatch: notes each answered request
// (its frame, its reply, its kind) and the batch boundaries, then hands the reply on.
// A batch is counted from one ReadDiagnostics reply (the first request of every batch) to the
// next, which spans exactly one batch of the cycle.
class CountingDispatcher final : public ResponseDispatcher {
public:
    // characterMs: the wire time of one character, 0 for a module on USB; answerMs: the
    // module's own time before a reply.
    CountingDispatcher(ResponseDispatcher &inner, const ExchangeCycle &cycle, double characterMs,
                       double answerMs)
        : inner_(inner), cycle_(cycle), characterMs_(characterMs), answerMs_(answerMs)
    {
        clock_.start();
    }

    ReplyOutcome dispatchResponse(std::span<const std::uint8_t> bytes,
                                  const DeviceRequest &answered) override
    {
        if (answered.kind == RequestKind::ReadDiagnostics)
            batchBoundary();
        // The request, the line's gap before the reply, the reply, then one tick of silence.
        batchFloorMs_ += wireMs(cycle_.txLength()) + answerMs_ + 3.5 * characterMs_ +
                         wireMs(bytes.size()) + kTickMs;
        ++batchRequests_;
        return inner_.dispatchResponse(bytes, answered);
    }

    // Measurement window: from the next boundary on.
    void startWindow() { armed_ = true; }

    bool measuring = false;
    int batches = 0;         // whole batches inside the window
    int requestsInBatch = 0; // of the last whole batch
    double floorMs = 0;      // the floor of those batches, summed
    double startMs = 0, lastMs = 0;
    double startCpuMs = 0, lastCpuMs = 0;
    long startRssKb = 0;

private:
    double wireMs(std::size_t bytes) const { return static_cast<double>(bytes) * characterMs_; }

    void batchBoundary()
    {
        const double now = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
        if (measuring) {
            ++batches;
            floorMs += kTickMs + batchFloorMs_; // the Idle entry's tick and the requests
            requestsInBatch = batchRequests_;
            lastMs = now;
            lastCpuMs = cpuMs();
        } else if (armed_) {
            measuring = true;
            startMs = lastMs = now;
            startCpuMs = lastCpuMs = cpuMs();
            startRssKb = rssKb();
        }
        batchFloorMs_ = 0;
        batchRequests_ = 0;
    }

    ResponseDispatcher &inner_;
    const ExchangeCycle &cycle_;
    double characterMs_;
    double answerMs_;
    QElapsedTimer clock_;
    bool armed_ = false;
    double batchFloorMs_ = 0;
    int batchRequests_ = 0;
};

// How the simulated module is attached: its name on the command line, what it is, the
// simulator's options and its answer time.
struct ModuleLink {
    const char *name;
    const char *description;
    QStringList simOptions;
    int answerMs;
    bool paced;
};

int measure(QCoreApplication &app, const ModuleLink &linkKind, int seconds, bool modbus, int baud,
            int warmUpLines)
{
    QTemporaryDir dir;
    test::SimProcess sim(dir);
    if (!sim.start(QStringList{QStringLiteral("--protocol"),
                               modbus ? QStringLiteral("modbus") : QStringLiteral("ztl"),
                               QStringLiteral("--baud"), QString::number(baud)} +
                   linkKind.simOptions)) {
        std::fprintf(stderr, "%s did not come up: %s\n", ZTL_SIM_PATH, qPrintable(sim.output()));
        return 1;
    }
    const QString link = sim.link();

    const QString settingsPath = dir.filePath(QStringLiteral("comport.ini"));
    {
        PortSettings settings;
        settings.Baud = baud;
        settings.Protocol = modbus ? ProtocolKind::ModbusRtu : ProtocolKind::ZtlUsb;
        test::writeLinkSettings(settingsPath, link, settings);
    }

    int code = 0;
    {
        QElapsedTimer startup;
        startup.start();
        const double startupCpuMs = cpuMs();
        // as the window makes it: the session's start lists the devices
        SystemPortDirectory directory{SettingsFile(settingsPath), listSystemSerialDevices,
                                      SystemPortDirectory::Listing::WhenFirstNeeded};
        PrintingDialogs dialogs;
        SystemClock clock;
        ModuleSession session(std::make_unique<QtSerialPort>(), directory, dialogs, clock,
                              settingsPath);
        // 8N1: ten bits a character.
        const double characterMs = linkKind.paced ? 10 * 1000.0 / baud : 0.0;
        CountingDispatcher counter(session.dispatch(), session.cycle(), characterMs,
                                   linkKind.answerMs);
        session.cycle().setDispatcher(&counter);
        int unanswered = 0, failed = 0;
        QObject::connect(&session.monitor(), &MessageMonitor::lineAppended, &app,
                         [&](const MonitorLine &line) {
                             if (!line.text.startsWith(QLatin1String("> ")))
                                 return;
                             if (line.text.contains(QStringLiteral("Нет ответа.")))
                                 ++unanswered;
                             else if (!line.text.contains(QStringLiteral("Данные приняты.")))
                                 ++failed;
                         });

        session.start();
        if (!session.portOpen()) {
            std::fprintf(stderr, "the port did not open\n");
            return 1;
        }
        const double openedMs = double(startup.nsecsElapsed()) / 1e6;
        const double openedCpuMs = cpuMs() - startupCpuMs;
        std::printf("\nsession polling: ztl-sim %s, %s, the port at %d baud 8N1, %d s\n",
                    modbus ? "Modbus-RTU" : "ZTL-USB", linkKind.description, baud, seconds);
        std::fflush(stdout);
        session.startPolling();
        bool firstReply = false;
        QObject::connect(&session.monitor(), &MessageMonitor::lineAppended, &app,
                         [&](const MonitorLine &line) {
                             if (firstReply || !line.text.startsWith(QLatin1String("> ")))
                                 return;
                             firstReply = true;
                             std::printf("start-up: the port open after %.1f ms (%.1f ms CPU), "
                                         "the first reply after %.1f ms (%.1f ms CPU)\n",
                                         openedMs, openedCpuMs,
                                         double(startup.nsecsElapsed()) / 1e6,
                                         cpuMs() - startupCpuMs);
                             std::fflush(stdout);
                         });

        // Warm-up: the views are built and the monitor holds its 500 lines (it keeps that many
        // and no more), so what the process holds from then on is its steady state. The
        // measurement starts with the next batch.
        QElapsedTimer wall;
        wall.start();
        QTimer ready;
        ready.setInterval(10);
        QObject::connect(&ready, &QTimer::timeout, &app, [&] {
            if (session.records().viewsBuilt != 0 &&
                session.monitor().lineCount() >= warmUpLines) {
                ready.stop();
                std::printf("warm-up: %.1f s until the monitor held %d lines\n",
                            wall.elapsed() / 1000.0, warmUpLines);
                std::fflush(stdout);
                counter.startWindow();
            }
        });
        ready.start();

        int reported = 0;
        QTimer tick;
        tick.setInterval(250);
        QObject::connect(&tick, &QTimer::timeout, &app, [&] {
            if (!counter.measuring) {
                if (wall.elapsed() > 120000) {
                    std::fprintf(stderr, "no steady polling after 120 s\n");
                    code = 1;
                    app.quit();
                }
                return;
            }
            const double elapsedS = (counter.lastMs - counter.startMs) / 1000.0;
            if (elapsedS >= (reported + 1) * 10.0 && elapsedS < seconds) {
                ++reported;
                std::printf("  %5.1f s: %5d batches, %6.3f batches/s, VmRSS %ld kB\n", elapsedS,
                            counter.batches, counter.batches / elapsedS, rssKb());
                std::fflush(stdout);
            }
            if (elapsedS >= seconds)
                app.quit();
        });
        tick.start();
        app.exec();

        const long endRss = rssKb();
        session.stopPolling();
        if (code == 0 && counter.batches > 0) {
            const double elapsedS = (counter.lastMs - counter.startMs) / 1000.0;
            const double rate = counter.batches / elapsedS;
            const double floorRate = counter.batches / (counter.floorMs / 1000.0);
            std::printf("batches: %d in %.1f s (%d requests a batch, the Idle entry aside)\n",
                        counter.batches, elapsedS, counter.requestsInBatch);
            std::printf("rate: %.3f batches/s; floor of the timing: %.3f batches/s "
                        "(%.1f ms a batch); measured/floor = %.3f\n",
                        rate, floorRate, counter.floorMs / counter.batches, rate / floorRate);
            std::printf("batch time: measured %.1f ms, floor %.1f ms, above the floor %.1f ms\n",
                        elapsedS * 1000.0 / counter.batches, counter.floorMs / counter.batches,
                        (elapsedS * 1000.0 - counter.floorMs) / counter.batches);
            std::printf("cpu: %.3f ms a batch (%.2f %% of one core)\n",
                        (counter.lastCpuMs - counter.startCpuMs) / counter.batches,
                        100.0 * (counter.lastCpuMs - counter.startCpuMs) / (elapsedS * 1000.0));
            std::printf("VmRSS: %ld kB at the start, %ld kB at the end (%+ld kB)\n",
                        counter.startRssKb, endRss, endRss - counter.startRssKb);
            std::printf("replies: %d unanswered, %d not accepted; message boxes: %d\n", unanswered,
                        failed, dialogs.count);
        } else if (code == 0) {
            std::fprintf(stderr, "no whole batch was measured\n");
            code = 1;
        }
    }
    sim.stop();
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    // the time zone named once, as the program does at its start
    keepLocalTimeZone();
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const bool modbus = argc > 2 && std::strcmp(argv[2], "modbus") == 0;
    const int baud = argc > 3 ? std::max(1200, std::atoi(argv[3])) : 19200;
    const char *only = argc > 4 ? argv[4] : "all";
    const int warmUpLines = argc > 5 ? std::clamp(std::atoi(argv[5]), 1, kMonitorLines)
                                     : kMonitorLines;

    const ModuleLink links[] = {
        {"usb", "a module on USB answering at once", {}, 0, false},
        {"usb1",
         "a module on USB answering after 1 ms",
         {QStringLiteral("--answer-ms"), QStringLiteral("1")},
         1,
         false},
        {"rs485", "a module on an RS-485 line", {QStringLiteral("--paced")}, 0, true},
    };
    int code = 0;
    bool ran = false;
    for (const ModuleLink &link : links) {
        if (std::strcmp(only, "all") != 0 && std::strcmp(only, link.name) != 0)
            continue;
        ran = true;
        code = std::max(code, measure(app, link, seconds, modbus, baud, warmUpLines));
    }
    if (!ran) {
        std::fprintf(stderr, "unknown module link '%s': all, usb, usb1 or rs485\n", only);
        return 2;
    }
    return code;
}
