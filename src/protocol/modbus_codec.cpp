#include "protocol/modbus_codec.h"

#include <algorithm>

namespace ztl {

std::uint16_t crc16Modbus(std::span<const std::uint8_t> bytes)
{
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            if (crc & 1)
                crc = static_cast<std::uint16_t>((crc >> 1) ^ 0xA001);
            else
                crc = static_cast<std::uint16_t>(crc >> 1);
        }
    }
    return crc;
}

std::size_t encodeModbusRequest(std::uint8_t station, std::uint8_t function,
                                 std::uint16_t startRegister, std::uint16_t quantity,
                                 FrameBuffer &out, const std::uint8_t *data,
                                 std::uint8_t byteCount)
{
    std::size_t body = 0;
    switch (function) {
    case 2:
    case 3:
    case 4:
    case 5:
        body = 6;
        break;
    case 16:
        // 7 header bytes, the data and 2 CRC bytes must fit the frame buffer.
        if (data == nullptr || byteCount == 0 || 7u + byteCount + 2u > out.size())
            return 0;
        body = 7u + byteCount;
        break;
    default:
        return 0;
    }

    out[0] = station;
    out[1] = function;
    out[2] = static_cast<std::uint8_t>(startRegister >> 8);
    out[3] = static_cast<std::uint8_t>(startRegister);
    out[4] = static_cast<std::uint8_t>(quantity >> 8);
    out[5] = static_cast<std::uint8_t>(quantity);
    if (function == 16) {
        out[6] = byteCount;
        std::copy_n(data, byteCount, out.begin() + 7);
    }
    const std::uint16_t crc = crc16Modbus(std::span<const std::uint8_t>(out.data(), body));
    out[body] = static_cast<std::uint8_t>(crc);
    out[body + 1] = static_cast<std::uint8_t>(crc >> 8);
    return body + 2;
}

ModbusReplyStatus checkModbusReply(std::uint8_t station, std::span<const std::uint8_t> b,
                                   std::span<std::uint8_t> destination, std::uint16_t wanted,
                                   std::uint8_t function)
{
    const std::size_t c = b.size();
    // The CRC over the whole frame, its own two bytes included, comes out as zero. A frame
    // needs at least an address and a function besides the CRC.
    if (c < 4 || crc16Modbus(b) != 0)
        return ModbusCrcError;
    if (b[0] != station)
        return ModbusAddressMismatch;
    if (function != 0 && (b[1] & 0x7F) != function)
        return ModbusIllegalFunction;
    if (b[1] & 0x80)
        return b[2] != 0 ? b[2] : ModbusBadException;

    const std::uint8_t answered = b[1];
    if ((answered == 2 || answered == 3 || answered == 4) && !destination.empty() && wanted) {
        // The byte-count field is not compared with wanted, but the data must really be
        // there: copying past the CRC would hand stale buffer bytes to the records.
        if (c < 3u + wanted + 2u)
            return ModbusCrcError;
        const std::size_t n = std::min<std::size_t>(wanted, destination.size());
        std::copy_n(b.begin() + 3, n, destination.begin());
    }
    return ModbusOk;
}

} // namespace ztl
