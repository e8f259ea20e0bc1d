#pragma once

#include <QString>
#include <cstdint>

namespace ztl {

// Port numbers ("COMn") and the devices behind them. On Windows port n is the system's COMn;
// on Linux the numbers are kept in a table so that a device keeps its number while it is
// unplugged (a USB module restarting comes back under the same number).
class PortDirectory {
public:
    virtual ~PortDirectory() = default;

    // The device path for port n (a /dev path on Linux, "COMn" on Windows); empty if none.
    virtual QString devicePath(std::uint16_t comNumber) const = 0;
    // A human-readable description of the device behind port n, for the settings dialog.
    virtual QString description(std::uint16_t comNumber) const = 0;
    // Port 0 is never available. With acceptPortsInUse on, a port is available when it exists,
    // even while some handle (ours included) holds it open; with it off, only when it can be
    // opened at this moment.
    virtual bool portAvailable(std::uint16_t comNumber) const = 0;
    // Looks for devices plugged in since the last look (new devices get their numbers).
    // Call before listing or searching ports.
    virtual void refresh() {}
    // Why port n cannot be opened now, for the details of a warning ("no such device",
    // "permission denied", "busy", ...); empty when nothing is known against it.
    virtual QString openFailureReason(std::uint16_t comNumber) const
    {
        (void)comNumber;
        return {};
    }

    void setAcceptPortsInUse(bool on) { acceptPortsInUse_ = on; }
    bool acceptPortsInUse() const { return acceptPortsInUse_; }

private:
    bool acceptPortsInUse_ = true;
};

// The port a first run takes: the first of COM1..COM9 that is available; 0 when none is.
inline std::uint16_t firstAvailablePort(const PortDirectory &directory)
{
    for (std::uint16_t n = 1; n <= 9; ++n)
        if (directory.portAvailable(n))
            return n;
    return 0;
}

} // namespace ztl
