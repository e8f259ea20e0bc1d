#include "link/port_settings.h"

namespace ztl {

QString portName(std::uint16_t comNumber)
{
    return QStringLiteral("COM") + QString::number(comNumber);
}

QString settingsText(const PortSettings &settings)
{
    const QString parity = settings.Parity < parityNames.size()
                               ? QString::fromUtf8(parityNames[settings.Parity])
                               : QStringLiteral("?");
    return portName(settings.ComNumber) + QStringLiteral(": ") + QString::number(settings.Baud) +
           QStringLiteral(", 8 ,") + parity + QStringLiteral(", ") +
           QString::number(settings.StopBits);
}

QString stateText(ProtocolKind protocol, std::uint8_t moduleAddress)
{
    const auto index = static_cast<std::size_t>(protocol);
    const char *name = index < protocolNames.size() ? protocolNames[index] : "?";
    return QString::asprintf("Открыт, %s, №%3u", name, static_cast<unsigned>(moduleAddress));
}

PortSettings normalizedPortSettings(PortSettings settings)
{
    const PortSettings defaults;
    if (settings.Baud <= 0)
        settings.Baud = defaults.Baud;
    if (settings.Parity > 2)
        settings.Parity = defaults.Parity;
    if (settings.StopBits != 1 && settings.StopBits != 2)
        settings.StopBits = defaults.StopBits;
    if (static_cast<std::uint8_t>(settings.Protocol) > 1)
        settings.Protocol = defaults.Protocol;
    if (settings.ModuleAddress == 0)
        settings.ModuleAddress = defaults.ModuleAddress;
    return settings;
}

} // namespace ztl
