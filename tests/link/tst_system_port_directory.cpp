#include "link/system_port_directory.h"
#include "support/exchange_pty.h"
#include "support/file_bytes.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>
#include <cstring>
#include <sys/wait.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

using namespace ztl;
using namespace ztl::test;

namespace {

void touch(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

// A pseudo terminal standing in for a serial device with its master side kept by a child
// process, as a simulator or a port redirector keeps it: the far end of the line is then
// another process. (On an ExchangePty the test itself keeps the master side.)
class ForeignPty {
public:
    ForeignPty()
    {
        int channel[2];
        if (::pipe(channel) != 0)
            return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(channel[0]);
            const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
            if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) {
                const char *name = ::ptsname(master);
                (void)!::write(channel[1], name, std::strlen(name));
            }
            ::close(channel[1]);
            for (;;)
                ::pause();
        }
        ::close(channel[1]);
        char name[128] = {};
        const ssize_t n = child_ > 0 ? ::read(channel[0], name, sizeof name - 1) : -1;
        ::close(channel[0]);
        if (n > 0)
            slave_ = QString::fromLocal8Bit(name, int(n));
    }
    ~ForeignPty()
    {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
    }
    const QString &slave() const { return slave_; }

private:
    pid_t child_ = -1;
    QString slave_;
};

} // namespace

class TestSystemPortDirectory : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    std::vector<SerialDeviceInfo> listed_;

    QString settingsPath() const { return dir_.filePath("comport.ini"); }
    QString device(const QString &name) const { return dir_.filePath(name); }
    SerialDeviceLister lister()
    {
        return [this] { return listed_; };
    }
    void writeSettings(const QByteArray &text)
    {
        QFile f(settingsPath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

private slots:
    void init()
    {
        listed_.clear();
        QFile::remove(settingsPath());
        for (const QString &name : QDir(dir_.path()).entryList(QDir::Files | QDir::System))
            QFile::remove(dir_.filePath(name));
    }

    void newDevicesGetTheLowestFreeNumbers()
    {
        for (const char *name : {"ttyB", "ttyA", "ttyC"})
            touch(device(name));
        listed_ = {{device("ttyB"), "USB B", "maker B"},
                   {device("ttyA"), "USB A", ""},
                   {device("ttyC"), "", ""}};
        SystemPortDirectory ports{SettingsFile(settingsPath()), lister()};
        QCOMPARE(ports.devicePath(1), device("ttyA"));
        QCOMPARE(ports.devicePath(2), device("ttyB"));
        QCOMPARE(ports.devicePath(3), device("ttyC"));
        QCOMPARE(ports.devicePath(4), QString());
        for (std::uint16_t n : {1, 2, 3})
            QVERIFY(ports.portAvailable(n));
        QVERIFY(!ports.portAvailable(4));
        QVERIFY(!ports.portAvailable(0));
        QCOMPARE(fileBytes(settingsPath()), "[Устройства]\nCOM1=" + device("ttyA").toUtf8() +
                                                "\nCOM2=" + device("ttyB").toUtf8() +
                                                "\nCOM3=" + device("ttyC").toUtf8() + "\n");
        QCOMPARE(ports.description(2), device("ttyB") + " — USB B, maker B");
        QCOMPARE(ports.description(1), device("ttyA") + " — USB A");
        QCOMPARE(ports.description(3), device("ttyC"));
        QCOMPARE(ports.description(4), QString());
    }

    void numbersAreKeptWhileUnplugged()
    {
        for (const char *name : {"ttyA", "ttyB"})
            touch(device(name));
        listed_ = {{device("ttyA"), "", ""}, {device("ttyB"), "", ""}};
        SystemPortDirectory ports{SettingsFile(settingsPath()), lister()};

        // A is unplugged; C is plugged in and must not take A's number.
        QFile::remove(device("ttyA"));
        touch(device("ttyC"));
        listed_ = {{device("ttyB"), "", ""}, {device("ttyC"), "", ""}};
        ports.refresh();
        QCOMPARE(ports.devicePath(1), device("ttyA"));
        QVERIFY(!ports.portAvailable(1));
        QCOMPARE(ports.description(1), device("ttyA") + " (не подключено)");
        QCOMPARE(ports.devicePath(3), device("ttyC"));
        QVERIFY(ports.portAvailable(3));

        // A comes back under its number, here and in a program started later.
        touch(device("ttyA"));
        listed_.push_back({device("ttyA"), "", ""});
        ports.refresh();
        QCOMPARE(ports.devicePath(1), device("ttyA"));
        QVERIFY(ports.portAvailable(1));
        SystemPortDirectory later{SettingsFile(settingsPath()), lister()};
        QVERIFY(later.table() == ports.table());
        QCOMPARE(later.table().size(), 3u);
    }

    void handWrittenEntriesAreHonoured()
    {
        // The simulator's pty link is not listed by the system but is entered as COM1.
        ExchangePty pty;
        QVERIFY(!pty.slavePath().isEmpty());
        QVERIFY(QFile::link(pty.slavePath(), device("ttyZTL")));
        touch(device("ttyD"));
        touch(device("ttyE"));
        const QByteArray original =
            "[Порт]\nCOM=1\n\n[Устройства]\nCOM1=" + device("ttyZTL").toUtf8() +
            "\nCOM3=" + device("gone").toUtf8() + "\n";
        writeSettings(original);
        listed_ = {{device("ttyE"), "", ""}, {device("ttyD"), "", ""}};
        SystemPortDirectory ports{SettingsFile(settingsPath()), lister()};
        QCOMPARE(ports.devicePath(1), device("ttyZTL"));
        QVERIFY(ports.portAvailable(1));
        QVERIFY(!ports.portAvailable(3));
        QCOMPARE(ports.devicePath(2), device("ttyD"));
        QCOMPARE(ports.devicePath(4), device("ttyE"));
        // The new devices are added; everything else stays as it was.
        QCOMPARE(fileBytes(settingsPath()), original + "COM2=" + device("ttyD").toUtf8() +
                                                "\nCOM4=" + device("ttyE").toUtf8() + "\n");
    }

    void aDeviceKnownUnderAnotherNameIsNotNumberedTwice()
    {
        touch(device("ttyUSB0"));
        QVERIFY(QFile::link(device("ttyUSB0"), device("by-id-link")));
        writeSettings("[Устройства]\nCOM5=" + device("by-id-link").toUtf8() + "\n");
        listed_ = {{device("ttyUSB0"), "", ""}};
        SystemPortDirectory ports{SettingsFile(settingsPath()), lister()};
        QCOMPARE(ports.table().size(), 1u);
        QCOMPARE(ports.devicePath(5), device("by-id-link"));
    }

    void dialogNumbersOfAbsentDevicesAreReused()
    {
        QByteArray table("[Устройства]\n");
        for (int n = 1; n <= 9; ++n) {
            const QString path = device(QString("tty%1").arg(n));
            if (n != 4 && n != 7)
                touch(path);
            table += QString("COM%1=%2\n").arg(n).arg(path).toUtf8();
        }
        writeSettings(table);
        touch(device("ttyNew"));
        touch(device("ttyNewer"));
        touch(device("ttyNewest"));
        listed_ = {{device("ttyNew"), "", ""}};
        SystemPortDirectory ports{SettingsFile(settingsPath()), lister()};
        QCOMPARE(ports.devicePath(4), device("ttyNew"));
        QCOMPARE(ports.devicePath(3), device("tty3"));

        listed_.push_back({device("ttyNewer"), "", ""});
        ports.refresh();
        QCOMPARE(ports.devicePath(7), device("ttyNewer"));

        // All of 1..9 present: the next device goes above them.
        listed_.push_back({device("ttyNewest"), "", ""});
        ports.refresh();
        QCOMPARE(ports.devicePath(10), device("ttyNewest"));
        QCOMPARE(ports.table().size(), 10u);
    }

    void availabilityWithHolders()
    {
        ForeignPty pty;
        QVERIFY(!pty.slave().isEmpty());
        QVERIFY(QFile::link(pty.slave(), device("ttyZTL")));
        writeSettings("[Устройства]\nCOM1=" + device("ttyZTL").toUtf8() + "\n");
        SystemPortDirectory ports{SettingsFile(settingsPath()), lister()};

        ports.setAcceptPortsInUse(false);
        QVERIFY(ports.portAvailable(1));
        QCOMPARE(ports.openFailureReason(1), QString());

        // Our own handle holds it as well: the check asks whether it can be opened afresh.
        const int own = ::open(QFile::encodeName(pty.slave()).constData(), O_RDWR | O_NOCTTY);
        QVERIFY(own >= 0);
        QVERIFY(!ports.portAvailable(1));
        QVERIFY(ports.openFailureReason(1).contains("эта программа"));
        ports.setAcceptPortsInUse(true);
        QVERIFY(ports.portAvailable(1));
        ::close(own);

        // Another process holds it (root would be let through by the system).
        QProcess holder;
        holder.setStandardInputFile(pty.slave());
        holder.start("sleep", {"30"});
        QVERIFY(holder.waitForStarted());
        QVERIFY(ports.portAvailable(1));
        ports.setAcceptPortsInUse(false);
        QVERIFY(!ports.portAvailable(1));
        const QString reason = ports.openFailureReason(1);
        QVERIFY2(reason.contains(QString("процесс %1 (sleep)").arg(holder.processId())),
                 qPrintable(reason));
        QVERIFY(reason.contains("занято"));
        holder.kill();
        QVERIFY(holder.waitForFinished());
        QVERIFY(ports.portAvailable(1));

        // The device goes away: gone in either mode.
        QFile::remove(device("ttyZTL"));
        QVERIFY(!ports.portAvailable(1));
        ports.setAcceptPortsInUse(true);
        QVERIFY(!ports.portAvailable(1));
        QVERIFY(ports.openFailureReason(1).contains("не найдено"));
    }

    void theFarEndOfAPtyIsNoRival()
    {
        // A simulator keeps the master and a handle on the slave of its pseudo-terminal; it is
        // the module's side of the line, so the port still counts as free to open.
        ExchangePty pty;
        QVERIFY(!pty.slavePath().isEmpty());
        const int farEnd =
            ::open(QFile::encodeName(pty.slavePath()).constData(), O_RDWR | O_NOCTTY);
        QVERIFY(farEnd >= 0);
        writeSettings("[Устройства]\nCOM1=" + pty.slavePath().toUtf8() + "\n");
        SystemPortDirectory ports{SettingsFile(settingsPath()), lister()};
        ports.setAcceptPortsInUse(false);
        QVERIFY(ports.portAvailable(1));
        QCOMPARE(ports.openFailureReason(1), QString());
        ::close(farEnd);
    }

    // Listing the system's devices is costly (libudev walks /sys and /run/udev). A directory
    // made to list them only when needed answers a port the file's table holds, with its
    // device there, from the table alone (the program starting on the port it used last);
    // a number the table does not hold, or whose device is gone, a description and the
    // whole table list them, once; a refresh lists them every time. Made to list them now,
    // it does so before anything else.
    void theDevicesAreListedOnlyWhenNeeded()
    {
        constexpr auto whenNeeded = SystemPortDirectory::Listing::WhenFirstNeeded;
        touch(device("ttyA"));
        touch(device("ttyB"));
        writeSettings("[Устройства]\nCOM1=" + device("ttyA").toUtf8() +
                      "\nCOM2=" + device("ttyGone").toUtf8() + "\n");
        listed_ = {{device("ttyA"), "USB A", ""}, {device("ttyB"), "USB B", ""}};
        int listings = 0;
        const SerialDeviceLister counting = [&] {
            ++listings;
            return listed_;
        };
        {
            SystemPortDirectory ports{SettingsFile(settingsPath()), counting, whenNeeded};
            QCOMPARE(ports.devicePath(1), device("ttyA"));
            QVERIFY(ports.portAvailable(1));
            QCOMPARE(listings, 0);
            // not held: the new device ttyB takes the lowest free number
            QCOMPARE(ports.devicePath(3), device("ttyB"));
            QCOMPARE(listings, 1);
            QVERIFY(!ports.portAvailable(2));
            QCOMPARE(ports.description(1), device("ttyA") + " — USB A");
            QCOMPARE(listings, 1);
            ports.refresh();
            ports.refresh();
            QCOMPARE(listings, 3);
        }
        const auto listingsFor = [&](const std::function<void(SystemPortDirectory &)> &ask) {
            listings = 0;
            SystemPortDirectory ports{SettingsFile(settingsPath()), counting, whenNeeded};
            ask(ports);
            ask(ports);
            return listings;
        };
        QCOMPARE(listingsFor([](SystemPortDirectory &p) { QVERIFY(p.portAvailable(3)); }), 0);
        QCOMPARE(listingsFor([](SystemPortDirectory &p) { QVERIFY(!p.portAvailable(2)); }), 1);
        QCOMPARE(listingsFor([](SystemPortDirectory &p) { QVERIFY(!p.portAvailable(7)); }), 1);
        QCOMPARE(listingsFor([&](SystemPortDirectory &p) {
                     QCOMPARE(p.description(1), device("ttyA") + " — USB A");
                 }),
                 1);
        QCOMPARE(listingsFor([](SystemPortDirectory &p) { QCOMPARE(p.table().size(), 3u); }), 1);
        listings = 0;
        SystemPortDirectory now{SettingsFile(settingsPath()), counting};
        QCOMPARE(listings, 1);
        QVERIFY(now.portAvailable(1));
        QCOMPARE(listings, 1);
    }

    void failureReasons()
    {
        SystemPortDirectory ports{SettingsFile(settingsPath()), lister()};
        QCOMPARE(ports.openFailureReason(6), QString("Порту COM6 не сопоставлено устройство."));
        QCOMPARE(openFailureReason(device("nothing")),
                 QString("Устройство %1 не найдено (не подключено?).").arg(device("nothing")));
        if (::geteuid() == 0)
            QSKIP("root is never refused access");
        touch(device("locked"));
        QFile::setPermissions(device("locked"), QFile::Permissions());
        const QString reason = openFailureReason(device("locked"));
        QVERIFY2(reason.contains("dialout"), qPrintable(reason));
    }
};

QTEST_GUILESS_MAIN(TestSystemPortDirectory)
#include "tst_system_port_directory.moc"
