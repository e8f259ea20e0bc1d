// ztl-sim as a process: its command line, and its pty link driven by raw file descriptors,
// by mbpoll (an independent Modbus master) and by the configurator's Qt serial backend.
#include "exchange/qt_serial_port.h"
#include "support/sim_process.h"
#include "support/wire_bytes.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using ztl::test::hex;
using ztl::test::SimProcess;

namespace {

// The pty opened as a serial port by hand: raw mode (8 data bits, plus the given control
// flags: parity, stop bits), non-blocking.
class RawPort {
public:
    explicit RawPort(const QString &path, tcflag_t extraFlags = 0, speed_t speed = 0)
    {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ >= 0) {
            termios t{};
            tcgetattr(fd_, &t);
            cfmakeraw(&t);
            if (speed != 0)
                cfsetspeed(&t, speed);
            t.c_cflag |= extraFlags;
            tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~RawPort()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool isOpen() const { return fd_ >= 0; }

    void send(const QByteArray &bytes)
    {
        [[maybe_unused]] const auto n = ::write(fd_, bytes.constData(), size_t(bytes.size()));
    }

    // Collects bytes until count have come or the line stays quiet for quietMs.
    QByteArray receive(qsizetype count, int quietMs = 2000)
    {
        QByteArray in;
        while (in.size() < count) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, quietMs) <= 0)
                break;
            char buffer[512];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            in.append(buffer, n);
        }
        return in;
    }

    QByteArray ask(const QByteArray &request, qsizetype count)
    {
        send(request);
        return receive(count);
    }

    // Sends the request and times its reply of count bytes: when the first byte and when the
    // whole reply was in (ms after sending), and in how many reads it came.
    struct Timed {
        QByteArray reply;
        double firstMs = -1;
        double wholeMs = -1;
        int reads = 0;
    };
    Timed timedAsk(const QByteArray &request, qsizetype count, int quietMs = 15000)
    {
        Timed t;
        QElapsedTimer clock;
        clock.start();
        send(request);
        while (t.reply.size() < count) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, quietMs) <= 0)
                break;
            char buffer[512];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            if (t.reply.isEmpty())
                t.firstMs = double(clock.nsecsElapsed()) / 1e6;
            t.reply.append(buffer, n);
            ++t.reads;
        }
        t.wholeMs = double(clock.nsecsElapsed()) / 1e6;
        return t;
    }

private:
    int fd_ = -1;
};

} // namespace

class TestZtlSimExe : public QObject {
    Q_OBJECT
private slots:
    void helpExplainsEveryOption();
    void badOptions_data();
    void badOptions();
    void stopsCleanly_data();
    void stopsCleanly();
    void ztlOverPty();
    void modbusOverPty();
    void splitReplyOverPty();
    void answersAtOnceWhateverTheBaud_data();
    void answersAtOnceWhateverTheBaud();
    void pacedLikeALine_data();
    void pacedLikeALine();
    void pacedLineAnswersItsOwnSpeedOnly();
    void mbpollReadsRecords_data();
    void mbpollReadsRecords();
    void mbpollSwitchesTu();
    void usbRestart();
};

void TestZtlSimExe::helpExplainsEveryOption()
{
    QProcess process;
    process.start(QStringLiteral(ZTL_SIM_PATH), {QStringLiteral("--help")});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
    const QString help = QString::fromUtf8(process.readAllStandardOutput());
    for (const char *option :
         {"--link", "--protocol", "--address", "--board1", "--board2", "--bootloader",
          "--fw-version", "--retro", "--ts-interval", "--fault", "--restart-ms", "--usb-restart",
          "--answer-restart", "--seed", "--paced", "--baud", "--answer-ms", "--verbose", "--help"})
        QVERIFY2(help.contains(QLatin1String(option)), option);
    // The fault syntax and its types are spelled out.
    for (const char *word : {"drop", "corrupt", "short", "split", "delay", "every=", "kinds="})
        QVERIFY2(help.contains(QLatin1String(word)), word);
}

void TestZtlSimExe::badOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    const QString link = QStringLiteral("/nonexistent-dir/port");
    QTest::newRow("unknown option") << QStringList{"--link", link, "--speed", "9"} << "speed";
    QTest::newRow("no link") << QStringList{"--protocol", "ztl"} << "--link";
    QTest::newRow("protocol") << QStringList{"--link", link, "--protocol", "rtu"} << "--protocol";
    QTest::newRow("address 0") << QStringList{"--link", link, "--address", "0"} << "--address";
    QTest::newRow("address 248") << QStringList{"--link", link, "--address", "248"} << "--address";
    QTest::newRow("address text") << QStringList{"--link", link, "--address", "one"} << "--address";
    QTest::newRow("board 256") << QStringList{"--link", link, "--board1", "256"} << "--board1";
    QTest::newRow("retro -1") << QStringList{"--link", link, "--retro", "-1"} << "--retro";
    QTest::newRow("ts-interval") << QStringList{"--link", link, "--ts-interval", "x"}
                                 << "--ts-interval";
    QTest::newRow("restart-ms") << QStringList{"--link", link, "--restart-ms", "600001"}
                                << "--restart-ms";
    QTest::newRow("baud 0") << QStringList{"--link", link, "--paced", "--baud", "0"} << "--baud";
    QTest::newRow("answer-ms") << QStringList{"--link", link, "--answer-ms", "-1"} << "--answer-ms";
    QTest::newRow("fw-version") << QStringList{"--link", link, "--fw-version", "1"}
                                << "--fw-version";
    QTest::newRow("fault type") << QStringList{"--link", link, "--fault", "explode"} << "explode";
    QTest::newRow("fault kind") << QStringList{"--link", link, "--fault", "drop,kinds=Foo"}
                                << "Foo";
    QTest::newRow("stray argument") << QStringList{"--link", link, "extra"} << "extra";
    QTest::newRow("missing value") << QStringList{"--link"} << "link";
    QTest::newRow("link folder missing") << QStringList{"--link", link} << "nonexistent-dir";
}

void TestZtlSimExe::badOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QProcess process;
    process.start(QStringLiteral(ZTL_SIM_PATH), args);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY(process.exitCode() != 0);
    const QString error = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(error.startsWith(QLatin1String("ztl-sim: ")), qPrintable(error));
    QVERIFY2(error.contains(message), qPrintable(error));
}

void TestZtlSimExe::stopsCleanly_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestZtlSimExe::stopsCleanly()
{
    QFETCH(int, signal);
    SimProcess sim;
    QVERIFY(sim.start({}));
    QVERIFY(QFileInfo(sim.link()).isSymLink());
    QVERIFY(QFileInfo(sim.link()).symLinkTarget().startsWith(QLatin1String("/dev/pts/")));
    ::kill(pid_t(sim.process().processId()), signal);
    QVERIFY(sim.process().waitForFinished(10000));
    QCOMPARE(sim.process().exitCode(), 0);
    QVERIFY(!QFileInfo(sim.link()).isSymLink());
}

void TestZtlSimExe::ztlOverPty()
{
    SimProcess sim;
    QVERIFY(
        sim.start({QStringLiteral("--verbose"), QStringLiteral("--retro"), QStringLiteral("7")}));
    RawPort port(sim.link());
    QVERIFY(port.isOpen());
    const QByteArray identity = port.ask(hex("3A020000000020DE"), 41);
    QCOMPARE(identity.size(), 41);
    QCOMPARE(identity.left(5), hex("3A20000000"));
    QCOMPARE(identity.mid(5, 8), QByteArray("ApplZTL\0", 8));
    QVERIFY(identity.endsWith(".\r\n"));
    // Retro count 7: data byte 7, checksum 0x100 - (1 + 2 + 7).
    QCOMPARE(port.ask(hex("3A0100000202FB"), 10), hex("3A01000002 07F62E0D0A"));
    QCOMPARE(port.ask(hex("3A0100000202FA"), 3), QByteArray("X\r\n"));
    // Garbage ahead of a request is skipped.
    QCOMPARE(port.ask(hex("0055AA") + hex("3A0100000202FB"), 10), hex("3A01000002 07F62E0D0A"));
    // A request cut short is given up after a pause; the next one is answered.
    port.send(hex("3A0200"));
    QVERIFY(port.receive(1, 400).isEmpty());
    QCOMPARE(port.ask(hex("3A0100000202FB"), 10), hex("3A01000002 07F62E0D0A"));
    QVERIFY(sim.waitForOutput(QStringLiteral("< 3A 01 00 00 02 02 FB | ReadRetroCount")));
    QVERIFY(sim.stop());
}

void TestZtlSimExe::modbusOverPty()
{
    SimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--protocol"), QStringLiteral("modbus"),
                       QStringLiteral("--address"), QStringLiteral("7")}));
    QVERIFY(sim.output().contains(QLatin1String("station 7")));
    RawPort port(sim.link());
    QVERIFY(port.isOpen());
    // Station 1 is not this module: silence.
    QVERIFY(port.ask(hex("01030100001045FA"), 1).isEmpty());
    // Station 7, read 16 registers from 0x0100; CRC of 07 03 01 00 00 10 is 0x9C45.
    const QByteArray reply = port.ask(hex("070301000010459C"), 37);
    QCOMPARE(reply.size(), 37);
    QCOMPARE(reply.left(3), hex("070320"));
    QCOMPARE(reply.mid(3, 8), QByteArray("ApplZTL\0", 8));
    QVERIFY(sim.stop());
}

void TestZtlSimExe::splitReplyOverPty()
{
    SimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--fault"), QStringLiteral("split,ms=600,bytes=10")}));
    RawPort port(sim.link());
    port.send(hex("3A020000000020DE"));
    const QByteArray first = port.receive(10);
    QCOMPARE(first.size(), 10);
    // The rest comes after the pause, not with the first piece.
    QVERIFY(port.receive(31, 150).isEmpty());
    const QByteArray rest = port.receive(31);
    QCOMPARE(rest.size(), 31);
    QCOMPARE((first + rest).mid(5, 8), QByteArray("ApplZTL\0", 8));
    QVERIFY(sim.stop());
}

// Like a module on USB, by default: the reply comes as soon as the request is in, in one
// piece, however slow a line --baud names; --answer-ms adds the module's own time.
void TestZtlSimExe::answersAtOnceWhateverTheBaud_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("answerMs");
    QTest::newRow("at once") << QStringList{"--baud", "50"} << 0;
    QTest::newRow("after 1 ms") << QStringList{"--baud", "50", "--answer-ms", "1"} << 1;
    QTest::newRow("after 300 ms") << QStringList{"--answer-ms", "300"} << 300;
}

void TestZtlSimExe::answersAtOnceWhateverTheBaud()
{
    QFETCH(QStringList, args);
    QFETCH(int, answerMs);
    SimProcess sim;
    QVERIFY(sim.start(args));
    QVERIFY2(sim.output().contains(QLatin1String("answers like a USB module")),
             qPrintable(sim.output()));
    RawPort port(sim.link());
    const RawPort::Timed t = port.timedAsk(hex("3A020000000020DE"), 41);
    QCOMPARE(t.reply.size(), 41);
    QCOMPARE(t.reply.mid(5, 8), QByteArray("ApplZTL\0", 8));
    QVERIFY2(t.firstMs >= answerMs - 1, qPrintable(QString::number(t.firstMs)));
    // At 50 bit/s the 49 characters of request and reply would take almost ten seconds.
    QVERIFY2(t.wholeMs < answerMs + 2000, qPrintable(QString::number(t.wholeMs)));
    QVERIFY(sim.stop());
}

// --paced: the line's wire time both ways, with as many bits a character as the port is set
// to, and the gap of 3.5 characters before the reply; the reply trickles in.
void TestZtlSimExe::pacedLikeALine_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("bits");
    // A pty drops the flag of even parity; odd parity and two stop bits it keeps.
    QTest::newRow("8N1") << 0 << 10;
    QTest::newRow("8O1") << int(PARENB | PARODD) << 11;
    QTest::newRow("8N2") << int(CSTOPB) << 11;
    QTest::newRow("8O2") << int(PARENB | PARODD | CSTOPB) << 12;
}

void TestZtlSimExe::pacedLikeALine()
{
    QFETCH(int, flags);
    QFETCH(int, bits);
    SimProcess sim;
    QVERIFY(sim.start({"--paced", "--baud", "1200"}));
    QVERIFY2(sim.output().contains(QLatin1String("paced like an RS-485 line at 1200 bit/s")),
             qPrintable(sim.output()));
    RawPort port(sim.link(), tcflag_t(flags), B1200);
    const double characterMs = bits * 1000.0 / 1200;
    const RawPort::Timed t = port.timedAsk(hex("3A020000000020DE"), 41);
    QCOMPARE(t.reply.size(), 41);
    QCOMPARE(t.reply.mid(5, 8), QByteArray("ApplZTL\0", 8));
    // The first byte: the request's 8 characters, the gap, its own character.
    QVERIFY2(t.firstMs >= (8 + 3.5 + 1) * characterMs - 2, qPrintable(QString::number(t.firstMs)));
    // The whole reply: 41 characters more after the gap.
    QVERIFY2(t.wholeMs >= (8 + 3.5 + 41) * characterMs - 2, qPrintable(QString::number(t.wholeMs)));
    QVERIFY2(t.reads > 1, "the reply came in one piece");
    QVERIFY(sim.stop());
}

// A real RS-485 line read at another speed than it is sent at carries only noise: the paced
// simulator answers a port set to its own speed and no other.
void TestZtlSimExe::pacedLineAnswersItsOwnSpeedOnly()
{
    SimProcess sim;
    QVERIFY(sim.start({"--paced", "--baud", "19200"}));
    for (const speed_t other : {B9600, B38400, B115200}) {
        RawPort port(sim.link(), 0, other);
        port.send(hex("3A020000000020DE"));
        QCOMPARE(port.receive(41, 400), QByteArray());
    }
    RawPort port(sim.link(), 0, B19200);
    port.send(hex("3A020000000020DE"));
    const QByteArray reply = port.receive(41);
    QCOMPARE(reply.size(), 41);
    QCOMPARE(reply.mid(5, 8), QByteArray("ApplZTL\0", 8));
    QVERIFY(sim.stop());
}

void TestZtlSimExe::mbpollReadsRecords_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("expected"); // -1: not compared here
    const QDate today = QDate::currentDate();
    QTest::newRow("identity") << 0x100 << 16 << QList<int>{0x4170, 0x706C, 0x5A54, 0x4C00, 0x0104};
    // 19200 baud little-endian, no parity, 1 stop bit, address 1, Modbus-RTU, length 255,
    // filter 10 ms, TU 2000 ms.
    QTest::newRow("configuration")
        << 0x200 << 64 << QList<int>{0x004B, 0x0000, 0x0001, 0x0100, 0xFF0A, 0x00D0, 0x0700};
    QTest::newRow("clock") << 0x500 << 5
                           << QList<int>{(today.day() << 8) | today.month(), -1, -1, -1, -1};
    QTest::newRow("diagnostics") << 0x700 << 3 << QList<int>{0x0104, 0x0102, 0x5505};
}

void TestZtlSimExe::mbpollReadsRecords()
{
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(QList<int>, expected);
    if (QStandardPaths::findExecutable(QStringLiteral("mbpoll")).isEmpty())
        QFAIL("mbpoll is not installed (scripts/setup.sh installs it)");
    SimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--protocol"), QStringLiteral("modbus")}));

    QProcess mbpoll;
    mbpoll.start(QStringLiteral("mbpoll"),
                 {"-m", "rtu", "-a", "1", "-b", "19200", "-P", "none", "-0", "-1", "-t", "4:hex",
                  "-r", QString::number(start), "-c", QString::number(count), sim.link()});
    QVERIFY(mbpoll.waitForFinished(20000));
    const QString text = QString::fromUtf8(mbpoll.readAllStandardOutput());
    QVERIFY2(mbpoll.exitCode() == 0, qPrintable(text + mbpoll.readAllStandardError()));

    // Lines read "[register]: <tab>0xVALUE".
    QMap<int, int> registers;
    const QRegularExpression line(QStringLiteral("^\\[(\\d+)\\]:\\s+0x([0-9A-Fa-f]{4})"),
                                  QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        registers.insert(match.captured(1).toInt(), match.captured(2).toInt(nullptr, 16));
    }
    QCOMPARE(registers.size(), count);
    for (int i = 0; i < expected.size(); ++i) {
        if (expected[i] >= 0)
            QCOMPARE(registers.value(start + i), expected[i]);
    }
    QVERIFY(sim.stop());
}

void TestZtlSimExe::mbpollSwitchesTu()
{
    SimProcess sim;
    QVERIFY(sim.start(
        {QStringLiteral("--protocol"), QStringLiteral("modbus"), QStringLiteral("--verbose")}));
    const auto run = [&](const QStringList &args) {
        QProcess mbpoll;
        mbpoll.start(QStringLiteral("mbpoll"),
                     QStringList{"-m", "rtu", "-a", "1", "-b", "19200", "-P", "none", "-0", "-1"} +
                         args);
        mbpoll.waitForFinished(20000);
        return mbpoll.exitCode();
    };
    // The TU coils start at 100 by default: coil 105 is output 5.
    QCOMPARE(run({"-t", "0", "-r", "105", sim.link(), "1"}), 0);
    QVERIFY(sim.waitForOutput(QStringLiteral("coil 105: TU 5 on")));
    QCOMPARE(run({"-t", "0", "-r", "105", sim.link(), "0"}), 0);
    QVERIFY(sim.waitForOutput(QStringLiteral("coil 105: TU 5 off")));
    // Move the TU coils to 10 (configuration registers 0x209, 0x20A: TS and TU start, low byte
    // first); coil 15 is then output 5, and coil 105 no output at all.
    QCOMPARE(run({"-t", "4:hex", "-r", "0x209", sim.link(), "0x0000", "0x0A00"}), 0);
    QCOMPARE(run({"-t", "0", "-r", "15", sim.link(), "1"}), 0);
    QVERIFY(sim.waitForOutput(QStringLiteral("coil 15: TU 5 on")));
    QVERIFY(run({"-t", "0", "-r", "105", sim.link(), "1"}) != 0);
    QVERIFY(sim.waitForOutput(QStringLiteral("exception 2")));
    QVERIFY(sim.stop());
}

void TestZtlSimExe::usbRestart()
{
    SimProcess sim;
    QVERIFY(sim.start(
        {QStringLiteral("--usb-restart"), QStringLiteral("--restart-ms"), QStringLiteral("800")}));
    std::atomic<int> losses{0};
    ztl::QtSerialPort port;
    port.setDevicePath(sim.link());
    port.setErrorHook([&losses] { ++losses; });
    port.setBaud(115200);
    QVERIFY2(port.setOpen(true), qPrintable(port.openErrorText()));

    // RestartDevice: the module goes without answering, its port with it.
    const QByteArray restart = hex("3A0100000203FA");
    port.putBlock(reinterpret_cast<const std::uint8_t *>(restart.constData()),
                  std::size_t(restart.size()));
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo(sim.link()).isSymLink(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(losses.load(), 1, 5000);
    QVERIFY(!port.isOpen());

    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(sim.link()).exists(), 5000);
    QVERIFY(sim.waitForOutput(QStringLiteral("back on")));
    // The port is back and the module answers again; the loss was reported once only.
    RawPort again(sim.link());
    QVERIFY(again.isOpen());
    QCOMPARE(again.ask(hex("3A020000000020DE"), 41).mid(5, 8), QByteArray("ApplZTL\0", 8));
    QTest::qWait(300);
    QCOMPARE(losses.load(), 1);
    QVERIFY(sim.stop());
}

QTEST_GUILESS_MAIN(TestZtlSimExe)
#include "tst_ztl_sim_exe.moc"
