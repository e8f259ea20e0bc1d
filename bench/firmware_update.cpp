// Times a whole firmware update the way the program runs it: ztl-sim (started here) on its pty,
// entered as COM1 in a settings file, opened through the system's port directory and the Qt
// serial backend, driven by a ModuleSession whose update button is pressed with an image whose
// every block holds data (the longest update: 64 blocks of 36 chunks and a commit). It runs
// against a module on USB (answering at once) and one on an RS-485 line (the simulator paced
// at the port's speed) and prints, for each:
//
// - the time from the click until the module has accepted the finish, against the floor the
//   exchange rules allow: every exchange takes at least the wire time of its request and of
//   its reply (10 bits a character at the port's speed) plus one tick of 55 ms, the gap that
//   ends a reply; every Idle ahead of a block takes one tick;
// - the CPU time this process used per exchange (getrusage; the simulator runs in its own
//   process and is not counted);
// - resident memory (VmRSS) at the start, every ten seconds and at the end, and its growth
//   from the moment the message monitor is full (500 lines, reached within the first ten
//   blocks) to the end: only the current block is held during a transfer, so it stays flat.
//
// Usage: firmware_update [all|usb|rs485] [baud] [blocks with data, 1 to 64]
//        defaults: all 115200 64
#include "seams/clock.h"
#include "exchange/message_monitor.h"
#include "exchange/qt_serial_port.h"
#include "link/settings_file.h"
#include "link/system_port_directory.h"
#include "protocol/crc32.h"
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

constexpr double kTickMs = 55.0;
constexpr double kBackendTickMs = 56.0; // QtSerialPort arms one tick of 55 ms as 56 ms
constexpr int kImageSize = 131072;
constexpr int kBlockSize = 2048;
constexpr int kBlocks = 64;

using ztl::test::cpuMs;
using ztl::test::rssKb;

// An image whose first `withData` blocks hold data; the info block says v 2.5.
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

// The file choice gives the image; the question is answered Yes; anything else is printed.
class ScriptedDialogs final : public UserDialogs {
public:
    explicit ScriptedDialogs(QString image) : image_(std::move(image)) {}
    DialogAnswer showMessage(const MessageBoxRequest &request) override
    {
        if (request.buttons == DialogButtons::YesNo)
            return DialogAnswer::Yes;
        std::fprintf(stderr, "message box: %s\n", qPrintable(request.text));
        ++others;
        return request.defaultButton;
    }
    QString chooseFileToOpen(const QString &) override { return image_; }
    QString chooseFileToSave(const QString &) override { return {}; }
    SaveFileChoice chooseFileToSaveAs(const QString &) override { return {}; }
    int others = 0;

private:
    QString image_;
};

// Stands between the exchange cycle and the session's dispatch: adds each answered request's
// floor (its request and its reply on the wire, then one tick) and hands the reply on.
class FloorCounter final : public ResponseDispatcher {
public:
    FloorCounter(ResponseDispatcher &inner, const ExchangeCycle &cycle, double characterMs)
        : inner_(inner), cycle_(cycle), characterMs_(characterMs)
    {
    }
    ReplyOutcome dispatchResponse(std::span<const std::uint8_t> bytes,
                                  const DeviceRequest &answered) override
    {
        floorMs += (double(cycle_.txLength()) + double(bytes.size())) * characterMs_ + kTickMs;
        ++exchanges;
        return inner_.dispatchResponse(bytes, answered);
    }
    double floorMs = 0;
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

int measure(QCoreApplication &app, const ModuleLink &linkKind, int baud, int withData)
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
    if (!sim.start(QStringList{QStringLiteral("--baud"), QString::number(baud)} +
                   linkKind.simOptions)) {
        std::fprintf(stderr, "%s did not come up: %s\n", ZTL_SIM_PATH, qPrintable(sim.output()));
        return 1;
    }
    const QString link = sim.link();

    const QString settingsPath = dir.filePath(QStringLiteral("comport.ini"));
    {
        PortSettings settings;
        settings.Baud = baud;
        test::writeLinkSettings(settingsPath, link, settings);
    }

    int code = 0;
    {
        SystemPortDirectory directory{SettingsFile(settingsPath)};
        ScriptedDialogs dialogs(imagePath);
        SystemClock clock;
        ModuleSession session(std::make_unique<QtSerialPort>(), directory, dialogs, clock,
                              settingsPath);
        FloorCounter counter(session.dispatch(), session.cycle(), 10.0 * 1000.0 / baud);
        session.cycle().setDispatcher(&counter);
        int unanswered = 0;
        QObject::connect(&session.cycle(), &ExchangeCycle::requestCompleted, &app,
                         [&](const DeviceRequest &, const ReplyOutcome &outcome) {
                             unanswered += !outcome.replied();
                         });
        session.start();
        if (!session.portOpen()) {
            std::fprintf(stderr, "the port did not open\n");
            return 1;
        }
        std::printf("\nfirmware update: ztl-sim, %s, the port at %d baud 8N1, %d of 64 blocks "
                    "with data\n",
                    linkKind.description, baud, withData);
        std::fflush(stdout);

        bool done = false;
        QObject::connect(&session.firmware(), &FirmwareUpdate::transferRunningChanged, &app,
                         [&](bool running) {
                             if (!running) {
                                 done = true;
                                 app.quit();
                             }
                         });
        const long startRss = rssKb();
        long maxRss = startRss;
        long steadyRss = -1; // once the monitor holds its 500 lines
        std::uint32_t steadyBlock = 0;
        QElapsedTimer wall;
        int reported = 0;
        QTimer sample;
        sample.setInterval(500);
        QObject::connect(&sample, &QTimer::timeout, &app, [&] {
            maxRss = std::max(maxRss, rssKb());
            if (steadyRss < 0 && session.monitor().lineCount() >= MessageMonitor::kMaxLines) {
                steadyRss = rssKb();
                steadyBlock = session.firmware().firmwareBlockIndex();
            }
            if (wall.elapsed() >= (reported + 1) * 10000) {
                ++reported;
                std::printf("  %5.1f s: block %2u, VmRSS %ld kB\n", wall.elapsed() / 1000.0,
                            session.firmware().firmwareBlockIndex(), rssKb());
                std::fflush(stdout);
            }
            if (wall.elapsed() > 900000) {
                std::fprintf(stderr, "no end after 900 s\n");
                code = 1;
                app.quit();
            }
        });
        const double startCpu = cpuMs();
        wall.start();
        sample.start();
        session.updateFirmware(imagePath);
        if (!session.firmware().transferRunning()) {
            std::fprintf(stderr, "the update did not start\n");
            return 1;
        }
        app.exec();
        sample.stop();
        const double elapsedMs = double(wall.nsecsElapsed()) / 1e6;
        const double cpu = cpuMs() - startCpu;
        const long endRss = rssKb();

        if (done && session.firmware().restartAfterUpdate()) {
            // Every block but the Idle ahead of it was answered; the Idle takes one tick.
            const double floorMs = counter.floorMs + kBlocks * kTickMs;
            const int exchanges = counter.exchanges + kBlocks;
            std::printf("update: %.1f s for %d exchanges (%d answered, %d Idle)\n",
                        elapsedMs / 1000.0, exchanges, counter.exchanges, kBlocks);
            std::printf("floor: %.1f s; measured/floor = %.3f\n", floorMs / 1000.0,
                        elapsedMs / floorMs);
            // The same with the tick the backend arms, to tell its share from ours.
            const double backendFloorMs = floorMs + exchanges * (kBackendTickMs - kTickMs);
            std::printf("floor with the backend's 56 ms tick: %.1f s; measured/floor = %.3f\n",
                        backendFloorMs / 1000.0, elapsedMs / backendFloorMs);
            std::printf("per exchange: measured %.2f ms, floor %.2f ms\n", elapsedMs / exchanges,
                        floorMs / exchanges);
            std::printf("cpu: %.3f ms an exchange (%.2f %% of one core)\n", cpu / exchanges,
                        100.0 * cpu / elapsedMs);
            std::printf("VmRSS: %ld kB at the start, %ld kB at most, %ld kB at the end\n", startRss,
                        maxRss, endRss);
            if (steadyRss >= 0)
                std::printf("VmRSS from block %u (the monitor full, %ld kB) to the end: %+ld kB\n",
                            steadyBlock, steadyRss, endRss - steadyRss);
            std::printf("unanswered requests: %d; other message boxes: %d\n", unanswered,
                        dialogs.others);
        } else {
            std::fprintf(stderr, "the update did not finish (block %u)\n",
                         session.firmware().firmwareBlockIndex());
            code = 1;
        }
    }
    sim.stop();
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const char *only = argc > 1 ? argv[1] : "all";
    const int baud = argc > 2 ? std::max(1200, std::atoi(argv[2])) : 115200;
    const int withData = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, kBlocks) : kBlocks;

    const ModuleLink links[] = {
        {"usb", "a module on USB answering at once", {}},
        {"rs485", "a module on an RS-485 line", {QStringLiteral("--paced")}},
    };
    int code = 0;
    bool ran = false;
    for (const ModuleLink &link : links) {
        if (std::strcmp(only, "all") != 0 && std::strcmp(only, link.name) != 0)
            continue;
        ran = true;
        code = std::max(code, measure(app, link, baud, withData));
    }
    if (!ran) {
        std::fprintf(stderr, "unknown module link '%s': all, usb or rs485\n", only);
        return 2;
    }
    return code;
}
