/*
 * Keeps the state of a simulated module in memory and lets requests read and change it. A request
 * first brings the inputs up to date, is ignored during a restart, and otherwise goes to the
 * handler of the configured protocol, whose reply then passes through the fault plan. Module time
 * is the host time source plus one stored offset, so setting the clock never touches the host.
 * Made-up inputs and archive contents draw on one seeded generator, so the order of the draws
 * decides what a seed produces.
 */
#include "sim/sim_module.h"

#include "protocol/byte_order.h"

#include <algorithm>
#include <cstring>

namespace ztl {

namespace {

// Channels a board adds: {TS, TU}. The TU boards 2 and 3 depend on the control scheme.
std::pair<std::uint32_t, std::uint32_t> boardChannels(std::uint8_t code, std::uint8_t scheme)
{
    // Unknown codes add no channels. A board 1 with a board 2 gives 18 TS and, under scheme 0, 18
    // TU; scheme 2 leaves 6 TU and other schemes 9.
    switch (code) {
    case 0:
        return {0, 32};
    case 1:
        return {18, 0};
    case 2:
        return {0, scheme == 0 ? 18u : scheme == 2 ? 6u : 9u};
    case 3:
        return {0, scheme == 0 ? 4u : scheme == 2 ? 1u : 2u};
    default:
        return {0, 0};
    }
}

void putText(std::uint8_t *field, std::size_t size, const char *text)
{
    std::memset(field, 0, size);
    // A text as long as the field would leave no terminating zero; "ApplZTL" has 7 characters, so
    // its 8-byte field still ends in one.
    std::memcpy(field, text, std::min(size, std::strlen(text)));
}

} // namespace

SimModule::SimModule(const SimSettings &settings, TimeSource now)
    : settings_(settings), now_(now ? std::move(now) : [] { return QDateTime::currentDateTime(); })
{
    settings_.retroCount = std::clamp(settings_.retroCount, 0, 255);
    // A xorshift state of 0 would stay 0 forever, so a zero seed becomes 1.
    random_ = settings_.seed ? settings_.seed : 1;
    bootloader_ = settings_.bootloader;
    // The identity depends on bootloader_, set just above. The inputs draw random numbers before
    // the archive does, so swapping those two steps changes both for the same seed.
    buildIdentity();
    buildDefaultConfig();
    buildInputs();
    buildRetroArchive();
    resetStaging();
}

void SimModule::setTimeSource(TimeSource now)
{
    // An empty source is ignored, because now_ is called without a check everywhere else.
    if (now)
        now_ = std::move(now);
}

void SimModule::buildIdentity()
{
    putText(identity_.data(), 8, bootloader_ ? "LoadZTL" : "ApplZTL");
    identity_[8] = settings_.versionMajor;
    identity_[9] = settings_.versionMinor;
    putText(identity_.data() + 10, 12, bootloader_ ? "boot" : "15.01.2025");
    putText(identity_.data() + 22, 10, "ztl-sim");
}

void SimModule::buildDefaultConfig()
{
    // Bytes without an assignment below stay 0. The offsets are a fixed layout: tuCount() reads
    // the scheme at 13, and the Modbus-RTU handlers read the first input at 18 and the first coil
    // at 20.
    config_.fill(0);
    std::uint8_t *c = config_.data();
    writeLe32(c + 0, 19200);
    c[4] = 0; // no parity
    c[5] = 1; // one stop bit
    c[6] = settings_.stationAddress;
    c[7] = 0;                // Modbus-RTU on the RS-485 side
    c[8] = 255;              // longest message
    writeLe16(c + 9, 10);    // TS filter, ms
    writeLe16(c + 11, 2000); // TU duration, ms
    c[13] = 0;               // discrete outputs: every output of a TU board usable
    writeLe16(c + 14, 0);    // TU delay
    writeLe16(c + 16, 0);    // TU group delay
    writeLe16(c + 18, 0);    // first TS input
    writeLe16(c + 20, 100);  // first TU coil
    writeLe16(c + 22, 0);    // TU group duration
}

void SimModule::buildInputs()
{
    const QDateTime start = now_().addMSecs(clockOffsetMs_);
    ts_.assign(tsCount(), TsChannel{});
    const auto n = static_cast<qint64>(ts_.size());
    for (qint64 i = 0; i < n; ++i) {
        TsChannel &channel = ts_[static_cast<std::size_t>(i)];
        channel.on = (nextRandom() & 1) != 0;
        // Later channels get later stamps, 963 ms apart. With 18 channels the first lies 18 s back
        // and the last 1.629 s.
        channel.stamp = toDeviceTime(start.addMSecs(-(n - i) * 1000 - 37 * i));
    }
    // An invalid time tells advance() that no change is scheduled yet.
    nextInputChange_ = QDateTime();
}

void SimModule::buildRetroArchive()
{
    const int count = settings_.retroCount;
    retro_ = QByteArray(count * static_cast<int>(kRetroRecordSize), '\0');
    const QDateTime start = now_().addMSecs(clockOffsetMs_);
    // Every kind of packet the archive holds, all combinations within 20 records: sent and
    // received (and a direction byte other than 1, which counts as sent too); no bytes, a short
    // frame, a full one, a length beyond the 64 bytes kept, and one of any length. Stamps
    // 2.5 s apart, in order, with milliseconds of every kind.
    static constexpr std::uint8_t kDirections[] = {1, 0, 0x80, 0};
    static constexpr std::uint8_t kLengths[] = {3, 0, 64, 200};
    for (int i = 0; i < count; ++i) {
        auto *r = reinterpret_cast<std::uint8_t *>(retro_.data()) + i * kRetroRecordSize;
        const qint64 jitter = nextRandom() % 1000;
        // The jitter stays below the 2500 ms step, so neighbours remain in order, at least 1501 ms
        // apart. Only the time of day is stored, so an archive that crosses midnight wraps from 23
        // h to 0 h.
        const QTime t = start.addMSecs(-static_cast<qint64>(count - i) * 2500 - jitter).time();
        r[0] = kDirections[i % 4];
        r[1] = static_cast<std::uint8_t>(i % 5 < 4 ? kLengths[i % 5] : 6 + nextRandom() % 40);
        r[2] = static_cast<std::uint8_t>(t.hour());
        r[3] = static_cast<std::uint8_t>(t.minute());
        r[4] = static_cast<std::uint8_t>(t.second());
        writeLe16(r + 5, static_cast<std::uint16_t>(t.msec()));
        // A frame to the module's station with function 3, then made-up bytes.
        const std::uint8_t head[] = {settings_.stationAddress, 3};
        // A record has room for 64 bytes after its 7-byte header, which makes up the 71. A length
        // of 200 stays in r[1] although only 64 bytes are filled.
        for (int b = 0; b < std::min<int>(r[1], 64); ++b)
            r[7 + b] = b < 2 ? head[b] : static_cast<std::uint8_t>(nextRandom());
    }
}

void SimModule::setRetroArchive(const QByteArray &records)
{
    // Rounds down to whole records: 150 bytes hold two records, so 142 are kept. Beyond 255
    // records the first ones stay.
    const qsizetype whole = records.size() / static_cast<qsizetype>(kRetroRecordSize);
    retro_ = records.left(std::min<qsizetype>(whole, 255) * kRetroRecordSize);
}

std::uint32_t SimModule::nextRandom()
{
    // xorshift32: reproducible from the seed, good enough for made-up inputs.
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    return random_;
}

SimModule::Diagnostics SimModule::diagnostics() const
{
    Diagnostics d{};
    d[0] = statusFlags_;
    d[1] = resetCauses_;
    d[2] = settings_.board1Code;
    d[3] = settings_.board2Code;
    writeLe16(d.data() + 4, batteryCode_);
    return d;
}

// Sunday gives 7 % 7 + 1 = 1 and Monday 1 % 7 + 1 = 2.
std::uint8_t SimModule::moduleDayOfWeek(const QDate &date)
{
    // Qt counts Monday = 1 .. Sunday = 7, the module Sunday = 1 .. Saturday = 7.
    return static_cast<std::uint8_t>(date.dayOfWeek() % 7 + 1);
}

DeviceTime SimModule::toDeviceTime(const QDateTime &time)
{
    const QDate d = time.date();
    const QTime t = time.time();
    DeviceTime out;
    out.day = static_cast<std::uint8_t>(d.day());
    out.month = static_cast<std::uint8_t>(d.month());
    // The year is held as an offset from 2000 in one byte, so 2025 becomes 25.
    out.year = static_cast<std::uint8_t>((d.year() - 2000) & 0xFF);
    out.dayOfWeek = moduleDayOfWeek(d);
    out.hour = static_cast<std::uint8_t>(t.hour());
    out.minute = static_cast<std::uint8_t>(t.minute());
    out.second = static_cast<std::uint8_t>(t.second());
    out.millisecond = static_cast<std::uint16_t>(t.msec());
    return out;
}

// The day of the week is not compared with the date, so a wrong one does not cause a refusal.
std::optional<QDateTime> SimModule::fromDeviceTime(const DeviceTime &time)
{
    const QDate date(2000 + time.year, time.month, time.day);
    if (!date.isValid() || time.millisecond > 999 ||
        !QTime::isValid(time.hour, time.minute, time.second, time.millisecond))
        return std::nullopt;
    const QDateTime result(date, QTime(time.hour, time.minute, time.second, time.millisecond));
    // A valid date and a valid time can still form a local time that does not exist, such as one
    // skipped by a clock change.
    if (!result.isValid())
        return std::nullopt;
    return result;
}

DeviceTime SimModule::clock() const
{
    return toDeviceTime(now_().addMSecs(clockOffsetMs_));
}

bool SimModule::setClock(const DeviceTime &time)
{
    const auto target = fromDeviceTime(time);
    if (!target)
        return false;
    // Only the difference to the host clock is stored, so the module's clock keeps running. A
    // target 5 s ahead of the host gives 5000. Input stamps taken earlier are not shifted.
    clockOffsetMs_ = now_().msecsTo(*target);
    statusFlags_ |= 0x02; // synchronised
    return true;
}

std::uint32_t SimModule::tsCount() const
{
    // The scheme affects TU counts only, so any value serves here.
    return boardChannels(settings_.board1Code, 0).first +
           boardChannels(settings_.board2Code, 0).first;
}

std::uint32_t SimModule::tuCount() const
{
    // Read afresh on each call, so a newly written configuration changes the number of usable
    // outputs at once.
    const std::uint8_t scheme = config_[13];
    return std::min<std::uint32_t>(boardChannels(settings_.board1Code, scheme).second +
                                       boardChannels(settings_.board2Code, scheme).second,
                                   kMaxTu);
}

QByteArray SimModule::tsRecords() const
{
    QByteArray out(static_cast<qsizetype>(ts_.size() * kTsRecordSize), '\0');
    auto *p = reinterpret_cast<std::uint8_t *>(out.data());
    for (std::size_t i = 0; i < ts_.size(); ++i, p += kTsRecordSize) {
        const TsChannel &channel = ts_[i];
        // Channel numbers start at 1 in the record. Bytes 4 and 5 are left at 0, and the stamp
        // follows at 6.
        writeLe16(p, static_cast<std::uint16_t>(i + 1));
        // Bit 0 is reserved for the state, so a stray bit 0 in the flags cannot falsify it.
        p[2] = static_cast<std::uint8_t>((channel.flags & 0xFE) | (channel.on ? 1 : 0));
        p[3] = channel.bufferCount;
        const DeviceTime::Bytes stamp = channel.stamp.toBytes();
        std::copy(stamp.begin(), stamp.end(), p + 6);
    }
    return out;
}

bool SimModule::tsInput(std::uint32_t channel) const
{
    return channel < ts_.size() && ts_[channel].on;
}

void SimModule::setTsInput(std::uint32_t channel, bool on)
{
    if (channel < ts_.size() && ts_[channel].on != on)
        changeInput(channel, on, now_());
}

// The channel must be in range; callers see to that. The time is host time, as the clock offset is
// added here. The change counter wraps from 255 to 0.
void SimModule::changeInput(std::uint32_t channel, bool on, const QDateTime &hostTime)
{
    TsChannel &c = ts_[channel];
    c.on = on;
    ++c.bufferCount;
    c.stamp = toDeviceTime(hostTime.addMSecs(clockOffsetMs_));
}

void SimModule::advance()
{
    if (settings_.tsChangeIntervalMs <= 0 || ts_.empty())
        return;
    const QDateTime now = now_();
    if (!nextInputChange_.isValid()) {
        // The first call only starts the interval and changes nothing.
        nextInputChange_ = now.addMSecs(settings_.tsChangeIntervalMs);
        return;
    }
    // Catch up on the changes that fell due, but not forever after a long pause.
    const std::size_t limit = ts_.size() * 4;
    for (std::size_t i = 0; i < limit && nextInputChange_ <= now; ++i) {
        const auto channel = static_cast<std::uint32_t>(nextRandom() % ts_.size());
        // Stamped with the time the change was due, not the time of the call. With an interval of
        // 2000 ms and a change due at 2000, a call at 7000 makes changes at 2000, 4000 and 6000
        // and schedules 8000.
        changeInput(channel, !ts_[channel].on, nextInputChange_);
        nextInputChange_ = nextInputChange_.addMSecs(settings_.tsChangeIntervalMs);
    }
    if (nextInputChange_ <= now)
        nextInputChange_ = now.addMSecs(settings_.tsChangeIntervalMs);
}

bool SimModule::tuOutput(std::uint32_t index) const
{
    return index < kMaxTu && tu_[index];
}

bool SimModule::switchTu(std::uint32_t index, bool on)
{
    // tuCount() never exceeds kMaxTu, so this check also keeps the array access in bounds.
    if (index >= tuCount())
        return false;
    tu_[index] = on;
    tuLog_.push_back({static_cast<std::uint16_t>(index), on, now_()});
    return true;
}

void SimModule::resetStaging()
{
    block_ = QByteArray(static_cast<qsizetype>(kBlockSize), '\xFF');
    image_ = QByteArray(static_cast<qsizetype>(kImageSize), '\xFF');
    verified_ = false;
    finished_ = false;
}

bool SimModule::isRestarting() const
{
    return restartUntil_.isValid() && now_() < restartUntil_;
}

void SimModule::restart()
{
    // The staged image must be read before resetStaging() overwrites it and clears finished_.
    // Without the expected eight bytes at 0x100, the old identity and bootloader state stay.
    if (finished_) {
        // The new firmware runs from now on and reports the image's own identity block.
        const auto *info = reinterpret_cast<const std::uint8_t *>(image_.constData()) + 0x100;
        if (std::memcmp(info, "ApplZTL\0", 8) == 0) {
            std::copy(info, info + kIdentitySize, identity_.begin());
            bootloader_ = false;
        }
    }
    tu_.fill(false);
    resetStaging();
    resetCauses_ = 0x08; // software reset
    // A negative duration counts as 0, which ends the restart at once.
    restartUntil_ = now_().addMSecs(std::max(settings_.restartMs, 0));
    ++restartCount_;
}

SimResponse SimModule::handleRequest(const QByteArray &request)
{
    // Runs even during a restart, so the inputs keep changing while the module is silent.
    advance();
    SimResponse response;
    if (isRestarting()) {
        response.note = QStringLiteral("restarting: not answered");
        return response;
    }
    response =
        settings_.protocol == ProtocolKind::ModbusRtu ? handleModbus(request) : handleZtl(request);
    // Requests ignored during a restart never get here, so they do not count for the fault rules.
    // The intended reply stays in response.reply even when the pieces differ.
    response.pieces = faults_.apply(response.kind, response.reply);
    if (response.pieces.empty() && !response.reply.isEmpty())
        response.note += QStringLiteral(" [reply withheld]");
    return response;
}

} // namespace ztl
