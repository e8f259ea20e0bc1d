#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// "3A 02 00" -> bytes, and back, so that wire examples read as they are written down.
inline std::vector<std::uint8_t> hexBytes(const char *text)
{
    const QByteArray raw = QByteArray::fromHex(QByteArray(text).replace(' ', ""));
    return std::vector<std::uint8_t>(raw.begin(), raw.end());
}

inline QString hexText(const std::uint8_t *bytes, std::size_t n)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(bytes), static_cast<qsizetype>(n))
            .toHex(' ')
            .toUpper());
}

inline QString hexText(const std::vector<std::uint8_t> &v) { return hexText(v.data(), v.size()); }
