#pragma once

#include "link/port_settings.h"
#include "link/settings_file.h"

#include <QString>

namespace ztl::test {

// The settings file as the run command leaves it for a module on its own line (ztl-sim or
// another peer on a pty): these port settings on COM1, and the module's link entered as COM1 in
// the device table (section "Устройства"). False when the file could not be written.
inline bool writeLinkSettings(const QString &path, const QString &link, PortSettings settings)
{
    settings.ComNumber = 1;
    SettingsFile file(path);
    return file.writePortSettings(settings) && file.writeDeviceTable({{1, link}});
}

} // namespace ztl::test
