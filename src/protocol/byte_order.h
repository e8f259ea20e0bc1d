#pragma once

#include <cstddef>
#include <cstdint>

// Little-endian access to the module's records. Records are byte arrays exactly as the module
// sends them; multi-byte numbers inside them are read and written only through these helpers.
namespace ztl {

inline std::uint16_t readLe16(const std::uint8_t *p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t readLe32(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void writeLe16(std::uint8_t *p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void writeLe32(std::uint8_t *p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

inline std::uint8_t highByte(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
inline std::uint8_t lowByte(std::uint16_t v) { return static_cast<std::uint8_t>(v); }

} // namespace ztl
