#include "firmware/firmware_image.h"

#include "protocol/byte_order.h"
#include "protocol/crc32.h"
#include "texts/messages.h"

#include <algorithm>
#include <cstring>

namespace ztl {

namespace {

const QString kProgressHint = QStringLiteral("Индикатор загрузки ПО");

} // namespace

ImageCheck checkFirmwareImage(std::span<const std::uint8_t> file)
{
    ImageCheck check;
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
    check.updateImageInfo = info;
    check.failure =
        isApplicationSignature(info) ? ImageCheckFailure::None : ImageCheckFailure::Signature;
    return check;
}

bool isEmptyFirmwareBlock(std::span<const std::uint8_t> block)
{
    return std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0xFF; });
}

int firmwareProgressPosition(std::uint32_t blocksDone)
{
    const std::uint32_t t = std::min(blocksDone, FirmwareImage::kBlockCount);
    return static_cast<int>(t * 100 / FirmwareImage::kBlockCount);
}

QString firmwareProgressText(int position)
{
    return msg::text(msg::kUpdatePercent).arg(position);
}

QString durationText(qint64 ms)
{
    const qint64 s = std::max<qint64>(ms, 0) / 1000;
    const QString seconds = QStringLiteral("%1").arg(s % 60, 2, 10, QLatin1Char('0'));
    if (s < 3600)
        return QStringLiteral("%1:%2").arg(s / 60).arg(seconds);
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds);
}

QStringList firmwareProgressDetails(std::uint32_t blocksDone, qint64 elapsedMs)
{
    const std::uint32_t total = FirmwareImage::kBlockCount;
    const std::uint32_t done = std::min(blocksDone, total);
    QStringList lines{QStringLiteral("Блоков: %1 из %2").arg(done).arg(total)};
    if (done == 0 || elapsedMs <= 0) {
        lines << QStringLiteral("Скорость: —") << QStringLiteral("Прошло: %1").arg(durationText(elapsedMs))
              << QStringLiteral("Осталось: —");
        return lines;
    }
    const qint64 bytes = qint64(done) * qint64(FirmwareImage::kBlockSize);
    const qint64 bytesPerSecond = bytes * 1000 / elapsedMs;
    const qint64 leftMs = elapsedMs * qint64(total - done) / qint64(done);
    lines << QStringLiteral("Скорость: %1 байт/с").arg(bytesPerSecond)
          << QStringLiteral("Прошло: %1").arg(durationText(elapsedMs))
          << QStringLiteral("Осталось: ~%1").arg(durationText(leftMs));
    return lines;
}

QString firmwareProgressToolTip(std::uint32_t blocksDone, qint64 elapsedMs)
{
    return kProgressHint + QLatin1Char('\n') +
           firmwareProgressDetails(blocksDone, elapsedMs).join(QLatin1Char('\n'));
}

} // namespace ztl
