#pragma once

#include <cstdint>
#include <span>

namespace ztl {

// CRC-32 of IEEE 802.3 and zlib: reflected polynomial 0xEDB88320, initial value 0xFFFFFFFF,
// final complement, table-driven. Pass the previous result as crc to continue a running CRC.
std::uint32_t crc32Ieee(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

} // namespace ztl
