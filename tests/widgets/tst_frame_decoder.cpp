// A monitor line explains its frame: every request kind and its reply on both links, refused
// replies and broken frames. Frames are written out byte for byte; the checksum and CRC are
// added by the small helpers below, which restate the wire rules rather than call the codecs.

#include "widgets/frame_decoder.h"

#include <QTest>

#include <cstdint>
#include <vector>

using namespace ztl;

namespace {

using Bytes = std::vector<std::uint8_t>;

// ':' N addrH addrL op payload checksum (the two's complement of the sum of bytes 1..4+N).
Bytes ztlRequest(std::uint16_t address, std::uint8_t op, Bytes payload)
{
    // N is a single byte, so a payload may have at most 255 bytes. The address goes high byte
    // first, unlike the numbers inside the configuration block.
    Bytes f{0x3A, std::uint8_t(payload.size()), std::uint8_t(address >> 8),
            std::uint8_t(address & 0xFF), op};
    f.insert(f.end(), payload.begin(), payload.end());
    std::uint8_t sum = 0;
    // Starts at index 1 because ':' is not part of the sum, and wraps at 256. For 02 00 00 00 00
    // 20 the sum is 0x22 and the checksum 0xDE, as in the frame written out in the table of
    // explains_data.
    for (std::size_t i = 1; i < f.size(); ++i)
        sum = std::uint8_t(sum + f[i]);
    f.push_back(std::uint8_t(-sum));
    return f;
}

// The same frame and '.' CR LF.
Bytes ztlReply(std::uint16_t address, std::uint8_t op, Bytes data)
{
    // The end mark is added after the checksum and is not covered by it.
    Bytes f = ztlRequest(address, op, std::move(data));
    f.insert(f.end(), {'.', '\r', '\n'});
    return f;
}

// CRC-16/MODBUS appended low byte first.
Bytes withCrc(Bytes f)
{
    // Starts from 0xFFFF and shifts right with the reflected polynomial 0xA001. For 01 03 01 00 00
    // 10 the frame ends in 45 FA, which is the value 0xFA45.
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t b : f) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001) : std::uint16_t(crc >> 1);
    }
    f.push_back(std::uint8_t(crc & 0xFF));
    f.push_back(std::uint8_t(crc >> 8));
    return f;
}

// Joins a frame header and its data; the left side is taken by value, so the operands of the
// caller stay unchanged.
Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Round brackets are needed: with braces the vector would hold the two bytes n and value instead
// of n copies.
Bytes filled(std::size_t n, std::uint8_t value = 0)
{
    return Bytes(n, value);
}

// An identity block: "ApplZTL\0", version 2.7, texts.
Bytes identity()
{
    // The parts add up to the 32 bytes of the block: 8 for the name with its zero, 2 for the
    // version, 12 for the model and 10 for the serial number.
    Bytes b{'A', 'p', 'p', 'l', 'Z', 'T', 'L', 0, 2, 7};
    const char model[] = "ZTL-M1\0\0\0\0\0\0"; // bytes 10..21
    const char serial[] = "SN0042\0\0\0\0";    // bytes 22..31
    // The explicit lengths leave out the zero that the compiler adds to each literal; taking the
    // whole arrays would make the block 34 bytes long and shift the serial number.
    b.insert(b.end(), model, model + 12);
    b.insert(b.end(), serial, serial + 10);
    return b;
}

// 14:03:27.512 on Tuesday 5.3.2024
const Bytes kClock{5, 3, 24, 3, 14, 3, 27, 0x00, 0x02};
// flags: clock synchronised, board 2 in error; reset by power-on; boards ТС-18 and ТУ-32.
const Bytes kDiagnostics{0x0A, 0x04, 1, 0, 0xFF, 0x0F};

// The configuration's named fields: 115200 Bd, parity 0, stop bits 1, address 7, protocol 1,
// TS from 100, TU from 200.
Bytes configBlock()
{
    // Fields not set here stay zero, among them the parity in byte 4. The speed is stored low byte
    // first: 00 C2 01 00 is 0x0001C200, or 115200.
    Bytes c(128, 0);
    c[0] = 0x00;
    c[1] = 0xC2;
    c[2] = 0x01;
    c[3] = 0x00;
    c[5] = 1;
    c[6] = 7;
    c[7] = 1;
    // Only the low bytes of the two start addresses are set, which is enough for 100 and 200.
    c[18] = 100;
    c[20] = 200;
    return c;
}

// There is no range check: from + n must not exceed the size of b. A length of 0 gives an empty
// buffer.
Bytes slice(const Bytes &b, std::size_t from, std::size_t n)
{
    return Bytes(b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(from + n));
}

// Builds a monitor frame together with the request it belongs to. The expected station is fixed at
// 1. Function, register and quantity matter for Modbus replies, which don't repeat all of what was
// asked; they default to 0.
MonitorFrame frame(FrameDirection dir, ProtocolKind protocol, RequestKind kind, const Bytes &b,
                   std::uint8_t function = 0, std::uint16_t reg = 0, std::uint16_t quantity = 0)
{
    MonitorFrame f;
    f.direction = dir;
    f.context = {protocol, kind, 1, function, reg, quantity};
    // This QByteArray constructor copies the bytes, so the frame doesn't depend on the temporary
    // vectors built in the table.
    f.bytes = QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
    return f;
}

constexpr auto Sent = FrameDirection::Sent;
constexpr auto Received = FrameDirection::Received;
constexpr auto Ztl = ProtocolKind::ZtlUsb;
constexpr auto Modbus = ProtocolKind::ModbusRtu;

} // namespace

// Needed for the frame to be a column of the test table. The macro must stand at global scope,
// with the qualified type name, ahead of the first use.
Q_DECLARE_METATYPE(ztl::MonitorFrame)

class TestFrameDecoder : public QObject {
    Q_OBJECT
private slots:
    void explains_data();
    void explains();
    void resultTextComesFromTheLine();
    void linesThatAreNoFramesAreNotExplained();
    void neverReadsOutsideTheBytes();
};

void TestFrameDecoder::explains_data()
{
    // Each row pairs a frame with some lines its explanation must contain. Lines not listed are
    // not checked, so a row names just what is special about its frame.
    QTest::addColumn<MonitorFrame>("frame");
    QTest::addColumn<QStringList>("rows"); // each must be one of the explanation's rows

    using K = RequestKind;
    const QString ok = QStringLiteral("Контрольная сумма: верна");
    const QString zSent = QStringLiteral("Направление: ПК → модуль");
    const QString zRecv = QStringLiteral("Направление: модуль → ПК");
    const Bytes cfg = configBlock();

    // ZTL-USB: every kind as sent, and its reply
    QTest::newRow("ztl identity request")
        << frame(Sent, Ztl, K::ReadIdentity, ztlRequest(0x0000, 0, {0x00, 0x20}))
        << QStringList{zSent,
                       "Протокол: ZTL-USB",
                       "Запрос: чтение идентификации",
                       "Операция: 0 — чтение",
                       "Адрес: 0x0000 (идентификация)",
                       "Количество: 32 байт",
                       ok,
                       "Длина: 8 байт"};
    // The expected line gives the serial number ahead of the model, though the block stores them
    // the other way round, and none of the padding zeros.
    QTest::newRow("ztl identity reply")
        << frame(Received, Ztl, K::ReadIdentity, ztlReply(0x0000, 0, identity()))
        << QStringList{zRecv, "Идентификация: ApplZTL v 2.7 SN0042 ZTL-M1", "Программа: приложение",
                       ok};
    // 0x032D is 0x0300 plus 45, so this asks for the second piece; the payload 00 2D is the number
    // of bytes wanted, high byte first.
    QTest::newRow("ztl config chunk request")
        << frame(Sent, Ztl, K::ReadConfig, ztlRequest(0x032D, 0, {0x00, 0x2D}))
        << QStringList{"Адрес: 0x032D (конфигурация с байта 45)", "Количество: 45 байт"};
    // The named fields all lie in the first 45 bytes, so this piece is enough to list them.
    QTest::newRow("ztl first config chunk reply")
        << frame(Received, Ztl, K::ReadConfig, ztlReply(0x0300, 0, slice(cfg, 0, 45)))
        << QStringList{"Конфигурация: байты 0…44 из 128",
                       "Поля: скорость 115200, паритет 0, стоп-биты 1, адрес 7, протокол 1, "
                       "адрес ТС 100, адрес ТУ 200"};
    // 0x035A is offset 90, and 38 bytes from there end at byte 127. With pieces of 45 bytes the
    // block takes 45 + 45 + 38.
    QTest::newRow("ztl last config chunk reply")
        << frame(Received, Ztl, K::ReadConfig, ztlReply(0x035A, 0, slice(cfg, 90, 38)))
        << QStringList{"Конфигурация: байты 90…127 из 128"};
    QTest::newRow("ztl clock request")
        << frame(Sent, Ztl, K::ReadClock, ztlRequest(0x0100, 0, {0x00, 0x09}))
        << QStringList{"Адрес: 0x0100 (часы)", "Количество: 9 байт"};
    // The date comes first in the data: day, month, year from 2000 on, weekday, then the time. The
    // last two bytes are the milliseconds low byte first: 00 02 is 0x0200, or 512.
    QTest::newRow("ztl clock reply")
        << frame(Received, Ztl, K::ReadClock, ztlReply(0x0100, 0, kClock))
        << QStringList{"Часы: 14:03:27 / 05.03.2024.512, день недели 3"};
    QTest::newRow("ztl diagnostics request")
        << frame(Sent, Ztl, K::ReadDiagnostics, ztlRequest(0x0200, 0, {0x00, 0x06}))
        << QStringList{"Адрес: 0x0200 (диагностика)", "Количество: 6 байт"};
    // The third and fourth bytes, 1 and 0, are the board codes, which read as ТС-18 and ТУ-32; the
    // error of board 2 comes from the flags, not from its code.
    QTest::newRow("ztl diagnostics reply")
        << frame(Received, Ztl, K::ReadDiagnostics, ztlReply(0x0200, 0, kDiagnostics))
        << QStringList{"Причина сброса: Включение питания",
                       "Конфигурация: Установки пользователя (конфигурация считана).",
                       "Часы: Синхронизация времени - да.",
                       "Батарея: 9.90 В",
                       "Плата №1: ТС-18 (код 1), Нет ошибок.",
                       "Плата №2: ТУ-32 (код 0), Ошибка."};
    // A write carries data instead of a byte count, so the quantity is taken from the length of
    // the payload, here 58.
    QTest::newRow("ztl config write, first chunk")
        << frame(Sent, Ztl, K::WriteConfig, ztlRequest(0x0300, 1, slice(cfg, 0, 58)))
        << QStringList{"Операция: 1 — запись", "Количество: 58 байт",
                       "Конфигурация: байты 0…57 из 128"};
    // An acknowledgement has N = 0: nothing but the header, the checksum and the end mark.
    QTest::newRow("ztl write acknowledged")
        << frame(Received, Ztl, K::WriteConfig, ztlReply(0x0300, 1, {}))
        << QStringList{"Операция: 1 — запись", "Подтверждение: без данных", ok};
    QTest::newRow("ztl clock write")
        << frame(Sent, Ztl, K::WriteClock, ztlRequest(0x0100, 1, kClock))
        << QStringList{"Часы: 14:03:27 / 05.03.2024.512, день недели 3"};
    // The payload is the command 0, the output's number and the state: 1 switches on, 0 switches
    // off.
    QTest::newRow("ztl TU on") << frame(Sent, Ztl, K::SetTu,
                                        ztlRequest(0x0000, 2, {0x00, 0x05, 0x01}))
                               << QStringList{"Операция: 2 — команда",
                                              "Команда: 0 — ТУ 5 включить"};
    // 0x11 appears in the explanation as the decimal number 17.
    QTest::newRow("ztl TU off") << frame(Sent, Ztl, K::SetTu,
                                         ztlRequest(0x0000, 2, {0x00, 0x11, 0x00}))
                                << QStringList{"Команда: 0 — ТУ 17 выключить"};
    // The reply repeats the three bytes of the command, and has to be read as a confirmation
    // rather than as a new command.
    QTest::newRow("ztl TU reply") << frame(Received, Ztl, K::SetTu,
                                           ztlReply(0x0000, 2, {0x00, 0x05, 0x01}))
                                  << QStringList{"ТУ: переключение подтверждено", "Данные: 3 байт"};
    QTest::newRow("ztl TS records request")
        << frame(Sent, Ztl, K::ReadTsStates, ztlRequest(0x042D, 0, {0x00, 0x2D}))
        << QStringList{"Адрес: 0x042D (записи ТС)"};
    // A TS record takes 15 bytes. Offset 45 is therefore past three records, and 45 bytes cover
    // records 4 to 6, counted from 1.
    QTest::newRow("ztl TS records reply")
        << frame(Received, Ztl, K::ReadTsStates, ztlReply(0x042D, 0, filled(45)))
        << QStringList{"Записи ТС: с 4 по 6 (байты 45…89)"};
    QTest::newRow("ztl archive count")
        << frame(Sent, Ztl, K::ReadRetroCount, ztlRequest(0x0000, 2, {0x02}))
        << QStringList{"Команда: 2 — число ретро посылок"};
    QTest::newRow("ztl archive count reply")
        << frame(Received, Ztl, K::ReadRetroCount, ztlReply(0x0000, 2, {0x07}))
        << QStringList{"Ретро посылок: 7"};
    QTest::newRow("ztl archive piece")
        << frame(Sent, Ztl, K::ReadRetroRecords, ztlRequest(0x082D, 0, {0x00, 0x1A}))
        << QStringList{"Адрес: 0x082D (ретро посылки)", "Количество: 26 байт"};
    // Bytes 45 to 70 still belong to the first archive record, so both ends of the range are 1,
    // even though the piece doesn't start at a record boundary.
    QTest::newRow("ztl archive piece reply")
        << frame(Received, Ztl, K::ReadRetroRecords, ztlReply(0x082D, 0, filled(26)))
        << QStringList{"Ретро посылки: с 1 по 1 (байты 45…70)"};
    // For firmware data the address is the offset within the block, written in decimal: 2030 + 18
    // = 2048.
    QTest::newRow("ztl firmware chunk")
        << frame(Sent, Ztl, K::WriteFirmwareBlock, ztlRequest(2030, 3, filled(18, 0xAA)))
        << QStringList{"Операция: 3 — данные ПО", "Смещение в блоке: 2030", "Количество: 18 байт"};
    // 0x07B4 is 1972. The single data byte of the reply is the number of bytes taken, and 1972 +
    // 58 gives the 2030 of the previous row.
    QTest::newRow("ztl firmware chunk taken")
        << frame(Received, Ztl, K::WriteFirmwareBlock, ztlReply(0x07B4, 3, {58}))
        << QStringList{"Смещение в блоке: 1972", "Принято: 58 байт"};
    // The block number follows the command code high byte first: 00 3F is 63, and in the next row
    // 01 02 is 258. Reading it low byte first would give 513 there.
    QTest::newRow("ztl commit block")
        << frame(Sent, Ztl, K::CommitFirmwareBlock, ztlRequest(0, 2, {0x05, 0x00, 0x3F}))
        << QStringList{"Команда: 5 — записать блок ПО, блок 63"};
    QTest::newRow("ztl empty block")
        << frame(Sent, Ztl, K::EmptyFirmwareBlock, ztlRequest(0, 2, {0x08, 0x01, 0x02}))
        << QStringList{"Команда: 8 — пустой блок ПО, блок 258"};
    QTest::newRow("ztl verify") << frame(Sent, Ztl, K::VerifyFirmware, ztlRequest(0, 2, {0x06}))
                                << QStringList{"Команда: 6 — проверить образ ПО"};
    // The first data byte repeats the command code, the second is the result: 1 for a good image,
    // 0 for a bad one.
    QTest::newRow("ztl verify: image good")
        << frame(Received, Ztl, K::VerifyFirmware, ztlReply(0, 2, {0x06, 0x01}))
        << QStringList{"Проверка образа: образ верен"};
    QTest::newRow("ztl verify: image bad")
        << frame(Received, Ztl, K::VerifyFirmware, ztlReply(0, 2, {0x06, 0x00}))
        << QStringList{"Проверка образа: ошибка контрольной суммы"};
    QTest::newRow("ztl finish") << frame(Sent, Ztl, K::FinishFirmwareUpdate,
                                         ztlRequest(0, 2, {0x07}))
                                << QStringList{"Команда: 7 — завершить обновление ПО"};
    // Here the result 0 stands for success, the opposite of the verify reply, so the two can't
    // share one table of meanings.
    QTest::newRow("ztl finish reply")
        << frame(Received, Ztl, K::FinishFirmwareUpdate, ztlReply(0, 2, {0x07, 0x00}))
        << QStringList{"Завершение: обновление завершено"};
    QTest::newRow("ztl restart") << frame(Sent, Ztl, K::RestartDevice, ztlRequest(0, 2, {0x03}))
                                 << QStringList{"Команда: 3 — перезапуск модуля"};
    // Written out without the helper, so a mistake in ztlRequest's checksum can't hide behind the
    // same mistake in the decoder.
    QTest::newRow("ztl example frame of the identity read")
        << frame(Sent, Ztl, K::ReadIdentity, {0x3A, 0x02, 0x00, 0x00, 0x00, 0x00, 0x20, 0xDE})
        << QStringList{ok, "Количество: 32 байт"};

    // ZTL-USB refusals and broken frames
    QTest::newRow("ztl refused data") << frame(Received, Ztl, K::WriteConfig, {'D', '\r', '\n'})
                                      << QStringList{"Короткий ответ: D — модуль отверг данные"};
    // A short reply is a single character with CR LF and no ':' header. It must not be reported as
    // a broken frame.
    QTest::newRow("ztl refused checksum")
        << frame(Received, Ztl, K::ReadClock, {'X', '\r', '\n'})
        << QStringList{"Короткий ответ: X — модуль нашёл ошибку контрольной суммы запроса"};
    // A first byte other than a known letter is shown in hex.
    QTest::newRow("ztl other short reply")
        << frame(Received, Ztl, K::ReadClock, {0x01, '\r', '\n'})
        << QStringList{"Короткий ответ: 0x01 — ошибка без своего значения"};
    // Index 7 is the third data byte, the year. Length and end mark stay right, so the checksum is
    // the only thing left to complain about.
    Bytes badSum = ztlReply(0x0100, 0, kClock);
    badSum[7] ^= 0x10;
    QTest::newRow("ztl reply with a bad checksum")
        << frame(Received, Ztl, K::ReadClock, badSum)
        << QStringList{"Кадр: ошибочный: контрольная сумма неверна"};
    const Bytes clockReply = ztlReply(0x0100, 0, kClock);
    // The full reply has 18 bytes: 5 of header, 9 of data, the checksum and the end mark. Ten of
    // them end in the middle of the data.
    QTest::newRow("ztl reply cut short")
        << frame(Received, Ztl, K::ReadClock, slice(clockReply, 0, 10))
        << QStringList{"Кадр: ошибочный: короче своей длины"};
    // The checksum is still correct here, since the end mark isn't part of it; only the missing LF
    // can be the cause.
    Bytes noEnd = clockReply;
    noEnd.back() = '\r'; // '.' CR CR
    QTest::newRow("ztl reply without its end mark")
        << frame(Received, Ztl, K::ReadClock, noEnd)
        << QStringList{"Кадр: ошибочный: нет конца кадра '.' CR LF"};
    // There is a ':' at the second byte, but the decoder must judge the first byte and not search
    // for a start.
    QTest::newRow("ztl reply that is no frame")
        << frame(Received, Ztl, K::ReadClock, {0x00, 0x3A, 0x09})
        << QStringList{"Кадр: ошибочный: нет начала кадра ':'"};
    // Flipping one bit of the checksum. For a sent frame the fault is told in the checksum line,
    // not as a broken frame as for a reply.
    Bytes badRequest = ztlRequest(0x0200, 0, {0x00, 0x06});
    badRequest.back() ^= 1;
    QTest::newRow("ztl request with a bad checksum")
        << frame(Sent, Ztl, K::ReadDiagnostics, badRequest)
        << QStringList{"Контрольная сумма: неверна"};
    // The request announces 2 bytes of payload, so 5 + 2 + 1 = 8 are due. With six present there
    // is no checksum to judge, and the row asks for the length.
    QTest::newRow("ztl request cut short")
        << frame(Sent, Ztl, K::ReadDiagnostics, slice(badRequest, 0, 6))
        << QStringList{"Кадр: короче своей длины: 6 байт из 8"};
    // The frame itself is in order; what is too short is the data, with 10 bytes of the 32 of an
    // identity block.
    QTest::newRow("ztl short identity reply")
        << frame(Received, Ztl, K::ReadIdentity, ztlReply(0, 0, filled(10)))
        << QStringList{"Данные: неполный блок идентификации (10 из 32)"};
    // An empty frame stands for a request that got no answer and must still be explained.
    QTest::newRow("no reply") << frame(Received, Ztl, K::ReadClock, {})
                              << QStringList{"Ответ: нет", "Длина: 0 байт"};

    // Modbus-RTU: every kind it carries, and its reply
    const QString crcOk = QStringLiteral("CRC: верна (0xFA45)");
    // Written out in full, CRC included. The low byte 45 comes first on the wire, and the
    // explanation puts the value together as 0xFA45.
    QTest::newRow("modbus identity request")
        << frame(Sent, Modbus, K::ReadIdentity, {0x01, 0x03, 0x01, 0x00, 0x00, 0x10, 0x45, 0xFA})
        << QStringList{"Протокол: Modbus-RTU",
                       "Станция: 1",
                       "Функция: 3 — чтение регистров хранения",
                       "Регистр: 0x0100",
                       "Количество: 16 рег.",
                       crcOk};
    // Replies pass the function of the request as the last argument, so that the decoder can
    // compare it with the one in the frame.
    QTest::newRow("modbus identity reply")
        << frame(Received, Modbus, K::ReadIdentity, withCrc(Bytes{0x01, 0x03, 32} + identity()), 3)
        << QStringList{"Станция: 1", "Байт данных: 32",
                       "Идентификация: ApplZTL v 2.7 SN0042 ZTL-M1"};
    // 64 registers of two bytes are the 128 bytes of the configuration, so Modbus needs no pieces
    // here.
    QTest::newRow("modbus config request")
        << frame(Sent, Modbus, K::ReadConfig, {0x01, 0x03, 0x02, 0x00, 0x00, 0x40, 0x45, 0x82})
        << QStringList{"Регистр: 0x0200", "Количество: 64 рег.", "CRC: верна (0x8245)"};
    QTest::newRow("modbus config reply")
        << frame(Received, Modbus, K::ReadConfig, withCrc(Bytes{0x01, 0x03, 128} + cfg), 3)
        << QStringList{"Конфигурация: байты 0…127 из 128",
                       "Поля: скорость 115200, паритет 0, стоп-биты 1, адрес 7, протокол 1, "
                       "адрес ТС 100, адрес ТУ 200"};
    // The clock has 9 bytes, but registers come in pairs of bytes, so the reply holds a tenth one.
    // It has to be ignored, not read as part of the milliseconds.
    QTest::newRow("modbus clock reply")
        << frame(Received, Modbus, K::ReadClock, withCrc(Bytes{0x01, 0x03, 10} + kClock + Bytes{0}),
                 3)
        << QStringList{"Часы: 14:03:27 / 05.03.2024.512, день недели 3"};
    QTest::newRow("modbus diagnostics request")
        << frame(Sent, Modbus, K::ReadDiagnostics, withCrc({0x01, 0x03, 0x07, 0x00, 0x00, 0x03}))
        << QStringList{"Регистр: 0x0700", "Количество: 3 рег."};
    QTest::newRow("modbus diagnostics reply")
        << frame(Received, Modbus, K::ReadDiagnostics, withCrc(Bytes{0x01, 0x03, 6} + kDiagnostics),
                 3)
        << QStringList{"Плата №1: ТС-18 (код 1), Нет ошибок."};
    // A write states its size twice, as 64 registers and as 128 bytes, and the data starts only
    // after the byte count at index 7.
    QTest::newRow("modbus config write")
        << frame(Sent, Modbus, K::WriteConfig,
                 withCrc(Bytes{0x01, 0x10, 0x02, 0x00, 0x00, 0x40, 128} + cfg))
        << QStringList{"Функция: 16 — запись регистров", "Байт данных: 128",
                       "Конфигурация: байты 0…127 из 128"};
    // The byte count is 9 although five registers are named; the explanation gives both numbers as
    // they stand in the frame.
    QTest::newRow("modbus clock write")
        << frame(Sent, Modbus, K::WriteClock,
                 withCrc(Bytes{0x01, 0x10, 0x05, 0x00, 0x00, 0x05, 9} + kClock))
        << QStringList{"Количество: 5 рег.", "Байт данных: 9",
                       "Часы: 14:03:27 / 05.03.2024.512, день недели 3"};
    // The reply to a write repeats only the register and the quantity, with no data, so no clock
    // line can be expected from it.
    QTest::newRow("modbus write reply")
        << frame(Received, Modbus, K::WriteClock, withCrc({0x01, 0x10, 0x05, 0x00, 0x00, 0x05}), 16)
        << QStringList{"Регистр: 0x0500", "Количество: 5 рег."};
    // The coil number is 0x0069, or 105, and FF00 is the value that Modbus uses for switching on.
    QTest::newRow("modbus TU on") << frame(Sent, Modbus, K::SetTu,
                                           withCrc({0x01, 0x05, 0x00, 0x69, 0xFF, 0x00}))
                                  << QStringList{"Функция: 5 — запись катушки", "Катушка: 105",
                                                 "Значение: 0xFF00 (включить)"};
    QTest::newRow("modbus TU off reply")
        << frame(Received, Modbus, K::SetTu, withCrc({0x01, 0x05, 0x00, 0x69, 0x00, 0x00}), 5)
        << QStringList{"Катушка: 105", "Значение: 0x0000"};
    QTest::newRow("modbus TS records")
        << frame(Sent, Modbus, K::ReadTsStates, withCrc({0x01, 0x03, 0x08, 0x00, 0x00, 0x35}))
        << QStringList{"Регистр: 0x0800", "Количество: 53 рег."};
    // The reply carries no address, so the position comes from the request: register 0x0878 is 120
    // registers past 0x0800, or 240 bytes. Divided by 15 that is 16 records, so the 30 bytes are
    // records 17 and 18.
    QTest::newRow("modbus TS records reply, second chunk")
        << frame(Received, Modbus, K::ReadTsStates, withCrc(Bytes{0x01, 0x03, 30} + filled(30)), 3,
                 0x0878, 15)
        << QStringList{"Записи ТС: с 17 по 18 (байты 240…269)"};

    // Modbus-RTU refusals and broken frames
    QTest::newRow("modbus illegal function")
        << frame(Received, Modbus, K::ReadClock, withCrc({0x01, 0x83, 0x01}), 3)
        << QStringList{"Исключение: 1 — недопустимая функция"};
    // An exception repeats the function with its top bit set: 0x83 is function 3, 0x85 in the next
    // row function 5. The byte after it is the reason.
    QTest::newRow("modbus illegal data address")
        << frame(Received, Modbus, K::ReadClock, withCrc({0x01, 0x83, 0x02}), 3)
        << QStringList{"Исключение: 2 — недопустимый адрес данных"};
    QTest::newRow("modbus other exception")
        << frame(Received, Modbus, K::SetTu, withCrc({0x01, 0x85, 0x04}), 5)
        << QStringList{"Исключение: 4 — отказ устройства"};
    // Station 2 answers with a correct CRC, so nothing but the comparison with the expected
    // station can reveal it.
    QTest::newRow("modbus reply from another station")
        << frame(Received, Modbus, K::ReadDiagnostics, withCrc(Bytes{0x02, 0x03, 6} + kDiagnostics),
                 3)
        << QStringList{"Станция: 2 (ожидалась 1)"};
    // Three header bytes and six of data put the CRC at indexes 9 and 10; turning over the last
    // byte changes its high half only.
    Bytes badCrc = withCrc(Bytes{0x01, 0x03, 6} + kDiagnostics);
    badCrc.back() ^= 0xFF;
    // The expected text is worked out from the frame: the wrong CRC as it stands, and the right
    // one by turning the high byte back.
    QTest::newRow("modbus reply with a bad CRC")
        << frame(Received, Modbus, K::ReadDiagnostics, badCrc, 3)
        << QStringList{
               QString::fromUtf8("CRC: неверна: в кадре 0x%1, должна быть 0x%2")
                   .arg(QString::number((badCrc[10] << 8) | badCrc[9], 16).toUpper(),
                        QString::number(((badCrc[10] ^ 0xFF) << 8) | badCrc[9], 16).toUpper())};
    // The CRC is right, but the count promises 128 bytes and 20 follow. Both numbers must be
    // named, and the decoder must not trust the count.
    QTest::newRow("modbus reply that announces more than it has")
        << frame(Received, Modbus, K::ReadConfig, withCrc(Bytes{0x01, 0x03, 128} + filled(20)), 3)
        << QStringList{"Байт данных: 128 (в кадре 20)"};
    // One byte is too short even for a CRC, so both lines are expected.
    QTest::newRow("modbus reply of one byte")
        << frame(Received, Modbus, K::ReadConfig, {0x01}, 3)
        << QStringList{"Кадр: слишком короткий: 1 байт", "CRC: кадр слишком короток"};
    // Function 5 is valid in itself; that it doesn't answer the request shows only against
    // function 3 from the context.
    QTest::newRow("modbus reply for another function")
        << frame(Received, Modbus, K::ReadClock, withCrc({0x01, 0x05, 0x00, 0x69, 0xFF, 0x00}), 3)
        << QStringList{"Функция: 5 — запись катушки", "Функция запроса: 3"};
    QTest::newRow("modbus request cut short")
        << frame(Sent, Modbus, K::ReadClock, {0x01, 0x03, 0x05})
        << QStringList{"Кадр: слишком короткий: 3 байт"};
}

void TestFrameDecoder::explains()
{
    QFETCH(MonitorFrame, frame);
    QFETCH(QStringList, rows);
    // The rows may come in any order and among others. A failure prints the full explanation, so
    // the wording actually produced can be read from the log.
    const QStringList got = explainFrame(frame);
    for (const QString &row : rows)
        QVERIFY2(
            got.contains(row),
            qPrintable(
                QStringLiteral("missing \"%1\" in:\n%2").arg(row, got.join(QLatin1Char('\n')))));
}

void TestFrameDecoder::resultTextComesFromTheLine()
{
    // The result is not in the frame's bytes: it is the wording after the hex dump in the line's
    // text, so that dump has to be found and skipped.
    MonitorLine line;
    line.frame = frame(Received, Ztl, RequestKind::ReadClock, {'D', '\r', '\n'});
    // The long run of spaces at the end must be cut off, or the expected row would not match.
    line.text = QStringLiteral("> 14:03:27.512   3 Байт 44 0D 0A Ошибка данных.") +
                QString(200, QLatin1Char(' '));
    QVERIFY(explainMonitorLine(line).contains(QStringLiteral("Итог: Ошибка данных.")));
    // without a time (a clock that could not say it) the bytes are still found
    line.text = QStringLiteral(">    3 Байт 44 0D 0A Ошибка данных.");
    // The result is the last row of the explanation.
    QCOMPARE(explainMonitorLine(line).last(), QStringLiteral("Итог: Ошибка данных."));
    // With no bytes there is no dump to skip, and the result follows directly after the count.
    line.frame = frame(Received, Ztl, RequestKind::ReadClock, {});
    line.text = QStringLiteral("> 14:03:27.512   0 Байт Нет ответа.");
    QCOMPARE(explainMonitorLine(line).last(), QStringLiteral("Итог: Нет ответа."));
}

void TestFrameDecoder::linesThatAreNoFramesAreNotExplained()
{
    // The line has text that looks like a dump of three bytes, but its frame is never filled in.
    // The decision must rest on the frame and not on the text.
    MonitorLine archive;
    archive.text = QStringLiteral("< 12:05:07.042   3 Байт Данные 01 0A FF ");
    QVERIFY(explainMonitorLine(archive).isEmpty());
}

// Every prefix of every kind of frame, and garbage: the decoder only reads the bytes it has
// (the sanitizers watch), and always says at least where the frame went.
void TestFrameDecoder::neverReadsOutsideTheBytes()
{
    // The last two entries lie about their length: both announce 255 bytes of data and carry none,
    // which tempts a decoder to read past the end.
    const std::vector<Bytes> frames = {
        ztlReply(0x0000, 0, identity()),
        ztlReply(0x0300, 0, slice(configBlock(), 0, 45)),
        ztlReply(0x0200, 0, kDiagnostics),
        ztlReply(0, 2, {0x06, 0x01}),
        ztlReply(2030, 3, {18}),
        ztlRequest(0, 2, {0x05, 0x00, 0x3F}),
        ztlRequest(0x0300, 1, filled(58)),
        withCrc(Bytes{0x01, 0x10, 0x05, 0x00, 0x00, 0x05, 9} + kClock),
        withCrc(Bytes{0x01, 0x03, 6} + kDiagnostics),
        withCrc({0x01, 0x83, 0x02}),
        Bytes{0x3A, 0xFF, 0x00, 0x00, 0x00},
        Bytes{0x01, 0x10, 0x00, 0x00, 0x00, 0x01, 0xFF},
    };
    for (const Bytes &whole : frames) {
        // Runs from the empty buffer up to and including the whole frame.
        for (std::size_t n = 0; n <= whole.size(); ++n) {
            // each prefix lives in a buffer of exactly its size
            const Bytes cut = slice(whole, 0, n);
            // Each piece is also explained under the wrong direction, protocol and kind, 2 * 2 *
            // 18 = 72 times, since the context comes from outside the bytes and need not fit them.
            for (const auto dir : {Sent, Received})
                for (const auto protocol : {Ztl, Modbus})
                    for (int kind = 0; kind <= 17; ++kind) {
                        // Register 0x0800 and quantity 120 are given as well, so that positions
                        // derived from the request are worked out against pieces far shorter than
                        // that.
                        const QStringList rows = explainFrame(
                            frame(dir, protocol, RequestKind(kind), cut, 3, 0x0800, 120));
                        // Even an empty or senseless frame must yield at least four rows.
                        QVERIFY(rows.size() >= 4);
                    }
        }
    }
}

// The decoder works on plain data, so an application object without a GUI is enough and the test
// runs without a display.
QTEST_GUILESS_MAIN(TestFrameDecoder)
#include "tst_frame_decoder.moc"
