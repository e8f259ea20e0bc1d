#include "device/response_dispatch.h"

#include "protocol/modbus_codec.h"
#include "protocol/modbus_rtu_protocol.h"
#include "protocol/request_builder.h"
#include "protocol/ztl_usb_protocol.h"

#include <algorithm>
#include <cstring>

namespace ztl {

namespace {

constexpr char kApplicationSignature[8] = {'A', 'p', 'p', 'l', 'Z', 'T', 'L', 0};
constexpr char kBootloaderSignature[8] = {'L', 'o', 'a', 'd', 'Z', 'T', 'L', 0};

constexpr ReplyOutcome stored(ReplyStored what)
{
    return {ReplyStatus::Accepted, 0, what};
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

ReplyOutcome ResponseDispatch::dispatchResponse(std::span<const std::uint8_t> bytes,
                                                const DeviceRequest &answered)
{
    // Each protocol's replies are stored by its own handler.
    struct Handle final : ProtocolVisitor {
        Handle(ResponseDispatch &d, std::span<const std::uint8_t> b, const DeviceRequest &r)
            : dispatch(d), bytes(b), request(r)
        {
        }
        void ztlUsb() override { outcome = dispatch.handleZtlUsbResponse(bytes, request); }
        void modbusRtu() override { outcome = dispatch.handleModbusResponse(bytes, request); }
        ResponseDispatch &dispatch;
        std::span<const std::uint8_t> bytes;
        const DeviceRequest &request;
        ReplyOutcome outcome = ReplyOutcome::of(ReplyStatus::UnknownError);
    } handle(*this, bytes, answered);
    protocol_->visit(handle);
    return handle.outcome;
}

ReplyOutcome ResponseDispatch::handleZtlUsbResponse(std::span<const std::uint8_t> bytes,
                                                    const DeviceRequest &answered)
{
    const ZtlReply reply = decodeZtlReply(bytes, data_);
    // A faulty frame, a short reply, or a valid one that does not answer the request (a
    // read's reply without data, a record from another address, a command unconfirmed): the
    // data buffer may then hold an earlier reply's bytes, never to be used.
    const ReplyOutcome judged = ZtlUsbProtocol::judge(reply, answered);
    if (!judged.accepted())
        return judged;

    const std::span<const std::uint8_t> data(data_.data(), reply.carriesData() ? reply.length : 0);
    switch (answered.kind) {
    case RequestKind::ReadIdentity:
        if (!takeRecord(records_.identity.bytes, data_, reply.length))
            return ReplyOutcome::of(ReplyStatus::DataError);
        if (std::memcmp(records_.identity.bytes.data(), kBootloaderSignature, 8) == 0) {
            listener_.bootloaderAnswered();
        } else if (std::memcmp(records_.identity.bytes.data(), kApplicationSignature, 8) == 0) {
            cycle_.buildRequest(RequestKind::ReadConfig);
            cycle_.buildRequest(RequestKind::ReadDiagnostics);
            cycle_.buildRequest(RequestKind::ReadClock);
        }
        return stored(ReplyStored::Record);
    case RequestKind::ReadConfig: {
        const int offset = int(reply.address) - kConfigAddress;
        const int end = offset + reply.length;
        if (offset < 0 || end > kConfigSize)
            return stored(ReplyStored::Nothing); // outside the block: dropped
        std::copy_n(data_.begin(), reply.length, records_.configReceiveBuffer.begin() + offset);
        // Only a block whose pieces all came, in order, in this read is taken: a piece lost
        // on the way would leave an older read's bytes (or zeros) in the block, and a write
        // would then put them back into the module.
        configHeard_ = offset == 0 || offset == configHeard_ ? end : -1;
        if (end == kConfigSize && configHeard_ == kConfigSize) {
            records_.config.bytes = records_.configReceiveBuffer;
            listener_.configurationStored();
            return stored(ReplyStored::Record);
        }
        return stored(ReplyStored::Piece);
    }
    case RequestKind::ReadClock:
        if (!takeRecord(records_.deviceClock, data_, reply.length))
            return ReplyOutcome::of(ReplyStatus::DataError);
        listener_.clockStored();
        return stored(ReplyStored::Record);
    case RequestKind::ReadDiagnostics:
        if (!takeRecord(records_.diagnostics.bytes, data_, reply.length))
            return ReplyOutcome::of(ReplyStatus::DataError);
        listener_.diagnosticsStored();
        return stored(ReplyStored::Record);
    case RequestKind::SetTu:
        listener_.tuSwitchAnswered(answered.tuIndex, answered.tuCommand);
        return stored(ReplyStored::Confirmation);
    case RequestKind::ReadTsStates: {
        const long offset = long(reply.address) - kTsRecordsAddress;
        const long end = offset + reply.length;
        const long total = long(records_.counts.tsCount) * kTsRecordSize;
        if (offset < 0 || end > long(records_.counts.tsRecords.size()))
            return stored(ReplyStored::Nothing); // outside the records (or none): dropped
        std::copy_n(data_.begin(), reply.length,
                    records_.counts.tsRecords.begin() + static_cast<std::ptrdiff_t>(offset));
        records_.counts.markTsHeard(std::size_t(offset), reply.length);
        if (end == total)
            listener_.tsStatesStored();
        return stored(ReplyStored::Piece);
    }
    case RequestKind::ReadRetroCount:
    case RequestKind::ReadRetroRecords:
        if (!archive_)
            break;
        archive_->replyArrived(answered.kind, reply, data);
        return stored(ReplyStored::HandedOn);
    case RequestKind::WriteFirmwareBlock:
    case RequestKind::CommitFirmwareBlock:
    case RequestKind::VerifyFirmware:
    case RequestKind::FinishFirmwareUpdate:
    case RequestKind::EmptyFirmwareBlock:
        if (!firmware_)
            break;
        firmware_->replyArrived(answered.kind, reply, data);
        return stored(ReplyStored::HandedOn);
    default:
        break; // writes and the restart: only the outcome
    }
    return stored(ReplyStored::Nothing);
}

ReplyOutcome ResponseDispatch::handleModbusResponse(std::span<const std::uint8_t> bytes,
                                                    const DeviceRequest &answered)
{
    const std::uint8_t address = cycle_.moduleAddress();
    std::span<std::uint8_t> destination;
    const std::uint16_t wanted = ModbusRtuProtocol::bytesWanted(answered);
    switch (answered.kind) {
    case RequestKind::ReadIdentity:
        destination = records_.identity.bytes;
        break;
    case RequestKind::ReadConfig:
        destination = records_.config.bytes;
        break;
    case RequestKind::ReadClock:
        destination = records_.deviceClock;
        break;
    case RequestKind::ReadDiagnostics:
        destination = records_.diagnostics.bytes;
        break;
    case RequestKind::ReadTsStates: {
        // The chunk's place in the records; the last chunk of an odd total asks for one byte
        // more than the records hold, and that byte is dropped.
        const long offset = (long(answered.startRegister) - kTsRecordsRegister) * 2;
        const long size = long(records_.counts.tsRecords.size());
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
    const ModbusReplyStatus status =
        checkModbusReply(address, bytes, destination, wanted, answered.function);
    ReplyOutcome outcome = ModbusRtuProtocol::outcomeOf(status, bytes, answered.function);
    if (outcome.accepted() && countTooLarge)
        outcome = ReplyOutcome::of(ReplyStatus::UnknownError);

    if (outcome.accepted()) {
        const bool intoRecords = !destination.empty() && destination.data() != scratch.data();
        if (intoRecords)
            outcome.stored = ReplyStored::Record;
        switch (answered.kind) {
        case RequestKind::ReadTsStates:
            if (intoRecords) {
                records_.counts.markTsHeard(
                    std::size_t(destination.data() - records_.counts.tsRecords.data()),
                    destination.size());
                outcome.stored = ReplyStored::Piece;
            }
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
            listener_.tuSwitchAnswered(answered.tuIndex, answered.tuCommand);
            outcome.stored = ReplyStored::Confirmation;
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
    return outcome;
}

} // namespace ztl
