#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

namespace ztl {

// The encodings a settings file may come in: ours (UTF-8), the Windows tools' 8-bit code page
// (Windows-1251), and what Notepad saves as "Unicode" (UTF-16 with a byte order mark).
enum class TextEncoding { Utf8, Windows1251, Utf16LE, Utf16BE };

// How the bytes of a text file are to be read, and written back the same way.
struct TextFormat {
    TextEncoding encoding = TextEncoding::Utf8;
    bool byteOrderMark = false; // the file starts with one (it is not part of the text)

    friend bool operator==(const TextFormat &, const TextFormat &) = default;
};

// Windows-1251, the 8-bit code page of the Russian Windows tools of this module family.
// Every byte decodes to one character; the one unassigned byte (0x98) becomes U+FFFD.
QString decodeWindows1251(QByteArrayView bytes);
// nullopt when a character has no code in Windows-1251.
std::optional<QByteArray> encodeWindows1251(QStringView text);

// True when the bytes form valid UTF-8 (pure ASCII included).
bool isValidUtf8(QByteArrayView bytes);

// The byte order mark of the encoding (empty for Windows-1251).
QByteArray byteOrderMark(TextEncoding encoding);

// What a settings file's bytes are. A byte order mark decides (UTF-8, UTF-16 LE or BE).
// Without one the text is UTF-8 when it is, or when its valid multi-byte sequences outnumber
// its broken bytes (a UTF-8 file with a damaged byte stays UTF-8), and Windows-1251
// otherwise. nullopt for bytes that are no text in these encodings: UTF-32, UTF-16 without a
// byte order mark or with an odd number of bytes, binary data (more than one character in ten
// a control character other than tab and line ends). A stray zero byte is text.
std::optional<TextFormat> detectTextFormat(QByteArrayView bytes);

// The text of bytes in the encoding, without a byte order mark. Broken UTF-8 sequences become
// U+FFFD; UTF-16 is taken unit by unit, so unpaired surrogates are kept as they are and come
// back unchanged from encodeText. A last odd byte of UTF-16 is dropped.
QString decodeText(QByteArrayView bytes, TextEncoding encoding);

// The bytes of text in the encoding, without a byte order mark; nullopt when a character has
// no code in it (Windows-1251 only).
std::optional<QByteArray> encodeText(QStringView text, TextEncoding encoding);

} // namespace ztl
