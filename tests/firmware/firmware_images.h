#pragma once

// Update images made here (their CRC-32 by zlib, not by the code under test) and the request
// frames of an update read back from the wire. Wire constants are restated, not imported.

#include "support/file_bytes.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cstdint>
#include <zlib.h>

namespace ztl::test {

constexpr int kImageSize = 131072;
constexpr int kBlockSize = 2048;
constexpr int kBlocks = 64;

// What an image holds. Blocks in dataBlocks carry a pattern that is never 0xFF throughout;
// blocks in oneByteBlocks are 0xFF but for one zero byte; the rest are all 0xFF. The info
// block lies in block 0 at 0x100 and the CRC in the last four bytes of block 63.
struct ImageRecipe {
    int major = 2;
    int minor = 5;
    QByteArray signature = "ApplZTL";
    QByteArray date = "20.03.2025"; // bytes 10..21 of the info block
    QByteArray model = "ztl-sim";   // bytes 22..31
    QList<int> dataBlocks{0};
    QList<int> oneByteBlocks;
    bool infoBlock = true; // false: block 0 stays as the lists say
};

inline void putLe32(QByteArray &bytes, int at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (8 * i));
}

inline quint32 zlibCrc(const QByteArray &bytes, int size)
{
    return quint32(crc32(0L, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(size)));
}

inline QByteArray makeImage(const ImageRecipe &recipe)
{
    QByteArray image(kImageSize, '\xFF');
    quint32 x = 2025;
    for (int block : recipe.dataBlocks) {
        for (int i = 0; i < kBlockSize; ++i) {
            x = x * 1664525u + 1013904223u;
            image[block * kBlockSize + i] = char((x >> 24) & 0x7F);
        }
    }
    for (int block : recipe.oneByteBlocks)
        image[block * kBlockSize + 1000] = '\0';
    if (recipe.infoBlock) {
        QByteArray info(32, '\0');
        info.replace(0, recipe.signature.size(), recipe.signature);
        info[8] = char(recipe.major);
        info[9] = char(recipe.minor);
        info.replace(10, recipe.date.size(), recipe.date);
        info.replace(22, recipe.model.size(), recipe.model);
        image.replace(0x100, 32, info);
    }
    putLe32(image, kImageSize - 4, zlibCrc(image, kImageSize - 4));
    return image;
}

// One request of an update as it left the port.
struct UpdateFrame {
    enum Kind { Chunk, Commit, Empty, Verify, Finish, Restart, Other };
    Kind kind = Other;
    int offset = 0;  // Chunk: the offset in the block
    QByteArray data; // Chunk: the bytes
    int block = -1;  // Commit, Empty: the block number
    qint64 atMs = 0;

    friend bool operator==(const UpdateFrame &a, const UpdateFrame &b)
    {
        return a.kind == b.kind && a.offset == b.offset && a.data == b.data && a.block == b.block;
    }
};

// A request frame: ':' N address(2) operation payload(N) checksum.
inline UpdateFrame readUpdateFrame(const QByteArray &f, qint64 atMs = 0)
{
    UpdateFrame r;
    r.atMs = atMs;
    if (f.size() < 6 || f[0] != ':' || f.size() != std::uint8_t(f[1]) + 6)
        return r;
    const int n = std::uint8_t(f[1]);
    const int address = (std::uint8_t(f[2]) << 8) | std::uint8_t(f[3]);
    const QByteArray payload = f.mid(5, n);
    if (f[4] == 3) {
        r.kind = UpdateFrame::Chunk;
        r.offset = address;
        r.data = payload;
    } else if (f[4] == 2 && n >= 1) {
        switch (payload[0]) {
        case 3:
            r.kind = UpdateFrame::Restart;
            break;
        case 5:
            r.kind = UpdateFrame::Commit;
            break;
        case 6:
            r.kind = UpdateFrame::Verify;
            break;
        case 7:
            r.kind = UpdateFrame::Finish;
            break;
        case 8:
            r.kind = UpdateFrame::Empty;
            break;
        default:
            break;
        }
        if (n == 3)
            r.block = (std::uint8_t(payload[1]) << 8) | std::uint8_t(payload[2]);
    }
    return r;
}

// The requests an update of this image must send, in order: per block one empty-block command,
// or 35 chunks of 58 bytes and one of 18 at 2030 followed by the commit; then the
// verification, the finish and the restart.
inline QList<UpdateFrame> expectedUpdateFrames(const QByteArray &image)
{
    QList<UpdateFrame> frames;
    for (int n = 0; n < kBlocks; ++n) {
        const QByteArray block = image.mid(n * kBlockSize, kBlockSize);
        if (block.count('\xFF') == kBlockSize) {
            frames.append({UpdateFrame::Empty, 0, {}, n});
            continue;
        }
        for (int offset = 0; offset < kBlockSize; offset += 58)
            frames.append({UpdateFrame::Chunk, offset, block.mid(offset, 58), -1});
        frames.append({UpdateFrame::Commit, 0, {}, n});
    }
    frames.append({UpdateFrame::Verify, 0, {}, -1});
    frames.append({UpdateFrame::Finish, 0, {}, -1});
    frames.append({UpdateFrame::Restart, 0, {}, -1});
    return frames;
}

} // namespace ztl::test
