#pragma once

#include <array>
#include <cstdint>

namespace ztl {

// The link protocol, as stored in the port settings.
enum class ProtocolKind : std::uint8_t {
    ZtlUsb = 0,
    ModbusRtu = 1,
};

// What a queued request asks of the module. 3 is not used.
enum class RequestKind : std::uint8_t {
    Idle = 0,
    ReadIdentity = 1,
    ReadConfig = 2,
    ReadClock = 4,
    ReadDiagnostics = 5,
    WriteConfig = 6,
    WriteClock = 7,
    SetTu = 8,
    ReadTsStates = 9,
    ReadRetroCount = 10,
    ReadRetroRecords = 11,
    WriteFirmwareBlock = 12,
    CommitFirmwareBlock = 13,
    VerifyFirmware = 14,
    RestartDevice = 15,
    FinishFirmwareUpdate = 16,
    EmptyFirmwareBlock = 17,
};

constexpr std::uint8_t kLastRequestKind = 17;

const char *requestKindName(RequestKind kind);

constexpr std::size_t kPayloadSize = 256;

// One queue entry. Starts all zero; the builder sets the kind and then only the fields of the
// protocol in use, so the other protocol's fields stay zero. Copied by value.
struct DeviceRequest {
    RequestKind kind = RequestKind::Idle;
    // Modbus-RTU
    std::uint8_t function = 0;
    std::uint16_t startRegister = 0;
    std::uint16_t quantity = 0; // for function 5: the coil value
    std::uint8_t byteCount = 0; // function 16 only
    // ZTL-USB
    std::uint8_t length = 0;
    std::uint8_t addressHigh = 0;
    std::uint8_t addressLow = 0;
    std::uint8_t operation = 0;
    std::array<std::uint8_t, kPayloadSize> payload{};
    // Either protocol: what a TU switching asks (the output's index, kTuOn or kTuOff), so
    // that its reply is read against the request it answers.
    std::uint16_t tuIndex = 0;
    std::uint16_t tuCommand = 0;

    std::uint16_t ztlAddress() const
    {
        return static_cast<std::uint16_t>((addressHigh << 8) | addressLow);
    }

    friend bool operator==(const DeviceRequest &, const DeviceRequest &) = default;
};

} // namespace ztl
