#pragma once

#include "protocol/device_request.h"

#include <array>
#include <cstdint>
#include <span>

namespace ztl {

enum class ZtlOperation : std::uint8_t {
    ZtlRead = 0,
    ZtlWrite = 1,
    ZtlCommand = 2,
    ZtlFirmwareData = 3,
};

// Outcome of decoding one reply. 2 is not used.
enum class ZtlReplyStatus : std::uint8_t {
    ZtlOk = 0,
    ZtlChecksumError = 1,
    ZtlDataError = 3,
    ZtlOtherError = 4,
};

constexpr std::uint8_t kZtlStartMark = 0x3A; // ':'
constexpr std::uint16_t kZtlCommandAddress = 0x0000; // commands are framed at address 0
constexpr std::size_t kZtlMaxPayload = 250;
constexpr std::size_t kFrameBufferSize = 256;
constexpr std::size_t kZtlDataBufferSize = 255;

using FrameBuffer = std::array<std::uint8_t, kFrameBufferSize>;
using ZtlDataBuffer = std::array<std::uint8_t, kZtlDataBufferSize>;

// Address and length are meaningful only for ZtlOk, and only for the operations that carry
// them (read and command: address and data length; firmware data: address and bytes taken).
struct ZtlReply {
    ZtlReplyStatus status = ZtlReplyStatus::ZtlChecksumError;
    std::uint16_t address = 0;
    std::uint8_t length = 0;
    std::uint8_t operation = 0; // the reply's operation code, for ZtlOk

    // The frame's own address and length byte, for every valid frame whatever its operation.
    std::uint16_t frameAddress = 0;
    std::uint8_t frameLength = 0;

    // What confirms a command (a TU switching, a firmware block's commit): a command reply,
    // with or without result bytes, or a bare acknowledgement (no data) at the address
    // commands go to. A read's data, a firmware data acknowledgement or a write's
    // acknowledgement of another address answers another request (a late reply) and
    // confirms nothing.
    bool answersCommand() const
    {
        if (status != ZtlReplyStatus::ZtlOk)
            return false;
        if (operation == static_cast<std::uint8_t>(ZtlOperation::ZtlCommand))
            return true;
        return operation == static_cast<std::uint8_t>(ZtlOperation::ZtlWrite) &&
               frameAddress == kZtlCommandAddress && frameLength == 0;
    }

    // Only read and command replies bring data bytes.
    bool carriesData() const
    {
        return status == ZtlReplyStatus::ZtlOk &&
               (operation == static_cast<std::uint8_t>(ZtlOperation::ZtlRead) ||
                operation == static_cast<std::uint8_t>(ZtlOperation::ZtlCommand));
    }
};

// The bytes added up modulo 256. A frame's bytes from its length to its checksum add up to 0.
std::uint8_t ztlByteSum(std::span<const std::uint8_t> bytes);

// Frames the request into out; returns the frame length (up to 256), 0 when nothing could be framed
// (operation above 3 or a payload longer than 250 bytes).
std::size_t encodeZtlRequest(const DeviceRequest &request, FrameBuffer &out);

// Checks a received byte sequence and, for read and command replies, copies the data bytes
// into data. Reads nothing outside bytes and writes nothing outside data, whatever it gets.
ZtlReply decodeZtlReply(std::span<const std::uint8_t> bytes, ZtlDataBuffer &data);

} // namespace ztl
