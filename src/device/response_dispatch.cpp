#include "device/response_dispatch.h"

#include "protocol/modbus_codec.h"
#include "protocol/request_builder.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace ztl {

namespace {

const QString kAccepted = QStringLiteral("Данные приняты.");
const QString kChecksumError = QStringLiteral("Ошибка контрольной суммы.");
const QString kDataError = QStringLiteral("Ошибка данных.");
const QString kUnknownError = QStringLiteral("Неизвестная ошибка.");

constexpr char kApplicationSignature[8] = {'A', 'p', 'p', 'l', 'Z', 'T', 'L', 0};
constexpr char kBootloaderSignature[8] = {'L', 'o', 'a', 'd', 'Z', 'T', 'L', 0};

bool readsData(RequestKind kind)
{
    switch (kind) {
    case RequestKind::ReadIdentity:
    case RequestKind::ReadConfig:
    case RequestKind::ReadClock:
    case RequestKind::ReadDiagnostics:
    case RequestKind::ReadTsStates:
    case RequestKind::ReadRetroCount:
    case RequestKind::ReadRetroRecords:
        return true;
    default:
        return false;
    }
}

// Commands whose reply is their confirmation: the switching done, the block programmed.
bool confirmedByCommandReply(RequestKind kind)
{
    return kind == RequestKind::SetTu || kind == RequestKind::CommitFirmwareBlock ||
           kind == RequestKind::EmptyFirmwareBlock;
}

// The address of the record a read of this kind fills, for the records of one place.
std::optional<std::uint16_t> recordAddress(RequestKind kind)
{
    switch (kind) {
    case RequestKind::ReadIdentity:
        return kIdentityAddress;
    case RequestKind::ReadClock:
        return kClockAddress;
    case RequestKind::ReadDiagnostics:
        return kDiagnosticsAddress;
    default:
        return std::nullopt;
    }
}

template <std::size_t N>
bool takeRecord(std::array<std::uint8_t, N> &record, const ZtlDataBuffer &data, std::size_t length)
{
    if (length < N)
        return false;
    std::copy_n(data.begin(), N, record.begin());
    return true;
}

} // namespace

ResponseDispatch::ResponseDispatch(DeviceRecords &records, ExchangeCycle &cycle,
                                   DispatchListener &listener)
    : records_(records), cycle_(cycle), listener_(listener)
{
}

QString ResponseDispatch::dispatchResponse(std::span<const std::uint8_t> bytes,
                                           const DeviceRequest &answered)
{
    switch (protocol_) {
    case ProtocolKind::ZtlUsb:
        return handleZtlUsbResponse(bytes, answered);
    case ProtocolKind::ModbusRtu:
        return handleModbusResponse(bytes, answered);
    }
    return kUnknownError;
}

QString ResponseDispatch::ztlResultText(ZtlReplyStatus status)
{
    switch (status) {
    case ZtlReplyStatus::ZtlOk:
        return kAccepted;
    case ZtlReplyStatus::ZtlChecksumError:
        return kChecksumError;
    case ZtlReplyStatus::ZtlDataError:
        return kDataError;
    case ZtlReplyStatus::ZtlOtherError:
        break;
    }
    return kUnknownError;
}

QString ResponseDispatch::modbusResultText(std::uint8_t status)
{
    switch (status) {
    case ModbusOk:
        return kAccepted;
    case ModbusIllegalFunction:
        return QStringLiteral("Ошибка функции.");
    case ModbusIllegalDataAddress:
        return QStringLiteral("Ошибка адреса данных.");
    case ModbusAddressMismatch:
        return QStringLiteral("Ошибка адреса.");
    case ModbusCrcError:
        return kChecksumError;
    default:
        return kUnknownError;
    }
}

QString ResponseDispatch::handleZtlUsbResponse(std::span<const std::uint8_t> bytes,
                                               const DeviceRequest &answered)
{
    const ZtlReply reply = decodeZtlReply(bytes, data_);
    if (reply.status != ZtlReplyStatus::ZtlOk)
        return ztlResultText(reply.status);
    // A read answered by a frame without data (a write or firmware acknowledgement) does not
    // answer it; the data buffer then holds an earlier reply's bytes, never to be used.
    if (readsData(answered.kind) && !reply.carriesData())
        return kDataError;

    // The records read from one place answer only from that place: a late reply, or one
    // meant for another request, names another address and changes nothing.
    if (const auto home = recordAddress(answered.kind); home && reply.address != *home)
        return kDataError;
    // A command is confirmed by a command reply only.
    if (confirmedByCommandReply(answered.kind) && !reply.answersCommand())
        return kDataError;

    const std::span<const std::uint8_t> data(data_.data(), reply.carriesData() ? reply.length : 0);
    switch (answered.kind) {
    case RequestKind::ReadIdentity:
        if (!takeRecord(records_.identity.bytes, data_, reply.length))
            return kDataError;
        if (std::memcmp(records_.identity.bytes.data(), kBootloaderSignature, 8) == 0) {
            listener_.bootloaderAnswered();
        } else if (std::memcmp(records_.identity.bytes.data(), kApplicationSignature, 8) == 0) {
            cycle_.buildRequest(RequestKind::ReadConfig);
            cycle_.buildRequest(RequestKind::ReadDiagnostics);
            cycle_.buildRequest(RequestKind::ReadClock);
        }
        break;
    case RequestKind::ReadConfig: {
        const int offset = int(reply.address) - kConfigAddress;
        const int end = offset + reply.length;
        if (offset < 0 || end > kConfigSize)
            break; // outside the block: dropped
        std::copy_n(data_.begin(), reply.length, records_.configReceiveBuffer.begin() + offset);
        // Only a block whose pieces all came, in order, in this read is taken: a piece lost
        // on the way would leave an older read's bytes (or zeros) in the block, and a write
        // would then put them back into the module.
        configHeard_ = offset == 0 || offset == configHeard_ ? end : -1;
        if (end == kConfigSize && configHeard_ == kConfigSize) {
            records_.config.bytes = records_.configReceiveBuffer;
            listener_.configurationStored();
        }
        break;
    }
    case RequestKind::ReadClock:
        if (!takeRecord(records_.deviceClock, data_, reply.length))
            return kDataError;
        listener_.clockStored();
        break;
    case RequestKind::ReadDiagnostics:
        if (!takeRecord(records_.diagnostics.bytes, data_, reply.length))
            return kDataError;
        listener_.diagnosticsStored();
        break;
    case RequestKind::SetTu:
        listener_.tuSwitchAnswered(records_.selectedTu, records_.tuCommand);
        break;
    case RequestKind::ReadTsStates: {
        const long offset = long(reply.address) - kTsRecordsAddress;
        const long end = offset + reply.length;
        const long total = long(records_.counts.tsCount) * kTsRecordSize;
        if (offset < 0 || end > long(records_.counts.tsRecords.size()))
            break; // outside the records (or no TS buffer at all): dropped
        std::copy_n(data_.begin(), reply.length,
                    records_.counts.tsRecords.begin() + static_cast<std::ptrdiff_t>(offset));
        records_.counts.markTsHeard(std::size_t(offset), reply.length);
        if (end == total)
            listener_.tsStatesStored();
        break;
    }
    case RequestKind::ReadRetroCount:
    case RequestKind::ReadRetroRecords:
        if (archive_)
            archive_->replyArrived(answered.kind, reply, data);
        break;
    case RequestKind::WriteFirmwareBlock:
    case RequestKind::CommitFirmwareBlock:
    case RequestKind::VerifyFirmware:
    case RequestKind::FinishFirmwareUpdate:
    case RequestKind::EmptyFirmwareBlock:
        if (firmware_)
            firmware_->replyArrived(answered.kind, reply, data);
        break;
    default:
        break; // writes and the restart: only the result text
    }
    return kAccepted;
}

QString ResponseDispatch::handleModbusResponse(std::span<const std::uint8_t> bytes,
                                               const DeviceRequest &answered)
{
    const std::uint8_t address = cycle_.moduleAddress();
    std::span<std::uint8_t> destination;
    std::uint16_t wanted = 0;
    switch (answered.kind) {
    case RequestKind::ReadIdentity:
        destination = records_.identity.bytes;
        wanted = 32;
        break;
    case RequestKind::ReadConfig:
        destination = records_.config.bytes;
        wanted = 128;
        break;
    case RequestKind::ReadClock:
        destination = records_.deviceClock;
        wanted = 9;
        break;
    case RequestKind::ReadDiagnostics:
        destination = records_.diagnostics.bytes;
        wanted = 6;
        break;
    case RequestKind::ReadTsStates: {
        // The chunk's place in the records; the last chunk of an odd total asks for one byte
        // more than the records hold, and that byte is dropped.
        const long offset = (long(answered.startRegister) - kTsRecordsRegister) * 2;
        const long size = long(records_.counts.tsRecords.size());
        wanted = static_cast<std::uint16_t>(answered.quantity * 2);
        if (offset >= 0 && offset < size)
            destination = std::span<std::uint8_t>(records_.counts.tsRecords)
                              .subspan(static_cast<std::size_t>(offset),
                                       std::min<std::size_t>(wanted, std::size_t(size - offset)));
        break;
    }
    default:
        break;
    }

    // The byte-count field is not compared with what was asked for (a module may count the
    // nine clock bytes as 9 rather than the 10 of five registers); a reply whose count claims
    // more bytes than it carries is no read reply, and is only checked, never stored. A late
    // reply cannot land here: the exchange drops what comes after a request was given up.
    const bool countTooLarge =
        wanted != 0 && bytes.size() >= 5 && !(bytes[1] & 0x80) && bytes[2] > bytes.size() - 5;

    // Without a place to put them the bytes are only checked, not copied anywhere.
    std::array<std::uint8_t, 256> scratch{};
    if ((destination.empty() || countTooLarge) && wanted != 0)
        destination = std::span<std::uint8_t>(scratch).first(std::min<std::size_t>(wanted, 256));
    // A reply for another function (a write's echo answering a read, say) is refused before
    // anything is copied.
    std::uint8_t status = checkModbusReply(address, bytes, destination, wanted, answered.function);
    if (status == ModbusOk && countTooLarge)
        status = ModbusBadException; // "Неизвестная ошибка."

    if (status == ModbusOk) {
        switch (answered.kind) {
        case RequestKind::ReadTsStates:
            if (destination.data() != scratch.data())
                records_.counts.markTsHeard(
                    std::size_t(destination.data() - records_.counts.tsRecords.data()),
                    destination.size());
            break;
        case RequestKind::ReadConfig:
            listener_.configurationStored();
            break;
        case RequestKind::ReadClock:
            listener_.clockStored();
            break;
        case RequestKind::ReadDiagnostics:
            listener_.diagnosticsStored();
            break;
        case RequestKind::SetTu:
            listener_.tuSwitchAnswered(records_.selectedTu, records_.tuCommand);
            break;
        default:
            break;
        }
    }
    // The TS chunk that ends at the last record byte completes the read, whatever its own
    // outcome: the table then shows what the records hold. Registers are two bytes, so with an
    // odd number of record bytes the last chunk ends one byte past them.
    if (answered.kind == RequestKind::ReadTsStates && records_.counts.tsCount != 0) {
        const long total = long(records_.counts.tsCount) * kTsRecordSize;
        const long chunkEnd =
            (long(answered.startRegister) + answered.quantity) * 2 - long(kTsRecordsRegister) * 2;
        if (chunkEnd == total + (total % 2))
            listener_.tsStatesStored();
    }
    return modbusResultText(status);
}

} // namespace ztl
