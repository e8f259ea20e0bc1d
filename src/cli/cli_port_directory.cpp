/*
 * Answers port queries for one number from the stored device path, and forwards those for other
 * numbers to the system's directory.
 */
#include "cli/cli_port_directory.h"

#include <QFileInfo>

namespace ztl::cli {

QString CliPortDirectory::devicePath(std::uint16_t comNumber) const
{
    return named(comNumber) ? path_ : system_.devicePath(comNumber);
}

QString CliPortDirectory::description(std::uint16_t comNumber) const
{
    return named(comNumber) ? QString() : system_.description(comNumber);
}

bool CliPortDirectory::portAvailable(std::uint16_t comNumber) const
{
    if (!named(comNumber)) {
        // system_ has its own flag, so this object's setting is copied over before each forwarded
        // check.
        system_.setAcceptPortsInUse(acceptPortsInUse());
        return system_.portAvailable(comNumber);
    }
    return acceptPortsInUse() ? QFileInfo::exists(path_) : canOpenNow(path_);
}

QString CliPortDirectory::openFailureReason(std::uint16_t comNumber) const
{
    return named(comNumber) ? ztl::openFailureReason(path_) : system_.openFailureReason(comNumber);
}

} // namespace ztl::cli
