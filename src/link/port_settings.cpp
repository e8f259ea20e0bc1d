/*
 * Turns port settings into display texts and brings values from outside into the accepted ranges.
 * The two checks differ in what they do with a bad value: normalizedPortSettings replaces it with
 * the default and keeps the rest, while portSettingsFrom refuses the whole set of dialog values.
 */
#include "link/port_settings.h"
#include "texts/messages.h"

namespace ztl {

QString portName(std::uint16_t comNumber)
{
    return QStringLiteral("COM") + QString::number(comNumber);
}

QString settingsText(const PortSettings &settings)
{
    // A parity index beyond the table shows as "?" instead of reading past its end.
    const QString parity = settings.Parity < parityNames.size()
                               ? QString::fromUtf8(parityNames[settings.Parity])
                               : QStringLiteral("?");
    return portName(settings.ComNumber) + QStringLiteral(": ") + QString::number(settings.Baud) +
           QStringLiteral(", 8 ,") + parity + QStringLiteral(", ") +
           QString::number(settings.StopBits) +
           (settings.FastTransfer ? QStringLiteral(" »") : QString());
}

QString settingsHint(const PortSettings &settings)
{
    return QStringLiteral("Параметры COM порта") +
           (settings.FastTransfer ? QStringLiteral(", быстрая передача") : QString());
}

QString stateText(ProtocolKind protocol, std::uint8_t moduleAddress)
{
    const auto index = static_cast<std::size_t>(protocol);
    // The enum may hold a number without a table entry, so it is checked before use. Address 7 is
    // padded to "  7".
    const char *name = index < protocolNames.size() ? protocolNames[index] : "?";
    // The address right-aligned in three places, as the pane has always shown it.
    return msg::text(msg::kOpenStatePane)
        .arg(QString::fromUtf8(name))
        .arg(static_cast<unsigned>(moduleAddress), 3);
}

PortSettings normalizedPortSettings(PortSettings settings)
{
    // A default-constructed PortSettings supplies the replacements. ComNumber and FastTransfer
    // pass through as given, so port 0 stays 0.
    const PortSettings defaults;
    if (settings.Baud <= 0)
        settings.Baud = defaults.Baud;
    if (settings.Parity > 2)
        settings.Parity = defaults.Parity;
    if (settings.StopBits != 1 && settings.StopBits != 2)
        settings.StopBits = defaults.StopBits;
    // Compared as a number, because an enum variable can hold a value that none of its names has.
    if (static_cast<std::uint8_t>(settings.Protocol) > 1)
        settings.Protocol = defaults.Protocol;
    if (settings.ModuleAddress == 0)
        settings.ModuleAddress = defaults.ModuleAddress;
    return settings;
}

std::optional<PortSettings> portSettingsFrom(const PortDialogValues &values)
{
    bool comOk = false;
    bool baudOk = false;
    bool stopOk = false;
    // "COM12" gives 12. A text of three characters or fewer leaves nothing to parse, so comOk
    // stays false; the prefix itself is tested below.
    const uint com = values.portText.mid(3).toUInt(&comOk);
    const int baud = values.baudText.toInt(&baudOk);
    const int stopBits = values.stopBitsText.toInt(&stopOk);
    // The upper limit keeps the later cast to 16 bits exact: 65536 would turn into port 0. The
    // parity, stop bit and protocol ranges match those normalizedPortSettings keeps.
    if (!values.portText.startsWith(QLatin1String("COM")) || !comOk || com == 0 || com > 0xFFFF ||
        !baudOk || baud <= 0 || !stopOk || (stopBits != 1 && stopBits != 2) ||
        values.parityIndex < 0 || values.parityIndex > 2 || values.protocolIndex < 0 ||
        values.protocolIndex > 1)
        return std::nullopt;
    PortSettings settings;
    settings.ComNumber = static_cast<std::uint16_t>(com);
    settings.Baud = baud;
    settings.Parity = static_cast<std::uint8_t>(values.parityIndex);
    settings.StopBits = static_cast<std::uint16_t>(stopBits);
    settings.Protocol = static_cast<ProtocolKind>(values.protocolIndex);
    settings.ModuleAddress = static_cast<std::uint8_t>(values.moduleAddress);
    settings.FastTransfer = values.fastTransfer;
    return settings;
}

} // namespace ztl
