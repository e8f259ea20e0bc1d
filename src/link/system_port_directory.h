#pragma once

#include "link/port_directory.h"
#include "link/settings_file.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace ztl {

// One serial device the system lists.
struct SerialDeviceInfo {
    QString path; // Linux: the /dev/serial/by-id link when there is one; Windows: "COMn"
    QString description;
    QString manufacturer;

    friend bool operator==(const SerialDeviceInfo &, const SerialDeviceInfo &) = default;
};

using SerialDeviceLister = std::function<std::vector<SerialDeviceInfo>()>;

// The devices QSerialPortInfo lists, each named by its stable /dev/serial/by-id link where
// one exists.
std::vector<SerialDeviceInfo> listSystemSerialDevices();

// A process that holds a device open.
struct PortHolder {
    qint64 pid = 0;
    QString name; // the process's command name
};

// Every process (this one included) with an open handle on the device behind devicePath, as
// far as /proc shows them (all processes for root, our own user's otherwise). Handles on a
// device node that has since been removed (a USB adapter unplugged) do not count.
std::vector<PortHolder> portHolders(const QString &devicePath);

// True when nobody holds the device and it opens (read/write) right now. Qt's lock files and
// exclusive mode do not stop root, so handles are looked for in /proc first.
bool canOpenNow(const QString &devicePath);

// Why the device cannot be opened now, in Russian for the details of a warning: no such
// device; permission denied (with the hint to join the group dialout); busy (naming the
// holders); or the system's error text. Empty when it can be opened.
QString openFailureReason(const QString &devicePath);

// Port numbers of the real system. On Windows port n is the system's COMn. On Linux every
// serial device gets the lowest free number the first time it is seen and keeps it while it is
// unplugged, so that a USB module that restarts comes back under the same number; the table
// lives in the settings file (section "Устройства") and may be edited by hand, for example to
// enter a simulator's pty link as COM1; while the file cannot be used, the table is kept in
// memory only. A table entry whose path exists counts as an existing
// port even when the system does not list it. When the numbers 1..9 (the ones the settings
// dialog offers) are all taken, a new device reuses the lowest of them whose device is absent.
class SystemPortDirectory final : public PortDirectory {
public:
    // When the system's devices are listed first (through libudev: thousands of file-system
    // calls): at once, or only when needed. With the second, a port whose number the table
    // holds and whose device is there is looked up in the table alone (on Linux), as when the
    // program starts on the port it used last; the system is listed at the first refresh, at
    // the first look-up of a number the table does not hold or whose device is gone (a new
    // device may take it), and for a description or the whole table.
    enum class Listing { Now, WhenFirstNeeded };

    explicit SystemPortDirectory(SettingsFile settingsFile,
                                 SerialDeviceLister lister = listSystemSerialDevices,
                                 Listing listing = Listing::Now);

    QString devicePath(std::uint16_t comNumber) const override;
    QString description(std::uint16_t comNumber) const override;
    bool portAvailable(std::uint16_t comNumber) const override;
    void refresh() override;
    QString openFailureReason(std::uint16_t comNumber) const override;

    // Port number -> device path, as numbered so far.
    const std::map<std::uint16_t, QString> &table() const;

private:
    void listOnce() const;
    void listUnlessPresent(std::uint16_t comNumber) const;
    void list() const;
    bool exists(std::uint16_t comNumber) const;
    bool isKnown(const QString &path) const;
    std::uint16_t numberForNewDevice() const;

    mutable SettingsFile settingsFile_;
    SerialDeviceLister lister_;
    mutable bool listedOnce_ = false;
    mutable bool tableRead_ = false; // the file's table read, the system not listed yet
    mutable std::map<std::uint16_t, QString> table_;
    mutable std::vector<SerialDeviceInfo> listed_;
};

} // namespace ztl
