/*
 * Translates between TU scheme codes and list positions with two switches that must stay inverse,
 * and formats addresses in hex.
 */
#include "device/device_config.h"

namespace ztl {

int schemeToItem(std::uint8_t scheme)
{
    switch (scheme) {
    case DiscreteOutputScheme:
        return 2;
    case TwoRelayScheme:
        return 0;
    case TwoRelayConfirmedScheme:
        return 1;
    default:
        return -1;
    }
}

std::optional<std::uint8_t> itemToScheme(int item)
{
    switch (item) {
    case 0:
        return TwoRelayScheme;
    case 1:
        return TwoRelayConfirmedScheme;
    case 2:
        return DiscreteOutputScheme;
    default:
        return std::nullopt;
    }
}

QString hexAddressLabel(int value)
{
    // The width pads but never cuts: 65536 gives "10000(Hex)".
    return QString::asprintf("%04X(Hex)", static_cast<unsigned>(value));
}

} // namespace ztl
