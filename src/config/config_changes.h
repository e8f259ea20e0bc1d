#pragma once

#include "device/device_config.h"

#include <QList>
#include <QString>

namespace ztl {

// One field a configuration write changes, as the user sees it.
struct ConfigChange {
    QString name; // "Сетевой адрес"; "Байты 24–127" for the unnamed rest of the block
    QString moduleValue; // what the module holds
    QString newValue;    // what the write sends
    // The user did not make this change: the settings controls changed the value they were
    // given (they could not show it, or show something else).
    bool byControls = false;

    friend bool operator==(const ConfigChange &, const ConfigChange &) = default;
};

// The fields in which next differs from module, in the order of the settings tabs, the unnamed
// bytes 24..127 last. given is the block the controls were last filled with and shown what
// they made of it: a change is marked byControls when the controls changed that field's value
// on their own and the user left it so (next holds what the controls showed).
QList<ConfigChange> configChanges(const DeviceConfig &module, const DeviceConfig &next,
                                  const DeviceConfig &given, const DeviceConfig &shown);

// The list for the write confirmation's details: a line per change, or a line saying that
// nothing changes.
QString configChangesText(const QList<ConfigChange> &changes);

} // namespace ztl
