#pragma once

#include "exchange/message_monitor.h"
#include "protocol/byte_order.h"
#include "protocol/request_kinds.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace ztl {

// One archived packet, 71 bytes, kept exactly as the module stores it (in its memory, in our
// buffer and in "retro.bin" alike):
// 0 direction (0: ">", any other value: "<"), 1 packet length, 2 hour, 3 minute, 4 second,
// 5..6 milliseconds (LE), 7..70 the packet bytes, of which the first min(length, 64) count.
struct RetroRecord {
    static constexpr std::size_t kSize = requestKind(RequestKind::ReadRetroRecords).recordSize;
    static constexpr std::size_t kDataSize = 64;
    std::array<std::uint8_t, kSize> bytes{};

    std::uint8_t direction() const { return bytes[0]; }
    std::uint8_t length() const { return bytes[1]; }
    std::uint8_t hour() const { return bytes[2]; }
    std::uint8_t minute() const { return bytes[3]; }
    std::uint8_t second() const { return bytes[4]; }
    std::uint16_t milliseconds() const { return readLe16(bytes.data() + 5); }
    // The packet bytes that count.
    std::span<const std::uint8_t> packet() const
    {
        return std::span<const std::uint8_t>(bytes).subspan(
            7, std::min<std::size_t>(length(), kDataSize));
    }
    // Sent frames are marked "<", received ones ">", as in the exchange lines.
    bool markedSent() const { return direction() != 0; }

    // The record at the start of bytes, which must hold at least kSize of them.
    static RetroRecord fromBytes(std::span<const std::uint8_t> bytes);

    friend bool operator==(const RetroRecord &, const RetroRecord &) = default;
};
static_assert(sizeof(RetroRecord) == RetroRecord::kSize);

// retroCount is one byte: the module can report at most this many records, and the buffer
// holds them all.
constexpr std::size_t kRetroCapacity = 255;
constexpr std::size_t kRetroBufferSize = kRetroCapacity * RetroRecord::kSize;

// The monitor line of one record: "%c %02d:%02d:%02d.%03d %3d Байт Данные " and the packet
// bytes in hex, each followed by a blank. No line break.
QString formatRetroLine(const RetroRecord &record);

// The colour pair of a record's line: yellow on navy for "<", white on green for ">".
struct RetroLineColors {
    MonitorColor text;
    MonitorColor background;
};
RetroLineColors retroLineColors(const RetroRecord &record);

// Reads the whole records of the file into buffer and returns how many: as many as the file
// holds, but never more than the buffer takes; a trailing partial record is ignored. 0 when
// the file cannot be opened.
int readRetroFile(std::span<std::uint8_t> buffer, const QString &name);

// Writes the first n records of records to the file, replacing it whole or not at all.
// beforeCommit, when given, runs once the records are written out, before they replace the
// file (so that the user is told while nothing can fail but the replacing itself). Returns
// false, with the reason in error, when the file could not be written; the old file is then
// as it was.
bool writeRetroFile(std::span<const std::uint8_t> records, int n, const QString &name,
                    QString *error = nullptr, const std::function<void()> &beforeCommit = {});

} // namespace ztl
