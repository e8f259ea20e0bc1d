/*
 * Keeps one display entry per TS channel and updates it when the time stamp in the channel's
 * record differs from the last one taken. buildTsTable must size the table first; applyTsStates
 * then works on each completed read, collects the changed channels in tsChanges_, sorts them
 * newest first and gives the front one the arrow. With an empty table applyTsStates finds no
 * change and returns false.
 */
#include "device/ts_table.h"

#include "protocol/request_kinds.h"

#include <algorithm>

namespace ztl {

namespace {

constexpr std::size_t kRecordSize = requestKind(RequestKind::ReadTsStates).recordSize;
constexpr std::size_t kFlagsOffset = 2;
constexpr std::size_t kBufferOffset = 3;
constexpr std::size_t kStampOffset = 6;

// Packs the raw stamp into one number without checking it, so even an impossible date can be
// compared with the last one. The shifts leave eight bits for each part from year to second and
// sixteen for the millisecond.
std::uint64_t stampKey(const DeviceTime &t)
{
    return (std::uint64_t(t.year) << 56) | (std::uint64_t(t.month) << 48) |
           (std::uint64_t(t.day) << 40) | (std::uint64_t(t.hour) << 32) |
           (std::uint64_t(t.minute) << 24) | (std::uint64_t(t.second) << 16) | t.millisecond;
}

// Orders invalid times after all valid ones and treats two invalid times as equal, which keeps the
// ordering consistent for the sort.
bool newerThan(const QDateTime &a, const QDateTime &b)
{
    if (!a.isValid())
        return false;
    if (!b.isValid())
        return true;
    return a > b;
}

} // namespace

QDateTime TsTable::stampToDateTime(const DeviceTime &t)
{
    // The stamp's year counts from 2000, so 24 becomes 2024.
    const QDate date(2000 + t.year, t.month, t.day);
    if (!date.isValid() || t.millisecond > 999 || !QTime::isValid(t.hour, t.minute, t.second))
        return {};
    // The module's clock is a plain reading without a time zone: taken as local time, a stamp
    // inside a daylight-saving gap (02:30 on the spring-forward day) would be no valid time at
    // all, and stamps in the repeated hour could sort out of their order.
    return QDateTime(date, QTime(t.hour, t.minute, t.second, t.millisecond), Qt::UTC);
}

QString TsTable::changeTimeText(const QDateTime &time)
{
    if (!time.isValid())
        return QStringLiteral(" --:--:--.--- / --.--.----");
    return time.toString(QStringLiteral(" hh:mm:ss.zzz '/' dd.MM.yyyy"));
}

void TsTable::buildTsTable(std::uint32_t count, const QDateTime &now)
{
    tsChannels_.assign(count, TsChannel{});
    // Until a channel's first record is taken, its change time is the moment the table was built.
    for (TsChannel &c : tsChannels_)
        c.changeTime = now;
    tsChanges_.clear();
}

void TsTable::releaseTsTable()
{
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<TsChannel>().swap(tsChannels_);
}

bool TsTable::applyTsStates(std::span<const std::uint8_t> records,
                            std::span<const std::uint8_t> heard)
{
    tsChanges_.clear(); // keeps its capacity
    const std::size_t count = std::min(tsChannels_.size(), records.size() / kRecordSize);
    // An empty heard span means that all records count as received. Otherwise each byte of the
    // record must be marked, so a record that came only in part is passed over and its channel
    // keeps its old state.
    const auto sent = [&](std::size_t i) {
        if (heard.empty())
            return true;
        if (heard.size() < (i + 1) * kRecordSize)
            return false;
        const auto mark = heard.subspan(i * kRecordSize, kRecordSize);
        return std::all_of(mark.begin(), mark.end(), [](std::uint8_t b) { return b != 0; });
    };
    for (std::size_t i = 0; i < count; ++i) {
        if (!sent(i))
            continue;
        const std::uint8_t *record = records.data() + i * kRecordSize;
        const DeviceTime stamp = DeviceTime::fromBytes(record + kStampOffset);
        const std::uint64_t key = stampKey(stamp);
        TsChannel &c = tsChannels_[i];
        // The stamp alone decides: under an unchanged stamp, differing flags or buffer values do
        // not update the channel.
        if (c.stamp == key)
            continue;
        const std::uint8_t flags = record[kFlagsOffset];
        c.stamp = key;
        c.changeTime = stampToDateTime(stamp);
        // Bit 7 picks the image after the blue dot and bit 1 the one before it. Flags 0x83 thus
        // give ImageBlueDot + 1, ImageBlueDot - 1 and, through bit 0, the state "Включено".
        c.markImage = ImageBlueDot + ((flags >> 7) & 1);
        c.flagImage = ImageBlueDot - ((flags >> 1) & 1);
        c.stateText = (flags & 1) ? QStringLiteral("Включено") : QStringLiteral("Отключено");
        c.bufferText = QString::number(record[kBufferOffset]);
        c.on = (flags & 1) != 0;
        c.buffer = record[kBufferOffset];
        tsChanges_.push_back({static_cast<std::int32_t>(i), c.changeTime});
    }
    if (tsChanges_.empty())
        return false;

    // Stable sorting keeps channel order among equal times, so the lowest channel wins the arrow
    // in a tie.
    if (tsChanges_.size() >= 2)
        std::stable_sort(tsChanges_.begin(), tsChanges_.end(),
                         [](const TsChangeEvent &a, const TsChangeEvent &b) {
                             return newerThan(a.time, b.time);
                         });
    const auto newest = static_cast<std::size_t>(tsChanges_.front().channel);
    // Unchanged channels are redrawn too, because one of them may still carry the arrow from an
    // earlier read.
    for (std::size_t i = 0; i < count; ++i) {
        if (!sent(i))
            continue;
        const std::uint8_t flags = records[i * kRecordSize + kFlagsOffset];
        tsChannels_[i].markImage =
            i == newest ? int(ImageArrowRight) : ImageBlueDot + ((flags >> 7) & 1);
    }
    return true;
}

} // namespace ztl
