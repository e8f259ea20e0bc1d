#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>

// Small helpers the simulator's two protocol handlers share.
namespace ztl::sim_bytes {

inline QByteArray bytesOf(std::span<const std::uint8_t> bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

// An address or register as "0x0300", for the log.
inline QString hex16(std::uint32_t value)
{
    return QStringLiteral("0x%1").arg(value, 4, 16, QLatin1Char('0'));
}

} // namespace ztl::sim_bytes
