#pragma once

#include "protocol/device_request.h"
#include "protocol/request_queue.h"

#include <cstdint>
#include <span>

namespace ztl {

// The module's memory as ZTL-USB addresses it.
constexpr std::uint16_t kIdentityAddress = 0x0000;
constexpr std::uint16_t kClockAddress = 0x0100;
constexpr std::uint16_t kDiagnosticsAddress = 0x0200;
constexpr std::uint16_t kConfigAddress = 0x0300;
constexpr std::uint16_t kTsRecordsAddress = 0x0400;
constexpr std::uint16_t kRetroAddress = 0x0800;

// The same data as Modbus-RTU holding registers.
constexpr std::uint16_t kIdentityRegister = 0x0100;
constexpr std::uint16_t kConfigRegister = 0x0200;
constexpr std::uint16_t kClockRegister = 0x0500;
constexpr std::uint16_t kDiagnosticsRegister = 0x0700;
constexpr std::uint16_t kTsRecordsRegister = 0x0800;

constexpr std::uint16_t kIdentitySize = 32;
constexpr std::uint16_t kConfigSize = 128;
constexpr std::uint16_t kClockSize = 9;
constexpr std::uint16_t kDiagnosticsSize = 6;
constexpr std::uint16_t kTsRecordSize = 15;
constexpr std::uint16_t kRetroRecordSize = 71;
constexpr std::uint16_t kFirmwareBlockSize = 2048;
constexpr std::size_t kTuStartAddressOffset = 20; // inside the configuration block

constexpr std::uint16_t kZtlReadChunk = 45;
constexpr std::uint16_t kZtlWriteChunk = 58;
constexpr std::uint16_t kModbusReadChunk = 240;

// ZTL-USB command codes (payload byte 0 of a command request).
enum class ZtlCommandCode : std::uint8_t {
    SetTu = 0,
    ReadRetroCount = 2,
    RestartDevice = 3,
    CommitFirmwareBlock = 5,
    VerifyFirmware = 6,
    FinishFirmwareUpdate = 7,
    EmptyFirmwareBlock = 8,
};

constexpr std::uint16_t kTuOn = 0xFF00;
constexpr std::uint16_t kTuOff = 0x0000;

// What the builder reads from its owner at the moment of the call. The spans point at the
// owner's live records; bytes a span does not cover read as zero.
struct RequestSources {
    ProtocolKind protocol = ProtocolKind::ZtlUsb;
    std::span<const std::uint8_t> config;        // the 128-byte configuration block
    std::span<const std::uint8_t> clockToWrite;  // 9 bytes
    std::uint16_t selectedTu = 0;
    std::uint16_t tuCommand = 0;
    std::uint32_t tsCount = 0;
    std::uint8_t retroCount = 0;
    std::span<const std::uint8_t> firmwareBlock; // 2048 bytes
    std::uint32_t firmwareBlockIndex = 0;
};

// Appends the request, or its chunks, of the given kind for the protocol in use. Kinds without
// an encoding for that protocol (and any protocol other than the two) append nothing; Idle is
// appended whatever the protocol.
void buildRequest(RequestQueue &queue, RequestKind kind, const RequestSources &sources);

// The chunkers. The request passed in carries its kind and protocol fields; each appends at
// least one request, even for a total of 0.
void queueZtlRead(RequestQueue &queue, DeviceRequest request, std::uint16_t startAddress,
                  std::uint16_t total, std::uint16_t chunk);
void queueZtlWrite(RequestQueue &queue, DeviceRequest request, std::uint16_t startAddress,
                   std::uint16_t total, std::span<const std::uint8_t> source,
                   std::uint16_t chunk);
void queueModbusRead(RequestQueue &queue, DeviceRequest request, std::uint16_t startRegister,
                     std::uint16_t total, std::uint16_t chunk);

} // namespace ztl
