// The message monitor in the main window while the module is polled: the real TForm1 shown on
// the current platform (offscreen, or a real X display such as Xvfb), its MonitorMessRichEdit
// attached to a MessageMonitor fed with sent and received exchange lines as the exchange cycle
// writes them (yellow on navy, white on green, the monitor's own background switching with each
// line). The monitor is filled to its 500 lines before anything is measured.
//
// 1. Append cost with 500 lines held: each line timed alone (the model and the view, as the
//    exchange cycle's call returns; wall and CPU time), then with the repaint that follows it
//    (CPU time of the append and of the events that paint it); each line taken in as it comes.
// 2. Polling at the real rate: lines at the rate of the exchange at 115 200 Bd (about 14 requests
//    a second, a sent and a received line each) for the given seconds; the CPU time of this
//    process (the window and the monitor: nothing else runs here) as a share of one core. A
//    baseline run first wakes up as often without writing a line: the difference is what the
//    window costs. On an X display the server's own work is not counted. The monitor takes its
//    lines once a frame, as in the main window.
// 3. Full speed, each line taken in as it comes: the given number of lines, each painted before
//    the next one is written; lines a
//    second, CPU per line, and resident memory (VmRSS) every 5000 lines. Once the monitor holds
//    its 500 lines nothing in it should grow, so the last figure is the first one, give or take.
// 4. A fast transfer: lines at a given rate (1 000 a second unless told), each written in its own
//    event-loop turn as the exchange writes them, for the given seconds (at most 10): the lines a
//    second the monitor keeps up with (the rate asked for, or less when a line and its painting
//    take longer than its share of a second), how late the last line came, CPU per line and
//    the monitor's paints a second; as the main window takes its lines (once a frame), then
//    with every line taken in as it comes.
//
// All of this with the exchange log on, as the program runs: every line also goes to the day's
// log file (in a temporary folder here), flushed once a second. 5. The cost of one flush of
// a second's lines at the polling rate, timed alone, and the log file's size at the end.
//
// Usage: monitor_bench [seconds] [lines] [requests a second] [stream lines a second]
//        defaults: 60 30000 14 1000
//        QT_QPA_PLATFORM=offscreen monitor_bench ...   or   xvfb-run -a monitor_bench ...
#include "seams/clock.h"
#include "exchange/exchange_log.h"
#include "exchange/message_monitor.h"
#include "support/process_usage.h"
#include "widgets/design_fonts.h"
#include "widgets/monitor_view.h"
#include "widgets/tform1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

using namespace ztl;

namespace {

constexpr int kMonitorLines = 500;

using ztl::test::cpuMs;
using ztl::test::rssKb;
using ztl::test::threadCpuMs;

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

double mean(const std::vector<double> &v)
{
    double sum = 0;
    for (const double x : v)
        sum += x;
    return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

// Writes the lines of polling batches in turn, as the exchange cycle does: a request frame on
// the output-sent event, its reply when the reply is judged complete. The frames have the sizes
// of a batch over ZTL-USB (diagnostics, clock, TS states: 8-byte requests, replies of 14, 17 and
// 53 bytes); their bytes are made up, since to the monitor only their number matters.
class LineFeeder {
public:
    explicit LineFeeder(MessageMonitor &monitor) : monitor_(monitor) {}

    void writeNext()
    {
        const Frame &f = frames_[static_cast<std::size_t>(step_ / 2) % frames_.size()];
        if (step_ % 2 == 0) {
            monitor_.writeSentLine(std::span(f.request.data(), 8));
        } else {
            // the reply's bytes vary from batch to batch, as the module's state does
            std::vector<std::uint8_t> reply(f.replyLength);
            for (std::size_t i = 0; i < reply.size(); ++i)
                reply[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(step_));
            monitor_.writeReceivedLine(monitor_.startReceivedLine(reply),
                                       QStringLiteral("Данные приняты."));
        }
        ++step_;
    }

    long written() const { return step_; }

private:
    struct Frame {
        std::array<std::uint8_t, 8> request;
        std::size_t replyLength;
    };
    static constexpr std::array<Frame, 3> frames_ = {{
        {{0x3A, 0x06, 0x01, 0x00, 0x01, 0x00, 0xF8, 0x2E}, 14},
        {{0x3A, 0x09, 0x02, 0x00, 0x01, 0x00, 0xF4, 0x2E}, 17},
        {{0x3A, 0x2D, 0x04, 0x00, 0x01, 0x00, 0xCE, 0x2E}, 53},
    }};
    MessageMonitor &monitor_;
    long step_ = 0;
};

// Counts the paint events of the whole application and those of the monitor's text area.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *monitorArea) : monitorArea_(monitorArea)
    {
        qApp->installEventFilter(this);
        guard_.setSingleShot(true);
        guard_.setInterval(200);
    }

    // Processes events until the monitor's text area has been painted (at most 200 ms), so
    // that every line written is drawn before the next one, as at the polling rate.
    void waitForMonitorPaint(long before)
    {
        QCoreApplication::processEvents();
        guard_.start();
        while (monitorPaints < before + 1 && guard_.isActive())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        guard_.stop();
    }

    long allPaints = 0;
    long monitorPaints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++allPaints;
            if (watched == monitorArea_)
                ++monitorPaints;
        }
        return false;
    }

private:
    QWidget *monitorArea_;
    QTimer guard_;
};

PaintCounter *paints = nullptr;

void paint()
{
    paints->waitForMonitorPaint(paints->monitorPaints);
}

void appendCost(LineFeeder &feeder, int lines)
{
    std::vector<double> alone, aloneCpu, paintedCpu;
    alone.reserve(static_cast<std::size_t>(lines));
    aloneCpu.reserve(static_cast<std::size_t>(lines));
    paintedCpu.reserve(static_cast<std::size_t>(lines));
    const long allPaints = paints->allPaints;
    for (int i = 0; i < lines; ++i) {
        QElapsedTimer t;
        const double cpu0 = threadCpuMs();
        t.start();
        feeder.writeNext();
        alone.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        aloneCpu.push_back(threadCpuMs() - cpu0);
        paint();
        paintedCpu.push_back(threadCpuMs() - cpu0);
    }
    auto row = [](const char *what, const std::vector<double> &v) {
        std::printf("  %-28s median %7.3f ms  mean %7.3f ms  p95 %7.3f ms  max %7.3f ms\n", what,
                    percentile(v, 0.5), mean(v), percentile(v, 0.95), percentile(v, 1.0));
    };
    std::printf("append with %d lines held, %d lines:\n", kMonitorLines, lines);
    row("the append alone (wall):", alone);
    row("the append alone (cpu):", aloneCpu);
    row("with its repaint (cpu):", paintedCpu);
    std::printf("  paint events a line: %.2f\n",
                static_cast<double>(paints->allPaints - allPaints) / lines);
    std::fflush(stdout);
}

// Wakes up once a line, at the time the line is due, as the exchange cycle's events come, and
// writes the line (or, for the baseline, only wakes up). Returns the CPU used in % of one core.
double realRate(LineFeeder &feeder, int seconds, int requestsPerSecond, bool write)
{
    const double intervalMs = 1000.0 / (2.0 * requestsPerSecond);
    long due = 0;
    const long first = feeder.written();
    QElapsedTimer wall;
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        if (write)
            feeder.writeNext();
        ++due;
        const double nowMs = static_cast<double>(wall.nsecsElapsed()) / 1e6;
        if (nowMs >= seconds * 1000.0) {
            loop.quit();
            return;
        }
        const double dueMs = static_cast<double>(due) * intervalMs;
        timer.start(std::max(0, static_cast<int>(dueMs - nowMs + 0.5)));
    });
    const double cpu0 = cpuMs();
    const long rss0 = rssKb();
    const long allPaints = paints->allPaints;
    wall.start();
    timer.start(static_cast<int>(intervalMs));
    loop.exec();
    const double cpu = cpuMs() - cpu0;
    const double elapsed = static_cast<double>(wall.nsecsElapsed()) / 1e6;
    const double share = 100.0 * cpu / elapsed;
    if (!write) {
        std::printf("baseline: the same wake-ups without a line, %.1f s: cpu %.1f ms, %.2f %% of "
                    "one core\n",
                    elapsed / 1000.0, cpu, share);
        std::fflush(stdout);
        return share;
    }
    const long lines = feeder.written() - first;
    std::printf("polling at %d requests/s (%.1f lines/s) for %.1f s: %ld lines\n",
                requestsPerSecond, static_cast<double>(lines) * 1000.0 / elapsed, elapsed / 1000.0,
                lines);
    std::printf("  cpu: %.1f ms in all, %.3f ms a line, %.2f %% of one core\n", cpu,
                cpu / static_cast<double>(lines), share);
    std::printf("  paint events a line: %.2f\n",
                static_cast<double>(paints->allPaints - allPaints) / static_cast<double>(lines));
    const long rss1 = rssKb();
    std::printf("  VmRSS: %ld kB at the start, %ld kB at the end (%+ld kB)\n", rss0, rss1,
                rss1 - rss0);
    std::fflush(stdout);
    return share;
}

void fullSpeed(LineFeeder &feeder, long lines)
{
    std::printf("full speed, every line painted, %ld lines:\n", lines);
    const long rss0 = rssKb();
    std::printf("  %6d lines: VmRSS %ld kB\n", 0, rss0);
    std::fflush(stdout);
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = cpuMs();
    for (long i = 1; i <= lines; ++i) {
        feeder.writeNext();
        paint();
        if (i % 5000 == 0 || i == lines) {
            const long rss = rssKb();
            std::printf("  %6ld lines: VmRSS %ld kB (%+ld kB)\n", i, rss, rss - rss0);
            std::fflush(stdout);
        }
    }
    const double cpu = cpuMs() - cpu0;
    const double elapsed = static_cast<double>(wall.nsecsElapsed()) / 1e6;
    std::printf("  %.0f lines/s, cpu %.3f ms a line (%.2f %% of one core)\n",
                static_cast<double>(lines) * 1000.0 / elapsed, cpu / static_cast<double>(lines),
                100.0 * cpu / elapsed);
    std::fflush(stdout);
}

// Lines due at `rate` a second from the start, each written by a timer event of its own (as
// the exchange's events come); a line that is late is written at the next turn.
void stream(LineFeeder &feeder, int seconds, int rate, const char *how)
{
    std::printf("%s:\n", how);
    QElapsedTimer wall;
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    long lines = 0;
    double lateMs = 0;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        feeder.writeNext();
        ++lines;
        const double nowMs = static_cast<double>(wall.nsecsElapsed()) / 1e6;
        if (nowMs >= seconds * 1000.0) {
            loop.quit();
            return;
        }
        const double dueMs = static_cast<double>(lines) * 1000.0 / rate;
        lateMs = std::max(0.0, nowMs - dueMs);
        timer.start(std::max(0, static_cast<int>(dueMs - nowMs)));
    });
    const long monitorPaints = paints->monitorPaints;
    const double cpu0 = cpuMs();
    wall.start();
    timer.start(0);
    loop.exec();
    // what waits to be shown is shown
    paints->waitForMonitorPaint(paints->monitorPaints);
    const double cpu = cpuMs() - cpu0;
    const double elapsed = static_cast<double>(wall.nsecsElapsed()) / 1e6;
    std::printf("stream at %d lines/s asked, %.1f s: %.0f lines/s kept up with (%ld lines), the "
                "last %.1f ms late\n",
                rate, elapsed / 1000.0, static_cast<double>(lines) * 1000.0 / elapsed, lines,
                lateMs);
    std::printf("  cpu %.3f ms a line (%.1f %% of one core), monitor paints %.1f a second\n",
                cpu / static_cast<double>(std::max(1L, lines)), 100.0 * cpu / elapsed,
                static_cast<double>(paints->monitorPaints - monitorPaints) * 1000.0 / elapsed);
    std::fflush(stdout);
}

void logFlushCost(LineFeeder &feeder, ExchangeLog &log, int requestsPerSecond)
{
    const int linesPerFlush = 2 * requestsPerSecond;
    std::vector<double> wall, cpu;
    for (int round = 0; round < 200; ++round) {
        log.flush();
        for (int i = 0; i < linesPerFlush; ++i)
            feeder.writeNext();
        QElapsedTimer t;
        const double cpu0 = threadCpuMs();
        t.start();
        log.flush();
        wall.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        cpu.push_back(threadCpuMs() - cpu0);
        paint();
    }
    std::printf("log flush of a second's %d lines (once a second while polling), 200 flushes:\n",
                linesPerFlush);
    std::printf("  wall median %.3f ms  p95 %.3f ms  max %.3f ms; cpu median %.3f ms\n",
                percentile(wall, 0.5), percentile(wall, 0.95), percentile(wall, 1.0),
                percentile(cpu, 0.5));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    // the time zone named once, as the program does at its start
    keepLocalTimeZone();
    QApplication app(argc, argv);
    installDesignFonts();
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const long lines = argc > 2 ? std::max(1L, std::atol(argv[2])) : 30000;
    const int rate = argc > 3 ? std::max(1, std::atoi(argv[3])) : 14;
    const int streamRate = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1000;

    SystemClock clock;
    MessageMonitor monitor(clock);
    QTemporaryDir logFolder;
    ExchangeLog log(monitor, clock, logFolder.path());
    TForm1 form;
    form.MonitorMessRichEdit->setMonitor(&monitor);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    MonitorView *view = form.MonitorMessRichEdit;
    std::printf("monitor_bench: platform %s, monitor %dx%d pixels\n",
                qPrintable(QGuiApplication::platformName()), view->viewport()->width(),
                view->viewport()->height());

    PaintCounter counter(view->viewport());
    paints = &counter;
    LineFeeder feeder(monitor);
    // warm-up: the monitor full, and as many lines again so that caches have their size
    const long warmRss = rssKb();
    for (int i = 0; i < 2 * kMonitorLines; ++i) {
        feeder.writeNext();
        paint();
    }
    std::printf("warm-up: %d lines; VmRSS %ld kB before, %ld kB after\n", 2 * kMonitorLines,
                warmRss, rssKb());
    std::fflush(stdout);

    // A line's own cost, painted before the next one: each line taken in as it comes.
    const int frame = view->frameInterval();
    view->setFrameInterval(0);
    appendCost(feeder, 2000);
    view->setFrameInterval(frame);
    const double baseline = realRate(feeder, std::min(seconds, 10), rate, false);
    const double polling = realRate(feeder, seconds, rate, true);
    std::printf("  the window's share: %.2f %% of one core\n", polling - baseline);
    view->setFrameInterval(0);
    fullSpeed(feeder, lines);
    view->setFrameInterval(frame);
    // as the main window shows them, and each line as it comes (as a bare view does)
    stream(feeder, std::min(seconds, 10), streamRate, "the monitor taking its lines once a frame");
    view->setFrameInterval(0);
    stream(feeder, std::min(seconds, 10), streamRate, "the monitor taking each line as it comes");
    view->setFrameInterval(frame);
    view->setFrameInterval(0);
    logFlushCost(feeder, log, rate);
    view->setFrameInterval(frame);
    log.flush();
    const QFileInfo logFile(log.filePathFor(clock.now().date()));
    std::printf("log: %s, %lld bytes for %ld lines%s\n", qPrintable(logFile.fileName()),
                static_cast<long long>(logFile.size()), feeder.written(),
                log.errorString().isEmpty()
                    ? ""
                    : qPrintable(QStringLiteral(" (error: ") + log.errorString() + ')'));

    std::printf("monitor: %d lines, view: %d lines, %d text blocks, %d undo steps\n",
                monitor.lineCount(), view->lineCount(), view->document()->blockCount(),
                view->document()->availableUndoSteps());
    // a monitor that shows nothing measured nothing
    const bool shown = monitor.lineCount() > 0 && view->lineCount() == monitor.lineCount();
    form.MonitorMessRichEdit->setMonitor(nullptr);
    return shown ? 0 : 1;
}
