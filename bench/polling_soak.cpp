// A long polling run: the session on the Qt serial backend polling ztl-sim with its faults on
// (lost, corrupt, split and late replies), with a read() of the port failing now and then on
// our side (EAGAIN, EINTR, EIO: what a USB serial driver does), and polling switched off and
// on again three times. Every minute it prints the replies dispatched and accepted, the
// unanswered requests and the light; at the end the resident memory at the start and the end.
// It fails (exit 1) when a minute passes without an accepted reply (a deaf port) or the light
// is not lit with "Соединение установлено" within five seconds of a reconnect.
//
// Usage: polling_soak [minutes] [ztl|modbus]        default: 60 minutes, ZTL-USB
//        polling_soak <seconds>s ...                 one short period instead of minutes
// Not part of the test command; scripts/soak.sh runs it for both protocols.
#include "seams/clock.h"
#include "exchange/qt_serial_port.h"
#include "link/settings_file.h"
#include "link/system_port_directory.h"
#include "session/module_session.h"
#include "support/failing_io.h"
#include "support/link_settings.h"
#include "support/process_usage.h"
#include "support/sim_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <cstdio>

using namespace ztl;
namespace io = ztl::test::failing_io;

namespace {

class PrintingDialogs final : public UserDialogs {
public:
    DialogAnswer showMessage(const MessageBoxRequest &request) override
    {
        std::printf("  message box: %s\n", qPrintable(request.text));
        return request.defaultButton;
    }
    QString chooseFileToOpen(const QString &) override { return {}; }
    QString chooseFileToSave(const QString &) override { return {}; }
};

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // "90" is 90 periods of a minute; "5s" one period of five seconds.
    const bool inSeconds = argc > 1 && QByteArray(argv[1]).endsWith('s');
    const int size = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int minutes = inSeconds ? 1 : size;
    const int periodMs = inSeconds ? size * 1000 : 60'000;
    const bool modbus = argc > 2 && QByteArray(argv[2]) == "modbus";

    QTemporaryDir dir;
    test::SimProcess sim(dir);
    if (!sim.start({"--protocol", modbus ? "modbus" : "ztl", "--ts-interval", "700", "--fault",
                    "drop,every=37", "--fault", "corrupt,every=53", "--fault",
                    "split,every=41,ms=150", "--fault", "delay,every=61,ms=700"}))
        return 1;
    const QString link = sim.link();

    const QString settingsPath = dir.filePath("comport.ini");
    {
        PortSettings settings;
        settings.Baud = 115200;
        settings.Protocol = modbus ? ProtocolKind::ModbusRtu : ProtocolKind::ZtlUsb;
        test::writeLinkSettings(settingsPath, link, settings);
    }
    SystemPortDirectory directory{SettingsFile(settingsPath)};
    PrintingDialogs dialogs;
    SystemClock clock;
    ModuleSession session(std::make_unique<QtSerialPort>(), directory, dialogs, clock,
                          settingsPath);
    long accepted = 0, replies = 0, unanswered = 0;
    QObject::connect(&session.monitor(), &MessageMonitor::lineAppended, &app,
                     [&](const MonitorLine &line) {
                         if (!line.text.startsWith(QLatin1String("> ")))
                             return;
                         if (line.text.contains(QStringLiteral("Нет ответа."))) {
                             ++unanswered;
                             return;
                         }
                         ++replies;
                         accepted += line.text.contains(QStringLiteral("Данные приняты."));
                     });
    session.start();
    session.startPolling();
    const long startRss = ztl::test::rssKb();
    std::printf("\npolling soak: ztl-sim %s, USB, faults on, %d period(s) of %d s; resident "
                "memory at the start %ld kB\n",
                modbus ? "Modbus-RTU" : "ZTL-USB", minutes, periodMs / 1000, startRss);
    std::printf("  min  replies accepted unanswered  read errors  light\n");

    bool failed = false;
    const int errors[] = {EAGAIN, EINTR, EIO};
    int reconnects = 0;
    for (int m = 1; m <= minutes; ++m) {
        const long acceptedBefore = accepted, repliesBefore = replies,
                   unansweredBefore = unanswered;
        // A read of the port fails once on our side every third of a period.
        for (int part = 0; part < 3; ++part) {
            io::fail(io::Call::Read, 5, errors[(m + part) % 3]);
            runFor(periodMs / 3);
        }
        // Three reconnects, spread over the run.
        if (reconnects < 3 && m % std::max(1, minutes / 4) == 0) {
            ++reconnects;
            session.stopPolling();
            runFor(500);
            session.startPolling();
            QElapsedTimer lit;
            lit.start();
            while (!session.cycle().connectionLit() && lit.elapsed() < 5000)
                runFor(50);
            const bool ok = session.cycle().connectionLit() &&
                            session.cycle().connectionHint() ==
                                QStringLiteral("Соединение установлено");
            std::printf("  reconnect %d: light %s after %lld ms\n", reconnects,
                        ok ? "lit" : "NOT lit", static_cast<long long>(lit.elapsed()));
            failed = failed || !ok;
        }
        const long got = accepted - acceptedBefore;
        std::printf("  %3d  %7ld %8ld %10ld  %11d  %s\n", m, replies - repliesBefore, got,
                    unanswered - unansweredBefore, io::failuresDone(io::Call::Read),
                    session.cycle().connectionLit() ? "lit" : "out");
        std::fflush(stdout);
        if (got == 0) {
            std::printf("  no reply accepted for a whole period: the port is deaf\n");
            failed = true;
            break;
        }
    }
    session.stopPolling();
    std::printf("  resident memory: %ld kB at the start, %ld kB at the end\n", startRss,
                ztl::test::rssKb());
    sim.stop();
    return failed ? 1 : 0;
}
