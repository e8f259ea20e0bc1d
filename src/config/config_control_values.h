#pragma once

#include <QString>

namespace ztl {

// The settings controls' values as the user left them, for writing the configuration.
// A list position of -1 means nothing is selected there.
struct ConfigControlValues {
    QString baudText; // the selected speed, empty when none
    int parityIndex = -1;
    QString stopBitsText; // empty when none
    int netAddress = 0;
    int protocolIndex = -1;
    int maxMessageLength = 0;
    int tsFilterTime = 0;
    int tuDuration = 0;
    int tuGroupDuration = 0;
    int tuDelay = 0;
    int tuGroupDelay = 0;
    int schemeItem = -1;
    int tsStartAddress = 0;
    int tuStartAddress = 0;
};

} // namespace ztl
