/*
 * Answers port queries from the map the test fills; a number missing there gives an empty text or
 * an unavailable port, and asking adds no entry.
 */
#include "support/fake_port_directory.h"

namespace ztl {

FakePortDirectory::Port &FakePortDirectory::addPort(std::uint16_t comNumber)
{
    // An existing entry falls back to the defaults, so earlier changes to it are lost.
    Port &port = ports[comNumber];
    port = Port{};
    port.path = QStringLiteral("/dev/fake%1").arg(comNumber);
    port.description = QStringLiteral("fake port %1").arg(comNumber);
    return port;
}

QString FakePortDirectory::devicePath(std::uint16_t comNumber) const
{
    const auto it = ports.find(comNumber);
    return it != ports.end() ? it->second.path : QString();
}

QString FakePortDirectory::description(std::uint16_t comNumber) const
{
    const auto it = ports.find(comNumber);
    return it != ports.end() ? it->second.description : QString();
}

bool FakePortDirectory::portAvailable(std::uint16_t comNumber) const
{
    // Runs before the lookup, so a port the hook adds or removes already counts in this answer.
    if (beforeCheck)
        beforeCheck(comNumber);
    bool result = false;
    const auto it = ports.find(comNumber);
    // Port 0 is refused even when listed; openable counts only when ports in use are not accepted.
    if (comNumber != 0 && it != ports.end() && it->second.exists)
        result = acceptPortsInUse() || it->second.openable;
    checks.push_back({comNumber, acceptPortsInUse(), result});
    return result;
}

QString FakePortDirectory::openFailureReason(std::uint16_t comNumber) const
{
    const auto it = ports.find(comNumber);
    return it != ports.end() ? it->second.failureReason : QString();
}

} // namespace ztl
