// The Modbus-RTU reply check on any reply and any request: the first bytes of the input choose
// the station, the function asked and the number of data bytes wanted; the rest is the reply.
// The destination is exactly as large as wanted, so a copy past it is caught; a reply that is
// not accepted leaves the destination as it was.
#include "protocol/modbus_codec.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    const std::uint8_t station = data[0];
    const std::uint8_t function = data[1] % 18; // 0: not checked, else the function asked
    const std::uint16_t wanted = data[2] % 254; // 3 + wanted fits the 256-byte receive buffer
    const std::vector<std::uint8_t> reply(data + 3, data + size);

    std::vector<std::uint8_t> destination(wanted, 0x5A);
    const std::vector<std::uint8_t> before = destination;
    const ztl::ModbusReplyStatus status =
        ztl::checkModbusReply(station, reply, destination, wanted, function);

    if (status != ztl::ModbusOk && destination != before)
        std::abort();
    if (status == ztl::ModbusOk && (reply.size() < 4 || reply[0] != station))
        std::abort();
    return 0;
}
