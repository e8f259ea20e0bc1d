// Times the bulk transfers at the exchange's tick pace and with fast transfer on, the way the
// program runs them: ztl-sim (started here) on its pty, entered as COM1 in a settings file,
// opened through the system's port directory and the Qt serial backend, driven by a
// ModuleSession. Against a module on USB (answering at once) and one on an RS-485 line (the
// simulator paced at the port's speed), each pace prints for a configuration read, an archive
// read and a whole firmware update (every block with data by default):
//
// - the time the operation took, from the call until its last reply was taken;
// - its wire time: every request and every reply on the wire at 10 bits a character at the
//   port's speed, and the time as a multiple of it;
// - the CPU time this process used per exchange (the simulator is not counted), and resident
//   memory at the start and the end of the update.
//
// Usage: bulk_transfers [blocks with data, 1 to 64] [archive packets, 0 to 255] [baud]
//                       [all|usb|rs485] [both|tick|fast]
//        defaults: 64 255 115200 all both; "bulk_transfers 1 8" is a quick smoke run.
#include "exchange/message_monitor.h"
#include "exchange/qt_serial_port.h"
#include "link/settings_file.h"
#include "link/system_port_directory.h"
#include "protocol/crc32.h"
#include "seams/clock.h"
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
#include <functional>

using namespace ztl;

namespace {

constexpr int kImageSize = 131072;
constexpr int kBlockSize = 2048;
constexpr int kBlocks = 64;

using ztl::test::cpuMs;
using ztl::test::rssKb;

// An image whose first withData blocks hold data; the info block says v 2.5.
QByteArray makeImage(int withData)
{
    QByteArray image(kImageSize, '\xFF');
    quint32 x = 7;
    for (int i = 0; i < withData * kBlockSize; ++i) {
        x = x * 1664525u + 1013904223u;
        image[i] = char((x >> 24) & 0x7F);
    }
    QByteArray info(32, '\0');
    info.replace(0, 7, "ApplZTL");
    info[8] = 2;
    info[9] = 5;
    info.replace(22, 7, "ztl-sim");
    image.replace(0x100, 32, info);
    const auto *p = reinterpret_cast<const std::uint8_t *>(image.constData());
    const std::uint32_t crc = crc32Ieee({p, std::size_t(kImageSize - 4)});
    for (int i = 0; i < 4; ++i)
        image[kImageSize - 4 + i] = char(crc >> (8 * i));
    return image;
}

// Every question is answered Yes; anything else is printed.
class ScriptedDialogs final : public UserDialogs {
public:
    DialogAnswer showMessage(const MessageBoxRequest &request) override
    {
        if (request.buttons == DialogButtons::YesNo)
            return DialogAnswer::Yes;
        std::fprintf(stderr, "message box: %s\n", qPrintable(request.text));
        ++others;
        return request.defaultButton;
    }
    QString chooseFileToOpen(const QString &) override { return {}; }
    QString chooseFileToSave(const QString &) override { return {}; }
    SaveFileChoice chooseFileToSaveAs(const QString &) override { return {}; }
    int others = 0;
};

// Stands between the exchange cycle and the session's dispatch: adds up each answered
// request's wire time (its request and its reply) and hands the reply on.
class WireCounter final : public ResponseDispatcher {
public:
    WireCounter(ResponseDispatcher &inner, const ExchangeCycle &cycle, double characterMs)
        : inner_(inner), cycle_(cycle), characterMs_(characterMs)
    {
    }
    ReplyOutcome dispatchResponse(std::span<const std::uint8_t> bytes,
                                  const DeviceRequest &answered) override
    {
        wireMs += (double(cycle_.txLength()) + double(bytes.size())) * characterMs_;
        ++exchanges;
        return inner_.dispatchResponse(bytes, answered);
    }
    void reset()
    {
        wireMs = 0;
        exchanges = 0;
    }
    double wireMs = 0;
    int exchanges = 0;

private:
    ResponseDispatcher &inner_;
    const ExchangeCycle &cycle_;
    double characterMs_;
};

struct ModuleLink {
    const char *name;
    const char *description;
    QStringList simOptions;
};

// Runs the event loop until done holds or limitMs pass; false on the limit.
bool runUntil(QCoreApplication &app, const std::function<bool()> &done, qint64 limitMs)
{
    // A timer wakes the loop now and then, so that a wait for events cannot outlast the limit.
    QTimer wake;
    wake.start(20);
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        app.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

int measure(QCoreApplication &app, const ModuleLink &linkKind, bool fast, int baud, int withData,
            int packets)
{
    QTemporaryDir dir;
    const QString imagePath = dir.filePath(QStringLiteral("image.bin"));
    {
        QFile f(imagePath);
        if (!f.open(QIODevice::WriteOnly) || f.write(makeImage(withData)) != kImageSize) {
            std::fprintf(stderr, "cannot write the image\n");
            return 1;
        }
    }
    test::SimProcess sim(dir);
    if (!sim.start(QStringList{QStringLiteral("--baud"), QString::number(baud),
                               QStringLiteral("--retro"), QString::number(packets)} +
                   linkKind.simOptions)) {
        std::fprintf(stderr, "%s did not come up: %s\n", ZTL_SIM_PATH, qPrintable(sim.output()));
        return 1;
    }
    const QString settingsPath = dir.filePath(QStringLiteral("comport.ini"));
    {
        PortSettings settings;
        settings.Baud = baud;
        settings.FastTransfer = fast;
        test::writeLinkSettings(settingsPath, sim.link(), settings);
    }

    int code = 0;
    {
        SystemPortDirectory directory{SettingsFile(settingsPath)};
        ScriptedDialogs dialogs;
        SystemClock clock;
        ModuleSession session(std::make_unique<QtSerialPort>(), directory, dialogs, clock,
                              settingsPath);
        WireCounter counter(session.dispatch(), session.cycle(), 10.0 * 1000.0 / baud);
        session.cycle().setDispatcher(&counter);
        int unanswered = 0;
        int backOffs = 0;
        QObject::connect(&session.cycle(), &ExchangeCycle::requestCompleted, &app,
                         [&](const DeviceRequest &, const ReplyOutcome &outcome) {
                             unanswered += !outcome.replied();
                         });
        QObject::connect(&session.monitor(), &MessageMonitor::lineAppended, &app,
                         [&](const MonitorLine &line) {
                             backOffs += line.text.startsWith(QStringLiteral("Быстрая передача:"));
                         });
        session.start();
        if (!session.portOpen()) {
            std::fprintf(stderr, "the port did not open\n");
            return 1;
        }
        std::printf("\n%s, %s, %d baud 8N1\n", linkKind.description,
                    fast ? "fast transfer" : "the tick pace", baud);
        std::printf("  %-22s %9s %9s %7s %10s %10s\n", "operation", "time, s", "wire, s", "ratio",
                    "exchanges", "cpu/exch");

        const auto report = [&](const char *name, double ms, double cpu) {
            const int n = std::max(1, counter.exchanges);
            std::printf("  %-22s %9.2f %9.2f %7.2f %10d %7.3f ms\n", name, ms / 1000.0,
                        counter.wireMs / 1000.0, ms / std::max(counter.wireMs, 1e-9),
                        counter.exchanges, cpu / n);
            std::fflush(stdout);
        };
        const auto queueEmpty = [&] { return session.cycle().requestQueue().isEmpty(); };

        // The configuration.
        counter.reset();
        QElapsedTimer wall;
        double cpu0 = cpuMs();
        wall.start();
        session.readConfiguration();
        if (!runUntil(app, queueEmpty, 60000)) {
            std::fprintf(stderr, "the configuration read did not end\n");
            return 1;
        }
        report("configuration read", double(wall.nsecsElapsed()) / 1e6, cpuMs() - cpu0);

        // The archive.
        counter.reset();
        cpu0 = cpuMs();
        wall.restart();
        session.readArchive();
        if (!runUntil(app, queueEmpty, 600000)) {
            std::fprintf(stderr, "the archive read did not end\n");
            return 1;
        }
        report(qPrintable(QStringLiteral("archive, %1 packets").arg(packets)),
               double(wall.nsecsElapsed()) / 1e6, cpuMs() - cpu0);

        // The firmware.
        counter.reset();
        bool done = false;
        QObject::connect(&session.firmware(), &FirmwareUpdate::transferRunningChanged, &app,
                         [&](bool running) { done = done || !running; });
        const long startRss = rssKb();
        long maxRss = startRss;
        QTimer sample;
        sample.setInterval(500);
        QObject::connect(&sample, &QTimer::timeout, &app,
                         [&] { maxRss = std::max(maxRss, rssKb()); });
        sample.start();
        cpu0 = cpuMs();
        wall.restart();
        session.updateFirmware(imagePath);
        if (!session.firmware().transferRunning()) {
            std::fprintf(stderr, "the update did not start\n");
            return 1;
        }
        if (!runUntil(app, [&] { return done; }, 900000) ||
            !session.firmware().restartAfterUpdate()) {
            std::fprintf(stderr, "the update did not finish (block %u)\n",
                         session.firmware().firmwareBlockIndex());
            code = 1;
        } else {
            report(qPrintable(QStringLiteral("firmware, %1 blocks").arg(withData)),
                   double(wall.nsecsElapsed()) / 1e6, cpuMs() - cpu0);
        }
        sample.stop();
        std::printf("  VmRSS during the update: %ld kB at the start, %ld kB at most, %ld kB at "
                    "the end\n",
                    startRss, maxRss, rssKb());
        std::printf("  unanswered requests: %d; fell back to the tick pace: %d times; other "
                    "message boxes: %d\n",
                    unanswered, backOffs, dialogs.others);
    }
    sim.stop();
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int withData = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, kBlocks) : kBlocks;
    const int packets = argc > 2 ? std::clamp(std::atoi(argv[2]), 0, 255) : 255;
    const int baud = argc > 3 ? std::max(1200, std::atoi(argv[3])) : 115200;
    const QString onlyLink = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral("all");
    const QString onlyPace = argc > 5 ? QString::fromLocal8Bit(argv[5]) : QStringLiteral("both");

    const ModuleLink links[] = {
        {"usb", "a module on USB answering at once", {}},
        {"rs485", "a module on an RS-485 line", {QStringLiteral("--paced")}},
    };
    int code = 0;
    for (const ModuleLink &link : links) {
        if (onlyLink != QLatin1String("all") && onlyLink != QLatin1String(link.name))
            continue;
        for (bool fast : {false, true}) {
            if (onlyPace != QLatin1String("both") &&
                onlyPace != QLatin1String(fast ? "fast" : "tick"))
                continue;
            code = std::max(code, measure(app, link, fast, baud, withData, packets));
        }
    }
    return code;
}
