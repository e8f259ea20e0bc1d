#pragma once

#include "protocol/request_kinds.h"

#include "protocol/byte_order.h"

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace ztl {

// The module's 128-byte configuration block, kept exactly as received. Bytes 0..23 are the
// fields below (multi-byte fields little-endian); bytes 24..127 are not interpreted and travel
// back as they were read.
struct DeviceConfig {
    static constexpr std::size_t kSize = requestKind(RequestKind::ReadConfig).recordSize;
    // Bytes 0..kFieldsSize-1 are filled from the settings controls when writing.
    static constexpr std::size_t kFieldsSize = 24;
    std::array<std::uint8_t, kSize> bytes{};

    std::uint32_t baudRate() const { return readLe32(at(0)); }
    std::uint8_t parity() const { return bytes[4]; }
    std::uint8_t stopBits() const { return bytes[5]; }
    std::uint8_t netAddress() const { return bytes[6]; }
    std::uint8_t lineProtocol() const { return bytes[7]; }
    std::uint8_t maxMessageLength() const { return bytes[8]; }
    std::uint16_t tsFilterTime() const { return readLe16(at(9)); }
    std::uint16_t tuDuration() const { return readLe16(at(11)); }
    std::uint8_t tuScheme() const { return bytes[13]; }
    std::uint16_t tuDelay() const { return readLe16(at(14)); }
    std::uint16_t tuGroupDelay() const { return readLe16(at(16)); }
    std::uint16_t tsStartAddress() const { return readLe16(at(18)); }
    std::uint16_t tuStartAddress() const { return readLe16(at(20)); }
    std::uint16_t tuGroupDuration() const { return readLe16(at(22)); }

    void setBaudRate(std::uint32_t v) { writeLe32(at(0), v); }
    void setParity(std::uint8_t v) { bytes[4] = v; }
    void setStopBits(std::uint8_t v) { bytes[5] = v; }
    void setNetAddress(std::uint8_t v) { bytes[6] = v; }
    void setLineProtocol(std::uint8_t v) { bytes[7] = v; }
    void setMaxMessageLength(std::uint8_t v) { bytes[8] = v; }
    void setTsFilterTime(std::uint16_t v) { writeLe16(at(9), v); }
    void setTuDuration(std::uint16_t v) { writeLe16(at(11), v); }
    void setTuScheme(std::uint8_t v) { bytes[13] = v; }
    void setTuDelay(std::uint16_t v) { writeLe16(at(14), v); }
    void setTuGroupDelay(std::uint16_t v) { writeLe16(at(16), v); }
    void setTsStartAddress(std::uint16_t v) { writeLe16(at(18), v); }
    void setTuStartAddress(std::uint16_t v) { writeLe16(at(20), v); }
    void setTuGroupDuration(std::uint16_t v) { writeLe16(at(22), v); }

    friend bool operator==(const DeviceConfig &, const DeviceConfig &) = default;

private:
    const std::uint8_t *at(std::size_t offset) const { return bytes.data() + offset; }
    std::uint8_t *at(std::size_t offset) { return bytes.data() + offset; }
};

static_assert(sizeof(DeviceConfig) == DeviceConfig::kSize);

// The TU control scheme codes.
enum TuScheme : std::uint8_t {
    DiscreteOutputScheme = 0,
    TwoRelayScheme = 1,
    TwoRelayConfirmedScheme = 2,
};

// Items of the scheme list, in list order.
inline constexpr std::array<const char *, 3> schemeItemNames = {
    "Двухрелейная",
    "Двухрелейная (подтв.)",
    "Дискретный выход",
};

// Scheme code -> item of the scheme list (0 -> 2, 1 -> 0, 2 -> 1). A code without an item
// gives -1, which leaves the list without a selection.
int schemeToItem(std::uint8_t scheme);
// Item -> scheme code (0 -> 1, 1 -> 2, 2 -> 0); nullopt for no selection or an unknown item,
// in which case the caller keeps the code the block already holds.
std::optional<std::uint8_t> itemToScheme(int item);

// The label beside a start-address edit: the value in upper-case hex with at least four
// digits, then "(Hex)": 256 -> "0100(Hex)". Negative values show as their 32-bit pattern.
QString hexAddressLabel(int value);

} // namespace ztl
