/*
 * Recognises, decodes and encodes text in UTF-8, Windows-1251 or UTF-16, keeping no state between
 * calls. detectTextFormat looks for a byte order mark first, then at the share of control
 * characters, then at a count of good and bad UTF-8 sequences. The encoding it finds selects the
 * branch in decodeText and later in encodeText, so text goes back the way it came. The mark is the
 * caller's to handle: UTF-16 decoding would turn it into an ordinary U+FEFF, and encodeText does
 * not write it.
 */
#include "link/text_encoding.h"

#include <array>

namespace ztl {

namespace {

// 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F in order.
constexpr std::array<char16_t, 64> kUpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // 0xB8
};

// These literals also end in a zero byte, so their users pass the length (3 or 2) explicitly.
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
constexpr char kUtf16LeBom[] = "\xFF\xFE";
constexpr char kUtf16BeBom[] = "\xFE\xFF";

struct Utf8Census {
    qsizetype multiByte = 0; // well-formed sequences of two to four bytes
    qsizetype broken = 0;    // bytes that start no well-formed sequence
};

// True for 0x80 to 0xBF, the bytes whose top two bits are 10.
bool isContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// Walks the bytes as UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing above
// U+10FFFF) and counts what it finds.
Utf8Census utf8Census(QByteArrayView bytes)
{
    Utf8Census census;
    // Plain char may be signed; without the cast a byte such as 0xD0 would be negative and fail
    // the range tests below.
    const auto byteAt = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    qsizetype i = 0;
    while (i < bytes.size()) {
        const unsigned char b = byteAt(i);
        if (b < 0x80) {
            ++i;
            continue;
        }
        // Stays 0 for a byte that cannot lead a sequence: 0x80 to 0xC1 and 0xF5 to 0xFF.
        int length = 0;
        unsigned char low = 0x80; // allowed range of the second byte
        unsigned char high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            // After E0 a second byte below A0 would be an overlong form of a code under U+0800;
            // after ED one above 9F would give a surrogate.
            if (b == 0xE0)
                low = 0xA0;
            else if (b == 0xED)
                high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            // F0 90 starts at U+10000 and F4 8F ends at U+10FFFF, the limits of four-byte
            // sequences.
            if (b == 0xF0)
                low = 0x90;
            else if (b == 0xF4)
                high = 0x8F;
        }
        // The length test comes first, so the reads below stay inside the bytes; a sequence cut
        // off at the end counts as broken.
        bool ok = length != 0 && i + length <= bytes.size();
        if (ok) {
            const unsigned char second = byteAt(i + 1);
            ok = second >= low && second <= high;
            for (int k = 2; ok && k < length; ++k)
                ok = isContinuation(byteAt(i + k));
        }
        if (ok) {
            ++census.multiByte;
            i += length;
        } else {
            // Only one byte is passed over, so a good sequence right behind is still found. E2 82
            // 41 counts two broken bytes, E2 and 82, and then reads 41 as ASCII.
            ++census.broken;
            ++i;
        }
    }
    return census;
}

// The two overloads let looksLikeText count over bytes and over UTF-16 units with the same code.
char32_t unitValue(char c)
{
    return static_cast<unsigned char>(c);
}

char32_t unitValue(QChar c)
{
    return c.unicode();
}

bool isControl(char32_t c)
{
    // 0x80 to 0x9F are not counted: as bytes they may be Windows-1251 characters or parts of UTF-8
    // sequences.
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
}

// Text has at most one control character in ten.
template <typename Units> bool looksLikeText(const Units &units)
{
    qsizetype controls = 0;
    for (const auto u : units) {
        if (isControl(unitValue(u)))
            ++controls;
    }
    // One control in ten units passes (10 <= 10), one in nine does not (10 > 9), and empty input
    // passes.
    return controls * 10 <= units.size();
}

QString decodeUtf16(QByteArrayView bytes, bool littleEndian)
{
    QString out;
    out.resize(bytes.size() / 2);
    for (qsizetype i = 0; i < out.size(); ++i) {
        const auto a = static_cast<unsigned char>(bytes[2 * i]);
        const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
        // Little-endian bytes 10 04 give 0x10 | 0x0400 = U+0410; big-endian text holds the same
        // character as 04 10.
        out[i] = QChar(littleEndian ? char16_t(a | b << 8) : char16_t(b | a << 8));
    }
    return out;
}

// Writes each unit as it stands, surrogates included, which makes it the inverse of decodeUtf16
// for an even number of bytes.
QByteArray encodeUtf16(QStringView text, bool littleEndian)
{
    QByteArray out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const char low = static_cast<char>(u & 0xFF);
        const char high = static_cast<char>(u >> 8);
        out.append(littleEndian ? low : high);
        out.append(littleEndian ? high : low);
    }
    return out;
}

} // namespace

QString decodeWindows1251(QByteArrayView bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        // The unsigned value is needed for the table index: 0xA8 gives entry 40, U+0401, while
        // 0xE0 skips the table and gives 0x0410 + 0x20 = U+0430.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            out.append(QChar(b));
        else if (b < 0xC0)
            out.append(QChar(kUpperHalf[b - 0x80]));
        else
            out.append(QChar(char16_t(0x0410 + (b - 0xC0))));
    }
    return out;
}

std::optional<QByteArray> encodeWindows1251(QStringView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            out.append(static_cast<char>(u));
        } else if (u >= 0x0410 && u <= 0x044F) {
            out.append(static_cast<char>(0xC0 + (u - 0x0410)));
        } else {
            qsizetype found = -1;
            // A linear search over the 64 entries; U+0451 is found at 56 and becomes 0x80 + 56 =
            // 0xB8.
            for (qsizetype k = 0; k < qsizetype(kUpperHalf.size()) && found < 0; ++k) {
                // U+FFFD only marks the unassigned byte 0x98, so it must not match. Text decoded
                // from a 0x98 byte therefore cannot be encoded again.
                if (kUpperHalf[k] == u && u != 0xFFFD)
                    found = k;
            }
            // One character without a code fails the whole text; no partial result or substitute
            // is returned.
            if (found < 0)
                return std::nullopt;
            out.append(static_cast<char>(0x80 + found));
        }
    }
    return out;
}

bool isValidUtf8(QByteArrayView bytes)
{
    return utf8Census(bytes).broken == 0;
}

QByteArray byteOrderMark(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8:
        return QByteArray(kUtf8Bom, 3);
    case TextEncoding::Utf16LE:
        return QByteArray(kUtf16LeBom, 2);
    case TextEncoding::Utf16BE:
        return QByteArray(kUtf16BeBom, 2);
    case TextEncoding::Windows1251:
        break;
    }
    return {};
}

std::optional<TextFormat> detectTextFormat(QByteArrayView bytes)
{
    if (bytes.startsWith(QByteArrayView(kUtf8Bom, 3))) {
        // The mark settles the encoding, so broken UTF-8 sequences are not counted here; only the
        // control character test can still refuse the bytes.
        if (!looksLikeText(bytes.sliced(3)))
            return std::nullopt;
        return TextFormat{TextEncoding::Utf8, true};
    }
    const bool le = bytes.startsWith(QByteArrayView(kUtf16LeBom, 2));
    if (le || bytes.startsWith(QByteArrayView(kUtf16BeBom, 2))) {
        // FF FE 00 00 opens UTF-32 LE; its text reads as control characters below.
        if (bytes.size() % 2 != 0 || !looksLikeText(decodeUtf16(bytes.sliced(2), le)))
            return std::nullopt;
        return TextFormat{le ? TextEncoding::Utf16LE : TextEncoding::Utf16BE, true};
    }
    // Control characters have the same bytes in UTF-8 and Windows-1251; UTF-16 and UTF-32
    // without a byte order mark show as many zero bytes.
    if (!looksLikeText(bytes))
        return std::nullopt;
    const Utf8Census census = utf8Census(bytes);
    // Pure ASCII and empty input have no broken bytes and are UTF-8; a tie above zero goes to
    // Windows-1251. The Windows-1251 bytes CF F0 E8 E2 E5 F2 give six broken and no sequence,
    // hence Windows-1251.
    if (census.broken == 0 || census.multiByte > census.broken)
        return TextFormat{TextEncoding::Utf8, false};
    return TextFormat{TextEncoding::Windows1251, false};
}

QString decodeText(QByteArrayView bytes, TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8:
        return QString::fromUtf8(bytes);
    case TextEncoding::Windows1251:
        return decodeWindows1251(bytes);
    case TextEncoding::Utf16LE:
        return decodeUtf16(bytes, true);
    case TextEncoding::Utf16BE:
        return decodeUtf16(bytes, false);
    }
    return {};
}

std::optional<QByteArray> encodeText(QStringView text, TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8:
        return text.toUtf8();
    case TextEncoding::Windows1251:
        return encodeWindows1251(text);
    case TextEncoding::Utf16LE:
        return encodeUtf16(text, true);
    case TextEncoding::Utf16BE:
        return encodeUtf16(text, false);
    }
    // Reached only with a value outside the enumeration.
    return std::nullopt;
}

} // namespace ztl
