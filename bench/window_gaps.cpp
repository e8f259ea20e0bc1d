// The real main window (offscreen) polling ztl-sim on its pty, as a field engineer leaves it:
// how long each request waits after the reply before it, and what held the event loop when a
// wait was long. The simulator answers at once (a USB module), so the time between two
// requests it logs is the reply's gap (one tick of silence, 55 to 110 ms) plus whatever the
// program did before it sent the next one.
//
// Usage: QT_QPA_PLATFORM=offscreen window_gaps [seconds] [ztl|modbus] [connections] [tab]
//        default: 12 s, ZTL-USB, 3 connections (polling switched off and on between them), the
//        tab in front of the state pages 0 (diagnostics; 1 TS, 2 TU)
// The module has two TS boards (36 TS) whose inputs change every 300 ms.
#include "support/link_settings.h"
#include "support/sim_process.h"
#include "widgets/configurator_window.h"
#include "widgets/design_fonts.h"
#include "widgets/qt_user_dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPaintEvent>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTime>
#include <QTimer>
#include <QTabWidget>
#include <QToolButton>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

// Times every event the loop hands out (not those inside another's handling).
class TimedApplication final : public QApplication {
public:
    using QApplication::QApplication;

    struct Stall {
        qint64 atMs;
        double ms;
        QString what;
    };
    std::vector<Stall> stalls; // handlings longer than kStallMs
    QElapsedTimer clock;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (depth_ > 0) {
            // Paints inside a handling: which widgets, how large, how long.
            if (event->type() != QEvent::Paint)
                return QApplication::notify(receiver, event);
            const qint64 start = clock.nsecsElapsed();
            const bool result = QApplication::notify(receiver, event);
            const QRect r = static_cast<QPaintEvent *>(event)->rect();
            Paint &p = paints_[QString::fromLatin1(receiver->metaObject()->className()) + ' ' +
                               receiver->objectName()];
            p.ms += (clock.nsecsElapsed() - start) / 1e6;
            p.pixels += qint64(r.width()) * r.height();
            return result;
        }
        ++depth_;
        paints_.clear();
        const qint64 start = clock.nsecsElapsed();
        const Sched before = sched();
        const bool result = QApplication::notify(receiver, event);
        const double ms = (clock.nsecsElapsed() - start) / 1e6;
        const Sched after = sched();
        --depth_;
        if (ms >= kStallMs) {
            // On the processor, and runnable but waiting for it (another program had it); the
            // rest of the time the thread was blocked (on the X server, the disk).
            QString what = QStringLiteral("%1 (%2) event %3, on the CPU %4 ms, waiting for it %5 ms")
                               .arg(QString::fromLatin1(receiver->metaObject()->className()),
                                    receiver->objectName())
                               .arg(int(event->type()))
                               .arg((after.runNs - before.runNs) / 1e6, 0, 'f', 1)
                               .arg((after.waitNs - before.waitNs) / 1e6, 0, 'f', 1);
            // the three costliest paints in it
            std::vector<std::pair<QString, Paint>> sorted(paints_.begin(), paints_.end());
            std::sort(sorted.begin(), sorted.end(),
                      [](const auto &a, const auto &b) { return a.second.ms > b.second.ms; });
            for (std::size_t i = 0; i < std::min<std::size_t>(sorted.size(), 3); ++i)
                what += QStringLiteral("; paint %1 %2 ms %3 px")
                            .arg(sorted[i].first)
                            .arg(sorted[i].second.ms, 0, 'f', 1)
                            .arg(sorted[i].second.pixels);
            stalls.push_back({start / 1'000'000, ms, what});
        }
        return result;
    }

private:
    // The main thread's scheduler figures: time on a processor, time runnable in a queue.
    struct Sched {
        qint64 runNs = 0;
        qint64 waitNs = 0;
    };
    Sched sched()
    {
        if (schedFd_ < 0)
            schedFd_ = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        char text[96] = {};
        if (schedFd_ < 0 || ::pread(schedFd_, text, sizeof text - 1, 0) <= 0)
            return {};
        long long run = 0, wait = 0;
        if (std::sscanf(text, "%lld %lld", &run, &wait) != 2)
            return {};
        return {run, wait};
    }
    int schedFd_ = -1;
    static constexpr double kStallMs = 10;
    int depth_ = 0;
    struct Paint {
        double ms = 0;
        qint64 pixels = 0;
    };
    std::map<QString, Paint> paints_;
};

} // namespace

int main(int argc, char *argv[])
{
    TimedApplication app(argc, argv);
    app.clock.start();
    // The simulator logs the time of day; the stalls are timed from here.
    const int startOfDayMs = QTime::currentTime().msecsSinceStartOfDay();
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 12;
    const bool modbus = argc > 2 && QByteArray(argv[2]) == "modbus";
    const int connections = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const int tab = argc > 4 ? std::clamp(std::atoi(argv[4]), 0, 2) : 0;
    ztl::installQtTranslations(app);
    ztl::installDesignFonts();

    QTemporaryDir dir;
    ztl::test::SimProcess sim(dir);
    if (!sim.start({"--verbose", "--protocol", modbus ? "modbus" : "ztl", "--board2", "1",
                    "--ts-interval", "300"}))
        return 1;
    const QString link = sim.link();

    const QString settingsPath = dir.filePath("comport.ini");
    {
        ztl::PortSettings settings;
        settings.Protocol = modbus ? ztl::ProtocolKind::ModbusRtu : ztl::ProtocolKind::ZtlUsb;
        ztl::test::writeLinkSettings(settingsPath, link, settings);
    }
    ztl::ConfiguratorWindow window(settingsPath, QString());
    window.start();
    // The tab in front once the views are there (building them shows the diagnostics).
    QTimer front;
    QObject::connect(&front, &QTimer::timeout, &app, [&] {
        if (window.form().PageStateDataZTL->isVisible())
            window.form().PageStateDataZTL->setCurrentIndex(tab);
    });
    front.start(5);

    // The engineer connects once the window is up: its first paint is not the exchange's.
    {
        QEventLoop loop;
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
    }
    app.stalls.clear();
    // Polling on; between connections off and on again (the views are built anew each time).
    const int perConnectionMs = seconds * 1000 / connections;
    for (int c = 0; c < connections; ++c) {
        window.form().ConnectBtn->click();
        QTimer::singleShot(perConnectionMs, &app, [&] { window.form().ConnectBtn->click(); });
        QEventLoop loop;
        QTimer::singleShot(perConnectionMs + 200, &loop, &QEventLoop::quit);
        loop.exec();
    }
    sim.stop();
    const QString &simLog = sim.output();

    // The simulator's log: "hh:mm:ss.zzz < BYTES | Kind note" per request.
    const QRegularExpression request(
        QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d) < [0-9A-F ]+\\| (\\w+)"));
    struct Seen {
        int ms;
        QString kind;
    };
    std::vector<Seen> seen;
    for (const QString &line : simLog.split('\n')) {
        const auto m = request.match(line);
        if (m.hasMatch())
            seen.push_back({QTime::fromString(m.captured(1), "hh:mm:ss.zzz").msecsSinceStartOfDay(),
                            m.captured(2)});
    }
    // A request follows the reply before it after one gap (55 to 110 ms); the first of a
    // polling batch after the gap and its Idle tick (110 to 220 ms); the identification after
    // a reconnect whenever polling was switched on again.
    std::vector<int> successors, leadIns;
    std::map<QString, int> worstAfter;
    struct Long {
        int gap;
        QString what;
        int fromMs; // the reply before it, as a time of day
    };
    std::vector<Long> long_;
    for (std::size_t i = 1; i < seen.size(); ++i) {
        const int gap = seen[i].ms - seen[i - 1].ms;
        if (seen[i].kind == QLatin1String("ReadIdentity"))
            continue;
        if (seen[i].kind == QLatin1String("ReadDiagnostics") &&
            seen[i - 1].kind != QLatin1String("ReadIdentity")) {
            leadIns.push_back(gap);
            continue;
        }
        successors.push_back(gap);
        worstAfter[seen[i - 1].kind] = std::max(worstAfter[seen[i - 1].kind], gap);
        if (gap > 110)
            long_.push_back({gap, seen[i - 1].kind + " -> " + seen[i].kind, seen[i - 1].ms});
    }
    if (successors.empty() || leadIns.empty()) {
        std::printf("no requests seen\n");
        return 1;
    }
    std::sort(successors.begin(), successors.end());
    std::sort(leadIns.begin(), leadIns.end());
    const char *tabs[] = {"diagnostics", "TS", "TU"};
    std::printf("\nwindow gaps: the window polling ztl-sim (%s, USB, 36 TS changing every "
                "300 ms), %d connections, %d s, the %s tab in front\n",
                modbus ? "Modbus-RTU" : "ZTL-USB", connections, seconds, tabs[tab]);
    std::printf("  requests %zu\n", seen.size());
    std::printf("  reply to next request (55 to 110 ms): %zu, min %d, median %d, p99 %d, max %d "
                "ms\n",
                successors.size(), successors.front(), successors[successors.size() / 2],
                successors[successors.size() * 99 / 100], successors.back());
    std::printf("  reply to the next batch (110 to 220 ms): %zu, min %d, median %d, max %d ms\n",
                leadIns.size(), leadIns.front(), leadIns[leadIns.size() / 2], leadIns.back());
    std::printf("  longest after each kind:");
    for (const auto &[kind, ms] : worstAfter)
        std::printf(" %s %d;", qPrintable(kind), ms);
    std::printf("\n  replies followed after more than 110 ms: %zu\n", long_.size());
    for (const Long &l : long_) {
        std::printf("    %d ms after %s, at %d ms; in it:", l.gap, qPrintable(l.what),
                    l.fromMs - startOfDayMs);
        for (const auto &stall : app.stalls)
            if (stall.atMs + startOfDayMs + stall.ms >= l.fromMs &&
                stall.atMs + startOfDayMs <= l.fromMs + l.gap)
                std::printf(" %.1f ms %s;", stall.ms, qPrintable(stall.what));
        std::printf("\n");
    }
    std::sort(app.stalls.begin(), app.stalls.end(),
              [](const auto &a, const auto &b) { return a.ms > b.ms; });
    std::printf("  event handlings over 10 ms: %zu\n", app.stalls.size());
    for (std::size_t i = 0; i < std::min<std::size_t>(app.stalls.size(), 12); ++i)
        std::printf("    %6.1f ms at %lld ms: %s\n", app.stalls[i].ms,
                    static_cast<long long>(app.stalls[i].atMs), qPrintable(app.stalls[i].what));
    return 0;
}
