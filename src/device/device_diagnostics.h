#pragma once

#include "protocol/request_kinds.h"

#include "protocol/byte_order.h"

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace ztl {

// The module's 6-byte diagnostics record, kept exactly as received:
// 0 status flags, 1 reset causes, 2 board 1 code, 3 board 2 code, 4..5 battery code (LE).
struct DeviceDiagnostics {
    static constexpr std::size_t kSize = requestKind(RequestKind::ReadDiagnostics).recordSize;
    std::array<std::uint8_t, kSize> bytes{};

    std::uint8_t statusFlags() const { return bytes[0]; }
    std::uint8_t resetCauses() const { return bytes[1]; }
    std::uint8_t board1Code() const { return bytes[2]; }
    std::uint8_t board2Code() const { return bytes[3]; }
    std::uint16_t batteryCode() const { return readLe16(bytes.data() + 4); }

    friend bool operator==(const DeviceDiagnostics &, const DeviceDiagnostics &) = default;
};

// Names of the diagnostics grid's rows; row 0 (the header) gets its texts elsewhere.
inline constexpr std::array<const char *, 10> diagnosticsRowNames = {
    "",
    "Модификация",
    "Версия ПО",
    "Причина сброса",
    "Конфигурация",
    "Часы реального времени",
    "Время/Дата",
    "Напряжение батареи, В",
    "Плата №1",
    "Плата №2",
};

// Indexed by board type code; codes 8 and above have no name.
inline constexpr std::array<const char *, 8> boardNames = {
    "ТУ-32", "ТС-18", "ТУ-18", "ТУ-4", "???", "???", "???", "Нет",
};

// Indexed by bit number of the reset causes byte.
inline constexpr std::array<const char *, 7> resetCauseNames = {
    "Флаги OBL",
    "Вывод NRST",
    "Включение питания",
    "Программый сброс",
    "Сторожевой таймер",
    "Оконный таймер",
    "Контроллер пониженного напряжения",
};

// The grid rows written from the diagnostics record.
enum DiagnosticsRow : int {
    ResetCauseRow = 3,
    ConfigurationRow = 4,
    ClockSyncRow = 5,
    DateTimeRow = 6,
    BatteryRow = 7,
    Board1Row = 8,
    Board2Row = 9,
};

// Row 3: the set reset causes in bit order, joined by ", ". nullopt when no cause is set: the
// cell is then left as it was.
std::optional<QString> resetCausesText(const DeviceDiagnostics &diagnostics);
// Row 4.
QString configurationText(const DeviceDiagnostics &diagnostics);
// Row 5.
QString clockSyncText(const DeviceDiagnostics &diagnostics);
// Battery voltage in volts: code / 4095 * 9.9.
double batteryVoltage(std::uint16_t batteryCode);
// Row 7: the voltage as "%3.2f".
QString batteryText(const DeviceDiagnostics &diagnostics);
// Rows 8 and 9: board 1 or 2 (boardNumber) reports an error or not.
QString boardStateText(const DeviceDiagnostics &diagnostics, int boardNumber);

// The texts of the rows showDiagnostics writes, in one record.
struct DiagnosticsTexts {
    std::optional<QString> resetCauses; // row 3; nullopt: leave the cell alone
    QString configuration;              // row 4
    QString clockSync;                  // row 5
    QString battery;                    // row 7
    QString board1State;                // row 8
    QString board2State;                // row 9
};
DiagnosticsTexts diagnosticsTexts(const DeviceDiagnostics &diagnostics);

// The name of a board type code, or nullopt for codes without one (8..255).
std::optional<QString> boardName(std::uint8_t code);

// Column 0 of rows 8 and 9: "Плата №<boardNumber> - <board name>", " - ???" for codes
// without a name.
QString boardRowCaption(int boardNumber, std::uint8_t code);

} // namespace ztl
