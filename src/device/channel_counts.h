#pragma once

#include "device/device_config.h"
#include "protocol/request_builder.h" // kTsRecordSize: one TS state record per channel

#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ztl {

// How many TS and TU channels the connected module has, and the TS state records read from it.
// tsRecords holds tsCount * kTsRecordSize bytes while tsCount is not zero, and is empty
// otherwise or once released.
// tsHeard marks, byte for byte, what of tsRecords the module has sent in this connection: a
// record never sent whole is no state of the module's, whatever its zeros would say.
struct ChannelCounts {
    std::uint32_t tsCount = 0;
    std::uint32_t tuCount = 0;
    std::vector<std::uint8_t> tsRecords;
    std::vector<std::uint8_t> tsHeard;

    // count record bytes from offset came from the module (clipped to the records).
    void markTsHeard(std::size_t offset, std::size_t count);
    void releaseTsRecords()
    {
        std::vector<std::uint8_t>().swap(tsRecords);
        std::vector<std::uint8_t>().swap(tsHeard);
    }
};

// Recomputes counts from the two board codes and the TU scheme of config; tsRecords becomes
// a zero-filled buffer for the TS channels (empty when there are none).
void computeChannelCounts(ChannelCounts &counts, std::uint8_t board1Code, std::uint8_t board2Code,
                          const DeviceConfig &config);

// The model name of a board pair, "ЗТЛ-???" for pairs without one.
QString modelName(std::uint8_t board1Code, std::uint8_t board2Code);

} // namespace ztl
