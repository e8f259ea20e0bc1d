#include "protocol/ztl_codec.h"

#include <algorithm>

namespace ztl {

namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kEndMark = 0x2E; // '.'

} // namespace

std::uint8_t ztlByteSum(std::span<const std::uint8_t> bytes)
{
    std::uint8_t sum = 0;
    for (const std::uint8_t b : bytes)
        sum = static_cast<std::uint8_t>(sum + b);
    return sum;
}

std::size_t encodeZtlRequest(const DeviceRequest &request, FrameBuffer &out)
{
    if (request.operation > static_cast<std::uint8_t>(ZtlOperation::ZtlFirmwareData))
        return 0;
    const std::size_t n = request.length;
    if (n > kZtlMaxPayload)
        return 0;

    out[0] = kZtlStartMark;
    out[1] = static_cast<std::uint8_t>(n);
    out[2] = request.addressHigh;
    out[3] = request.addressLow;
    out[4] = request.operation;
    std::copy_n(request.payload.begin(), n, out.begin() + 5);

    const std::uint8_t sum = ztlByteSum({out.data() + 1, 4 + n});
    out[5 + n] = static_cast<std::uint8_t>(0x100 - sum);
    return n + 6;
}

ZtlReply decodeZtlReply(std::span<const std::uint8_t> b, ZtlDataBuffer &data)
{
    ZtlReply reply;
    const std::size_t c = b.size();

    // The short reply is recognised first, so ':' CR LF is an unknown error, not a frame.
    if (c == 3 && b[1] == kCr && b[2] == kLf) {
        if (b[0] == 'D')
            reply.status = ZtlReplyStatus::ZtlDataError;
        else if (b[0] == 'X')
            reply.status = ZtlReplyStatus::ZtlChecksumError;
        else
            reply.status = ZtlReplyStatus::ZtlOtherError;
        return reply;
    }

    reply.status = ZtlReplyStatus::ZtlChecksumError;
    if (c < 2 || b[0] != kZtlStartMark)
        return reply;
    const std::size_t n = b[1];
    if (c < n + 9)
        return reply;

    if (ztlByteSum(b.subspan(1, 5 + n)) != 0)
        return reply;

    // The end mark is looked for at the end of what arrived, not right after the checksum.
    if (b[c - 3] != kEndMark || b[c - 2] != kCr || b[c - 1] != kLf)
        return reply;

    reply.status = ZtlReplyStatus::ZtlOk;
    reply.operation = b[4];
    reply.frameAddress = static_cast<std::uint16_t>((b[2] << 8) | b[3]);
    reply.frameLength = static_cast<std::uint8_t>(n);
    switch (static_cast<ZtlOperation>(b[4])) {
    case ZtlOperation::ZtlRead:
    case ZtlOperation::ZtlCommand:
        reply.address = static_cast<std::uint16_t>((b[2] << 8) | b[3]);
        reply.length = static_cast<std::uint8_t>(n);
        std::copy_n(b.begin() + 5, n, data.begin());
        break;
    case ZtlOperation::ZtlFirmwareData:
        reply.address = static_cast<std::uint16_t>((b[2] << 8) | b[3]);
        // n is at least 1 here only if the module sent the count; an empty firmware
        // acknowledgement reports 0 bytes taken instead of reading the checksum byte.
        reply.length = n >= 1 ? b[5] : 0;
        break;
    default:
        break;
    }
    return reply;
}

} // namespace ztl
