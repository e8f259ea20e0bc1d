/*
 * Turns the raw bytes of a diagnostics record into the Russian texts of the grid cells. The
 * functions keep no state and can be called in any order, and diagnosticsTexts gathers their
 * results for one record. Reset causes and board codes go through the name tables, while the
 * status flags are tested by mask.
 */
#include "device/device_diagnostics.h"

namespace ztl {

std::optional<QString> resetCausesText(const DeviceDiagnostics &diagnostics)
{
    QString text;
    // Bit 7 has no name and is not looked at, so 0x80 alone gives nullopt. For example, 0x06 has
    // bits 1 and 2 set and gives "Вывод NRST, Включение питания".
    for (std::size_t bit = 0; bit < resetCauseNames.size(); ++bit) {
        if (!(diagnostics.resetCauses() & (1u << bit)))
            continue;
        if (!text.isEmpty())
            text += QStringLiteral(", ");
        text += QString::fromUtf8(resetCauseNames[bit]);
    }
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QString configurationText(const DeviceDiagnostics &diagnostics)
{
    return (diagnostics.statusFlags() & 0x01)
               ? QStringLiteral("Заводские установки (нет конфигурации).")
               : QStringLiteral("Установки пользователя (конфигурация считана).");
}

QString clockSyncText(const DeviceDiagnostics &diagnostics)
{
    return (diagnostics.statusFlags() & 0x02) ? QStringLiteral("Синхронизация времени - да.")
                                              : QStringLiteral("Синхронизация времени - нет.");
}

double batteryVoltage(std::uint16_t batteryCode)
{
    // The constant 4095.0 keeps the division in floating point. Code 4095 gives 9.9 V and code
    // 2048 about 4.95 V.
    return batteryCode / 4095.0 * 9.9;
}

QString batteryText(const DeviceDiagnostics &diagnostics)
{
    return QString::asprintf("%3.2f", batteryVoltage(diagnostics.batteryCode()));
}

QString boardStateText(const DeviceDiagnostics &diagnostics, int boardNumber)
{
    // Any boardNumber other than 1 is taken as board 2.
    const std::uint8_t mask = boardNumber == 1 ? 0x04 : 0x08;
    return (diagnostics.statusFlags() & mask) ? QStringLiteral("Ошибка.")
                                              : QStringLiteral("Нет ошибок.");
}

DiagnosticsTexts diagnosticsTexts(const DeviceDiagnostics &diagnostics)
{
    return DiagnosticsTexts{
        resetCausesText(diagnostics),   configurationText(diagnostics),
        clockSyncText(diagnostics),     batteryText(diagnostics),
        boardStateText(diagnostics, 1), boardStateText(diagnostics, 2),
    };
}

std::optional<QString> boardName(std::uint8_t code)
{
    if (code >= boardNames.size())
        return std::nullopt;
    return QString::fromUtf8(boardNames[code]);
}

QString boardRowCaption(int boardNumber, std::uint8_t code)
{
    const QString row = QString::fromUtf8(diagnosticsRowNames[boardNumber == 1 ? 8 : 9]);
    return row + QStringLiteral(" - ") + boardName(code).value_or(QStringLiteral("???"));
}

} // namespace ztl
