/*
 * Maps COM numbers to serial devices and tells whether a numbered port can be opened, and if not,
 * why. Outside Windows the numbers come from the settings file's device table: listing asks the
 * lister for devices, compares them with the table by canonical path, numbers the new ones and
 * writes the table back. On Windows the number is read from the system's own port name. Queries
 * are const but fill shared cached state on first use, so even a lookup may enumerate devices and
 * write the settings file. The free functions work on a device path alone, using a scan of /proc
 * and a trial open.
 */
#include "link/system_port_directory.h"
#include "texts/messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <algorithm>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace ztl {

namespace {

// Numbers 1 to 9 are the ones numberForNewDevice() may take from an absent device and give to a
// new one.
constexpr std::uint16_t kDialogPorts = 9;

// Resolves links, so a by-id link and its device node compare equal. The result is empty for a
// path that does not exist, so two empty results must not be taken for the same device.
QString canonical(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

#ifndef Q_OS_WIN
QString processName(const QString &pidDir)
{
    // The kernel ends this name with a newline, hence the trimming; a process that has exited
    // meanwhile gives an empty name.
    QFile comm(pidDir + QStringLiteral("/comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}
#endif

} // namespace

// Outside Windows a device is reported by its by-id link where it has one, because a node such as
// /dev/ttyUSB0 may belong to another device after replugging.
std::vector<SerialDeviceInfo> listSystemSerialDevices()
{
    std::vector<SerialDeviceInfo> devices;
#ifdef Q_OS_WIN
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        devices.push_back({info.portName(), info.description(), info.manufacturer()});
#else
    std::map<QString, QString> byId; // device node -> stable link
    const QDir idDir(QStringLiteral("/dev/serial/by-id"));
    // QDir::System is needed because the links lead to device nodes, which QDir::Files alone
    // leaves out. With several links to one node, emplace keeps the first by name.
    for (const QFileInfo &link :
         idDir.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString target = link.canonicalFilePath();
        if (!target.isEmpty())
            byId.emplace(target, link.absoluteFilePath());
    }
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        const QString location = info.systemLocation();
        const auto found = byId.find(canonical(location));
        devices.push_back({found != byId.end() ? found->second : location, info.description(),
                           info.manufacturer()});
    }
#endif
    return devices;
}

namespace {

// The index N of the pseudo-terminal whose master is open as fd of the process (from the
// "tty-index:" line of its fdinfo); empty when it cannot be told.
QByteArray ptyMasterIndex(const QString &pidDir, const QString &fd)
{
    QFile info(pidDir + QStringLiteral("/fdinfo/") + fd);
    if (!info.open(QIODevice::ReadOnly))
        return {};
    // The read is bounded, and the index is compared as text: "tty-index:" is 10 characters, so a
    // line ending in a tab and 3 gives "3".
    for (const QByteArray &line : info.read(4096).split('\n')) {
        if (line.startsWith("tty-index:"))
            return line.mid(10).trimmed();
    }
    return {};
}

} // namespace

// Compares the link target of each readable open descriptor with the device's canonical path,
// giving one entry per process however many descriptors it has. An empty result does not prove the
// device is free: it also comes back for a missing path, for holders whose descriptors cannot be
// read, and on Windows.
std::vector<PortHolder> portHolders(const QString &devicePath)
{
    std::vector<PortHolder> holders;
#ifndef Q_OS_WIN
    const QString target = canonical(devicePath);
    if (target.isEmpty())
        return holders;
    const QByteArray targetBytes = QFile::encodeName(target);
    // A pseudo-terminal's slave "/dev/pts/N" is also held by whoever owns its master (a
    // simulator or a port redirector): that process is the far end of the line, not a rival.
    QByteArray ptyIndex;
    // The prefix is 9 characters long, so "/dev/pts/3" gives "3"; for other devices the index
    // stays empty and the master check is skipped.
    if (target.startsWith(QLatin1String("/dev/pts/")))
        ptyIndex = QFile::encodeName(target.mid(9));
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &pidName : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = pidName.toLongLong(&isPid);
        // /proc also holds entries that are not processes, such as "sys"; only numeric names are
        // process ids.
        if (!isPid)
            continue;
        const QString pidDir = proc.filePath(pidName);
        const QDir fdDir(pidDir + QStringLiteral("/fd"));
        bool holds = false;
        bool ownsMaster = false;
        // Unreadable for processes of other users unless we are root: they are skipped.
        for (const QString &fd : fdDir.entryList(QDir::Files | QDir::System)) {
            char buffer[4096];
            const QByteArray linkPath = QFile::encodeName(fdDir.filePath(fd));
            const ssize_t n = ::readlink(linkPath.constData(), buffer, sizeof buffer);
            // The descriptor may have been closed since the folder was listed. readlink adds no
            // terminating zero, so the length has to come from n.
            if (n <= 0)
                continue;
            const QByteArray link(buffer, static_cast<qsizetype>(n));
            // A removed node reads "<path> (deleted)" and so does not match.
            if (link == targetBytes)
                holds = true;
            else if (!ptyIndex.isEmpty() && link.endsWith("ptmx") &&
                     ptyMasterIndex(pidDir, fd) == ptyIndex)
                ownsMaster = true;
        }
        // Decided after all descriptors are seen, since the master may turn up before or after the
        // slave.
        if (holds && !ownsMaster)
            holders.push_back({pid, processName(pidDir)});
    }
#else
    (void)devicePath;
#endif
    return holders;
}

bool canOpenNow(const QString &devicePath)
{
#ifdef Q_OS_WIN
    QSerialPort port(devicePath);
    const bool opened = port.open(QIODevice::ReadWrite);
    port.close();
    return opened;
#else
    // Holders are looked up first because a tty already open elsewhere can usually be opened
    // again, so a successful open alone would not show that it is in use.
    if (!QFileInfo::exists(devicePath) || !portHolders(devicePath).empty())
        return false;
    const QByteArray name = QFile::encodeName(devicePath);
    // O_NOCTTY keeps the device from becoming the controlling terminal, and O_NONBLOCK keeps the
    // open from waiting for a carrier signal.
    const int fd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
#endif
}

// An empty result means the trial open succeeded. The order matters: absence and known holders
// give more exact messages than the error code of an open.
QString openFailureReason(const QString &devicePath)
{
    if (devicePath.isEmpty() || !QFileInfo::exists(devicePath))
        return msg::text(msg::kDeviceNotFoundUnplugged).arg(devicePath);
#ifdef Q_OS_WIN
    QSerialPort port(devicePath);
    if (port.open(QIODevice::ReadWrite)) {
        port.close();
        return {};
    }
    return msg::text(msg::kDeviceOpenFailed).arg(devicePath, port.errorString());
#else
    const std::vector<PortHolder> holders = portHolders(devicePath);
    if (!holders.empty()) {
        QStringList names;
        const qint64 self = ::getpid();
        for (const PortHolder &h : holders) {
            names << (h.pid == self ? QStringLiteral("эта программа")
                                    : QStringLiteral("процесс %1 (%2)").arg(h.pid).arg(h.name));
        }
        return msg::text(msg::kDeviceHeldBy)
            .arg(devicePath, names.join(QStringLiteral(", ")));
    }
    const QByteArray name = QFile::encodeName(devicePath);
    const int fd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    // Saved at once, since later calls may overwrite errno.
    const int error = errno;
    switch (error) {
    case EACCES:
    case EPERM:
        return msg::text(msg::kDeviceNoPermission)
            .arg(devicePath);
    case EBUSY:
        return msg::text(msg::kDeviceBusy).arg(devicePath);
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return msg::text(msg::kDeviceNotFoundUnplugged).arg(devicePath);
    default:
        return msg::text(msg::kDeviceOpenFailed)
            .arg(devicePath, QString::fromLocal8Bit(std::strerror(error)));
    }
#endif
}

SystemPortDirectory::SystemPortDirectory(SettingsFile settingsFile, SerialDeviceLister lister,
                                         Listing listing)
    : settingsFile_(std::move(settingsFile)), lister_(std::move(lister))
{
    // Otherwise enumeration waits for the first query that needs it.
    if (listing == Listing::Now)
        list();
}

void SystemPortDirectory::listOnce() const
{
    if (!listedOnce_)
        list();
}

// Spares the enumeration when the stored table already leads to an existing device. listedOnce_
// then stays false, so a later query that needs the full list still gets it.
void SystemPortDirectory::listUnlessPresent(std::uint16_t comNumber) const
{
    if (listedOnce_)
        return;
#ifndef Q_OS_WIN
    // Listing could give this number to nobody else while its device is there: the file's
    // table answers alone.
    if (!tableRead_) {
        // Set before reading, so an unusable file is not tried again on each lookup.
        tableRead_ = true;
        if (auto stored = settingsFile_.readDeviceTable())
            table_ = std::move(*stored);
    }
    const auto it = table_.find(comNumber);
    if (it != table_.end() && QFileInfo::exists(it->second))
        return;
#endif
    list();
}

const std::map<std::uint16_t, QString> &SystemPortDirectory::table() const
{
    listOnce();
    return table_;
}

// Outside Windows the path may belong to an unplugged device, as its entry stays in the table;
// empty means the number has no entry.
QString SystemPortDirectory::devicePath(std::uint16_t comNumber) const
{
    listUnlessPresent(comNumber);
    const auto it = table_.find(comNumber);
    return it != table_.end() ? it->second : QString();
}

QString SystemPortDirectory::description(std::uint16_t comNumber) const
{
    // devicePath() alone may be answered from the stored table, leaving listed_ without the
    // description and manufacturer used below.
    listOnce();
    const QString path = devicePath(comNumber);
    if (path.isEmpty())
        return {};
    QString text = path;
    const auto listed = std::find_if(listed_.begin(), listed_.end(),
                                     [&](const SerialDeviceInfo &d) { return d.path == path; });
    if (listed != listed_.end()) {
        QStringList parts;
        if (!listed->description.isEmpty())
            parts << listed->description;
        if (!listed->manufacturer.isEmpty() && listed->manufacturer != listed->description)
            parts << listed->manufacturer;
        if (!parts.isEmpty())
            text += QStringLiteral(" — ") + parts.join(QStringLiteral(", "));
    }
    if (!exists(comNumber))
        text += QStringLiteral(" (не подключено)");
    return text;
}

// Outside Windows this asks the file system each time, so unplugging shows without a refresh; on
// Windows the answer is as old as the last listing.
bool SystemPortDirectory::exists(std::uint16_t comNumber) const
{
    const QString path = devicePath(comNumber);
    if (path.isEmpty())
        return false;
#ifdef Q_OS_WIN
    return std::any_of(listed_.begin(), listed_.end(),
                       [&](const SerialDeviceInfo &d) { return d.path == path; });
#else
    return QFileInfo::exists(path);
#endif
}

bool SystemPortDirectory::portAvailable(std::uint16_t comNumber) const
{
    if (comNumber == 0 || !exists(comNumber))
        return false;
    // Being present is enough in this mode; the device is not opened.
    if (acceptPortsInUse())
        return true;
    return canOpenNow(devicePath(comNumber));
}

QString SystemPortDirectory::openFailureReason(std::uint16_t comNumber) const
{
    listOnce();
    const QString path = devicePath(comNumber);
    if (path.isEmpty())
        return msg::text(msg::kPortHasNoDevice).arg(portName(comNumber));
    // The qualifier is required: the member of the same name hides the free function.
    return ztl::openFailureReason(path);
}

bool SystemPortDirectory::isKnown(const QString &path) const
{
    const QString target = canonical(path);
    return std::any_of(table_.begin(), table_.end(), [&](const auto &entry) {
        // The plain comparison also recognises a path that no longer resolves; the canonical one
        // matches a device stored under its link but listed by its node.
        return entry.second == path || (!target.isEmpty() && canonical(entry.second) == target);
    });
}

// Finds the lowest gap, relying on the map's ascending order: with 1, 2 and 4 taken it gives 3.
// With all 65535 taken, n wraps to 0, which list() treats as no number left.
std::uint16_t SystemPortDirectory::numberForNewDevice() const
{
    std::uint16_t n = 1;
    for (const auto &entry : table_) {
        if (entry.first != n)
            break;
        ++n;
    }
    if (n <= kDialogPorts)
        return n;
    // Keep new devices choosable: take over the lowest dialog number whose device is gone.
    for (std::uint16_t m = 1; m <= kDialogPorts; ++m) {
        if (!exists(m))
            return m;
    }
    // All nine low numbers have their devices present, so the new device gets the higher gap, for
    // example 10.
    return n;
}

void SystemPortDirectory::refresh()
{
    list();
}

void SystemPortDirectory::list() const
{
    // Must come first: numberForNewDevice() calls exists(), which reaches listUnlessPresent() and
    // would otherwise enter list() again.
    listedOnce_ = true;
    listed_ = lister_ ? lister_() : std::vector<SerialDeviceInfo>{};
#ifdef Q_OS_WIN
    table_.clear();
    for (const SerialDeviceInfo &device : listed_) {
        bool ok = false;
        // "COM7" gives 7; names of another form or outside 1 to 65535 get no number.
        const uint n = device.path.mid(3).toUInt(&ok);
        if (device.path.startsWith(QStringLiteral("COM")) && ok && n > 0 && n <= 0xFFFF)
            table_.emplace(static_cast<std::uint16_t>(n), device.path);
    }
#else
    // A settings file that cannot be used is not written: the numbers given so far are then
    // kept here for as long as the program runs.
    if (auto stored = settingsFile_.readDeviceTable())
        table_ = std::move(*stored);
    std::vector<SerialDeviceInfo> fresh = listed_;
    // Sorting a copy by path makes the numbering of several new devices independent of the order
    // in which they were enumerated.
    std::sort(fresh.begin(), fresh.end(),
              [](const SerialDeviceInfo &a, const SerialDeviceInfo &b) { return a.path < b.path; });
    bool changed = false;
    for (const SerialDeviceInfo &device : fresh) {
        if (device.path.isEmpty() || isKnown(device.path))
            continue;
        const std::uint16_t n = numberForNewDevice();
        if (n == 0)
            break; // 65535 numbers taken: nothing sensible left to do
        // Assignment, not emplace, because the number may be one taken over from an absent device,
        // whose entry is replaced.
        table_[n] = device.path;
        changed = true;
    }
    if (changed)
        settingsFile_.writeDeviceTable(table_);
#endif
}

} // namespace ztl
