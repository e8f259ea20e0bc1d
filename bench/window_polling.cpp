// The program as a field engineer leaves it: the real main window (ConfiguratorWindow, its
// exchange log on) polling ztl-sim on its pty, a module on USB answering at once (about 14
// requests and 28 monitor lines a second). Run it on the display to be measured: on an X
// server (xvfb-run -a window_polling) the cost of what reaches the server is counted, offscreen
// only the window's own drawing.
//
// It reports apart:
// - the start-up: the window built and shown, the port opened, until the first polling batch
//   (wall and CPU time of this process);
// - the warm-up: until the views are built and the monitor holds its 500 lines;
// - the steady polling over the given seconds: requests a second, the CPU time of this process
//   (the window, the session, the backend; the simulator and the X server run apart and are
//   not counted) as a share of one core and per request, the paint events a request (each
//   widget painted counts one; and the monitor's), and resident memory.
//
// Usage: window_polling [seconds] [ztl|modbus] [warm-up lines] [unpaced]
//        defaults: 40 ztl 500
//        (a smaller warm-up starts measuring before the monitor is full, for a quick run;
//        unpaced: the window without its frame pacing, each change painted at once, each
//        monitor line taken in as it comes, for a comparison in the same conditions)
#include "seams/clock.h"
#include "support/link_settings.h"
#include "support/process_usage.h"
#include "support/sim_process.h"
#include "exchange/message_monitor.h"
#include "widgets/configurator_window.h"
#include "widgets/design_fonts.h"
#include "widgets/form_controller.h"
#include "widgets/frame_pacer.h"
#include "widgets/monitor_view.h"
#include "widgets/qt_user_dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace ztl;
using ztl::test::cpuMs;
using ztl::test::rssKb;

int main(int argc, char *argv[])
{
    QElapsedTimer wall;
    wall.start();
    const double cpuAtStart = cpuMs();
    // the time zone named once, as the program does at its start
    keepLocalTimeZone();
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    const bool modbus = argc > 2 && std::strcmp(argv[2], "modbus") == 0;
    const int warmUpLines = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, MessageMonitor::kMaxLines)
                                     : MessageMonitor::kMaxLines;
    const bool unpaced = argc > 4 && std::strcmp(argv[4], "unpaced") == 0;
    installQtTranslations(app);
    installDesignFonts();

    QTemporaryDir dir;
    test::SimProcess sim(dir);
    if (!sim.start({"--protocol", modbus ? "modbus" : "ztl"})) {
        std::fprintf(stderr, "%s did not come up: %s\n", ZTL_SIM_PATH, qPrintable(sim.output()));
        return 1;
    }
    const QString settingsPath = dir.filePath("comport.ini");
    {
        PortSettings settings;
        settings.Protocol = modbus ? ProtocolKind::ModbusRtu : ProtocolKind::ZtlUsb;
        test::writeLinkSettings(settingsPath, sim.link(), settings);
    }

    std::printf("window polling: ztl-sim (%s, USB, answering at once), platform %s, %d s%s\n",
                modbus ? "Modbus-RTU" : "ZTL-USB", qPrintable(QGuiApplication::platformName()),
                seconds, unpaced ? ", unpaced (every change painted at once)" : "");
    std::fflush(stdout);

    const double cpuBeforeWindow = cpuMs();
    const qint64 wallBeforeWindow = wall.elapsed();
    ConfiguratorWindow window(settingsPath, QString(), dir.filePath("logs"));
    if (unpaced) {
        // as the window was before it painted once a frame: every change painted at once
        delete window.form().findChild<FramePacer *>();
        window.form().MonitorMessRichEdit->setFrameInterval(0);
    }
    window.start();
    MessageMonitor &monitor = window.controller().session().monitor();
    int requests = 0;
    bool firstLine = false;
    double startupCpu = 0;
    qint64 startupMs = 0;
    QObject::connect(&monitor, &MessageMonitor::lineAppended, &app, [&](const MonitorLine &line) {
        if (!line.text.startsWith(QLatin1String("> ")))
            return;
        ++requests;
        if (!firstLine) {
            firstLine = true;
            startupCpu = cpuMs() - cpuBeforeWindow;
            startupMs = wall.elapsed() - wallBeforeWindow;
        }
    });
    window.form().ConnectBtn->click();

    // The window's paint events (each widget painted counts one), and those of the monitor.
    struct PaintCounter : QObject {
        QWidget *window = nullptr;
        QWidget *monitor = nullptr;
        long all = 0;
        long ofMonitor = 0;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && watched->isWidgetType() &&
                static_cast<QWidget *>(watched)->window() == window) {
                ++all;
                if (watched == monitor)
                    ++ofMonitor;
            }
            return false;
        }
    } paints;
    paints.window = &window.form();
    paints.monitor = window.form().MonitorMessRichEdit->viewport();
    app.installEventFilter(&paints);
    long startPaints = 0;
    long startMonitorPaints = 0;

    int code = 0;
    bool measuring = false;
    int startRequests = 0;
    double startCpu = 0;
    qint64 startMs = 0;
    long startRss = 0;
    QTimer tick;
    tick.setInterval(250);
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        if (!measuring) {
            if (window.controller().session().records().viewsBuilt != 0 &&
                monitor.lineCount() >= warmUpLines) {
                measuring = true;
                startRequests = requests;
                startCpu = cpuMs();
                startMs = wall.elapsed();
                startRss = rssKb();
                startPaints = paints.all;
                startMonitorPaints = paints.ofMonitor;
                std::printf("start-up: %lld ms, %.1f ms CPU until the first reply "
                            "(%.1f ms CPU before the window: Qt, fonts, the simulator)\n",
                            static_cast<long long>(startupMs), startupCpu,
                            cpuBeforeWindow - cpuAtStart);
                std::printf("warm-up: %.1f s until the views were built and the monitor held "
                            "%d lines\n",
                            (wall.elapsed() - wallBeforeWindow) / 1000.0, warmUpLines);
                std::fflush(stdout);
            } else if (wall.elapsed() > 120000) {
                std::fprintf(stderr, "no steady polling after 120 s\n");
                code = 1;
                app.quit();
            }
            return;
        }
        if (wall.elapsed() - startMs >= seconds * 1000)
            app.quit();
    });
    tick.start();
    app.exec();

    if (code == 0) {
        const double elapsedS = (wall.elapsed() - startMs) / 1000.0;
        const double cpu = cpuMs() - startCpu;
        const int measured = requests - startRequests;
        if (measured <= 0) {
            std::fprintf(stderr, "no request was measured\n");
            code = 1;
        } else {
            std::printf("polling: %d requests in %.1f s (%.2f a second)\n", measured, elapsedS,
                        measured / elapsedS);
            std::printf("cpu: %.1f ms in %.1f s = %.2f %% of one core; %.3f ms a request\n", cpu,
                        elapsedS, 100.0 * cpu / (elapsedS * 1000.0), cpu / measured);
            std::printf("paint events a request: %.2f (the monitor's %.2f)\n",
                        double(paints.all - startPaints) / measured,
                        double(paints.ofMonitor - startMonitorPaints) / measured);
            std::printf("VmRSS: %ld kB at the start, %ld kB at the end\n", startRss, rssKb());
        }
    }
    window.form().ConnectBtn->click();
    sim.stop();
    return code;
}
