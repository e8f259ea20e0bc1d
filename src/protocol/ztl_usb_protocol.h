#pragma once

#include "protocol/link_protocol.h"

namespace ztl {

// The module family's framed protocol: ':' length address operation payload checksum, replies
// ending with '.' CR LF, or a three-byte short reply.
class ZtlUsbProtocol final : public LinkProtocol {
public:
    ProtocolKind kind() const override { return ProtocolKind::ZtlUsb; }
    const char *name() const override { return "ZTL-USB"; }
    std::size_t encode(const DeviceRequest &request, std::uint8_t station,
                       FrameBuffer &out) const override;
    bool identityTellsProgram() const override { return true; }
    bool addressesModules() const override { return false; }
    bool replyMayEqualRequest(const DeviceRequest &) const override { return false; }
    // Frames carry their own length: nothing beyond the driver's drain separates them.
    std::uint32_t interFrameSilenceUs(std::int32_t, unsigned) const override { return 0; }
    bool copyIsReply(std::span<const std::uint8_t> rx,
                     std::span<const std::uint8_t> tx) const override;
    bool isWholeFrame(std::span<const std::uint8_t> bytes,
                      const DeviceRequest &request) const override;
    ReplyOutcome decodeReply(std::span<const std::uint8_t> bytes, const DeviceRequest &request,
                             std::uint8_t station) const override;
    ReadSpan readSpan(const DeviceRequest &request) const override;
    void visit(ProtocolVisitor &visitor) const override { visitor.ztlUsb(); }

    // Whether a decoded reply answers the request: a read needs data, a record read whole
    // must come from its own address, a command that is confirmed by its reply needs a
    // command reply. Anything else is "Ошибка данных." (a late reply, a reply to another).
    static ReplyOutcome judge(const ZtlReply &reply, const DeviceRequest &request);

protected:
    void buildKind(RequestQueue &queue, RequestKind kind,
                   const RequestSources &sources) const override;
    bool hasRow(const RequestKindRow &row) const override { return row.overZtlUsb; }
};

} // namespace ztl
