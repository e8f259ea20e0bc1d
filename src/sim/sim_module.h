#pragma once

#include "protocol/device_request.h"
#include "protocol/device_time.h"
#include "sim/sim_faults.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace ztl {

// What the simulated module is made of; fixed for its lifetime.
struct SimSettings {
    ProtocolKind protocol = ProtocolKind::ZtlUsb;
    std::uint8_t stationAddress = 1; // Modbus-RTU station address
    std::uint8_t board1Code = 1;     // ТС-18
    std::uint8_t board2Code = 2;     // ТУ-18
    bool bootloader = false;         // starts in its bootloader ("LoadZTL")
    std::uint8_t versionMajor = 1;
    std::uint8_t versionMinor = 4;
    int retroCount = 5;            // archived packets, 0 to 255
    int tsChangeIntervalMs = 2000; // one input changes this often; 0: inputs keep still
    int restartMs = 1500;          // a restart keeps the module silent this long
    bool answerRestart = false;    // answer RestartDevice before restarting
    bool finishFails = false;      // an update cannot be finished: the firmware stays as it was
    int detachMs = 0;              // a USB port goes this long after a restart (or its answer)
    std::uint32_t seed = 1;        // for the input changes and the archive contents
};

// The module's answer to one request frame.
struct SimResponse {
    std::optional<RequestKind> kind;   // what the request asked, when it was understood
    QByteArray reply;                  // the answer as the module means it; empty: none
    std::vector<SimReplyPiece> pieces; // what goes on the wire once the faults had their say
    bool restart = false;              // the module began a restart after this request
    QString note;                      // one line for the log
};

// A ZTL module without any I/O: request bytes in, reply bytes out. Time comes from the given
// source (the host's local time by default), so tests can run it in virtual time.
class SimModule {
public:
    using TimeSource = std::function<QDateTime()>;

    static constexpr std::size_t kIdentitySize = 32;
    static constexpr std::size_t kConfigSize = 128;
    static constexpr std::size_t kDiagnosticsSize = 6;
    static constexpr std::size_t kTsRecordSize = 15;
    static constexpr std::size_t kRetroRecordSize = 71;
    static constexpr std::size_t kImageSize = 131072;
    static constexpr std::size_t kBlockSize = 2048;
    static constexpr std::size_t kBlockCount = kImageSize / kBlockSize;
    static constexpr std::size_t kMaxTu = 64;
    static constexpr int kMaxReadCount = 247; // a reply of N + 9 bytes fits 256 bytes

    using Identity = std::array<std::uint8_t, kIdentitySize>;
    using Config = std::array<std::uint8_t, kConfigSize>;
    using Diagnostics = std::array<std::uint8_t, kDiagnosticsSize>;

    struct TuSwitching {
        std::uint16_t index = 0;
        bool on = false;
        QDateTime at; // host time
    };

    explicit SimModule(const SimSettings &settings = {}, TimeSource now = {});

    // Answers one complete request frame of the module's protocol.
    SimResponse handleRequest(const QByteArray &request);

    const SimSettings &settings() const { return settings_; }
    SimFaultPlan &faults() { return faults_; }
    void setTimeSource(TimeSource now);
    QDateTime hostNow() const { return now_(); }

    // Brings the inputs up to the present; requests do this themselves.
    void advance();

    const Identity &identity() const { return identity_; }
    bool isBootloader() const { return bootloader_; }
    const Config &config() const { return config_; }
    void setConfig(const Config &config) { config_ = config; }
    Diagnostics diagnostics() const;
    void setStatusFlags(std::uint8_t flags) { statusFlags_ = flags; }
    void setResetCauses(std::uint8_t causes) { resetCauses_ = causes; }
    void setBatteryCode(std::uint16_t code) { batteryCode_ = code; }

    DeviceTime clock() const;
    // Sets the module's clock; false (and nothing changed) for a date or time that does not
    // exist.
    bool setClock(const DeviceTime &time);

    std::uint32_t tsCount() const;
    std::uint32_t tuCount() const;
    QByteArray tsRecords() const;
    bool tsInput(std::uint32_t channel) const;
    // Changes one input now, with a fresh time stamp (nothing when it already is so).
    void setTsInput(std::uint32_t channel, bool on);
    bool tuOutput(std::uint32_t index) const;
    const std::vector<TuSwitching> &tuLog() const { return tuLog_; }

    QByteArray retroArchive() const { return retro_; }
    void setRetroArchive(const QByteArray &records);

    const QByteArray &stagedImage() const { return image_; }
    bool imageVerified() const { return verified_; }
    bool updateFinished() const { return finished_; }

    bool isRestarting() const;
    int restartCount() const { return restartCount_; }
    // Restarts at once: outputs off, firmware staging cleared, a finished update takes over.
    void restart();

    static std::uint8_t moduleDayOfWeek(const QDate &date);
    static DeviceTime toDeviceTime(const QDateTime &time);
    static std::optional<QDateTime> fromDeviceTime(const DeviceTime &time);

private:
    struct TsChannel {
        bool on = false;
        std::uint8_t flags = 0; // bits other than the state
        std::uint8_t bufferCount = 0;
        DeviceTime stamp;
    };

    SimResponse handleZtl(const QByteArray &request);
    SimResponse handleModbus(const QByteArray &request);
    QByteArray ztlRead(std::uint16_t address, int count, SimResponse &response);
    QByteArray ztlWrite(std::uint16_t address, std::span<const std::uint8_t> data,
                        SimResponse &response);
    QByteArray ztlCommand(std::span<const std::uint8_t> payload, SimResponse &response);
    QByteArray ztlFirmwareData(std::uint16_t offset, std::span<const std::uint8_t> data,
                               SimResponse &response);
    QByteArray modbusReadRegisters(std::uint16_t start, std::uint16_t quantity,
                                   SimResponse &response);
    QByteArray modbusWriteRegisters(std::uint16_t start, std::uint16_t quantity,
                                    std::span<const std::uint8_t> data, SimResponse &response);
    QByteArray modbusReadInputs(std::uint16_t start, std::uint16_t quantity, SimResponse &response);
    QByteArray modbusWriteCoil(std::uint16_t coil, std::uint16_t value, SimResponse &response);

    bool switchTu(std::uint32_t index, bool on);
    void changeInput(std::uint32_t channel, bool on, const QDateTime &hostTime);
    void resetStaging();
    void buildIdentity();
    void buildDefaultConfig();
    void buildInputs();
    void buildRetroArchive();
    std::uint32_t nextRandom();

    SimSettings settings_;
    TimeSource now_;
    SimFaultPlan faults_;

    Identity identity_{};
    bool bootloader_ = false;
    Config config_{};
    std::uint8_t statusFlags_ = 0x01;
    std::uint8_t resetCauses_ = 0x04;
    std::uint16_t batteryCode_ = 1365;
    qint64 clockOffsetMs_ = 0;

    std::vector<TsChannel> ts_;
    QDateTime nextInputChange_;
    std::array<bool, kMaxTu> tu_{};
    std::vector<TuSwitching> tuLog_;
    QByteArray retro_;

    QByteArray block_; // the block being received
    QByteArray image_; // the staged image
    bool verified_ = false;
    bool finished_ = false;

    QDateTime restartUntil_;
    int restartCount_ = 0;
    std::uint32_t random_ = 1;
};

} // namespace ztl
