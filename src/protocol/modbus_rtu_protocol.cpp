#include "protocol/modbus_rtu_protocol.h"

#include "protocol/byte_order.h"
#include "protocol/request_builder.h"

#include <algorithm>

namespace ztl {

namespace {

constexpr std::uint8_t kReadHolding = 3;
constexpr std::uint8_t kWriteCoil = 5;
constexpr std::uint8_t kWriteRegister = 6;
constexpr std::uint8_t kWriteRegisters = 16;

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

// The length a reply of this function and byte count has, 0 when the function does not say.
std::size_t replyLength(std::span<const std::uint8_t> b)
{
    if (b.size() < 3)
        return 0;
    if (b[1] & 0x80)
        return 5;
    switch (b[1]) {
    case 1:
    case 2:
    case 3:
    case 4:
        return 5u + b[2];
    case 5:
    case 6:
    case 15:
    case 16:
        return 8;
    default:
        return 0;
    }
}

} // namespace

void ModbusRtuProtocol::buildKind(RequestQueue &q, RequestKind kind, const RequestSources &s) const
{
    const RequestKindRow &row = requestKind(kind);
    switch (kind) {
    case RequestKind::ReadIdentity:
    case RequestKind::ReadConfig:
    case RequestKind::ReadClock:
    case RequestKind::ReadDiagnostics:
        q.append(modbusRequest(kind, kReadHolding, row.modbusRegister,
                               modbusRegistersFor(row.recordSize)));
        break;
    case RequestKind::WriteConfig:
    case RequestKind::WriteClock: {
        // The clock addresses five registers, but only its nine record bytes are sent.
        DeviceRequest r = modbusRequest(kind, kWriteRegisters, row.modbusRegister,
                                        modbusRegistersFor(row.recordSize));
        r.byteCount = static_cast<std::uint8_t>(row.recordSize);
        copyOrZero(kind == RequestKind::WriteConfig ? s.config : s.clockToWrite, 0, row.recordSize,
                   r.payload.data());
        q.append(r);
        break;
    }
    case RequestKind::SetTu: {
        std::uint8_t start[2];
        copyOrZero(s.config, kTuStartAddressOffset, 2, start);
        const auto coil = static_cast<std::uint16_t>(readLe16(start) + s.selectedTu);
        DeviceRequest r = modbusRequest(kind, kWriteCoil, coil, s.tuCommand);
        r.tuIndex = s.selectedTu;
        r.tuCommand = s.tuCommand;
        q.append(r);
        break;
    }
    case RequestKind::ReadTsStates:
        queueModbusRead(q, modbusRequest(kind, kReadHolding, 0, 0), row.modbusRegister,
                        static_cast<std::uint16_t>(s.tsCount * row.recordSize), kModbusReadChunk);
        break;
    default:
        break; // the table says which kinds exist here
    }
}

std::size_t ModbusRtuProtocol::encode(const DeviceRequest &request, std::uint8_t station,
                                      FrameBuffer &out) const
{
    return encodeModbusRequest(station, request.function, request.startRegister, request.quantity,
                               out, request.payload.data(), request.byteCount);
}

bool ModbusRtuProtocol::replyMayEqualRequest(const DeviceRequest &request) const
{
    return request.function == kWriteCoil || request.function == kWriteRegister;
}

std::uint32_t ModbusRtuProtocol::interFrameSilenceUs(std::int32_t baud,
                                                     unsigned bitsPerCharacter) const
{
    if (baud > 19200 || baud <= 0)
        return 1750;
    // 3.5 characters, rounded up to the next microsecond.
    const std::uint64_t bits7 = 7ULL * bitsPerCharacter * 1000000ULL; // twice 3.5 characters
    const std::uint64_t twiceBaud = 2ULL * static_cast<std::uint64_t>(baud);
    return static_cast<std::uint32_t>((bits7 + twiceBaud - 1) / twiceBaud);
}

bool ModbusRtuProtocol::isWholeFrame(std::span<const std::uint8_t> b,
                                     const DeviceRequest &request) const
{
    // Only a frame for the function asked can answer, and only its own function tells its
    // length.
    if (b.size() < 4 || (b[1] & 0x7F) != request.function)
        return false;
    const std::size_t length = replyLength(b);
    if (length == 0 || b.size() != length || crc16Modbus(b) != 0)
        return false;
    if (replyMayEqualRequest(request))
        return true;
    // The request's own echo can look like a reply (a read of register 0x03xx has the length
    // of a reply with three data bytes): it is not one.
    FrameBuffer sent{};
    const std::size_t n = encode(request, b[0], sent);
    return !(n == b.size() && std::equal(b.begin(), b.end(), sent.begin()));
}

ReplyOutcome ModbusRtuProtocol::outcomeOf(ModbusReplyStatus status, std::span<const std::uint8_t> b,
                                          std::uint8_t function)
{
    switch (status) {
    case ModbusOk:
        return ReplyOutcome::of(ReplyStatus::Accepted);
    case ModbusCrcError:
        return ReplyOutcome::of(ReplyStatus::ChecksumError);
    case ModbusAddressMismatch:
        return ReplyOutcome::of(ReplyStatus::StationError);
    case ModbusIllegalFunction:
        // An exception with code 1 for the function asked, or a reply for another function.
        if (b.size() >= 3 && (b[1] & 0x80) && (function == 0 || (b[1] & 0x7F) == function))
            return {ReplyStatus::Exception, 1, ReplyStored::Nothing};
        return ReplyOutcome::of(ReplyStatus::FunctionError);
    case ModbusBadException:
        if (b.size() >= 3 && (b[1] & 0x80))
            return {ReplyStatus::Exception, 0, ReplyStored::Nothing};
        return ReplyOutcome::of(ReplyStatus::UnknownError);
    default:
        return {ReplyStatus::Exception, status, ReplyStored::Nothing};
    }
}

std::uint16_t ModbusRtuProtocol::bytesWanted(const DeviceRequest &request)
{
    const RequestKindRow *row = findRequestKind(request.kind);
    if (row == nullptr || !row->readsData || !row->overModbusRtu)
        return 0;
    // The TS records are read in chunks of registers; the other records whole, by their size
    // (the clock's nine bytes in five registers).
    if (request.kind == RequestKind::ReadTsStates)
        return static_cast<std::uint16_t>(request.quantity * 2);
    return row->recordSize;
}

ReplyOutcome ModbusRtuProtocol::decodeReply(std::span<const std::uint8_t> bytes,
                                            const DeviceRequest &request,
                                            std::uint8_t station) const
{
    const std::uint16_t wanted = bytesWanted(request);
    std::array<std::uint8_t, 256> scratch{};
    const std::span<std::uint8_t> destination =
        std::span<std::uint8_t>(scratch).first(std::min<std::size_t>(wanted, scratch.size()));
    // A byte count that claims more than the frame carries is no read reply.
    const bool countTooLarge =
        wanted != 0 && bytes.size() >= 5 && !(bytes[1] & 0x80) && bytes[2] > bytes.size() - 5;
    const ModbusReplyStatus status =
        checkModbusReply(station, bytes, destination, wanted, request.function);
    if (status == ModbusOk && countTooLarge)
        return ReplyOutcome::of(ReplyStatus::UnknownError);
    return outcomeOf(status, bytes, request.function);
}

ReadSpan ModbusRtuProtocol::readSpan(const DeviceRequest &r) const
{
    const RequestKindRow *row = findRequestKind(r.kind);
    const std::uint32_t base = row ? row->modbusRegister : 0;
    const std::uint32_t offset = r.startRegister >= base ? (r.startRegister - base) * 2u : 0;
    return {offset, r.quantity * 2u};
}

} // namespace ztl
