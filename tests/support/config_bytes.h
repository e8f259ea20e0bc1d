#pragma once

#include "device/device_config.h"

#include <QByteArray>

namespace ztl::test {

// The 128 bytes of a configuration block, to compare as a whole.
inline QByteArray bytesOf(const DeviceConfig &c)
{
    return QByteArray(reinterpret_cast<const char *>(c.bytes.data()), qsizetype(c.bytes.size()));
}

} // namespace ztl::test
