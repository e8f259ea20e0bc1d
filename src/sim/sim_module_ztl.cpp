// The module's side of ZTL-USB: memory reads and writes, commands and firmware data.

#include "sim/sim_bytes.h"
#include "sim/sim_module.h"

#include "protocol/byte_order.h"
#include "protocol/crc32.h"

#include <algorithm>

namespace ztl {

using sim_bytes::bytesOf;
using sim_bytes::hex16;

namespace {

// Answers one ZTL-USB request against the simulated module's state. The entry point checks framing
// and checksum, then passes address and payload by operation number to a read, write, command or
// firmware-data handler. Each handler returns the reply bytes and records in the shared response
// what was asked and how it went. A firmware update runs through that state in order: data fills a
// one-block buffer, a commit copies it into the image, a verify checks the image's CRC, and a
// finish succeeds only while that verification still stands.
constexpr std::uint16_t kIdentityBase = 0x0000;
constexpr std::uint16_t kClockBase = 0x0100;
constexpr std::uint16_t kDiagnosticsBase = 0x0200;
constexpr std::uint16_t kConfigBase = 0x0300;
constexpr std::uint16_t kTsBase = 0x0400;
constexpr std::uint16_t kRetroBase = 0x0800;
// The image's last four bytes hold its CRC: 0x1FFFC + 4 = 0x20000, so the image must be at least
// 128 KiB long.
constexpr std::size_t kCrcOffset = 0x1FFFC;

// Error replies go out bare, with no colon, length, address or checksum around them.
const QByteArray kDataError = QByteArrayLiteral("D\r\n");
const QByteArray kChecksumError = QByteArrayLiteral("X\r\n");

// The length travels in one byte, so data must not exceed 255 bytes. The 9 reserved bytes are five
// of header, one checksum and the three closing characters.
QByteArray ztlFrame(std::uint8_t operation, std::uint16_t address, const QByteArray &data)
{
    QByteArray frame;
    frame.reserve(data.size() + 9);
    frame += ':';
    frame += static_cast<char>(data.size());
    frame += static_cast<char>(highByte(address));
    frame += static_cast<char>(lowByte(address));
    frame += static_cast<char>(operation);
    frame += data;
    std::uint8_t sum = 0;
    // The sum starts after the colon and wraps at 8 bits.
    for (qsizetype i = 1; i < frame.size(); ++i)
        sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(frame[i]));
    // Makes all bytes from the length to the checksum add up to 0 modulo 256. With operation 3,
    // address 0x0010 and the one data byte 0x20, the sum is 01 + 00 + 10 + 03 + 20 = 0x34, so 0xCC
    // is appended. A sum of 0 gives 0x100, which the cast turns into 0.
    frame += static_cast<char>(static_cast<std::uint8_t>(0x100 - sum));
    frame += QByteArrayLiteral(".\r\n");
    return frame;
}

} // namespace

SimResponse SimModule::handleZtl(const QByteArray &request)
{
    SimResponse response;
    const auto *b = reinterpret_cast<const std::uint8_t *>(request.constData());
    const qsizetype size = request.size();
    // Six bytes surround the payload: colon, length, two of address, operation and checksum.
    // Testing the size first keeps the reads of b[0] and b[1] in range, and the exact match lets
    // the payload be taken by its length byte below.
    if (size < 6 || b[0] != ':' || size != b[1] + 6) {
        response.note = QStringLiteral("not a request frame: not answered");
        return response;
    }
    std::uint8_t sum = 0;
    for (qsizetype i = 1; i < size; ++i)
        sum = static_cast<std::uint8_t>(sum + b[i]);
    // The checksum byte is part of the sum, so an intact request gives exactly 0.
    if (sum != 0) {
        response.reply = kChecksumError;
        response.note = QStringLiteral("request checksum wrong");
        return response;
    }
    const std::uint16_t address = static_cast<std::uint16_t>((b[2] << 8) | b[3]);
    const std::uint8_t operation = b[4];
    // Points into the request without copying, so handlers may use it only during this call.
    const std::span<const std::uint8_t> payload(b + 5, b[1]);

    switch (operation) {
    case 0:
        if (payload.size() != 2) {
            response.note = QStringLiteral("read with a payload of %1 bytes").arg(payload.size());
            response.reply = kDataError;
            return response;
        }
        // The payload is the byte count, high byte first: 00 10 asks for 16 bytes.
        response.reply = ztlRead(address, (payload[0] << 8) | payload[1], response);
        break;
    case 1:
        response.reply = ztlWrite(address, payload, response);
        break;
    case 2:
        // The check for an empty payload is what allows ztlCommand to read its code byte
        // unconditionally.
        if (address != 0 || payload.empty()) {
            response.note = QStringLiteral("command at %1 with %2 bytes")
                                .arg(hex16(address))
                                .arg(payload.size());
            response.reply = kDataError;
            return response;
        }
        response.reply = ztlCommand(payload, response);
        break;
    case 3:
        response.kind = RequestKind::WriteFirmwareBlock;
        response.reply = ztlFirmwareData(address, payload, response);
        break;
    default:
        response.note = QStringLiteral("unknown operation %1").arg(operation);
        response.reply = kDataError;
        break;
    }
    return response;
}

// Picks the region by address alone, takes its bytes as they are now, and cuts the requested part
// out of them.
QByteArray SimModule::ztlRead(std::uint16_t address, int count, SimResponse &response)
{
    struct Region {
        std::uint16_t base;
        QByteArray bytes;
        RequestKind kind;
        const char *name;
    };
    // Stays empty in the bootloader for every address from the clock upwards, where only the
    // identity can be read; such a read is refused.
    std::optional<Region> region;
    if (address < kClockBase) {
        region = Region{kIdentityBase, bytesOf(identity_), RequestKind::ReadIdentity, "identity"};
    } else if (!bootloader_) {
        if (address < kDiagnosticsBase) {
            const DeviceTime::Bytes clockBytes = clock().toBytes();
            region = Region{kClockBase, bytesOf(clockBytes), RequestKind::ReadClock, "clock"};
        } else if (address < kConfigBase) {
            const Diagnostics d = diagnostics();
            region =
                Region{kDiagnosticsBase, bytesOf(d), RequestKind::ReadDiagnostics, "diagnostics"};
        } else if (address < kTsBase) {
            region =
                Region{kConfigBase, bytesOf(config_), RequestKind::ReadConfig, "configuration"};
        } else if (address < kRetroBase) {
            region = Region{kTsBase, tsRecords(), RequestKind::ReadTsStates, "TS records"};
        } else {
            region = Region{kRetroBase, retro_, RequestKind::ReadRetroRecords, "retro archive"};
        }
    }
    // Set before the range check, so that a refused read still reports which region it was aimed
    // at.
    if (region)
        response.kind = region->kind;
    const int offset = region ? address - region->base : 0;
    // A read has to lie wholly within one region; it is neither shortened nor continued into the
    // next. Four bytes at 0x0302 have offset 2 and need a region of at least 6 bytes. An empty
    // region refuses every read.
    if (!region || count < 1 || count > kMaxReadCount || offset + count > region->bytes.size()) {
        response.note =
            QStringLiteral("read of %1 bytes at %2 refused").arg(count).arg(hex16(address));
        return kDataError;
    }
    response.note = QStringLiteral("read %1 %2 bytes at %3")
                        .arg(QLatin1String(region->name))
                        .arg(count)
                        .arg(hex16(address));
    return ztlFrame(0, address, region->bytes.mid(offset, count));
}

// Only the clock and the configuration can be written. The kind doubles as the sign that the
// address is writable, so the response must arrive without one.
QByteArray SimModule::ztlWrite(std::uint16_t address, std::span<const std::uint8_t> data,
                               SimResponse &response)
{
    const auto refuse = [&] {
        response.note = QStringLiteral("write of %1 bytes at %2 refused")
                            .arg(data.size())
                            .arg(hex16(address));
        return kDataError;
    };
    if (address >= kClockBase && address < kDiagnosticsBase)
        response.kind = RequestKind::WriteClock;
    else if (address >= kConfigBase && address < kTsBase)
        response.kind = RequestKind::WriteConfig;
    if (bootloader_ || data.empty() || !response.kind)
        return refuse();

    if (*response.kind == RequestKind::WriteClock) {
        // The clock is written whole or not at all. The size is tested before fromBytes gets a
        // bare pointer, and setClock runs last and can still reject the time.
        if (address != kClockBase || data.size() != DeviceTime::kSize ||
            !setClock(DeviceTime::fromBytes(data.data())))
            return refuse();
        response.note = QStringLiteral("clock set");
    } else {
        const std::size_t offset = address - kConfigBase;
        // Part of the configuration may be written: 4 bytes at 0x0310 replace bytes 16 to 19. A
        // write reaching past the end changes nothing.
        if (offset + data.size() > kConfigSize)
            return refuse();
        std::copy(data.begin(), data.end(), config_.begin() + static_cast<long>(offset));
        statusFlags_ &= static_cast<std::uint8_t>(~0x01); // runs on a user configuration now
        response.note = QStringLiteral("configuration written, %1 bytes at %2")
                            .arg(data.size())
                            .arg(hex16(address));
    }
    // The acknowledgement carries no data, just the address written to.
    return ztlFrame(1, address, {});
}

// The first payload byte is the command code and the rest are its arguments. Known commands set
// their kind before any check, so refusals are still attributed to them.
QByteArray SimModule::ztlCommand(std::span<const std::uint8_t> payload, SimResponse &response)
{
    const std::uint8_t code = payload[0];
    const auto refuse = [&](const QString &why) {
        response.note = QStringLiteral("command %1 refused: %2").arg(code).arg(why);
        return kDataError;
    };
    // Counts the code byte too. It has to pass before payload[1], payload[2] or blockNumber is
    // used.
    const auto needLength = [&](std::size_t n) { return payload.size() == n; };
    // High byte first: arguments 01 02 mean block 258.
    const auto blockNumber = [&] {
        return static_cast<std::size_t>((payload[1] << 8) | payload[2]);
    };

    switch (code) {
    case 0: {
        response.kind = RequestKind::SetTu;
        if (!needLength(3))
            return refuse(QStringLiteral("length"));
        if (bootloader_)
            return refuse(QStringLiteral("bootloader"));
        const bool on = payload[2] != 0;
        if (!switchTu(payload[1], on))
            return refuse(QStringLiteral("no TU output %1").arg(payload[1]));
        response.note = QStringLiteral("TU %1 %2").arg(payload[1]).arg(on ? "on" : "off");
        // Echoes the command as received, so a switch-on value of 5 comes back as 5, not as 1.
        return ztlFrame(2, 0, bytesOf(payload));
    }
    case 2: {
        response.kind = RequestKind::ReadRetroCount;
        if (!needLength(1))
            return refuse(QStringLiteral("length"));
        if (bootloader_)
            return refuse(QStringLiteral("bootloader"));
        const auto count = static_cast<char>(retro_.size() / kRetroRecordSize);
        // Cast back because char may be signed: a count of 200 could otherwise show as -56.
        response.note = QStringLiteral("retro count %1").arg(static_cast<std::uint8_t>(count));
        return ztlFrame(2, 0, QByteArray(1, count));
    }
    case 3:
        response.kind = RequestKind::RestartDevice;
        if (!needLength(1))
            return refuse(QStringLiteral("length"));
        // The flag tells the server to act on the restart, such as taking the link away, while
        // restart() changes the module itself. Unlike the TU and retro commands, this one and the
        // firmware commands also work in the bootloader.
        response.restart = true;
        restart();
        response.note = QStringLiteral("restart");
        // A module restarts at once; answering first is an option of the simulator.
        return settings_.answerRestart ? ztlFrame(2, 0, QByteArray(1, char(3))) : QByteArray();
    case 5:
    case 8: {
        response.kind =
            code == 5 ? RequestKind::CommitFirmwareBlock : RequestKind::EmptyFirmwareBlock;
        if (!needLength(3))
            return refuse(QStringLiteral("length"));
        const std::size_t n = blockNumber();
        // Keeps the replacement below inside the image, whose layout the CRC position depends on.
        if (n >= kBlockCount)
            return refuse(QStringLiteral("block %1").arg(n));
        const auto at = static_cast<qsizetype>(n * kBlockSize);
        if (code == 5) {
            image_.replace(at, kBlockSize, block_);
            // Bytes not sent for the next block then stay 0xFF instead of repeating this block's.
            // Emptying a block leaves the buffer alone.
            block_.fill('\xFF');
        } else {
            image_.replace(at, kBlockSize, QByteArray(kBlockSize, '\xFF'));
        }
        // The image has changed, so an earlier verification no longer counts and a finish needs a
        // new one.
        verified_ = false;
        finished_ = false;
        response.note = QStringLiteral("%1 block %2").arg(code == 5 ? "commit" : "empty").arg(n);
        return ztlFrame(2, 0, bytesOf(payload));
    }
    case 6: {
        response.kind = RequestKind::VerifyFirmware;
        if (!needLength(1))
            return refuse(QStringLiteral("length"));
        const auto *image = reinterpret_cast<const std::uint8_t *>(image_.constData());
        // Covers the bytes before the stored CRC, which is little-endian, unlike the addresses and
        // counts in requests. A mismatch is a normal reply with result 0, not a refusal.
        verified_ = crc32Ieee({image, kCrcOffset}) == readLe32(image + kCrcOffset);
        response.note = QStringLiteral("verify: %1").arg(verified_ ? "CRC good" : "CRC bad");
        QByteArray data(2, '\0');
        data[0] = 6;
        data[1] = verified_ ? 1 : 0;
        return ztlFrame(2, 0, data);
    }
    case 7: {
        response.kind = RequestKind::FinishFirmwareUpdate;
        if (!needLength(1))
            return refuse(QStringLiteral("length"));
        // Without a good verify since the last change this fails, and the finishFails setting
        // makes it fail even then.
        finished_ = verified_ && !settings_.finishFails;
        response.note = QStringLiteral("finish: %1").arg(
            finished_ ? "done" : (verified_ ? "cannot finish" : "no verified image"));
        QByteArray data(2, '\0');
        data[0] = 7;
        // Here 0 means success, the reverse of the verify reply.
        data[1] = finished_ ? 0 : 1;
        return ztlFrame(2, 0, data);
    }
    default:
        return refuse(QStringLiteral("unknown command"));
    }
}

// The address serves as an offset into the block buffer; the image is untouched until a commit
// names the block.
QByteArray SimModule::ztlFirmwareData(std::uint16_t offset, std::span<const std::uint8_t> data,
                                      SimResponse &response)
{
    // The sum is wider than 16 bits, so offset 0xFFF0 plus 32 bytes gives 0x10010 and does not
    // wrap to a small value.
    if (data.empty() || offset + data.size() > kBlockSize) {
        response.note = QStringLiteral("firmware data of %1 bytes at offset %2 refused")
                            .arg(data.size())
                            .arg(offset);
        return kDataError;
    }
    std::copy(data.begin(), data.end(), block_.begin() + offset);
    // Buffered data alone already voids the verification, before any commit.
    verified_ = false;
    finished_ = false;
    response.note =
        QStringLiteral("firmware data %1 bytes at offset %2").arg(data.size()).arg(offset);
    // Confirms the number of bytes taken, which fits one byte because the request's length field
    // is one byte.
    return ztlFrame(3, offset, QByteArray(1, static_cast<char>(data.size())));
}

} // namespace ztl
