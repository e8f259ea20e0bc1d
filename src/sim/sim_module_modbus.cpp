// The module's side of Modbus-RTU: holding registers, discrete inputs and coils.

#include "sim/sim_bytes.h"
#include "sim/sim_module.h"

#include "protocol/byte_order.h"
#include "protocol/modbus_codec.h"

namespace ztl {

using sim_bytes::bytesOf;
using sim_bytes::hex16;

namespace {

// Each base opens a range that ends at the next base, wider than the data behind it. Register
// numbers count 16-bit words, so 0x0209 is byte 18 of the configuration.
constexpr std::uint16_t kIdentityRegisterBase = 0x0100;
constexpr std::uint16_t kConfigRegisterBase = 0x0200;
constexpr std::uint16_t kClockRegisterBase = 0x0500;
constexpr std::uint16_t kDiagnosticsRegisterBase = 0x0700;
constexpr std::uint16_t kTsRegisterBase = 0x0800;

// Standard Modbus exception codes. The handlers below return one as a body of a single byte.
constexpr std::uint8_t kIllegalFunction = 1;
constexpr std::uint8_t kIllegalDataAddress = 2;
constexpr std::uint8_t kIllegalDataValue = 3;

// Appends the CRC low byte first, so that a CRC run over the finished frame gives 0, the test
// applied to incoming requests.
QByteArray withCrc(QByteArray frame)
{
    const auto *p = reinterpret_cast<const std::uint8_t *>(frame.constData());
    const std::uint16_t crc = crc16Modbus({p, static_cast<std::size_t>(frame.size())});
    frame += static_cast<char>(lowByte(crc));
    frame += static_cast<char>(highByte(crc));
    return frame;
}

// A reply body without station address and CRC; an exception is marked by its code.
struct ModbusAnswer {
    QByteArray body;
    std::uint8_t exception = 0;
};

} // namespace

SimResponse SimModule::handleModbus(const QByteArray &request)
{
    SimResponse response;
    const auto *b = reinterpret_cast<const std::uint8_t *>(request.constData());
    const auto size = static_cast<std::size_t>(request.size());
    // Four bytes are the least a frame can have: address, function and two of CRC. A bad CRC or
    // another station's address gets silence; past these two checks each request gets a reply, if
    // only an exception.
    if (size < 4 || crc16Modbus({b, size}) != 0) {
        response.note = QStringLiteral("CRC wrong: not answered");
        return response;
    }
    if (b[0] != settings_.stationAddress) {
        response.note = QStringLiteral("for station %1: not answered").arg(b[0]);
        return response;
    }
    const std::uint8_t function = b[1];
    // Modbus-RTU sends its fields high byte first, unlike the little-endian values inside the
    // configuration: bytes 01 F4 give 500.
    const auto field = [&](std::size_t at) {
        return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
    };
    // The high bit of the function marks a refusal, so function 3 comes back as 0x83. The text is
    // added to the note already there, which is why the handlers write their note before they
    // check anything.
    const auto exception = [&](std::uint8_t code) {
        QByteArray frame;
        frame += static_cast<char>(settings_.stationAddress);
        frame += static_cast<char>(function | 0x80);
        frame += static_cast<char>(code);
        if (!response.note.isEmpty())
            response.note += QStringLiteral(": ");
        response.note += QStringLiteral("exception %1").arg(code);
        return withCrc(frame);
    };
    const bool fixedFrame = size == 8;

    QByteArray body;
    switch (function) {
    case 2:
        // Set before the checks, so that a refused request still counts for the fault rules of its
        // kind. For functions 3 and 16 the address decides the kind, inside the handlers.
        response.kind = RequestKind::ReadTsStates;
        if (!fixedFrame)
            return response.reply = exception(kIllegalDataValue), response;
        body = modbusReadInputs(field(2), field(4), response);
        break;
    case 3:
        if (!fixedFrame)
            return response.reply = exception(kIllegalDataValue), response;
        body = modbusReadRegisters(field(2), field(4), response);
        break;
    case 5:
        response.kind = RequestKind::SetTu;
        if (!fixedFrame)
            return response.reply = exception(kIllegalDataValue), response;
        body = modbusWriteCoil(field(2), field(4), response);
        break;
    case 16: {
        // The size test comes first so that b[6] exists. The byte count is matched to the frame
        // here, but to the register quantity only in the handler, since a clock write may be one
        // byte short.
        if (size < 9 || size != 9u + b[6])
            return response.reply = exception(kIllegalDataValue), response;
        body = modbusWriteRegisters(field(2), field(4), {b + 7, b[6]}, response);
        break;
    }
    default:
        response.note = QStringLiteral("function %1").arg(function);
        response.reply = exception(kIllegalFunction);
        return response;
    }
    // The handlers return one byte, the exception code, when they refuse.
    if (body.size() == 1) {
        // No accepted request is mistaken for a refusal: a read body holds its count and at least
        // one data byte, a write body four bytes.
        response.reply = exception(static_cast<std::uint8_t>(body[0]));
        return response;
    }
    QByteArray frame;
    frame += static_cast<char>(settings_.stationAddress);
    frame += static_cast<char>(function);
    frame += body;
    response.reply = withCrc(frame);
    return response;
}

QByteArray SimModule::modbusReadRegisters(std::uint16_t start, std::uint16_t quantity,
                                          SimResponse &response)
{
    // A read is served from a byte copy of one block, picked by the start address alone; it cannot
    // run on into the next block.
    struct Block {
        std::uint16_t base;
        QByteArray bytes;
        RequestKind kind;
        const char *name;
    };
    std::optional<Block> block;
    // In the bootloader only the identity can be read; other addresses find no block and end in an
    // address exception.
    if (start >= kIdentityRegisterBase && start < kConfigRegisterBase) {
        block =
            Block{kIdentityRegisterBase, bytesOf(identity_), RequestKind::ReadIdentity, "identity"};
    } else if (!bootloader_) {
        if (start >= kConfigRegisterBase && start < kClockRegisterBase) {
            block = Block{kConfigRegisterBase, bytesOf(config_), RequestKind::ReadConfig,
                          "configuration"};
        } else if (start >= kClockRegisterBase && start < kDiagnosticsRegisterBase) {
            const DeviceTime::Bytes clockBytes = clock().toBytes();
            block = Block{kClockRegisterBase, bytesOf(clockBytes), RequestKind::ReadClock, "clock"};
        } else if (start >= kDiagnosticsRegisterBase && start < kTsRegisterBase) {
            const Diagnostics d = diagnostics();
            block = Block{kDiagnosticsRegisterBase, bytesOf(d), RequestKind::ReadDiagnostics,
                          "diagnostics"};
        } else if (start >= kTsRegisterBase) {
            block = Block{kTsRegisterBase, tsRecords(), RequestKind::ReadTsStates, "TS records"};
        }
    }
    response.note = QStringLiteral("read %1 registers at %2").arg(quantity).arg(hex16(start));
    if (block)
        response.kind = block->kind;
    // 125 registers are 250 bytes, which still fit the one-byte count of the reply.
    if (quantity < 1 || quantity > 125)
        return QByteArray(1, kIllegalDataValue);
    // Registers hold the bytes in order, two each; an odd block ends in a pad byte of 0.
    const std::uint32_t registers =
        static_cast<std::uint32_t>(block ? block->bytes.size() + 1 : 0) / 2;
    // Sizes round up to whole registers: the 6 diagnostics bytes make 3, the 9 clock bytes 5.
    // Without a block both values are 0, and the test below refuses before the block is used.
    const std::uint32_t first = block ? start - block->base : 0;
    if (!block || first + quantity > registers)
        return QByteArray(1, kIllegalDataAddress);
    // mid() stops at the end of the block. Reading all 5 clock registers asks for 10 bytes and
    // gets 9, so one zero is appended.
    QByteArray data = block->bytes.mid(first * 2, quantity * 2);
    data.append(quantity * 2 - data.size(), '\0');
    response.note = QStringLiteral("read %1, %2 registers at %3")
                        .arg(QLatin1String(block->name))
                        .arg(quantity)
                        .arg(hex16(start));
    return static_cast<char>(data.size()) + data;
}

QByteArray SimModule::modbusWriteRegisters(std::uint16_t start, std::uint16_t quantity,
                                           std::span<const std::uint8_t> data,
                                           SimResponse &response)
{
    response.note = QStringLiteral("write %1 registers at %2 (%3 bytes)")
                        .arg(quantity)
                        .arg(hex16(start))
                        .arg(data.size());
    // Only the start address is classified here; whether the whole write fits is checked per block
    // below.
    const bool inConfig = start >= kConfigRegisterBase && start < kClockRegisterBase;
    const bool inClock = start >= kClockRegisterBase && start < kDiagnosticsRegisterBase;
    if (inConfig)
        response.kind = RequestKind::WriteConfig;
    else if (inClock)
        response.kind = RequestKind::WriteClock;
    // 123 registers are 246 data bytes.
    if (quantity < 1 || quantity > 123)
        return QByteArray(1, kIllegalDataValue);
    if (bootloader_ || (!inConfig && !inClock))
        return QByteArray(1, kIllegalDataAddress);

    if (inClock) {
        // The clock is five registers of which the last byte is padding; the configurator
        // sends only the nine bytes that matter, other masters all ten.
        if (start != kClockRegisterBase || quantity != 5)
            return QByteArray(1, kIllegalDataAddress);
        if (data.size() != 9 && data.size() != 10)
            return QByteArray(1, kIllegalDataValue);
        // The size check above guarantees the nine bytes read here. An impossible date or time
        // leaves the clock as it was.
        if (!setClock(DeviceTime::fromBytes(data.data())))
            return QByteArray(1, kIllegalDataValue);
        response.note += QStringLiteral(": clock set");
    } else {
        // The end of the write is checked, not just its start: at 0x023F one register ends exactly
        // at byte 128 and passes, while two are refused.
        const std::uint32_t offset = (start - kConfigRegisterBase) * 2u;
        if (offset + quantity * 2u > kConfigSize)
            return QByteArray(1, kIllegalDataAddress);
        if (data.size() != quantity * 2u)
            return QByteArray(1, kIllegalDataValue);
        // Reached only after both checks, so a refused write changes nothing. New first input,
        // first coil and scheme values apply from the next request on.
        std::copy(data.begin(), data.end(), config_.begin() + offset);
        // Clears bit 0 of the status, which is set when the module is created and shows up in the
        // diagnostics.
        statusFlags_ &= static_cast<std::uint8_t>(~0x01);
        response.note += QStringLiteral(": configuration written");
    }
    // The reply to a write repeats start and quantity, not the data.
    QByteArray body;
    body += static_cast<char>(highByte(start));
    body += static_cast<char>(lowByte(start));
    body += static_cast<char>(highByte(quantity));
    body += static_cast<char>(lowByte(quantity));
    return body;
}

QByteArray SimModule::modbusReadInputs(std::uint16_t start, std::uint16_t quantity,
                                       SimResponse &response)
{
    response.note = QStringLiteral("read %1 inputs at %2").arg(quantity).arg(start);
    if (quantity < 1 || quantity > 2000)
        return QByteArray(1, kIllegalDataValue);
    // Input addresses are shifted by this configured start: with 100 here, address 103 is channel
    // 3 counted from 0.
    const std::uint32_t first = readLe16(config_.data() + 18);
    // The test for start < first must precede the unsigned subtraction, which would otherwise
    // wrap. With 18 inputs from 0, reading 8 at 10 passes and 9 is refused.
    if (bootloader_ || start < first || start - first + quantity > ts_.size())
        return QByteArray(1, kIllegalDataAddress);
    // Ten inputs take 2 bytes. The first input goes to bit 0 of the first byte, the tenth to bit 1
    // of the second, and unused bits stay 0.
    QByteArray bits((quantity + 7) / 8, '\0');
    for (std::uint32_t i = 0; i < quantity; ++i) {
        if (ts_[start - first + i].on)
            bits[i / 8] = static_cast<char>(bits[i / 8] | (1 << (i % 8)));
    }
    return static_cast<char>(bits.size()) + bits;
}

QByteArray SimModule::modbusWriteCoil(std::uint16_t coil, std::uint16_t value,
                                      SimResponse &response)
{
    response.note =
        QStringLiteral("write coil %1 = 0x%2").arg(coil).arg(value, 4, 16, QLatin1Char('0'));
    // A coil write knows two values, 0xFF00 for on and 0 for off.
    if (value != 0xFF00 && value != 0x0000)
        return QByteArray(1, kIllegalDataValue);
    const std::uint32_t first = readLe16(config_.data() + 20);
    // switchTu() comes last because it acts: it switches and logs the output, or returns false for
    // an output the boards do not have. With the default first coil of 100, coil 103 is TU 3.
    if (bootloader_ || coil < first || !switchTu(coil - first, value == 0xFF00))
        return QByteArray(1, kIllegalDataAddress);
    response.note = QStringLiteral("coil %1: TU %2 %3")
                        .arg(coil)
                        .arg(coil - first)
                        .arg(value == 0xFF00 ? "on" : "off");
    // An accepted coil write is answered with the same coil and value.
    QByteArray body;
    body += static_cast<char>(highByte(coil));
    body += static_cast<char>(lowByte(coil));
    body += static_cast<char>(highByte(value));
    body += static_cast<char>(lowByte(value));
    return body;
}

} // namespace ztl
