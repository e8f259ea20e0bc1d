/*
 * Turns a request kind into queued DeviceRequests, has the codec frame them, and judges what comes
 * back. buildKind fills the queue from the sources; encode and decodeReply then handle one request
 * at a time. decodeReply passes the codec's result to judge, which holds it against the kind's
 * table row. These methods keep nothing between calls, so a reply has to come with the request it
 * answers.
 */
#include "protocol/ztl_usb_protocol.h"

#include "protocol/byte_order.h"
#include "protocol/request_builder.h"

#include <algorithm>
#include <cstring>

namespace ztl {

namespace {

// A brace list, not a string literal: no terminating zero is added, so sizeof kEnd is 3.
constexpr std::uint8_t kEnd[] = {'.', '\r', '\n'};

void setZtlAddress(DeviceRequest &r, std::uint16_t address)
{
    r.addressHigh = highByte(address);
    r.addressLow = lowByte(address);
}

DeviceRequest ztlCommand(RequestKind kind)
{
    DeviceRequest r;
    r.kind = kind;
    r.operation = static_cast<std::uint8_t>(ZtlOperation::ZtlCommand);
    r.length = 1;
    r.payload[0] = static_cast<std::uint8_t>(requestKind(kind).ztlCommand);
    return r;
}

DeviceRequest ztlCommandWithBlock(RequestKind kind, std::uint32_t block)
{
    DeviceRequest r = ztlCommand(kind);
    r.length = 3;
    // High byte first: block 300 (0x012C) goes out as 0x01, 0x2C. Only the low 16 bits are sent,
    // so block must stay below 65536.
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

// A read of count bytes of the kind's records, in chunks.
void queueRead(RequestQueue &q, RequestKind kind, std::uint32_t count)
{
    // The count is narrowed to 16 bits, so the records' total size must not exceed 65535 bytes;
    // 65536 would become 0.
    queueZtlRead(q, ztlRequest(kind, ZtlOperation::ZtlRead), requestKind(kind).ztlAddress,
                 static_cast<std::uint16_t>(count), kZtlReadChunk);
}

} // namespace

void ZtlUsbProtocol::buildKind(RequestQueue &q, RequestKind kind, const RequestSources &s) const
{
    const RequestKindRow &row = requestKind(kind);
    switch (kind) {
    case RequestKind::ReadIdentity:
    case RequestKind::ReadConfig:
    case RequestKind::ReadClock:
    case RequestKind::ReadDiagnostics:
        queueRead(q, kind, row.recordSize);
        break;
    case RequestKind::ReadTsStates:
        queueRead(q, kind, s.tsCount * row.recordSize);
        break;
    case RequestKind::ReadRetroRecords:
        queueRead(q, kind, std::uint32_t{s.retroCount} * row.recordSize);
        break;
    case RequestKind::WriteConfig: {
        // Snapshot the block now: the queued chunks must not follow later edits.
        std::array<std::uint8_t, kConfigSize> block{};
        copyOrZero(s.config, 0, kConfigSize, block.data());
        queueZtlWrite(q, ztlRequest(kind, ZtlOperation::ZtlWrite), row.ztlAddress, kConfigSize,
                      block, kZtlWriteChunk);
        break;
    }
    case RequestKind::WriteClock: {
        DeviceRequest r = ztlRequest(kind, ZtlOperation::ZtlWrite);
        setZtlAddress(r, row.ztlAddress);
        r.length = static_cast<std::uint8_t>(row.recordSize);
        copyOrZero(s.clockToWrite, 0, row.recordSize, r.payload.data());
        q.append(r);
        break;
    }
    case RequestKind::SetTu: {
        DeviceRequest r = ztlCommand(kind);
        r.length = 3;
        // The frame gets the output's low byte and a plain 1 or 0, while tuIndex and tuCommand
        // keep the source values in the request, where SessionLog looks to match the answer to its
        // switching.
        r.payload[1] = lowByte(s.selectedTu);
        r.payload[2] = s.tuCommand != 0 ? 1 : 0;
        r.tuIndex = s.selectedTu;
        r.tuCommand = s.tuCommand;
        q.append(r);
        break;
    }
    case RequestKind::WriteFirmwareBlock: {
        std::array<std::uint8_t, kFirmwareBlockSize> block{};
        copyOrZero(s.firmwareBlock, 0, kFirmwareBlockSize, block.data());
        // These frames do not carry the block's index; that goes out with CommitFirmwareBlock.
        queueZtlWrite(q, ztlRequest(kind, ZtlOperation::ZtlFirmwareData), row.ztlAddress,
                      kFirmwareBlockSize, block, kZtlWriteChunk);
        break;
    }
    case RequestKind::CommitFirmwareBlock:
    case RequestKind::EmptyFirmwareBlock:
        q.append(ztlCommandWithBlock(kind, s.firmwareBlockIndex));
        break;
    case RequestKind::ReadRetroCount:
    case RequestKind::VerifyFirmware:
    case RequestKind::RestartDevice:
    case RequestKind::FinishFirmwareUpdate:
        q.append(ztlCommand(kind));
        break;
    default:
        break;
    }
}

std::size_t ZtlUsbProtocol::encode(const DeviceRequest &request, std::uint8_t,
                                   FrameBuffer &out) const
{
    if (static_cast<std::uint8_t>(request.kind) > kLastRequestKind)
        return 0;
    return encodeZtlRequest(request, out);
}

// Only the size and the tail are compared, so true means a reply only for an rx already known to
// start with tx. A command with one payload byte is 7 bytes long, its repeating reply 10. The size
// test comes first to keep memcmp inside rx.
bool ZtlUsbProtocol::copyIsReply(std::span<const std::uint8_t> rx,
                                 std::span<const std::uint8_t> tx) const
{
    // A reply to a command can repeat the request byte for byte and add only its end mark
    // (the archive count 2, a TU switching).
    return rx.size() == tx.size() + sizeof kEnd &&
           std::memcmp(rx.data() + tx.size(), kEnd, sizeof kEnd) == 0;
}

bool ZtlUsbProtocol::isWholeFrame(std::span<const std::uint8_t> b, const DeviceRequest &) const
{
    // The short reply: a letter, CR, LF. ':' CR LF is the start of a frame, not a reply.
    if (b.size() == 3 && b[0] != kZtlStartMark && b[1] == '\r' && b[2] == '\n')
        return true;
    // Nine bytes make a frame without data: mark, length, two address bytes, operation, checksum
    // and the three end bytes.
    if (b.size() < 9 || b[0] != kZtlStartMark)
        return false;
    // With n = 2 the frame is 11 bytes: the sum runs over b[1] to b[7], checksum included, and the
    // end mark sits at b[8] to b[10]. Unlike decodeZtlReply, this accepts no extra bytes before
    // the end mark.
    const std::size_t n = b[1];
    // A request frame (and so its echo) has no end mark and is three bytes shorter.
    return b.size() == n + 9 && ztlByteSum(b.subspan(1, n + 5)) == 0 &&
           std::memcmp(b.data() + n + 6, kEnd, sizeof kEnd) == 0;
}

ReplyOutcome ZtlUsbProtocol::judge(const ZtlReply &reply, const DeviceRequest &request)
{
    switch (reply.status) {
    case ZtlReplyStatus::ZtlOk:
        break;
    // Besides the module's own 'X' reply, this covers frames cut short or lacking a start or end
    // mark.
    case ZtlReplyStatus::ZtlChecksumError:
        return ReplyOutcome::of(ReplyStatus::ChecksumError);
    case ZtlReplyStatus::ZtlDataError:
        return ReplyOutcome::of(ReplyStatus::DataError);
    default:
        return ReplyOutcome::of(ReplyStatus::UnknownError);
    }
    const RequestKindRow *row = findRequestKind(request.kind);
    if (row == nullptr)
        return ReplyOutcome::of(ReplyStatus::Accepted);
    // A read answered by a frame without data (a write or firmware acknowledgement) does not
    // answer it.
    if (row->readsData && !reply.carriesData())
        return ReplyOutcome::of(ReplyStatus::DataError);
    // The records read from one place answer only from that place, and whole.
    if (row->onePlace && (reply.address != row->ztlAddress || reply.length < row->recordSize))
        return ReplyOutcome::of(ReplyStatus::DataError);
    if (row->confirmedByCommandReply && !reply.answersCommand())
        return ReplyOutcome::of(ReplyStatus::DataError);
    return ReplyOutcome::of(ReplyStatus::Accepted);
}

ReplyOutcome ZtlUsbProtocol::decodeReply(std::span<const std::uint8_t> bytes,
                                         const DeviceRequest &request, std::uint8_t) const
{
    // The codec needs somewhere to put the data bytes; only the verdict leaves this method.
    ZtlDataBuffer data{};
    return judge(decodeZtlReply(bytes, data), request);
}

ReadSpan ZtlUsbProtocol::readSpan(const DeviceRequest &r) const
{
    const RequestKindRow *row = findRequestKind(r.kind);
    const std::uint32_t base = row ? row->ztlAddress : 0;
    // The offset counts from the start of the kind's area: base 0x0100 and address 0x0140 give
    // 0x40. An address below base gives 0, since the unsigned difference would wrap to a huge
    // value.
    const std::uint32_t address = r.ztlAddress();
    return {address >= base ? address - base : 0,
            std::uint32_t((r.payload[0] << 8) | r.payload[1])};
}

} // namespace ztl
