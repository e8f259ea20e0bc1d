#pragma once

#include "protocol/ztl_codec.h"

#include <cstdint>
#include <span>

namespace ztl {

// Outcome of checking one reply: 0 for a valid reply, the module's exception code for an
// exception reply, 64 for a reply from another station, 128 for nothing received or a frame
// that is not valid. An exception code of 64 or 128 is indistinguishable from those two.
using ModbusReplyStatus = std::uint8_t;
constexpr ModbusReplyStatus ModbusOk = 0;
constexpr ModbusReplyStatus ModbusIllegalFunction = 1;
constexpr ModbusReplyStatus ModbusIllegalDataAddress = 2;
constexpr ModbusReplyStatus ModbusAddressMismatch = 0x40;
constexpr ModbusReplyStatus ModbusCrcError = 0x80;
// An exception reply that carries code 0, which no module means as success.
constexpr ModbusReplyStatus ModbusBadException = 0xFF;

// CRC-16/MODBUS: reflected polynomial 0xA001, initial value 0xFFFF, no final XOR.
std::uint16_t crc16Modbus(std::span<const std::uint8_t> bytes);

// Builds a request frame for functions 2, 3, 4, 5 and 16; returns its length, 0 when nothing
// was built (another function, function 16 without data or with a byte count of 0, or a byte
// count that would not fit the 256-byte frame buffer).
std::size_t encodeModbusRequest(std::uint8_t station, std::uint8_t function,
                                 std::uint16_t startRegister, std::uint16_t quantity,
                                 FrameBuffer &out, const std::uint8_t *data,
                                 std::uint8_t byteCount);

// Checks a reply. On success for functions 2, 3 and 4, copies wanted data bytes from offset 3
// into destination (when one is given). A reply that does not carry wanted data bytes before
// its CRC is not a valid read reply and yields ModbusCrcError; nothing is copied then.
// With function given (not 0), a reply or exception reply for another function yields
// ModbusIllegalFunction and nothing is copied. An exception reply with code 0 yields
// ModbusBadException.
ModbusReplyStatus checkModbusReply(std::uint8_t station, std::span<const std::uint8_t> reply,
                                   std::span<std::uint8_t> destination, std::uint16_t wanted,
                                   std::uint8_t function = 0);

} // namespace ztl
