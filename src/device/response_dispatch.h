#pragma once

#include "device/channel_counts.h"
#include "device/device_config.h"
#include "device/device_diagnostics.h"
#include "device/device_identity.h"
#include "device/reply_receiver.h"
#include "exchange/exchange_cycle.h"
#include "protocol/device_request.h"
#include "protocol/device_time.h"
#include "protocol/link_protocol.h"
#include "protocol/reply_outcome.h"
#include "protocol/ztl_codec.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace ztl {

// The records the module's replies fill, stored exactly as the module sends them.
struct DeviceRecords {
    DeviceIdentity identity;
    DeviceDiagnostics diagnostics;
    DeviceConfig config;
    std::array<std::uint8_t, DeviceConfig::kSize> configReceiveBuffer{};
    DeviceTime::Bytes deviceClock{};
    ChannelCounts counts;
    std::uint8_t viewsBuilt = 0;
};

// What the dispatch tells once a reply's data is stored in the records.
class DispatchListener {
public:
    virtual ~DispatchListener() = default;
    // The identity says the module runs its bootloader.
    virtual void bootloaderAnswered() = 0;
    virtual void diagnosticsStored() = 0;
    // The last chunk of the configuration block has come.
    virtual void configurationStored() = 0;
    virtual void clockStored() = 0;
    // The chunk that ends the TS records has come.
    virtual void tsStatesStored() = 0;
    virtual void tuSwitchAnswered(std::uint16_t selectedTu, std::uint16_t tuCommand) = 0;
};

// Decodes each reply with the protocol in use, stores its data in the records, tells the
// listener (or the archive's or update's receiver, for their replies), queues follow-ups, and
// returns the outcome (from which the monitor line's result text is made).
//
// Data that would land outside a record or buffer is not stored: a configuration or TS chunk
// whose address and length reach outside its buffer is dropped whole (and cannot complete the
// read); a ZTL-USB reply with fewer data bytes than its record (identity 32, clock 9,
// diagnostics 6) leaves the record as it was and reports "Ошибка данных.".
//
// A reply that answers another request (a late one, the rest of a split one) is not stored:
// over ZTL-USB the identity, clock and diagnostics must come from their own address and a TU
// switching is confirmed only by a command reply (else "Ошибка данных."), over Modbus-RTU a
// read reply must carry the byte count of the request (else "Неизвестная ошибка.").
class ResponseDispatch final : public ResponseDispatcher {
public:
    ResponseDispatch(DeviceRecords &records, ExchangeCycle &cycle, DispatchListener &listener);

    // The protocol the replies come in (ZTL-USB until told); it must outlive the dispatch.
    void setLinkProtocol(const LinkProtocol &protocol) { protocol_ = &protocol; }
    void setProtocol(ProtocolKind protocol) { setLinkProtocol(linkProtocol(protocol)); }
    const LinkProtocol &protocol() const { return *protocol_; }
    // Where the replies to the archive's and the firmware update's requests go (none: they
    // only get their result text).
    void setReceivers(ReplyReceiver *archive, ReplyReceiver *firmware)
    {
        archive_ = archive;
        firmware_ = firmware;
    }

    ReplyOutcome dispatchResponse(std::span<const std::uint8_t> bytes,
                                  const DeviceRequest &answered) override;
    ReplyOutcome handleZtlUsbResponse(std::span<const std::uint8_t> bytes,
                                      const DeviceRequest &answered);
    ReplyOutcome handleModbusResponse(std::span<const std::uint8_t> bytes,
                                      const DeviceRequest &answered);

private:
    DeviceRecords &records_;
    ExchangeCycle &cycle_;
    DispatchListener &listener_;
    ReplyReceiver *archive_ = nullptr;
    ReplyReceiver *firmware_ = nullptr;
    const LinkProtocol *protocol_ = &linkProtocol(ProtocolKind::ZtlUsb);
    ZtlDataBuffer data_{};
    // The configuration bytes taken in order since the read's first piece; -1 after a gap.
    int configHeard_ = -1;
};

} // namespace ztl
