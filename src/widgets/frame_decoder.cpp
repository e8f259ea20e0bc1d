/*
 * Turns one frame of the message monitor into "name: value" rows of Russian text. explainFrame
 * writes the rows common to both protocols, then lets the link protocol call back a FrameRows
 * visitor, which picks one of four explainers by protocol and direction. These check lengths
 * before they index into the bytes, name the header fields and judge the checksum or CRC. Payload
 * bytes then go through ztlDataMeaning or modbusDataMeaning, which turn an address or a register
 * into a byte offset, so that dataMeaning can serve both protocols. What a reply's data mean
 * depends on the request kind kept in the frame's context, since the bytes alone do not tell it.
 */
#include "widgets/frame_decoder.h"

#include "device/device_clock.h"
#include "device/device_config.h"
#include "device/device_diagnostics.h"
#include "device/device_identity.h"
#include "protocol/byte_order.h"
#include "protocol/device_time.h"
#include "protocol/link_protocol.h"
#include "protocol/modbus_codec.h"
#include "protocol/request_kinds.h"
#include "protocol/ztl_codec.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

namespace ztl {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Addresses, record sizes and the order of the memory areas used below come from these table rows,
// so a change of the request table changes the explanations with it.
const RequestKindRow &kIdentity = requestKind(RequestKind::ReadIdentity);
const RequestKindRow &kClock = requestKind(RequestKind::ReadClock);
const RequestKindRow &kDiagnostics = requestKind(RequestKind::ReadDiagnostics);
const RequestKindRow &kConfig = requestKind(RequestKind::ReadConfig);
const RequestKindRow &kTs = requestKind(RequestKind::ReadTsStates);
const RequestKindRow &kRetro = requestKind(RequestKind::ReadRetroRecords);

// High byte first: 0x08 0x00 gives 0x0800. There is no length here, so the caller must have made
// sure that two bytes stand at p.
std::uint16_t readBe16(const std::uint8_t *p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

QString hex16(unsigned value)
{
    return QString::asprintf("0x%04X", value & 0xFFFF);
}

// The name comes as UTF-8 because the callers pass Cyrillic literals as plain char strings.
QString row(const char *name, const QString &value)
{
    return QString::fromUtf8(name) + QStringLiteral(": ") + value;
}

QString bytesWord(std::size_t n)
{
    return QString::number(n) + QStringLiteral(" байт");
}

QString rangeText(std::size_t first, std::size_t count)
{
    // Without this return the unsigned first + count - 1 would wrap round for 0 and 0. Otherwise
    // the end is inclusive: first 24 and count 8 give bytes 24…31.
    if (count == 0)
        return QStringLiteral("нет байтов");
    return QStringLiteral("байты %1…%2").arg(first).arg(first + count - 1);
}

// Which area of the module's memory an address falls in (the ZTL-USB memory map).
QString areaOf(std::uint16_t address)
{
    // Half-open range: the address just after the record's last byte belongs to the next area.
    const auto within = [address](const RequestKindRow &r) {
        return address >= r.ztlAddress && address < r.ztlAddress + r.recordSize;
    };
    if (within(kIdentity))
        return QStringLiteral("идентификация");
    if (within(kClock))
        return QStringLiteral("часы");
    if (within(kDiagnostics))
        return QStringLiteral("диагностика");
    if (within(kConfig))
        return QStringLiteral("конфигурация с байта %1").arg(address - kConfig.ztlAddress);
    // The TS area is taken to reach up to the archive's start, however many records the module
    // has, and the archive has no upper limit. The last return is therefore reached only by
    // addresses below the TS records that lie in none of the four blocks tested above.
    if (address >= kTs.ztlAddress && address < kRetro.ztlAddress)
        return QStringLiteral("записи ТС");
    if (address >= kRetro.ztlAddress)
        return QStringLiteral("ретро посылки");
    return QStringLiteral("вне карты памяти");
}

// The meaning of data bytes of a kind that start at offset of its block.
QString clockMeaning(Bytes data)
{
    // fromBytes gets a bare pointer and cannot see the length, so a short record has to be turned
    // away here. Bytes beyond the record are ignored.
    if (data.size() < DeviceTime::kSize)
        return QStringLiteral("неполная запись часов (%1 из 9)").arg(data.size());
    const DeviceTime time = DeviceTime::fromBytes(data.data());
    // The braces widen the fields to the unsigned that %u expects, and would not compile if a
    // field's type could not be widened without loss.
    return clockGridText(time) + QString::asprintf(".%03u, день недели %u",
                                                   unsigned{time.millisecond},
                                                   unsigned{time.dayOfWeek});
}

QStringList identityMeaning(Bytes data)
{
    // The copy below takes a full block from the data, so a shorter one is reported by its size
    // and not decoded in part.
    if (data.size() < DeviceIdentity::kSize)
        return {row("Данные",
                    QStringLiteral("неполный блок идентификации (%1 из 32)").arg(data.size()))};
    DeviceIdentity identity;
    std::copy_n(data.begin(), DeviceIdentity::kSize, identity.bytes.begin());
    // The application signature is tried first, then the bootloader's. A block with neither still
    // gets its identity text, with the program called unknown.
    const QString program = isApplicationSignature(identity) ? QStringLiteral("приложение")
                            : isBootloaderSignature(identity)
                                ? QStringLiteral("загрузчик")
                                : QStringLiteral("неизвестная подпись");
    return {row("Идентификация", identityText(identity)), row("Программа", program)};
}

QStringList diagnosticsMeaning(Bytes data)
{
    // As with the identity block, exactly kSize bytes are copied below, so less than that ends
    // here.
    if (data.size() < DeviceDiagnostics::kSize)
        return {row("Данные", QStringLiteral("неполная диагностика (%1 из 6)").arg(data.size()))};
    DeviceDiagnostics d;
    std::copy_n(data.begin(), DeviceDiagnostics::kSize, d.bytes.begin());
    const DiagnosticsTexts t = diagnosticsTexts(d);
    auto board = [](std::uint8_t code, const QString &state) {
        return QStringLiteral("%1 (код %2), %3")
            .arg(boardName(code).value_or(QStringLiteral("???")))
            .arg(code)
            .arg(state);
    };
    return {
        row("Причина сброса", t.resetCauses.value_or(QStringLiteral("нет"))),
        row("Конфигурация", t.configuration),
        row("Часы", t.clockSync),
        row("Батарея", t.battery + QStringLiteral(" В")),
        row("Плата №1", board(d.board1Code(), t.board1State)),
        row("Плата №2", board(d.board2Code(), t.board2State)),
    };
}

// A stretch of the 128-byte configuration block; its first 24 bytes are the named fields.
QStringList configMeaning(std::size_t offset, Bytes data)
{
    QStringList rows{
        row("Конфигурация", rangeText(offset, data.size()) + QStringLiteral(" из 128"))};
    // The named fields can be read only from a piece that starts the block and holds all of them.
    // A piece of 64 bytes at offset 64 gets just the range row, "байты 64…127 из 128".
    if (offset != 0 || data.size() < DeviceConfig::kFieldsSize)
        return rows;
    DeviceConfig c;
    // The limit keeps data longer than the block from running over the end of c.bytes. The data
    // may also be shorter than the block, as the check above asks only for the part with the named
    // fields.
    std::copy_n(data.begin(), std::min(data.size(), DeviceConfig::kSize), c.bytes.begin());
    rows << row("Поля", QStringLiteral("скорость %1, паритет %2, стоп-биты %3, адрес %4, "
                                       "протокол %5, адрес ТС %6, адрес ТУ %7")
                            .arg(c.baudRate())
                            .arg(c.parity())
                            .arg(c.stopBits())
                            .arg(c.netAddress())
                            .arg(c.lineProtocol())
                            .arg(c.tsStartAddress())
                            .arg(c.tuStartAddress()));
    return rows;
}

// Gives the numbers, counted from 1, of the records that the bytes touch; a record touched in part
// counts too. With records of 8 bytes, offset 16 and count 24 give indexes 2 and 39 / 8 = 4, shown
// as records 3 to 5. recordSize must not be 0.
QString recordsMeaning(const char *what, std::size_t offset, std::size_t count,
                       std::size_t recordSize)
{
    // With no bytes there is no last record, and offset + count - 1 would wrap at offset 0.
    if (count == 0)
        return QString::fromUtf8(what) + QStringLiteral(": нет байтов");
    const std::size_t first = offset / recordSize;
    const std::size_t last = (offset + count - 1) / recordSize;
    return QString::fromUtf8(what) + QStringLiteral(": с %1 по %2 (%3)")
                                         .arg(first + 1)
                                         .arg(last + 1)
                                         .arg(rangeText(offset, count));
}

// What the data bytes of a read (or a write's payload) mean for the kind. offset is where the
// bytes stand inside the records they belong to (the configuration block, the TS or archive
// records); none when they stand before them.
QStringList dataMeaning(RequestKind kind, std::optional<std::size_t> offset, Bytes data)
{
    // Identity, clock and diagnostics are decoded from their first byte and take no notice of
    // offset. The configuration and the records need it to say which part is shown, so without an
    // offset they give no rows.
    switch (kind) {
    case RequestKind::ReadIdentity:
        return identityMeaning(data);
    case RequestKind::ReadClock:
    case RequestKind::WriteClock:
        return {row("Часы", clockMeaning(data))};
    case RequestKind::ReadDiagnostics:
        return diagnosticsMeaning(data);
    case RequestKind::ReadConfig:
    case RequestKind::WriteConfig:
        if (!offset)
            return {};
        return configMeaning(*offset, data);
    case RequestKind::ReadTsStates:
        if (!offset)
            return {};
        return {recordsMeaning("Записи ТС", *offset, data.size(), kTs.recordSize)};
    case RequestKind::ReadRetroRecords:
        if (!offset)
            return {};
        return {recordsMeaning("Ретро посылки", *offset, data.size(), kRetro.recordSize)};
    default:
        return {};
    }
}

// The same at a ZTL-USB address.
QStringList ztlDataMeaning(RequestKind kind, std::uint16_t address, Bytes data)
{
    // An address below the base gives no offset, because the difference would be negative and turn
    // into a huge std::size_t.
    const auto from = [address](std::uint16_t base) -> std::optional<std::size_t> {
        if (address < base)
            return std::nullopt;
        return std::size_t(address - base);
    };
    // Records read in pieces stand at an offset from their address; the others at 0.
    const RequestKindRow *row = findRequestKind(kind);
    // A kind that is not in the table, stands at one place or has no record size is read from
    // offset 0 whatever the address says. Here row is the table entry and hides the row() helper
    // of the same name.
    if (row == nullptr || row->onePlace || row->recordSize == 0)
        return dataMeaning(kind, 0, data);
    return dataMeaning(kind, from(row->ztlAddress), data);
}

// Explains the payload of a ZTL-USB command: byte 0 is the code, and what follows depends on it. A
// missing argument is said in words, so a cut command still gets its name.
QString commandText(Bytes payload)
{
    if (payload.empty())
        return QStringLiteral("нет кода команды");
    const std::uint8_t code = payload[0];
    // The block number is two bytes, high byte first, after the code: 05 00 0C reads as command 5,
    // block 12.
    auto block = [&] {
        return payload.size() >= 3 ? QStringLiteral(", блок %1").arg(readBe16(payload.data() + 1))
                                   : QStringLiteral(", без номера блока");
    };
    switch (code) {
    case 0:
        // Both the output number and the state byte are needed. 00 03 01 reads as TU 3 on; a
        // nonzero state of another value is shown as on too.
        if (payload.size() < 3)
            return QStringLiteral("0 — ТУ, без номера выхода");
        return QStringLiteral("0 — ТУ %1 %2")
            .arg(payload[1])
            .arg(payload[2] ? QStringLiteral("включить") : QStringLiteral("выключить"));
    case 2:
        return QStringLiteral("2 — число ретро посылок");
    case 3:
        return QStringLiteral("3 — перезапуск модуля");
    case 5:
        return QStringLiteral("5 — записать блок ПО") + block();
    case 6:
        return QStringLiteral("6 — проверить образ ПО");
    case 7:
        return QStringLiteral("7 — завершить обновление ПО");
    case 8:
        return QStringLiteral("8 — пустой блок ПО") + block();
    default:
        return QStringLiteral("%1 — неизвестная").arg(code);
    }
}

// What a command's reply data say, for the kinds whose replies the program reads.
QStringList commandReplyMeaning(RequestKind kind, Bytes data)
{
    // Data are the bytes of a reply already accepted by decodeZtlReply. Their length is still
    // checked for each kind that reads them, since a well-formed reply may carry fewer bytes than
    // its kind needs.
    switch (kind) {
    case RequestKind::ReadRetroCount:
        if (data.empty())
            return {row("Ретро посылок", QStringLiteral("не сказано"))};
        return {row("Ретро посылок", QString::number(data[0]))};
    case RequestKind::VerifyFirmware:
        if (data.size() < 2)
            return {row("Проверка образа", QStringLiteral("ответ без результата"))};
        // Byte 1 has opposite senses in the two firmware replies: here nonzero means that the
        // image is correct, while for FinishFirmwareUpdate below nonzero means an error.
        return {row("Проверка образа", data[1] ? QStringLiteral("образ верен")
                                               : QStringLiteral("ошибка контрольной суммы"))};
    case RequestKind::FinishFirmwareUpdate:
        if (data.size() < 2)
            return {row("Завершение", QStringLiteral("ответ без результата"))};
        return {row("Завершение", data[1] ? QStringLiteral("ошибка обновления ПО")
                                          : QStringLiteral("обновление завершено"))};
    case RequestKind::SetTu:
        // The data are not looked at: an accepted reply to the request is itself the confirmation.
        return {row("ТУ", QStringLiteral("переключение подтверждено"))};
    default:
        return {};
    }
}

QString operationName(std::uint8_t op)
{
    switch (op) {
    case 0:
        return QStringLiteral("0 — чтение");
    case 1:
        return QStringLiteral("1 — запись");
    case 2:
        return QStringLiteral("2 — команда");
    case 3:
        return QStringLiteral("3 — данные ПО");
    default:
        return QStringLiteral("%1 — неизвестная").arg(op);
    }
}

// A request is laid out as start mark, length n, two address bytes, operation, n payload bytes and
// checksum, which makes n + 6 bytes; with n = 2 that is 8. Both size checks must come before the
// fields are read, as the subspans below rely on them.
QStringList explainZtlRequest(const MonitorFrame &frame, Bytes b)
{
    if (b.size() < 6 || b[0] != kZtlStartMark)
        return {row("Кадр", QStringLiteral("не кадр ZTL-USB (%1)").arg(bytesWord(b.size())))};
    const std::size_t n = b[1];
    if (b.size() < n + 6)
        return {row(
            "Кадр",
            QStringLiteral("короче своей длины: %1 из %2").arg(bytesWord(b.size())).arg(n + 6))};
    const std::uint16_t address = readBe16(b.data() + 2);
    const std::uint8_t op = b[4];
    const Bytes payload = b.subspan(5, n);
    QStringList rows{row("Операция", operationName(op))};
    switch (op) {
    case 0:
        // In a read request the payload is not data: its first two bytes are the number of bytes
        // asked for. That is why the count comes from there and not from n.
        rows << row("Адрес",
                    hex16(address) + QStringLiteral(" (") + areaOf(address) + QLatin1Char(')'));
        rows << row("Количество",
                    n >= 2 ? bytesWord(readBe16(payload.data())) : QStringLiteral("не указано"));
        break;
    case 1:
        rows << row("Адрес",
                    hex16(address) + QStringLiteral(" (") + areaOf(address) + QLatin1Char(')'));
        rows << row("Количество", bytesWord(n));
        rows << ztlDataMeaning(frame.context.kind, address, payload);
        break;
    case 2:
        rows << row("Команда", commandText(payload));
        break;
    case 3:
        // For firmware data the address field holds an offset inside the block, so it is shown as
        // a plain number and not looked up in the memory map.
        rows << row("Смещение в блоке", QString::number(address));
        rows << row("Количество", bytesWord(n));
        break;
    default:
        rows << row("Адрес", hex16(address)) << row("Количество", bytesWord(n));
        break;
    }
    // The sum runs from the length byte through the checksum byte, n + 5 bytes, leaving out the
    // start mark. A correct checksum brings the total to 0. Bytes after the frame do not enter the
    // sum and are counted in a row of their own.
    const bool sumOk = ztlByteSum(b.subspan(1, n + 5)) == 0;
    rows << row("Контрольная сумма", sumOk ? QStringLiteral("верна") : QStringLiteral("неверна"));
    if (b.size() > n + 6)
        rows << row("Лишние байты", QString::number(b.size() - n - 6));
    return rows;
}

// Explains a reply in three stages: a short one-letter reply, then a frame the decoder refused,
// then an accepted one. The decoder puts the payload into data, and reply.length says how much of
// that buffer is filled.
QStringList explainZtlReply(const MonitorFrame &frame, Bytes b)
{
    ZtlDataBuffer data{};
    const ZtlReply reply = decodeZtlReply(b, data);
    // One byte with CR LF is a complete answer of the module and not a cut frame, so it is handled
    // before the status is looked at.
    if (b.size() == 3 && b[1] == '\r' && b[2] == '\n') {
        const char letter = static_cast<char>(b[0]);
        const QString meaning = letter == 'D' ? QStringLiteral("модуль отверг данные")
                                : letter == 'X' ? QStringLiteral("модуль нашёл ошибку "
                                                                 "контрольной суммы запроса")
                                                : QStringLiteral("ошибка без своего значения");
        // A byte outside printable ASCII is shown as hex, so that control characters do not get
        // into the text.
        const QString shown = b[0] >= 0x20 && b[0] < 0x7F ? QString(QLatin1Char(letter))
                                                          : QString::asprintf("0x%02X", b[0]);
        return {row("Короткий ответ", shown + QStringLiteral(" — ") + meaning)};
    }
    // Finds a reason for the refusal by testing mark, length and checksum in turn, and by
    // elimination names the frame's end. The order matters: b[1] is read only after the size is
    // known to allow it, and the sum only when the whole frame is there. A reply is n + 9 bytes,
    // the request's layout plus '.' CR LF.
    if (reply.status != ZtlReplyStatus::ZtlOk) {
        QString why;
        if (b.empty() || b[0] != kZtlStartMark)
            why = QStringLiteral("нет начала кадра ':'");
        else if (b.size() < 2u || b.size() < std::size_t(b[1]) + 9)
            why = QStringLiteral("короче своей длины");
        else if (ztlByteSum(b.subspan(1, std::size_t(b[1]) + 5)) != 0)
            why = QStringLiteral("контрольная сумма неверна");
        else
            why = QStringLiteral("нет конца кадра '.' CR LF");
        return {row("Кадр", QStringLiteral("ошибочный: ") + why)};
    }
    // The decoder has accepted the frame by now, so the header is read without further size
    // checks.
    const std::size_t n = b[1];
    const std::uint16_t address = readBe16(b.data() + 2);
    QStringList rows{row("Операция", operationName(reply.operation))};
    switch (reply.operation) {
    case 0:
        rows << row("Адрес",
                    hex16(address) + QStringLiteral(" (") + areaOf(address) + QLatin1Char(')'));
        rows << row("Количество", bytesWord(n));
        rows << ztlDataMeaning(frame.context.kind, address, Bytes(data.data(), reply.length));
        break;
    case 2:
        rows << row("Данные", bytesWord(n));
        rows << commandReplyMeaning(frame.context.kind, Bytes(data.data(), reply.length));
        break;
    case 3:
        rows << row("Смещение в блоке", QString::number(reply.address));
        rows << row("Принято", bytesWord(reply.length));
        break;
    default:
        // A reply to a write, operation 1, has no case of its own and lands here: the address with
        // a confirmation, without data.
        rows << row("Адрес", hex16(address)) << row("Подтверждение", QStringLiteral("без данных"));
        break;
    }
    // Not computed again: a frame with a wrong sum has already left through the refusal branch.
    rows << row("Контрольная сумма", QStringLiteral("верна"));
    return rows;
}

QString functionName(std::uint8_t function)
{
    // The top bit marks an exception reply. Dropping it names the function that failed: 0x83 is
    // shown as function 3.
    switch (function & 0x7F) {
    case 2:
        return QStringLiteral("2 — чтение дискретных входов");
    case 3:
        return QStringLiteral("3 — чтение регистров хранения");
    case 4:
        return QStringLiteral("4 — чтение входных регистров");
    case 5:
        return QStringLiteral("5 — запись катушки");
    case 16:
        return QStringLiteral("16 — запись регистров");
    default:
        return QStringLiteral("%1 — не используется программой").arg(function & 0x7F);
    }
}

QString crcRow(Bytes b)
{
    // Two bytes are the CRC itself, so at least one more is needed for it to cover anything.
    if (b.size() < 3)
        return row("CRC", QStringLiteral("кадр слишком короток"));
    const std::uint16_t wanted = crc16Modbus(b.first(b.size() - 2));
    // Modbus-RTU sends the CRC low byte first, unlike the other 16-bit fields of the frame, which
    // are read with readBe16.
    const std::uint16_t carried = readLe16(b.data() + b.size() - 2);
    if (wanted == carried)
        return row("CRC", QStringLiteral("верна (%1)").arg(hex16(carried)));
    return row(
        "CRC",
        QStringLiteral("неверна: в кадре %1, должна быть %2").arg(hex16(carried), hex16(wanted)));
}

// Modbus-RTU registers hold the module's records byte for byte, two bytes a register: the
// configuration is read whole, the TS records from register 0x0800, the archive not at all.
QStringList modbusDataMeaning(const FrameContext &c, Bytes data)
{
    const RequestKindRow *row = findRequestKind(c.kind);
    // Kinds that do not go over Modbus-RTU get no rows, even if the context names one of them.
    if (row != nullptr && !row->overModbusRtu)
        return {};
    if (c.kind != RequestKind::ReadTsStates)
        return dataMeaning(c.kind, 0, data);
    // A start below the first TS register has no place among the records, and the unsigned offset
    // would become huge. Otherwise registers turn into bytes by doubling: start 0x0810 against
    // 0x0800 is 16 registers, so offset 32.
    if (c.startRegister < row->modbusRegister)
        return {};
    return dataMeaning(c.kind, std::size_t(c.startRegister - row->modbusRegister) * 2, data);
}

QStringList explainModbusRequest(const MonitorFrame &frame, Bytes b)
{
    // Eight bytes are station, function, two 16-bit fields and the CRC. With fewer, the fields
    // would run into the CRC or past the end, so the size and the CRC row are given instead.
    if (b.size() < 8)
        return {row("Кадр", QStringLiteral("слишком короткий: ") + bytesWord(b.size())), crcRow(b)};
    const std::uint8_t function = b[1];
    const std::uint16_t first = readBe16(b.data() + 2);
    const std::uint16_t second = readBe16(b.data() + 4);
    QStringList rows{row("Станция", QString::number(b[0])), row("Функция", functionName(function))};
    // Function 5 carries a coil number and a value, where 0xFF00 switches on and 0x0000 off. The
    // other functions are read as a first register and a quantity.
    if (function == 5) {
        rows << row("Катушка", QString::number(first));
        rows << row("Значение", hex16(second) + (second == 0xFF00 ? QStringLiteral(" (включить)")
                                                 : second == 0x0000 ? QStringLiteral(" (выключить)")
                                                                    : QStringLiteral(" (не 0xFF00 "
                                                                                     "и не 0)")));
    } else {
        rows << row("Регистр", hex16(first));
        rows << row("Количество", QString::number(second) + QStringLiteral(" рег."));
    }
    if (function == 16) {
        // Function 16 adds a byte count in b[6] and the data from b[7]. Two registers make a count
        // of 4 and a frame of 4 + 9 = 13 bytes. Without this check the subspan could reach past
        // the buffer.
        if (b.size() < 9 || b.size() < std::size_t(b[6]) + 9) {
            rows << row("Кадр", QStringLiteral("короче своего числа байтов"));
        } else {
            rows << row("Байт данных", QString::number(b[6]));
            rows << modbusDataMeaning(frame.context, b.subspan(7, b[6]));
        }
    }
    rows << crcRow(b);
    return rows;
}

// Explains as much of a reply as its length allows, so a damaged one still shows station and
// function, with the CRC row last. The context tells which station and function were asked, and a
// different one in the reply is pointed out.
QStringList explainModbusReply(const MonitorFrame &frame, Bytes b)
{
    const FrameContext &c = frame.context;
    QStringList rows;
    if (b.size() < 2) {
        rows << row("Кадр", QStringLiteral("слишком короткий: ") + bytesWord(b.size()));
        rows << crcRow(b);
        return rows;
    }
    // The CRC taken over a frame together with its own two CRC bytes comes to 0 when the frame is
    // intact, so nothing has to be cut off here.
    const bool crcOk = b.size() >= 4 && crc16Modbus(b) == 0;
    rows << row("Станция",
                QString::number(b[0]) + (b[0] == c.station
                                             ? QString()
                                             : QStringLiteral(" (ожидалась %1)").arg(c.station)));
    rows << row("Функция", functionName(b[1]));
    // The last two bytes are left out as the CRC only when four or more are there; a shorter reply
    // is kept whole, so that its station and function stay readable.
    const Bytes body = b.first(b.size() >= 4 ? b.size() - 2 : b.size());
    if (b[1] & 0x80) {
        // An exception reply carries its code in the third byte. If the frame was cut before it,
        // the row is left out.
        if (body.size() >= 3) {
            const std::uint8_t code = body[2];
            const QString name = code == 1 ? QStringLiteral("недопустимая функция")
                                 : code == 2 ? QStringLiteral("недопустимый адрес данных")
                                 : code == 3 ? QStringLiteral("недопустимое значение")
                                 : code == 4 ? QStringLiteral("отказ устройства")
                                             : QStringLiteral("иное");
            rows << row("Исключение", QStringLiteral("%1 — %2").arg(code).arg(name));
        }
    } else if (b[1] == 2 || b[1] == 3 || b[1] == 4) {
        if (body.size() >= 3) {
            const std::size_t count = body[2];
            // The byte count is the reply's own claim and may exceed what arrived. A count of 8 in
            // a frame cut to 10 bytes leaves a body of 8 and 8 - 3 = 5 data bytes, shown as "8 (в
            // кадре 5)". The subtraction cannot wrap, as the body has at least 3 bytes here.
            const std::size_t present = std::min(count, body.size() - 3);
            rows << row("Байт данных",
                        QString::number(count) + (present < count
                                                      ? QStringLiteral(" (в кадре %1)").arg(present)
                                                      : QString()));
            // Data are put into words only under a correct CRC; otherwise damaged bytes would read
            // as believable values. The count row above is shown either way.
            if (crcOk)
                rows << modbusDataMeaning(c, body.subspan(3, present));
        }
    } else if ((b[1] == 5 || b[1] == 16) && body.size() >= 6) {
        // Replies to both writes have the same layout, number at byte 2 and value or quantity at
        // byte 4, so one branch serves coils and registers.
        rows << row(b[1] == 5 ? "Катушка" : "Регистр",
                    b[1] == 5 ? QString::number(readBe16(body.data() + 2))
                              : hex16(readBe16(body.data() + 2)));
        rows << row(b[1] == 5 ? "Значение" : "Количество",
                    b[1] == 5
                        ? hex16(readBe16(body.data() + 4))
                        : QString::number(readBe16(body.data() + 4)) + QStringLiteral(" рег."));
    }
    // A function of 0 in the context means there is nothing to compare with. The exception bit is
    // dropped first, so a refusal of the asked function does not count as a different one.
    if (c.function != 0 && (b[1] & 0x7F) != c.function)
        rows << row("Функция запроса", QString::number(c.function));
    rows << crcRow(b);
    return rows;
}

// What a request asked of the module, in the engineer's words.
QString kindText(RequestKind kind)
{
    if (const RequestKindRow *row = findRequestKind(kind))
        return QString::fromUtf8(row->description);
    // A kind outside the table is shown by its number, so the row stays in place.
    return QStringLiteral("неизвестный (%1)").arg(static_cast<int>(kind));
}

// The frame's own rows, by the protocol it went over.
class FrameRows final : public ProtocolVisitor {
public:
    // Keeps a reference to the frame and a view of its bytes, so both must outlive the visitor;
    // explainFrame uses it as a local for one visit.
    FrameRows(const MonitorFrame &frame, Bytes bytes) : frame_(frame), b_(bytes) {}
    void ztlUsb() override
    {
        rows = sent() ? explainZtlRequest(frame_, b_) : explainZtlReply(frame_, b_);
    }
    void modbusRtu() override
    {
        rows = sent() ? explainModbusRequest(frame_, b_) : explainModbusReply(frame_, b_);
    }
    // The result of the visit: empty until the protocol has called one of the two overrides.
    QStringList rows;

private:
    bool sent() const { return frame_.direction == FrameDirection::Sent; }
    const MonitorFrame &frame_;
    Bytes b_;
};

} // namespace

QStringList explainFrame(const MonitorFrame &frame)
{
    // The empty list tells explainMonitorLine that the line is no exchange line.
    if (frame.direction == FrameDirection::None)
        return {};
    // A view of the frame's byte array without a copy, seen as unsigned so that bytes from 0x80 up
    // do not turn negative in the arithmetic.
    const Bytes b(reinterpret_cast<const std::uint8_t *>(frame.bytes.constData()),
                  static_cast<std::size_t>(frame.bytes.size()));
    const bool sent = frame.direction == FrameDirection::Sent;
    const LinkProtocol &protocol = linkProtocol(frame.context.protocol);
    QStringList rows{
        row("Направление", sent ? QStringLiteral("ПК → модуль") : QStringLiteral("модуль → ПК")),
        row("Протокол", QString::fromUtf8(protocol.name())),
        row("Запрос", kindText(frame.context.kind)),
        row("Длина", bytesWord(b.size())),
    };
    // An empty received frame means that no answer came, so the explainers are not asked. An empty
    // sent frame does go on to them and is reported as malformed.
    if (!sent && b.empty()) {
        rows << row("Ответ", QStringLiteral("нет"));
        return rows;
    }
    FrameRows frameRows(frame, b);
    // The protocol calls back the override that fits it, so no switch over protocols is needed
    // here.
    protocol.visit(frameRows);
    rows << frameRows.rows;
    return rows;
}

QStringList explainMonitorLine(const MonitorLine &line)
{
    QStringList rows = explainFrame(line.frame);
    if (rows.isEmpty() || line.frame.direction != FrameDirection::Received)
        return rows;
    // The received line is "> time count Байт " and three characters a byte, then the result.
    const QString marker = QStringLiteral(" Байт ");
    const qsizetype at = line.text.indexOf(marker);
    if (at < 0)
        return rows;
    // The result begins after the marker's 6 characters and 3 for each byte: with the marker at 10
    // and 2 bytes that is 10 + 6 + 6 = 22. The count is taken from the frame and not from the
    // text, so the two must belong together. For a position past the end mid() gives an empty
    // string, and no result row is added.
    const qsizetype resultAt = at + marker.size() + 3 * line.frame.bytes.size();
    const QString result = line.text.mid(resultAt).trimmed();
    if (!result.isEmpty())
        rows << row("Итог", result);
    return rows;
}

QString explanationText(const QStringList &rows)
{
    return rows.join(QLatin1Char('\n'));
}

} // namespace ztl
