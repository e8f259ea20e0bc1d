/*
 * Gives each ProtocolKind its shared LinkProtocol object and screens requests before a protocol
 * builds them. buildRequest passes a kind to buildKind only if the request table has a row for it
 * and the protocol accepts that row through hasRow. The objects are function-local statics, so
 * callers get references that they do not own.
 */
#include "protocol/link_protocol.h"

#include "protocol/modbus_rtu_protocol.h"
#include "protocol/request_queue.h"
#include "protocol/ztl_usb_protocol.h"

namespace ztl {

namespace {

// A protocol value the program does not know (a settings file from elsewhere): nothing is
// built but the pause, nothing framed, so a request asked for is reported as not sent.
class NoLinkProtocol final : public LinkProtocol {
public:
    explicit NoLinkProtocol(ProtocolKind kind) : kind_(kind) {}
    // A value that names no protocol.
    ProtocolKind kind() const override { return kind_; }
    const char *name() const override { return "?"; }
    std::size_t encode(const DeviceRequest &, std::uint8_t, FrameBuffer &) const override
    {
        return 0;
    }
    bool identityTellsProgram() const override { return false; }
    bool addressesModules() const override { return false; }
    bool replyMayEqualRequest(const DeviceRequest &) const override { return false; }
    bool copyIsReply(std::span<const std::uint8_t>, std::span<const std::uint8_t>) const override
    {
        return false;
    }
    bool isWholeFrame(std::span<const std::uint8_t>, const DeviceRequest &) const override
    {
        return false;
    }
    std::uint32_t interFrameSilenceUs(std::int32_t, unsigned) const override { return 0; }
    ReplyOutcome decodeReply(std::span<const std::uint8_t>, const DeviceRequest &,
                             std::uint8_t) const override
    {
        // Whatever bytes arrive, the outcome is the same, as no request was framed that they could
        // answer.
        return ReplyOutcome::of(ReplyStatus::UnknownError);
    }
    ReadSpan readSpan(const DeviceRequest &) const override { return {}; }
    void visit(ProtocolVisitor &) const override {}

protected:
    void buildKind(RequestQueue &, RequestKind, const RequestSources &) const override {}
    bool hasRow(const RequestKindRow &) const override { return false; }

private:
    ProtocolKind kind_;
};

} // namespace

bool LinkProtocol::hasRequestKind(RequestKind kind) const
{
    const RequestKindRow *row = findRequestKind(kind);
    // The null test must come first, because hasRow takes the row by reference.
    return row != nullptr && hasRow(*row);
}

void LinkProtocol::buildRequest(RequestQueue &queue, RequestKind kind,
                                const RequestSources &sources) const
{
    // The pause is queued before the table is asked, so it works with every protocol, even one
    // that accepts no row.
    if (kind == RequestKind::Idle) {
        queue.append(DeviceRequest{});
        return;
    }
    // A kind the protocol lacks leaves the queue unchanged and reports nothing; hasRequestKind
    // tells a caller beforehand.
    if (hasRequestKind(kind))
        buildKind(queue, kind, sources);
}

const LinkProtocol &linkProtocol(ProtocolKind kind)
{
    // Built on the first call and reused afterwards, so repeated calls with one kind return the
    // same object.
    static const ZtlUsbProtocol ztlUsb;
    static const ModbusRtuProtocol modbusRtu;
    switch (kind) {
    case ProtocolKind::ZtlUsb:
        return ztlUsb;
    case ProtocolKind::ModbusRtu:
        return modbusRtu;
    }
    // 0xFF matches no enumerator. The object is shared by all unknown values, so its kind()
    // returns 0xFF and not the value passed in.
    static const NoLinkProtocol none(static_cast<ProtocolKind>(0xFF));
    return none;
}

} // namespace ztl
