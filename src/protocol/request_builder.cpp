/*
 * Splits one large read or write into a run of queued requests, each small enough for its
 * protocol. The caller passes a template request; the loops rewrite only its address, count and
 * data fields and append it again for each chunk, in rising address order.
 */
#include "protocol/request_builder.h"

#include "protocol/byte_order.h"
#include "protocol/ztl_codec.h"

#include <algorithm>

namespace ztl {

void copyOrZero(std::span<const std::uint8_t> source, std::size_t offset, std::size_t n,
                std::uint8_t *out)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = offset + i < source.size() ? source[offset + i] : 0;
}

namespace {

void setZtlAddress(DeviceRequest &r, std::uint16_t address)
{
    r.addressHigh = highByte(address);
    r.addressLow = lowByte(address);
}

} // namespace

void queueZtlRead(RequestQueue &queue, DeviceRequest request, std::uint16_t startAddress,
                  std::uint16_t total, std::uint16_t chunk)
{
    // With a chunk of 0 and data to read, t would never advance and the loop would append forever.
    if (chunk == 0)
        chunk = 1;
    std::uint32_t t = 0;
    do {
        // The last chunk takes what is left: a total of 128 in chunks of 45 gives 45, 45 and 38.
        const std::uint32_t n = t + chunk <= total ? chunk : total - t;
        setZtlAddress(request, static_cast<std::uint16_t>(startAddress + t));
        request.payload[0] = static_cast<std::uint8_t>(n >> 8);
        request.payload[1] = static_cast<std::uint8_t>(n);
        queue.append(request);
        t += n;
    } while (t < total);
}

void queueZtlWrite(RequestQueue &queue, DeviceRequest request, std::uint16_t startAddress,
                   std::uint16_t total, std::span<const std::uint8_t> source,
                   std::uint16_t chunk)
{
    // A write chunk is the frame's payload, so it can never exceed what a frame carries.
    chunk = static_cast<std::uint16_t>(std::clamp<std::uint32_t>(chunk, 1, kZtlMaxPayload));
    std::uint32_t t = 0;
    do {
        const std::uint32_t n = t + chunk <= total ? chunk : total - t;
        setZtlAddress(request, static_cast<std::uint16_t>(startAddress + t));
        request.length = static_cast<std::uint8_t>(n);
        // A shorter last chunk leaves the previous chunk's bytes in the payload beyond n; length
        // marks where the data end.
        copyOrZero(source, t, n, request.payload.data());
        queue.append(request);
        t += n;
    } while (t < total);
}

void queueModbusRead(RequestQueue &queue, DeviceRequest request, std::uint16_t startRegister,
                     std::uint16_t total, std::uint16_t chunk)
{
    if (chunk == 0)
        chunk = 1;
    std::uint32_t t = 0;
    std::uint32_t r = 0;
    do {
        const std::uint32_t n = t + chunk <= total ? chunk : total - t;
        request.startRegister = static_cast<std::uint16_t>(startRegister + r);
        // Here total and chunk count bytes, while the request counts registers, so an odd n rounds
        // up: 45 bytes take 23 registers. Keep chunk even, or the rounding in each request makes r
        // run ahead of the bytes counted in t.
        request.quantity = static_cast<std::uint16_t>((n + 1) / 2);
        queue.append(request);
        t += n;
        r += request.quantity;
    } while (t < total);
}

const char *requestKindName(RequestKind kind)
{
    const RequestKindRow *row = findRequestKind(kind);
    return row ? row->name : "Unknown";
}

} // namespace ztl
