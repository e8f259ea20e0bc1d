// Start-up to the first painted window: the configurator (with --quit-after-first-paint, run
// from a folder of its own whose comport.ini names ztl-sim's link as COM1, as for a module
// plugged in) against hello_window, a minimal Qt window, both on the same display. The two are
// started pair by pair, in turn which one goes first, and each run is timed from its start to
// its end (the program ends once its window has been painted). It prints each pair, the
// median of each program and of the pairs' ratios (the configurator's time over the hello
// window's). Then the same again against the hello window at the configurator's size, for
// what the window's size alone costs (the display's work grows with its pixels); that ratio is
// shown apart, and the target is the first one's.
//
// Usage: startup_bench [pairs]        default: 15
//        xvfb-run -a startup_bench ...   or   QT_QPA_PLATFORM=offscreen startup_bench ...
#include "support/link_settings.h"
#include "support/sim_process.h"
#include "widgets/tform1.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace ztl;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Wall time from the start of the program to its end, in ms; negative when it failed.
double timedRun(const QString &program, const QStringList &args,
                const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return -1;
    return ms;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

    QTemporaryDir dir;
    test::SimProcess sim(dir);
    if (!sim.start({"--protocol", "ztl"})) {
        std::fprintf(stderr, "%s did not come up\n", ZTL_SIM_PATH);
        return 1;
    }
    // The program keeps its settings beside itself: a copy in a folder of its own.
    const QString program = dir.filePath("ztl-configurator");
    if (!QFile::copy(QStringLiteral(ZTL_CONFIGURATOR_PATH), program)) {
        std::fprintf(stderr, "cannot copy %s\n", ZTL_CONFIGURATOR_PATH);
        return 1;
    }
    {
        PortSettings settings;
        settings.Protocol = ProtocolKind::ZtlUsb;
        test::writeLinkSettings(dir.filePath("comport.ini"), sim.link(), settings);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // the exchange log and Qt's own files go to the temporary folder
    environment.insert("XDG_DATA_HOME", dir.filePath("data"));
    environment.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    environment.insert("XDG_CACHE_HOME", dir.filePath("cache"));
    if (!environment.contains("XDG_RUNTIME_DIR")) {
        QDir().mkpath(dir.filePath("runtime"));
        QFile::setPermissions(dir.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner |
                                                           QFile::ExeOwner);
        environment.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
    }

    const QString hello = QStringLiteral(ZTL_HELLO_PATH);
    const QStringList quit{QStringLiteral("--quit-after-first-paint")};
    std::printf("start-up to the first painted window: ztl-configurator against a Qt hello "
                "window, %d pairs, platform %s\n",
                pairs,
                qPrintable(environment.value("QT_QPA_PLATFORM",
                                             environment.contains("DISPLAY") ? "xcb" : "?")));
    // One untimed run of each fills the file-system cache.
    timedRun(hello, {}, environment);
    timedRun(program, quit, environment);
    struct Series {
        std::vector<double> helloMs, programMs, ratios;
    };
    // Pair by pair, in turn which goes first; empty when a program failed.
    const auto runPairs = [&](const QStringList &helloArgs, const char *label) {
        Series s;
        for (int i = 0; i < pairs; ++i) {
            double h, p;
            if (i % 2 == 0) {
                h = timedRun(hello, helloArgs, environment);
                p = timedRun(program, quit, environment);
            } else {
                p = timedRun(program, quit, environment);
                h = timedRun(hello, helloArgs, environment);
            }
            if (h <= 0 || p <= 0) {
                std::fprintf(stderr, "pair %d: a program did not end by itself after its first "
                                     "paint (%s %.1f ms, configurator %.1f ms)\n",
                             i + 1, label, h, p);
                return Series{};
            }
            s.helloMs.push_back(h);
            s.programMs.push_back(p);
            s.ratios.push_back(p / h);
            std::printf("  pair %2d: %s %7.1f ms, configurator %7.1f ms, ratio %.2f\n", i + 1,
                        label, h, p, p / h);
        }
        return s;
    };
    const Series small = runPairs({}, "hello");
    if (small.ratios.empty())
        return 1;
    std::printf("median: hello %.1f ms, configurator %.1f ms; ratio of the pairs: median %.2f, "
                "best %.2f, worst %.2f (target <= 1.5)\n",
                median(small.helloMs), median(small.programMs), median(small.ratios),
                *std::min_element(small.ratios.begin(), small.ratios.end()),
                *std::max_element(small.ratios.begin(), small.ratios.end()));
    std::fflush(stdout);
    const QStringList sameSize{QString::number(TForm1::kClientWidth),
                               QString::number(TForm1::kClientHeight)};
    timedRun(hello, sameSize, environment);
    const Series big = runPairs(sameSize, "hello at the configurator's size");
    if (big.ratios.empty())
        return 1;
    std::printf("the window's size alone: hello at %dx%d %.1f ms (%.2f x the hello window); "
                "configurator against it: median %.2f, best %.2f, worst %.2f\n",
                TForm1::kClientWidth, TForm1::kClientHeight, median(big.helloMs),
                median(big.helloMs) / median(small.helloMs), median(big.ratios),
                *std::min_element(big.ratios.begin(), big.ratios.end()),
                *std::max_element(big.ratios.begin(), big.ratios.end()));
    sim.stop();
    return 0;
}
