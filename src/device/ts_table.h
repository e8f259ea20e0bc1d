#pragma once

#include "protocol/device_time.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ztl {

// The pictures of the window's image list ImageListZTL, by index: the TS table's marks and
// flags, and the arrow beside the last TU switched.
enum ImageIndex : int {
    ImageArrowDown = 0,
    ImageArrowLeft = 1,
    ImageArrowRight = 2, // the most recent change
    ImageArrowUp = 3,
    ImageQuestion = 4,
    ImageBlueDot = 5,
    ImageRedCross = 6,
};

// What the TS table shows for one channel.
struct TsChannel {
    int markImage = ImageRedCross; // picture in the first column
    int flagImage = ImageQuestion; // picture in the last column
    QString stateText = QStringLiteral("???");
    QString bufferText = QStringLiteral("???");
    std::optional<bool> on; // the input's state; nullopt until its first record
    int buffer = -1;        // the module's buffer counter; -1 until its first record
    QDateTime changeTime; // invalid when the module's stamp was not a valid date and time
    // The module's stamp as last applied (day, month, year, hour, minute, second, millisecond;
    // the day of week is ignored); empty until the first stamp arrives.
    std::optional<std::uint64_t> stamp;

    friend bool operator==(const TsChannel &, const TsChannel &) = default;
};

struct TsChangeEvent {
    std::int32_t channel = 0;
    QDateTime time;
};

// The TS channels' view state, built once per connection and updated from the module's TS
// state records (15 bytes per channel: flags at 2, buffer counter at 3, stamp at 6).
//
// A channel changes when its stamp changes. A stamp that is not a valid date and time still
// changes the channel (state and counter are shown), its time then shows as unknown, and it
// counts as older than every valid time when the newest change is picked.
class TsTable {
public:
    // tsChannels for count channels, each with the PC's time of building.
    void buildTsTable(std::uint32_t count, const QDateTime &now);
    // Applies complete records; returns true when at least one channel changed (the table
    // must be repainted), false when nothing changed (no repaint, the arrow stays). With heard
    // (one mark per record byte), a channel whose record the module has not sent whole keeps
    // what it shows.
    bool applyTsStates(std::span<const std::uint8_t> records,
                       std::span<const std::uint8_t> heard = {});
    void releaseTsTable();

    const std::vector<TsChannel> &channels() const { return tsChannels_; }
    const std::vector<TsChangeEvent> &changes() const { return tsChanges_; }

    // " hh:mm:ss.zzz / dd.MM.yyyy"; an unknown time (a stamp that is no valid date and time)
    // keeps the same shape with dashes, " --:--:--.--- / --.--.----", so the column does not
    // jump and an unknown time is not mistaken for a missing one.
    static QString changeTimeText(const QDateTime &time);
    static QDateTime stampToDateTime(const DeviceTime &stamp);

private:
    std::vector<TsChannel> tsChannels_;
    std::vector<TsChangeEvent> tsChanges_;
};

} // namespace ztl
