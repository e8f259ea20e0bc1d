// The ZTL-USB reply decoder on any bytes: it reads nothing outside what it got (the input
// lies in a buffer of exactly its size), writes nothing outside the data buffer, gives one of
// the four statuses, and touches the data buffer only for a valid read or command reply.
#include "protocol/ztl_codec.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<std::uint8_t> bytes(data, data + size);
    ztl::ZtlDataBuffer out;
    out.fill(0xA5);
    const ztl::ZtlDataBuffer before = out;

    const ztl::ZtlReply reply = ztl::decodeZtlReply(bytes, out);

    using S = ztl::ZtlReplyStatus;
    if (reply.status != S::ZtlOk && reply.status != S::ZtlChecksumError &&
        reply.status != S::ZtlDataError && reply.status != S::ZtlOtherError)
        std::abort();
    if (!reply.carriesData() && out != before)
        std::abort();
    if (reply.carriesData()) {
        // The data is the frame's: N bytes from offset 5, and the frame is all there.
        if (size < std::size_t(reply.length) + 9 || bytes[1] != reply.length)
            std::abort();
        if (std::memcmp(out.data(), bytes.data() + 5, reply.length) != 0)
            std::abort();
    }
    return 0;
}
