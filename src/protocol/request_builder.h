#pragma once

#include "protocol/device_request.h"
#include "protocol/request_kinds.h"
#include "protocol/request_queue.h"

#include <cstdint>
#include <span>

namespace ztl {

// The module's memory, by name, as the request-kind table has it.
constexpr std::uint16_t kIdentityAddress = requestKind(RequestKind::ReadIdentity).ztlAddress;
constexpr std::uint16_t kClockAddress = requestKind(RequestKind::ReadClock).ztlAddress;
constexpr std::uint16_t kDiagnosticsAddress = requestKind(RequestKind::ReadDiagnostics).ztlAddress;
constexpr std::uint16_t kConfigAddress = requestKind(RequestKind::ReadConfig).ztlAddress;
constexpr std::uint16_t kTsRecordsAddress = requestKind(RequestKind::ReadTsStates).ztlAddress;
constexpr std::uint16_t kRetroAddress = requestKind(RequestKind::ReadRetroRecords).ztlAddress;

constexpr std::uint16_t kIdentityRegister = requestKind(RequestKind::ReadIdentity).modbusRegister;
constexpr std::uint16_t kConfigRegister = requestKind(RequestKind::ReadConfig).modbusRegister;
constexpr std::uint16_t kClockRegister = requestKind(RequestKind::ReadClock).modbusRegister;
constexpr std::uint16_t kDiagnosticsRegister =
    requestKind(RequestKind::ReadDiagnostics).modbusRegister;
constexpr std::uint16_t kTsRecordsRegister = requestKind(RequestKind::ReadTsStates).modbusRegister;

constexpr std::uint16_t kIdentitySize = requestKind(RequestKind::ReadIdentity).recordSize;
constexpr std::uint16_t kConfigSize = requestKind(RequestKind::ReadConfig).recordSize;
constexpr std::uint16_t kClockSize = requestKind(RequestKind::ReadClock).recordSize;
constexpr std::uint16_t kDiagnosticsSize = requestKind(RequestKind::ReadDiagnostics).recordSize;
constexpr std::uint16_t kTsRecordSize = requestKind(RequestKind::ReadTsStates).recordSize;
constexpr std::uint16_t kRetroRecordSize = requestKind(RequestKind::ReadRetroRecords).recordSize;
constexpr std::uint16_t kFirmwareBlockSize =
    requestKind(RequestKind::WriteFirmwareBlock).recordSize;
constexpr std::size_t kTuStartAddressOffset = 20; // inside the configuration block

constexpr std::uint16_t kZtlReadChunk = 45;
constexpr std::uint16_t kZtlWriteChunk = 58;
constexpr std::uint16_t kModbusReadChunk = 240;

// ZTL-USB command codes (payload byte 0 of a command request), as the table has them.
enum class ZtlCommandCode : std::uint8_t {
    SetTu = requestKind(RequestKind::SetTu).ztlCommand,
    ReadRetroCount = requestKind(RequestKind::ReadRetroCount).ztlCommand,
    RestartDevice = requestKind(RequestKind::RestartDevice).ztlCommand,
    CommitFirmwareBlock = requestKind(RequestKind::CommitFirmwareBlock).ztlCommand,
    VerifyFirmware = requestKind(RequestKind::VerifyFirmware).ztlCommand,
    FinishFirmwareUpdate = requestKind(RequestKind::FinishFirmwareUpdate).ztlCommand,
    EmptyFirmwareBlock = requestKind(RequestKind::EmptyFirmwareBlock).ztlCommand,
};

constexpr std::uint16_t kTuOn = 0xFF00;
constexpr std::uint16_t kTuOff = 0x0000;

// What a request is built from, handed over by whoever asks for it; only the fields its kind
// uses are read (see each protocol's buildKind). Spans are copied into the queued requests
// at the call, so later edits of their owner never reach a request already queued; bytes a
// span does not cover read as zero. The protocol is not among them: requests are built by
// the LinkProtocol in use (link_protocol.h).
struct RequestSources {
    std::span<const std::uint8_t> config{};      // the 128-byte configuration block
    std::span<const std::uint8_t> clockToWrite{}; // 9 bytes
    std::uint16_t selectedTu = 0;
    std::uint16_t tuCommand = 0;
    std::uint32_t tsCount = 0;
    std::uint8_t retroCount = 0;
    std::span<const std::uint8_t> firmwareBlock{}; // 2048 bytes
    std::uint32_t firmwareBlockIndex = 0;
};

// Copies n bytes from source at offset into out; bytes the source does not have are zero.
void copyOrZero(std::span<const std::uint8_t> source, std::size_t offset, std::size_t n,
                std::uint8_t *out);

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
