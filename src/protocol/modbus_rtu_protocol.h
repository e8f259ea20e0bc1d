#pragma once

#include "protocol/link_protocol.h"
#include "protocol/modbus_codec.h"

namespace ztl {

// Modbus-RTU: the module's records as holding registers (functions 3 and 16), the TU outputs
// as coils (function 5).
class ModbusRtuProtocol final : public LinkProtocol {
public:
    ProtocolKind kind() const override { return ProtocolKind::ModbusRtu; }
    const char *name() const override { return "Modbus-RTU"; }
    std::size_t encode(const DeviceRequest &request, std::uint8_t station,
                       FrameBuffer &out) const override;
    bool identityTellsProgram() const override { return false; }
    bool addressesModules() const override { return true; }
    bool replyMayEqualRequest(const DeviceRequest &request) const override;
    // 3.5 characters; above 19 200 Bd a fixed 1.75 ms.
    std::uint32_t interFrameSilenceUs(std::int32_t baud, unsigned bitsPerCharacter) const override;
    bool copyIsReply(std::span<const std::uint8_t>, std::span<const std::uint8_t>) const override
    {
        return false;
    }
    bool isWholeFrame(std::span<const std::uint8_t> bytes,
                      const DeviceRequest &request) const override;
    ReplyOutcome decodeReply(std::span<const std::uint8_t> bytes, const DeviceRequest &request,
                             std::uint8_t station) const override;
    ReadSpan readSpan(const DeviceRequest &request) const override;
    void visit(ProtocolVisitor &visitor) const override { visitor.modbusRtu(); }

    // The outcome of checkModbusReply's status for a reply to a request of function.
    static ReplyOutcome outcomeOf(ModbusReplyStatus status, std::span<const std::uint8_t> bytes,
                                  std::uint8_t function);

    // The data bytes a read reply must carry before its CRC; 0 for the other requests.
    static std::uint16_t bytesWanted(const DeviceRequest &request);

protected:
    void buildKind(RequestQueue &queue, RequestKind kind,
                   const RequestSources &sources) const override;
    bool hasRow(const RequestKindRow &row) const override { return row.overModbusRtu; }
};

} // namespace ztl
