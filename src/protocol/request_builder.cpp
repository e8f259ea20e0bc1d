#include "protocol/request_builder.h"

#include "protocol/byte_order.h"
#include "protocol/ztl_codec.h"

#include <algorithm>

namespace ztl {

namespace {

// Copies n bytes from source at offset into out; bytes the source does not have are zero.
void copyOrZero(std::span<const std::uint8_t> source, std::size_t offset, std::size_t n,
                std::uint8_t *out)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = offset + i < source.size() ? source[offset + i] : 0;
}

void setZtlAddress(DeviceRequest &r, std::uint16_t address)
{
    r.addressHigh = highByte(address);
    r.addressLow = lowByte(address);
}

DeviceRequest ztlCommand(RequestKind kind, ZtlCommandCode code)
{
    DeviceRequest r;
    r.kind = kind;
    r.operation = static_cast<std::uint8_t>(ZtlOperation::ZtlCommand);
    r.length = 1;
    r.payload[0] = static_cast<std::uint8_t>(code);
    return r;
}

DeviceRequest ztlCommandWithBlock(RequestKind kind, ZtlCommandCode code, std::uint32_t block)
{
    DeviceRequest r = ztlCommand(kind, code);
    r.length = 3;
    r.payload[1] = static_cast<std::uint8_t>(block >> 8);
    r.payload[2] = static_cast<std::uint8_t>(block);
    return r;
}

DeviceRequest ztlRequest(RequestKind kind, ZtlOperation operation)
{
    DeviceRequest r;
    r.kind = kind;
    r.operation = static_cast<std::uint8_t>(operation);
    r.length = 2;
    return r;
}

void buildZtl(RequestQueue &q, RequestKind kind, const RequestSources &s)
{
    switch (kind) {
    case RequestKind::ReadIdentity:
        queueZtlRead(q, ztlRequest(kind, ZtlOperation::ZtlRead), kIdentityAddress, kIdentitySize,
                     kZtlReadChunk);
        break;
    case RequestKind::ReadConfig:
        queueZtlRead(q, ztlRequest(kind, ZtlOperation::ZtlRead), kConfigAddress, kConfigSize,
                     kZtlReadChunk);
        break;
    case RequestKind::ReadClock:
        queueZtlRead(q, ztlRequest(kind, ZtlOperation::ZtlRead), kClockAddress, kClockSize,
                     kZtlReadChunk);
        break;
    case RequestKind::ReadDiagnostics:
        queueZtlRead(q, ztlRequest(kind, ZtlOperation::ZtlRead), kDiagnosticsAddress,
                     kDiagnosticsSize, kZtlReadChunk);
        break;
    case RequestKind::WriteConfig: {
        // Snapshot the block now: the queued chunks must not follow later edits.
        std::array<std::uint8_t, kConfigSize> block{};
        copyOrZero(s.config, 0, kConfigSize, block.data());
        queueZtlWrite(q, ztlRequest(kind, ZtlOperation::ZtlWrite), kConfigAddress, kConfigSize,
                      block, kZtlWriteChunk);
        break;
    }
    case RequestKind::WriteClock: {
        DeviceRequest r = ztlRequest(kind, ZtlOperation::ZtlWrite);
        setZtlAddress(r, kClockAddress);
        r.length = kClockSize;
        copyOrZero(s.clockToWrite, 0, kClockSize, r.payload.data());
        q.append(r);
        break;
    }
    case RequestKind::SetTu: {
        DeviceRequest r = ztlCommand(kind, ZtlCommandCode::SetTu);
        r.length = 3;
        r.payload[1] = lowByte(s.selectedTu);
        r.payload[2] = s.tuCommand != 0 ? 1 : 0;
        q.append(r);
        break;
    }
    case RequestKind::ReadTsStates:
        queueZtlRead(q, ztlRequest(kind, ZtlOperation::ZtlRead), kTsRecordsAddress,
                     static_cast<std::uint16_t>(s.tsCount * kTsRecordSize), kZtlReadChunk);
        break;
    case RequestKind::ReadRetroCount:
        q.append(ztlCommand(kind, ZtlCommandCode::ReadRetroCount));
        break;
    case RequestKind::ReadRetroRecords:
        queueZtlRead(q, ztlRequest(kind, ZtlOperation::ZtlRead), kRetroAddress,
                     static_cast<std::uint16_t>(s.retroCount * kRetroRecordSize), kZtlReadChunk);
        break;
    case RequestKind::WriteFirmwareBlock: {
        std::array<std::uint8_t, kFirmwareBlockSize> block{};
        copyOrZero(s.firmwareBlock, 0, kFirmwareBlockSize, block.data());
        queueZtlWrite(q, ztlRequest(kind, ZtlOperation::ZtlFirmwareData), 0, kFirmwareBlockSize,
                      block, kZtlWriteChunk);
        break;
    }
    case RequestKind::CommitFirmwareBlock:
        q.append(ztlCommandWithBlock(kind, ZtlCommandCode::CommitFirmwareBlock,
                                     s.firmwareBlockIndex));
        break;
    case RequestKind::VerifyFirmware:
        q.append(ztlCommand(kind, ZtlCommandCode::VerifyFirmware));
        break;
    case RequestKind::RestartDevice:
        q.append(ztlCommand(kind, ZtlCommandCode::RestartDevice));
        break;
    case RequestKind::FinishFirmwareUpdate:
        q.append(ztlCommand(kind, ZtlCommandCode::FinishFirmwareUpdate));
        break;
    case RequestKind::EmptyFirmwareBlock:
        q.append(ztlCommandWithBlock(kind, ZtlCommandCode::EmptyFirmwareBlock,
                                     s.firmwareBlockIndex));
        break;
    default:
        break;
    }
}

DeviceRequest modbusRequest(RequestKind kind, std::uint8_t function, std::uint16_t reg,
                            std::uint16_t quantity)
{
    DeviceRequest r;
    r.kind = kind;
    r.function = function;
    r.startRegister = reg;
    r.quantity = quantity;
    return r;
}

void buildModbus(RequestQueue &q, RequestKind kind, const RequestSources &s)
{
    switch (kind) {
    case RequestKind::ReadIdentity:
        q.append(modbusRequest(kind, 3, kIdentityRegister, kIdentitySize / 2));
        break;
    case RequestKind::ReadConfig:
        q.append(modbusRequest(kind, 3, kConfigRegister, kConfigSize / 2));
        break;
    case RequestKind::ReadClock:
        q.append(modbusRequest(kind, 3, kClockRegister, 5));
        break;
    case RequestKind::ReadDiagnostics:
        q.append(modbusRequest(kind, 3, kDiagnosticsRegister, kDiagnosticsSize / 2));
        break;
    case RequestKind::WriteConfig: {
        DeviceRequest r = modbusRequest(kind, 16, kConfigRegister, kConfigSize / 2);
        r.byteCount = kConfigSize;
        copyOrZero(s.config, 0, kConfigSize, r.payload.data());
        q.append(r);
        break;
    }
    case RequestKind::WriteClock: {
        // Five registers are addressed, but only the nine record bytes are sent.
        DeviceRequest r = modbusRequest(kind, 16, kClockRegister, 5);
        r.byteCount = kClockSize;
        copyOrZero(s.clockToWrite, 0, kClockSize, r.payload.data());
        q.append(r);
        break;
    }
    case RequestKind::SetTu: {
        std::uint8_t start[2];
        copyOrZero(s.config, kTuStartAddressOffset, 2, start);
        const auto coil = static_cast<std::uint16_t>(readLe16(start) + s.selectedTu);
        q.append(modbusRequest(kind, 5, coil, s.tuCommand));
        break;
    }
    case RequestKind::ReadTsStates:
        queueModbusRead(q, modbusRequest(kind, 3, 0, 0), kTsRecordsRegister,
                        static_cast<std::uint16_t>(s.tsCount * kTsRecordSize), kModbusReadChunk);
        break;
    default:
        break; // the archive and the firmware update exist only over ZTL-USB
    }
}

} // namespace

void buildRequest(RequestQueue &queue, RequestKind kind, const RequestSources &sources)
{
    if (kind == RequestKind::Idle) {
        DeviceRequest idle;
        queue.append(idle);
        return;
    }
    switch (sources.protocol) {
    case ProtocolKind::ZtlUsb:
        buildZtl(queue, kind, sources);
        break;
    case ProtocolKind::ModbusRtu:
        buildModbus(queue, kind, sources);
        break;
    default:
        break;
    }
}

void queueZtlRead(RequestQueue &queue, DeviceRequest request, std::uint16_t startAddress,
                  std::uint16_t total, std::uint16_t chunk)
{
    if (chunk == 0)
        chunk = 1;
    std::uint32_t t = 0;
    do {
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
        request.quantity = static_cast<std::uint16_t>((n + 1) / 2);
        queue.append(request);
        t += n;
        r += request.quantity;
    } while (t < total);
}

const char *requestKindName(RequestKind kind)
{
    switch (kind) {
    case RequestKind::Idle: return "Idle";
    case RequestKind::ReadIdentity: return "ReadIdentity";
    case RequestKind::ReadConfig: return "ReadConfig";
    case RequestKind::ReadClock: return "ReadClock";
    case RequestKind::ReadDiagnostics: return "ReadDiagnostics";
    case RequestKind::WriteConfig: return "WriteConfig";
    case RequestKind::WriteClock: return "WriteClock";
    case RequestKind::SetTu: return "SetTu";
    case RequestKind::ReadTsStates: return "ReadTsStates";
    case RequestKind::ReadRetroCount: return "ReadRetroCount";
    case RequestKind::ReadRetroRecords: return "ReadRetroRecords";
    case RequestKind::WriteFirmwareBlock: return "WriteFirmwareBlock";
    case RequestKind::CommitFirmwareBlock: return "CommitFirmwareBlock";
    case RequestKind::VerifyFirmware: return "VerifyFirmware";
    case RequestKind::RestartDevice: return "RestartDevice";
    case RequestKind::FinishFirmwareUpdate: return "FinishFirmwareUpdate";
    case RequestKind::EmptyFirmwareBlock: return "EmptyFirmwareBlock";
    }
    return "Unknown";
}

} // namespace ztl
