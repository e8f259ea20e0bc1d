/*
 * Works out the TS and TU channels that two board codes and the TU scheme give, and names the
 * board pair. computeChannelCounts sums both boards and sizes the TS records and their heard marks
 * alike; markTsHeard then marks the bytes that have arrived.
 */
#include "device/channel_counts.h"

#include <algorithm>

#include <array>

namespace ztl {

namespace {

// Adds to the totals, so the caller clears them first. Codes 1 and 2 under TwoRelayConfirmedScheme
// give 18 TS and 6 TU.
void addBoard(ChannelCounts &counts, std::uint8_t code, std::uint8_t scheme)
{
    switch (code) {
    case 0:
        counts.tuCount += 32;
        break;
    case 1:
        counts.tsCount += 18;
        break;
    case 2:
        // A scheme code outside the enum counts as TwoRelayScheme.
        counts.tuCount += scheme == DiscreteOutputScheme      ? 18
                          : scheme == TwoRelayConfirmedScheme ? 6
                                                              : 9;
        break;
    case 3:
        counts.tuCount += scheme == DiscreteOutputScheme      ? 4
                          : scheme == TwoRelayConfirmedScheme ? 1
                                                              : 2;
        break;
    default:
        break; // 4..6 unknown boards, 7 no board, others not valid: no channels
    }
}

struct Model {
    std::uint8_t board1;
    std::uint8_t board2;
    const char *name;
};

// Pairs are matched in board order: 1, 2 has a name, 2, 1 has none.
constexpr std::array<Model, 9> kModels = {{
    {0, 0, "ЗТЛ-0/32-24"},
    {0, 7, "ЗТЛ-0/16-24"},
    {1, 0, "ЗТЛ-18/16-24"},
    {1, 1, "ЗТЛ-36/0-24"},
    {1, 2, "ЗТЛ-18/18-24"},
    {1, 7, "ЗТЛ-18/0-24"},
    {2, 2, "ЗТЛ-0/36-24"},
    {2, 7, "ЗТЛ-0/18-24"},
    {3, 1, "ЗТЛ-18/4R-220"},
}};

} // namespace

void computeChannelCounts(ChannelCounts &counts, std::uint8_t board1Code, std::uint8_t board2Code,
                          const DeviceConfig &config)
{
    // Also drops the records and marks of the previous module.
    counts = ChannelCounts{};
    addBoard(counts, board1Code, config.tuScheme());
    addBoard(counts, board2Code, config.tuScheme());
    if (counts.tsCount != 0) {
        counts.tsRecords.assign(std::size_t{counts.tsCount} * kTsRecordSize, 0);
        counts.tsHeard.assign(counts.tsRecords.size(), 0);
    }
}

void ChannelCounts::markTsHeard(std::size_t offset, std::size_t count)
{
    // Resizing clears earlier marks.
    if (tsHeard.size() != tsRecords.size())
        tsHeard.assign(tsRecords.size(), 0);
    // Must precede the subtraction, which would wrap. With 36 bytes, offset 30 and count 10 mark
    // 6.
    if (offset >= tsHeard.size())
        return;
    const std::size_t n = std::min(count, tsHeard.size() - offset);
    std::fill_n(tsHeard.begin() + static_cast<std::ptrdiff_t>(offset), n, std::uint8_t{1});
}

QString modelName(std::uint8_t board1Code, std::uint8_t board2Code)
{
    for (const Model &m : kModels) {
        if (m.board1 == board1Code && m.board2 == board2Code)
            return QString::fromUtf8(m.name);
    }
    return QStringLiteral("ЗТЛ-???");
}

} // namespace ztl
