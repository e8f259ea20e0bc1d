#pragma once

#include "protocol/device_request.h"

#include <array>
#include <cstdint>

namespace ztl {

// Everything the program knows about a request kind, one row each. The module's memory map
// lives here and nowhere else (the simulator keeps its own copy, as an independent peer must).
struct RequestKindRow {
    RequestKind kind = RequestKind::Idle;
    const char *name = "";        // as logs and fault options name it
    const char *description = ""; // in the engineer's words, for the frame explanation
    // Where its data lives: the ZTL-USB address, the first Modbus-RTU holding register.
    std::uint16_t ztlAddress = 0;
    std::uint16_t modbusRegister = 0;
    // The bytes of its record (per channel for the TS states, per packet for the archive);
    // 0 when it has none.
    std::uint16_t recordSize = 0;
    bool readsData = false;
    bool overZtlUsb = false;
    bool overModbusRtu = false;
    // Its record is read whole from its one address: a ZTL-USB reply from another address
    // answers another request.
    bool onePlace = false;
    // The ZTL-USB command code (payload byte 0) when it is a command, -1 otherwise.
    std::int16_t ztlCommand = -1;
    // A command whose reply is its confirmation (the switching done, the block programmed).
    bool confirmedByCommandReply = false;
    // One of the requests of a bulk transfer (the firmware image, the archive, the
    // configuration), which fast transfer may pace by the whole frame instead of the tick.
    bool bulk = false;
};

namespace request_kinds {
// Bare rows, to keep the table below one line a kind.
constexpr RequestKindRow row(RequestKind kind, const char *name, const char *description,
                             std::uint16_t address, std::uint16_t reg, std::uint16_t size,
                             bool reads, bool ztl, bool modbus, bool onePlace = false,
                             std::int16_t command = -1, bool confirmed = false, bool bulk = false)
{
    return {kind,  name, description, address,  reg,     size,
            reads, ztl,  modbus,      onePlace, command, confirmed, bulk};
}
} // namespace request_kinds

// clang-format off
inline constexpr std::array<RequestKindRow, 17> kRequestKinds = {{
    //                   kind                               name                    description                   ZTL     Modbus  size  reads  ZTL    Modbus 1place cmd confirmed bulk
    request_kinds::row(RequestKind::Idle,                 "Idle",                 "пауза",                      0x0000, 0x0000,    0, false, true, true),
    request_kinds::row(RequestKind::ReadIdentity,         "ReadIdentity",         "чтение идентификации",       0x0000, 0x0100,   32, true, true, true, true),
    request_kinds::row(RequestKind::ReadConfig,           "ReadConfig",           "чтение конфигурации",        0x0300, 0x0200,  128, true, true, true, false, -1, false, true),
    request_kinds::row(RequestKind::ReadClock,            "ReadClock",            "чтение часов",               0x0100, 0x0500,    9, true, true, true, true),
    request_kinds::row(RequestKind::ReadDiagnostics,      "ReadDiagnostics",      "чтение диагностики",         0x0200, 0x0700,    6, true, true, true, true),
    request_kinds::row(RequestKind::WriteConfig,          "WriteConfig",          "запись конфигурации",        0x0300, 0x0200,  128, false, true, true, false, -1, false, true),
    request_kinds::row(RequestKind::WriteClock,           "WriteClock",           "установка часов",            0x0100, 0x0500,    9, false, true, true),
    request_kinds::row(RequestKind::SetTu,                "SetTu",                "команда ТУ",                 0x0000, 0x0000,    0, false, true, true, false,  0, true),
    request_kinds::row(RequestKind::ReadTsStates,         "ReadTsStates",         "чтение состояний ТС",        0x0400, 0x0800,   15, true, true, true),
    request_kinds::row(RequestKind::ReadRetroCount,       "ReadRetroCount",       "число ретро посылок",        0x0000, 0x0000,    0, true, true, false, false, 2, false, true),
    request_kinds::row(RequestKind::ReadRetroRecords,     "ReadRetroRecords",     "чтение ретро посылок",       0x0800, 0x0000,   71, true, true, false, false, -1, false, true),
    request_kinds::row(RequestKind::WriteFirmwareBlock,   "WriteFirmwareBlock",   "данные блока ПО",            0x0000, 0x0000, 2048, false, true, false, false, -1, false, true),
    request_kinds::row(RequestKind::CommitFirmwareBlock,  "CommitFirmwareBlock",  "запись блока ПО",            0x0000, 0x0000,    0, false, true, false, false, 5, true, true),
    request_kinds::row(RequestKind::VerifyFirmware,       "VerifyFirmware",       "проверка образа ПО",         0x0000, 0x0000,    0, false, true, false, false, 6, false, true),
    request_kinds::row(RequestKind::RestartDevice,        "RestartDevice",        "перезапуск модуля",          0x0000, 0x0000,    0, false, true, false, false, 3),
    request_kinds::row(RequestKind::FinishFirmwareUpdate, "FinishFirmwareUpdate", "завершение обновления ПО",   0x0000, 0x0000,    0, false, true, false, false, 7, false, true),
    request_kinds::row(RequestKind::EmptyFirmwareBlock,   "EmptyFirmwareBlock",   "стирание блока ПО",          0x0000, 0x0000,    0, false, true, false, false, 8, true, true),
}};
// clang-format on

// Where a kind's row stands in the table; the table's size for a value that names no kind
// (3, or above the last).
constexpr std::size_t requestKindIndex(RequestKind kind)
{
    std::size_t i = 0;
    while (i < kRequestKinds.size() && kRequestKinds[i].kind != kind)
        ++i;
    return i;
}

// The row of a kind; nullptr for a value that names no kind.
inline const RequestKindRow *findRequestKind(RequestKind kind)
{
    const std::size_t i = requestKindIndex(kind);
    return i < kRequestKinds.size() ? &kRequestKinds[i] : nullptr;
}

// The row of a kind the program has (an enumerator).
constexpr const RequestKindRow &requestKind(RequestKind kind)
{
    const std::size_t i = requestKindIndex(kind);
    if (i == kRequestKinds.size())
        throw "no such request kind"; // never reached for the enumerators
    return kRequestKinds[i];
}

// Every enumerator has its row, and the rows stand in the enumerators' order.
constexpr bool requestKindTableIsComplete()
{
    std::uint8_t previous = 0;
    bool first = true;
    for (const RequestKindRow &r : kRequestKinds) {
        const auto value = static_cast<std::uint8_t>(r.kind);
        if (!first && value <= previous)
            return false;
        first = false;
        previous = value;
    }
    return previous == kLastRequestKind &&
           kRequestKinds.size() == std::size_t{kLastRequestKind}; // 0..17 without 3
}
static_assert(requestKindTableIsComplete());
static_assert(requestKindIndex(RequestKind(3)) == kRequestKinds.size());

// Modbus-RTU registers for a number of record bytes: two bytes a register.
constexpr std::uint16_t modbusRegistersFor(std::uint32_t bytes)
{
    return static_cast<std::uint16_t>((bytes + 1) / 2);
}

} // namespace ztl
