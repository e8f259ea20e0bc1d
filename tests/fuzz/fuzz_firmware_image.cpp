// The firmware image check on any file. Byte 0 says how the rest becomes a file: bit 0 clear,
// the rest is the file as it is (almost always of the wrong size); bit 0 set, the rest is laid
// over an image of the right size (at the info block with bit 1 set, else from the start) and,
// with bit 2 set, the image gets its correct CRC, so the checks behind the CRC are reached.
#include "firmware/firmware_image.h"
#include "protocol/crc32.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    using ztl::FirmwareImage;
    const std::uint8_t mode = data[0];
    std::vector<std::uint8_t> file;
    if (!(mode & 1)) {
        file.assign(data + 1, data + size);
    } else {
        file.assign(FirmwareImage::kSize, 0xFF);
        const std::size_t at = (mode & 2) ? FirmwareImage::kInfoOffset : 0;
        std::copy_n(data + 1, std::min(size - 1, FirmwareImage::kSize - at), file.begin() + at);
        if (mode & 4) {
            const std::uint32_t crc = ztl::crc32Ieee(
                std::span<const std::uint8_t>(file.data(), FirmwareImage::kCrcOffset));
            for (int i = 0; i < 4; ++i)
                file[FirmwareImage::kCrcOffset + i] = std::uint8_t(crc >> (8 * i));
        }
    }

    const ztl::ImageCheck check = ztl::checkFirmwareImage(file);
    if (check.accepted() != (check.failure == ztl::ImageCheckFailure::None))
        std::abort();
    if (file.size() != FirmwareImage::kSize && check.failure != ztl::ImageCheckFailure::Size)
        std::abort();
    if (check.accepted()) {
        if (!check.updateImageInfo)
            std::abort();
        (void)check.updateImageInfo->versionMajor();
    }
    for (std::uint32_t b = 0; b < FirmwareImage::kBlockCount && file.size() == FirmwareImage::kSize;
         b += 21)
        (void)ztl::isEmptyFirmwareBlock(std::span<const std::uint8_t>(file).subspan(
            b * FirmwareImage::kBlockSize, FirmwareImage::kBlockSize));
    return 0;
}
