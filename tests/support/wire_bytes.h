#pragma once

// Bytes on the wire written down in the tests: hex text to bytes and back, so that wire
// examples read as they are written down, and the Modbus-RTU CRC-16 computed here rather than
// by the code under test.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace ztl::test {

// Bytes given one by one as numbers.
inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// "3A 02 00" -> bytes.
inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

inline std::vector<std::uint8_t> hexBytes(const char *text)
{
    const QByteArray raw = hex(text);
    return std::vector<std::uint8_t>(raw.begin(), raw.end());
}

// Bytes -> "3A 02 00".
inline QString hexText(const std::uint8_t *bytes, std::size_t n)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(bytes), static_cast<qsizetype>(n))
            .toHex(' ')
            .toUpper());
}

inline QString hexText(const std::vector<std::uint8_t> &v)
{
    return hexText(v.data(), v.size());
}

// The Modbus-RTU CRC-16 (polynomial 0xA001, start 0xFFFF) of the bytes.
inline std::uint16_t crc16(const QByteArray &bytes)
{
    std::uint16_t crc = 0xFFFF;
    for (char c : bytes) {
        crc ^= std::uint8_t(c);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001) : std::uint16_t(crc >> 1);
    }
    return crc;
}

// A Modbus-RTU frame: the body with its CRC-16 appended, low byte first.
inline QByteArray modbusFrame(QByteArray body)
{
    const std::uint16_t crc = crc16(body);
    body.append(char(crc & 0xFF));
    body.append(char(crc >> 8));
    return body;
}

inline std::span<const std::uint8_t> bytesOf(const QByteArray &a)
{
    return {reinterpret_cast<const std::uint8_t *>(a.constData()), std::size_t(a.size())};
}

} // namespace ztl::test
