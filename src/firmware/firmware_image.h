#pragma once

#include "protocol/request_kinds.h"

#include "device/device_identity.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ztl {

// The update file: exactly 131072 bytes; the info block (laid out like the module's
// identity) at 0x100; the CRC-32 of every byte before 0x1FFFC in its last four bytes, low byte
// first. It travels to the module as 64 blocks of 2048 bytes, stored CRC included.
struct FirmwareImage {
    static constexpr std::size_t kSize = 131072;
    static constexpr std::size_t kBlockSize = requestKind(RequestKind::WriteFirmwareBlock).recordSize;
    static constexpr std::uint32_t kBlockCount = 64;
    static constexpr std::size_t kInfoOffset = 0x100;
    static constexpr std::size_t kCrcOffset = 0x1FFFC;
};

// Which check a file failed; the first failing one in the order size, CRC, signature.
enum class ImageCheckFailure : std::uint8_t { None, Size, Crc, Signature };

struct ImageCheck {
    ImageCheckFailure failure = ImageCheckFailure::Size;
    // The info block, whenever the CRC matched (kept even when the signature then fails).
    std::optional<DeviceIdentity> updateImageInfo;
    std::uint32_t storedCrc = 0; // the CRC in the file's last four bytes, once the size is right

    bool accepted() const { return failure == ImageCheckFailure::None; }
};

// Checks a file's bytes as an update image: its size, its CRC-32, and the signature of its
// info block ("ApplZTL" and a zero byte).
ImageCheck checkFirmwareImage(std::span<const std::uint8_t> file);

// A block that holds nothing but 0xFF bytes (sent as an empty-block command, without data).
bool isEmptyFirmwareBlock(std::span<const std::uint8_t> block);

// The progress bar's position, 0 to 100, once blocksDone of the 64 blocks are in:
// floor(100 * blocksDone / 64).
int firmwareProgressPosition(std::uint32_t blocksDone);
// The label beside the bar: "Обновление <position> %".
QString firmwareProgressText(int position);
// Where a transfer stands: the blocks done and the time elapsed since it started, and its
// recent pace, recentBlocks done in the last recentMs. The speed and the time left are reckoned
// from the recent pace, so that they follow a change of pace (a fast transfer fallen back to
// the tick pace) within a few blocks; with no recent pace known (recentMs 0), from the average
// since the start.
struct FirmwareProgress {
    std::uint32_t blocksDone = 0;
    qint64 elapsedMs = 0;
    std::uint32_t recentBlocks = 0;
    qint64 recentMs = 0;
};
// The time left at the recent pace; -1 while nothing is known of the pace.
qint64 firmwareTimeLeftMs(const FirmwareProgress &progress);
// The bar's tool tip during and after a transfer: its hint, the blocks done, the speed so far,
// the time elapsed and an estimate of the time left.
QString firmwareProgressToolTip(const FirmwareProgress &progress);
// The tool tip's lines after its hint: the blocks done, the speed, the time elapsed and left.
QStringList firmwareProgressDetails(const FirmwareProgress &progress);
// The same at the average pace since the start.
QString firmwareProgressToolTip(std::uint32_t blocksDone, qint64 elapsedMs);
QStringList firmwareProgressDetails(std::uint32_t blocksDone, qint64 elapsedMs);
// "m:ss", or "h:mm:ss" from an hour on.
QString durationText(qint64 ms);


} // namespace ztl
