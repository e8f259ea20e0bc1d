/*
 * Judges an update file held in memory and turns transfer counters into the figures and Russian
 * lines shown to the user. The check works on the caller's bytes alone and stops at the first
 * failure. The progress functions keep no state: block counts are capped at the image's total,
 * paceOf picks the blocks and milliseconds to divide by, and speed and time left both come from
 * that pair.
 */
#include "firmware/firmware_image.h"

#include "protocol/byte_order.h"
#include "protocol/crc32.h"
#include "texts/messages.h"

#include <algorithm>
#include <utility>
#include <cstring>

namespace ztl {

namespace {

const QString kProgressHint = QStringLiteral("Индикатор загрузки ПО");

} // namespace

ImageCheck checkFirmwareImage(std::span<const std::uint8_t> file)
{
    ImageCheck check;
    // Must come first: the reads at fixed offsets below are within bounds only for a file of
    // exactly this size.
    if (file.size() != FirmwareImage::kSize) {
        check.failure = ImageCheckFailure::Size;
        return check;
    }
    check.storedCrc = readLe32(file.data() + FirmwareImage::kCrcOffset);
    if (crc32Ieee(file.first(FirmwareImage::kCrcOffset)) != check.storedCrc) {
        check.failure = ImageCheckFailure::Crc;
        return check;
    }
    DeviceIdentity info;
    std::memcpy(info.bytes.data(), file.data() + FirmwareImage::kInfoOffset, info.bytes.size());
    // Stored before the signature verdict, since FirmwareUpdate copies the info block even from a
    // file it then refuses.
    check.updateImageInfo = info;
    check.failure =
        isApplicationSignature(info) ? ImageCheckFailure::None : ImageCheckFailure::Signature;
    return check;
}

bool isEmptyFirmwareBlock(std::span<const std::uint8_t> block)
{
    // An empty span also counts as empty, because all_of is true when there is nothing to test.
    return std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0xFF; });
}

int firmwareProgressPosition(std::uint32_t blocksDone)
{
    // The cap keeps the result at 100 or below; 33 blocks give 3300 / 64 = 51.
    const std::uint32_t t = std::min(blocksDone, FirmwareImage::kBlockCount);
    return static_cast<int>(t * 100 / FirmwareImage::kBlockCount);
}

QString firmwareProgressText(int position)
{
    return msg::text(msg::kUpdatePercent).arg(position);
}

QString durationText(qint64 ms)
{
    // Negative times count as zero and part seconds are dropped: 65900 ms gives "1:05", 3725000 ms
    // "1:02:05".
    const qint64 s = std::max<qint64>(ms, 0) / 1000;
    const QString seconds = QStringLiteral("%1").arg(s % 60, 2, 10, QLatin1Char('0'));
    if (s < 3600)
        return QStringLiteral("%1:%2").arg(s / 60).arg(seconds);
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds);
}

namespace {

// The pace the speed and the time left are reckoned from: the recent one when known.
std::pair<qint64, qint64> paceOf(const FirmwareProgress &p, std::uint32_t done)
{
    // Both values must be nonzero because callers divide by one or the other; the fallback relies
    // on callers having ruled out zero done and elapsedMs.
    if (p.recentBlocks != 0 && p.recentMs > 0)
        return {qint64(p.recentBlocks), p.recentMs};
    return {qint64(done), p.elapsedMs};
}

} // namespace

qint64 firmwareTimeLeftMs(const FirmwareProgress &progress)
{
    const std::uint32_t total = FirmwareImage::kBlockCount;
    const std::uint32_t done = std::min(progress.blocksDone, total);
    if (done == 0 || progress.elapsedMs <= 0)
        return -1;
    const auto [blocks, ms] = paceOf(progress, done);
    // Multiplying first keeps the precision: 10 blocks in 20000 ms with 54 left give 108000 ms.
    return ms * qint64(total - done) / blocks;
}

QStringList firmwareProgressDetails(const FirmwareProgress &progress)
{
    const std::uint32_t total = FirmwareImage::kBlockCount;
    const std::uint32_t done = std::min(progress.blocksDone, total);
    const qint64 elapsedMs = progress.elapsedMs;
    QStringList lines{QStringLiteral("Блоков: %1 из %2").arg(done).arg(total)};
    // The same condition makes firmwareTimeLeftMs return -1, which durationText would show as
    // "0:00"; hence the dashes here.
    if (done == 0 || elapsedMs <= 0) {
        lines << QStringLiteral("Скорость: —") << QStringLiteral("Прошло: %1").arg(durationText(elapsedMs))
              << QStringLiteral("Осталось: —");
        return lines;
    }
    const auto [blocks, ms] = paceOf(progress, done);
    const qint64 bytesPerSecond = blocks * qint64(FirmwareImage::kBlockSize) * 1000 / ms;
    lines << QStringLiteral("Скорость: %1 байт/с").arg(bytesPerSecond)
          << QStringLiteral("Прошло: %1").arg(durationText(elapsedMs))
          << QStringLiteral("Осталось: ~%1").arg(durationText(firmwareTimeLeftMs(progress)));
    return lines;
}

QString firmwareProgressToolTip(const FirmwareProgress &progress)
{
    return kProgressHint + QLatin1Char('\n') +
           firmwareProgressDetails(progress).join(QLatin1Char('\n'));
}

QStringList firmwareProgressDetails(std::uint32_t blocksDone, qint64 elapsedMs)
{
    // Zero recent values send paceOf to the average.
    return firmwareProgressDetails(FirmwareProgress{blocksDone, elapsedMs, 0, 0});
}

QString firmwareProgressToolTip(std::uint32_t blocksDone, qint64 elapsedMs)
{
    return firmwareProgressToolTip(FirmwareProgress{blocksDone, elapsedMs, 0, 0});
}

} // namespace ztl
