#pragma once

#include "protocol/request_kinds.h"

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>

namespace ztl {

// The module's 32-byte identification, kept exactly as received:
// 0..7 signature ("ApplZTL\0" or "LoadZTL\0"), 8 major version, 9 minor version,
// 10..21 and 22..31 two zero-terminated texts.
struct DeviceIdentity {
    static constexpr std::size_t kSize = requestKind(RequestKind::ReadIdentity).recordSize;
    std::array<std::uint8_t, kSize> bytes{};

    std::uint8_t versionMajor() const { return bytes[8]; }
    std::uint8_t versionMinor() const { return bytes[9]; }

    friend bool operator==(const DeviceIdentity &, const DeviceIdentity &) = default;
};

// All eight signature bytes are compared, the terminating zero included.
bool isApplicationSignature(const DeviceIdentity &identity);
bool isBootloaderSignature(const DeviceIdentity &identity);

// A text field of the module: it ends at its first zero byte or at the field's end. The module
// family comes from Russian Windows, so the bytes are read as Windows-1251; control characters
// would break the one-line panes and show as "?".
QString moduleText(const std::uint8_t *field, std::size_t size);

// "<signature> v <major>.<minor> <text of bytes 22..31> <text of bytes 10..21>".
QString identityText(const DeviceIdentity &identity);

} // namespace ztl
