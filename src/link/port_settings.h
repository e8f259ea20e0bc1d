#pragma once

#include "protocol/device_request.h"

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace ztl {

// The six values that describe the link to the module, field names following the serial port's
// property names, and whether bulk transfers go at the module's pace (FastTransfer, off unless
// the user turns it on).
struct PortSettings {
    std::uint16_t ComNumber = 1;
    std::int32_t Baud = 19200;
    std::uint8_t Parity = 0; // 0 none, 1 odd, 2 even
    std::uint16_t StopBits = 1;
    ProtocolKind Protocol = ProtocolKind::ZtlUsb;
    std::uint8_t ModuleAddress = 1;
    bool FastTransfer = false;

    friend bool operator==(const PortSettings &, const PortSettings &) = default;
};

// What the port settings dialog hands back: its texts and positions as the user left them.
struct PortDialogValues {
    QString portText;     // "COM7"
    QString baudText;     // "19200"
    int parityIndex = -1; // position in the parity list
    QString stopBitsText; // "1"
    int protocolIndex = -1;
    int moduleAddress = 1;
    bool fastTransfer = false;
};

// Indexed by PortSettings::Parity.
inline constexpr std::array<const char *, 3> parityNames = {"Нет", "Нечет", "Чет"};
// Indexed by ProtocolKind; single-byte texts shown in the port state pane.
inline constexpr std::array<const char *, 2> protocolNames = {"ZTL_USB", "Modbus_RTU"};
// The speeds the settings dialog offers.
inline constexpr std::array<std::int32_t, 6> baudRates = {2400, 4800, 9600, 19200, 57600, 115200};

// "COM" followed by n in decimal, without leading zeros.
QString portName(std::uint16_t comNumber);

// The settings pane text, for example "COM3: 19200, 8 ,Нет, 1", followed by " »" when fast
// transfer is on (the pane has room for two characters more). A parity code without a name
// shows as "?".
QString settingsText(const PortSettings &settings);
// The settings pane's tool tip: "Параметры COM порта", and ", быстрая передача" when it is on.
QString settingsHint(const PortSettings &settings);

// The state pane text "Открыт, <protocol>, №<address right-aligned in three columns>", the
// protocol named by protocolNames. A protocol code without a name shows as "?".
QString stateText(ProtocolKind protocol, std::uint8_t moduleAddress);

// Replaces values that the program cannot use (as may come from a hand-edited file) by the
// built-in defaults: parity above 2 -> 0, stop bits other than 1 and 2 -> 1, protocol above 1
// -> ZTL-USB, baud rate not above 0 -> 19200, module address 0 -> 1. Baud rates outside the
// dialog's list are kept: the serial line can run at them.
PortSettings normalizedPortSettings(PortSettings settings);

// The settings the dialog's values give; nullopt when they name no port ("COM" and a number
// from 1), no speed (a number above 0), no stop bits (1 or 2), no parity (position 0 to 2) or
// no protocol (position 0 or 1).
std::optional<PortSettings> portSettingsFrom(const PortDialogValues &values);

} // namespace ztl
