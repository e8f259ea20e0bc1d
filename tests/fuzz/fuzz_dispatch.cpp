// The response dispatch, fed one reply for a request of any kind in either protocol. The
// request is what the program really sends (built by buildRequest, any of its chunks); the
// records start filled with a pattern. A reply the dispatch refuses (any result text but
// "Данные приняты.") must leave every record as it was and queue nothing.
//
// Input: byte 0 bit 0 the protocol, bits 1..7 the kind; byte 1 the chunk; byte 2 the number
// of TS channels (0 to 63) with the views built or not (bit 7); the rest is the reply.
#include "device/device_data.h"
#include "device/response_dispatch.h"
#include "seams/clock.h"
#include "exchange/message_monitor.h"
#include "exchange/reply_text.h"
#include "protocol/link_protocol.h"
#include "protocol/request_builder.h"

#include <QCoreApplication>

#include <cstdlib>
#include <vector>

namespace {

using namespace ztl;

// A port that goes nowhere: the dispatch queues follow-ups, nothing is sent.
class SilentPort final : public SerialPort {
public:
    bool isOpen() const override { return true; }
    bool setOpen(bool open) override { return open; }
    QString openErrorText() const override { return {}; }
    QString devicePath() const override { return {}; }
    std::int32_t baud() const override { return 19200; }
    std::uint8_t parity() const override { return 0; }
    std::uint16_t stopBits() const override { return 1; }
    void setDevicePath(const QString &) override {}
    void setBaud(std::int32_t) override {}
    void setParity(std::uint8_t) override {}
    void setStopBits(std::uint16_t) override {}
    void putBlock(const std::uint8_t *, std::size_t) override {}
    std::size_t getBlock(std::uint8_t *, std::size_t) override { return 0; }
    TriggerHandle addTimerTrigger() override { return 1; }
    void setTimerTrigger(TriggerHandle, std::uint32_t, bool) override {}
    void setTimerTriggerMs(TriggerHandle, std::uint32_t) override {}
    TriggerHandle addStatusTrigger(int) override { return 2; }
    void setStatusTrigger(TriggerHandle, std::uint32_t, bool) override {}
    void removeTrigger(TriggerHandle) override {}
};

class FixedClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime(QDate(2025, 1, 15), QTime(10, 0)); }
};

constexpr RequestKind kKinds[] = {
    RequestKind::ReadIdentity,
    RequestKind::ReadConfig,
    RequestKind::ReadClock,
    RequestKind::ReadDiagnostics,
    RequestKind::WriteConfig,
    RequestKind::WriteClock,
    RequestKind::SetTu,
    RequestKind::ReadTsStates,
    RequestKind::ReadRetroCount,
    RequestKind::ReadRetroRecords,
    RequestKind::WriteFirmwareBlock,
    RequestKind::CommitFirmwareBlock,
    RequestKind::VerifyFirmware,
    RequestKind::RestartDevice,
    RequestKind::FinishFirmwareUpdate,
    RequestKind::EmptyFirmwareBlock,
};

struct Snapshot {
    DeviceIdentity identity;
    DeviceDiagnostics diagnostics;
    DeviceConfig config;
    std::array<std::uint8_t, DeviceConfig::kSize> configReceiveBuffer;
    DeviceTime::Bytes deviceClock;
    std::vector<std::uint8_t> tsRecords;
    std::uint8_t viewsBuilt;

    explicit Snapshot(const DeviceRecords &r)
        : identity(r.identity), diagnostics(r.diagnostics), config(r.config),
          configReceiveBuffer(r.configReceiveBuffer), deviceClock(r.deviceClock),
          tsRecords(r.counts.tsRecords), viewsBuilt(r.viewsBuilt)
    {
    }
    bool same(const DeviceRecords &r) const
    {
        return identity.bytes == r.identity.bytes && diagnostics.bytes == r.diagnostics.bytes &&
               config.bytes == r.config.bytes && configReceiveBuffer == r.configReceiveBuffer &&
               deviceClock == r.deviceClock && tsRecords == r.counts.tsRecords &&
               viewsBuilt == r.viewsBuilt;
    }
};

template <typename T> void fillPattern(T &bytes, std::uint8_t seed)
{
    for (auto &b : bytes)
        b = seed++;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_dispatch";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    if (size < 3)
        return 0;
    const auto protocol = (data[0] & 1) ? ProtocolKind::ModbusRtu : ProtocolKind::ZtlUsb;
    const RequestKind kind = kKinds[(data[0] >> 1) % std::size(kKinds)];
    const std::uint32_t tsCount = data[2] & 0x3F;
    const std::span<const std::uint8_t> reply(data + 3, size - 3);

    FixedClock clock;
    // The real listener: what an accepted reply sets off (the channel counts, the TS table) is
    // run on whatever the reply carried.
    DeviceData device(clock);
    DeviceRecords &records = device.records();
    fillPattern(records.identity.bytes, 0x10);
    fillPattern(records.diagnostics.bytes, 0x20);
    fillPattern(records.config.bytes, 0x30);
    fillPattern(records.configReceiveBuffer, 0x40);
    fillPattern(records.deviceClock, 0x50);
    records.counts.tsCount = tsCount;
    records.counts.tsRecords.resize(tsCount * kTsRecordSize);
    fillPattern(records.counts.tsRecords, 0x60);
    records.viewsBuilt = (data[2] & 0x80) ? 255 : 0;

    SilentPort port;
    MessageMonitor monitor(clock);
    ExchangeCycle cycle(port, monitor);
    ResponseDispatch dispatch(records, cycle, device);
    dispatch.setProtocol(protocol);
    cycle.setModuleAddress(1);
    std::array<std::uint8_t, kFirmwareBlockSize> block{};
    fillPattern(block, 0x70);
    cycle.setLinkProtocol(linkProtocol(protocol));
    std::array<std::uint8_t, 9> clockToWrite{};
    fillPattern(clockToWrite, 0x58);
    RequestSources s;
    s.config = records.config.bytes;
    s.clockToWrite = clockToWrite;
    s.selectedTu = 3;
    s.tuCommand = kTuOn;
    s.tsCount = records.counts.tsCount;
    s.retroCount = 40;
    s.firmwareBlock = block;
    s.firmwareBlockIndex = 7;

    // The request as the program sends it; kinds the protocol does not carry are skipped.
    cycle.buildRequest(kind, s);
    RequestQueue &queue = cycle.requestQueue();
    if (queue.count() == 0)
        return 0;
    const DeviceRequest answered = queue.at(data[1] % queue.count());
    queue.clear();

    const Snapshot before(records);
    const QString text = resultText(dispatch.dispatchResponse(reply, answered));
    if (text.isEmpty())
        std::abort();
    if (text != QStringLiteral("Данные приняты.")) {
        if (!before.same(records))
            std::abort(); // a refused reply changed a record
        if (queue.count() != 0)
            std::abort(); // a refused reply queued a follow-up
    }
    return 0;
}
