// ztl-sim: a simulated ZTL module on a virtual serial port.
#include "sim/sim_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Socket pair between the signal handler, which writes to [1], and the event loop, which reads
// from [0]. It is global because a handler gets nothing but the signal number, and main fills it
// in before installing the handler.
int signalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe functions such as write() may be called, so
// Qt is out of reach here. The byte wakes the notifier that main sets on the other end, and the
// quitting is done there.
void onSignal(int)
{
    const char byte = 1;
    // The result is named only to silence the warning about ignoring it; a handler has no way to
    // report a failed write.
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
}

// Reports a command-line mistake and returns 2, so that main can end with "return fail(...)".
// Failures while starting up exit with 1 instead.
int fail(const QString &message)
{
    std::fprintf(stderr, "ztl-sim: %s\nTry 'ztl-sim --help' for the options.\n",
                 qPrintable(message));
    return 2;
}

// Takes the text only if all of it is a number from min to max, both included. On failure *out
// keeps its old value.
bool parseInt(const QString &text, int min, int max, int *out)
{
    bool ok = false;
    // Base 0 follows the C prefixes: "0x10" is 16, "010" is 8 and "10" is ten. Empty text,
    // trailing letters and values too large for an int clear ok.
    const int value = text.toInt(&ok, 0);
    if (!ok || value < min || value > max)
        return false;
    *out = value;
    return true;
}

} // namespace

// Checks the whole command line before it creates the server, so a bad option ends the program
// before anything is started. The exit status is 0 for --help, 2 for a rejected command line, 1 if
// the socket pair or the server cannot be set up, and otherwise the event loop's own code.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ztl-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A simulated ZTL discrete-signal module on a virtual serial port (a pty).\n"
        "It serves one link protocol with the module's identity, diagnostics, configuration,\n"
        "clock, TS inputs that change, TU outputs, retro archive and firmware update.\n"
        "Open the link path as the serial port; stop with Ctrl+C (the link is removed).\n"
        "By default it answers like a module attached by USB, at once whatever the baud rate;\n"
        "--paced makes the pty behave like an RS-485 line at --baud: it answers only a port\n"
        "set to that speed.\n"
        "Example: ztl-sim --link /tmp/ztl0 --protocol modbus --address 3 "
        "--fault drop,every=5 --verbose"));
    parser.addHelpOption();
    // An option with a value name takes a value, and a fourth argument is its default, kept as
    // text and checked below like typed input. Options with neither are flags, read with isSet().
    const QCommandLineOption link(
        QStringLiteral("link"),
        QStringLiteral("Publish the pty as a symbolic link at <path> (required)."),
        QStringLiteral("path"));
    const QCommandLineOption protocol(
        QStringLiteral("protocol"),
        QStringLiteral("Link protocol: ztl (ZTL-USB) or modbus (Modbus-RTU). Default: ztl."),
        QStringLiteral("name"), QStringLiteral("ztl"));
    const QCommandLineOption address(
        QStringLiteral("address"),
        QStringLiteral("Modbus-RTU station address, 1 to 247. Default: 1."), QStringLiteral("n"),
        QStringLiteral("1"));
    // The help names the known codes, but any value from 0 to 255 is passed on to the module.
    const QCommandLineOption board1(
        QStringLiteral("board1"),
        QStringLiteral("Type code of board 1, 0 to 255 (0 ТУ-32, 1 ТС-18, 2 ТУ-18, 3 ТУ-4, "
                       "7 none). Default: 1."),
        QStringLiteral("code"), QStringLiteral("1"));
    const QCommandLineOption board2(
        QStringLiteral("board2"), QStringLiteral("Type code of board 2, as --board1. Default: 2."),
        QStringLiteral("code"), QStringLiteral("2"));
    const QCommandLineOption bootloader(
        QStringLiteral("bootloader"),
        QStringLiteral("Run the bootloader (\"LoadZTL\"): identity and firmware update only, "
                       "until an update has been finished and the module restarted."));
    const QCommandLineOption fwVersion(
        QStringLiteral("fw-version"),
        QStringLiteral("Firmware version reported in the identity, major.minor (0 to 255 "
                       "each). Default: 1.4."),
        QStringLiteral("major.minor"), QStringLiteral("1.4"));
    const QCommandLineOption retro(
        QStringLiteral("retro"),
        QStringLiteral("Number of packets in the retro archive, 0 to 255: both directions, "
                       "lengths 0, 3, 64 and 200 and others, stamps 2.5 s apart. Default: 5."),
        QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption tsInterval(
        QStringLiteral("ts-interval"),
        QStringLiteral("One TS input changes every <ms> milliseconds; 0 keeps the inputs "
                       "still. Default: 2000."),
        QStringLiteral("ms"), QStringLiteral("2000"));
    // The commas belong to the rule: the parser hands over "drop,every=5" as one string, and
    // SimFaultRule::parse takes it apart.
    const QCommandLineOption fault(
        QStringLiteral("fault"),
        QStringLiteral("Order a fault; may be given several times. <rule> is "
                       "TYPE[,every=K][,kinds=KIND+KIND...][,ms=N][,bytes=N][,times=N]. "
                       "TYPE: drop (no "
                       "reply), corrupt (one byte changed), short (only the first bytes; "
                       "bytes= how many, default half), split (two pieces with a pause; ms= "
                       "the pause, default 100, bytes= the first piece), delay (answer late; "
                       "ms= default 300). every=K hits every K-th selected request (default "
                       "every one); times=N stops after N hits; kinds= selects requests by "
                       "kind (ReadIdentity, ReadConfig, "
                       "ReadClock, ReadDiagnostics, WriteConfig, WriteClock, SetTu, "
                       "ReadTsStates, ReadRetroCount, ReadRetroRecords, WriteFirmwareBlock, "
                       "CommitFirmwareBlock, VerifyFirmware, RestartDevice, "
                       "FinishFirmwareUpdate, EmptyFirmwareBlock)."),
        QStringLiteral("rule"));
    const QCommandLineOption restartMs(
        QStringLiteral("restart-ms"),
        QStringLiteral("A restart keeps the module silent (or, with --usb-restart, its port "
                       "away) for <ms> milliseconds, 0 to 600000. Default: 1500."),
        QStringLiteral("ms"), QStringLiteral("1500"));
    const QCommandLineOption usbRestart(
        QStringLiteral("usb-restart"),
        QStringLiteral("Behave like a USB module: on RestartDevice the link is removed and the "
                       "pty closed, and both come back after --restart-ms."));
    const QCommandLineOption answerRestart(
        QStringLiteral("answer-restart"),
        QStringLiteral("Answer RestartDevice before restarting (a module restarts without an "
                       "answer by default)."));
    const QCommandLineOption detachMs(
        QStringLiteral("detach-ms"),
        QStringLiteral("With --usb-restart: the link goes <ms> milliseconds after RestartDevice "
                       "(after its answer with --answer-restart), 0 to 10000. Default: 0."),
        QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption seed(
        QStringLiteral("seed"),
        QStringLiteral("Seed for the input changes and the archive contents. Default: 1."),
        QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption paced(
        QStringLiteral("paced"),
        QStringLiteral("Pace the pty like an RS-485 line at --baud: a request takes its wire "
                       "time to come in, the reply waits for the line's gap of 3.5 characters "
                       "and takes its wire time to leave (a character is 10 bits for 8N1, 11 "
                       "with parity or two stop bits, 12 with both, as the port is set; a pty "
                       "does not keep even parity, which counts as none). "
                       "Without it the module answers like one attached by USB: as soon as a "
                       "whole request is in, whatever the baud rate."));
    const QCommandLineOption baud(
        QStringLiteral("baud"),
        QStringLiteral("Line speed of --paced, 50 to 4000000 bits/s; no effect without "
                       "--paced. Default: 19200."),
        QStringLiteral("bits/s"), QStringLiteral("19200"));
    const QCommandLineOption answerMs(
        QStringLiteral("answer-ms"),
        QStringLiteral("The module's own time from a whole request to the start of its reply, "
                       "0 to 10000 ms. Default: 0."),
        QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption verbose(
        QStringLiteral("verbose"),
        QStringLiteral("Log every request and reply with a time stamp."));
    parser.addOptions({link, protocol, address, board1, board2, bootloader, fwVersion, retro,
                       tsInterval, fault, restartMs, usbRestart, answerRestart, detachMs, seed,
                       paced, baud, answerMs, verbose});

    // parse() only reports an error, where process() would print it and exit by itself. That keeps
    // the message and the status 2 in fail(), but it also means that --help has to be handled
    // here.
    if (!parser.parse(QCoreApplication::arguments()))
        return fail(parser.errorText());
    // "help" is the name that addHelpOption() registered. It is tested before the required --link,
    // so --help works alone.
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    // isSet() alone would let an empty path through, as in --link "".
    if (!parser.isSet(link) || parser.value(link).isEmpty())
        return fail(QStringLiteral("--link <path> is required"));

    ztl::SimSettings settings;
    ztl::SimServer::Options options;
    options.linkPath = parser.value(link);
    options.verbose = parser.isSet(verbose);
    options.usbRestart = parser.isSet(usbRestart);
    settings.bootloader = parser.isSet(bootloader);
    settings.answerRestart = parser.isSet(answerRestart);

    // Lower-cased for the comparison, so "Modbus" is accepted too; the error message quotes the
    // text as typed.
    const QString protocolName = parser.value(protocol).toLower();
    if (protocolName == QLatin1String("ztl"))
        settings.protocol = ztl::ProtocolKind::ZtlUsb;
    else if (protocolName == QLatin1String("modbus"))
        settings.protocol = ztl::ProtocolKind::ModbusRtu;
    else
        return fail(QStringLiteral("--protocol: '%1' is neither ztl nor modbus")
                        .arg(parser.value(protocol)));

    // Shared by all the number() calls below: each one overwrites it, so a setting must copy the
    // value before the next call.
    int value = 0;
    // Checks the option's value, or its default if it was not given, and leaves the number in
    // value. On failure it has already printed the message, so the caller only returns 2, the same
    // status that fail() gives.
    const auto number = [&](const QCommandLineOption &option, int min, int max) {
        if (parseInt(parser.value(option), min, max, &value))
            return true;
        fail(QStringLiteral("--%1: '%2' is not a number from %3 to %4")
                 .arg(option.names().first(), parser.value(option))
                 .arg(min)
                 .arg(max));
        return false;
    };
    // Checked even with --protocol ztl, so a bad address is refused there as well.
    if (!number(address, 1, 247))
        return 2;
    // The range just checked fits in 8 bits, so the cast loses nothing; the same holds for the
    // board codes below.
    settings.stationAddress = static_cast<std::uint8_t>(value);
    if (!number(board1, 0, 255))
        return 2;
    settings.board1Code = static_cast<std::uint8_t>(value);
    if (!number(board2, 0, 255))
        return 2;
    settings.board2Code = static_cast<std::uint8_t>(value);
    if (!number(retro, 0, 255))
        return 2;
    settings.retroCount = value;
    if (!number(tsInterval, 0, 3600000))
        return 2;
    settings.tsChangeIntervalMs = value;
    if (!number(restartMs, 0, 600000))
        return 2;
    settings.restartMs = value;
    if (!number(detachMs, 0, 10000))
        return 2;
    settings.detachMs = value;
    // The upper limit is the largest int, the type parseInt works in, so the cast to unsigned is
    // exact.
    if (!number(seed, 1, 2147483647))
        return 2;
    settings.seed = static_cast<std::uint32_t>(value);
    options.paced = parser.isSet(paced);
    // Like the address, the speed must be valid even when --paced is absent and it has no effect.
    if (!number(baud, 50, 4000000))
        return 2;
    options.baud = value;
    if (!number(answerMs, 0, 10000))
        return 2;
    options.answerMs = value;

    const QStringList version = parser.value(fwVersion).split(QLatin1Char('.'));
    int major = 0;
    int minor = 0;
    // The size is tested first, so version[1] is not touched unless it exists. "1.4" gives 1 and
    // 4; "1" and "1.4.2" fail on the size, and "1." fails because its second part is empty.
    if (version.size() != 2 || !parseInt(version[0], 0, 255, &major) ||
        !parseInt(version[1], 0, 255, &minor))
        return fail(QStringLiteral("--fw-version: '%1' is not major.minor (0 to 255 each)")
                        .arg(parser.value(fwVersion)));
    settings.versionMajor = static_cast<std::uint8_t>(major);
    settings.versionMinor = static_cast<std::uint8_t>(minor);

    // Collected before the server exists, so a mistyped rule ends the program with status 2; kept
    // afterwards to be printed once the server has started.
    std::vector<ztl::SimFaultRule> faults;
    // values() gives one string for each --fault, in the order typed. That order matters, since a
    // later rule works on what the earlier ones left of the reply.
    for (const QString &text : parser.values(fault)) {
        QString error;
        const auto rule = ztl::SimFaultRule::parse(text, &error);
        if (!rule)
            return fail(QStringLiteral("--fault %1: %2").arg(text, error));
        faults.push_back(*rule);
    }

    ztl::SimServer server(options, settings);
    // The rules go in before start(), so they are in force from the first request on.
    for (const auto &rule : faults)
        server.module().faults().addRule(rule);

    // Must come before sigaction() below: from then on onSignal may write to signalPipe[1] at any
    // moment.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        std::perror("ztl-sim: socketpair");
        return 1;
    }
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    // Runs in the event loop, not in signal context, so calling Qt is allowed. quit() makes exec()
    // return, which leads on to server.stop().
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        // Takes the byte out of the socket; left there, it would keep the notifier firing.
        [[maybe_unused]] const auto n = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by the signal are resumed where the system allows it, instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    QString error;
    // A signal that comes while the server is starting is not lost: its byte waits in the socket
    // until exec() runs the notifier.
    if (!server.start(&error)) {
        std::fprintf(stderr, "ztl-sim: cannot listen on %s: %s\n", qPrintable(options.linkPath),
                     qPrintable(error));
        return 1;
    }
    // Prints the rules as they were understood, not as typed: "DROP, every=5" shows as
    // "drop,every=5".
    for (const auto &rule : faults)
        std::printf("fault: %s\n", qPrintable(rule.toString()));
    // stdout is fully buffered when it goes to a file or a pipe, so without this a script waiting
    // for these lines would see them only at exit.
    std::fflush(stdout);
    const int code = QCoreApplication::exec();
    // Stopped here rather than left to the destructor, so "stopped" is printed after stop() has
    // returned.
    server.stop();
    std::printf("stopped\n");
    return code;
}
