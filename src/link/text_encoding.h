#pragma once

#include <QByteArrayView>
#include <QString>

namespace ztl {

// Windows-1251, the 8-bit code page of the Russian Windows tools of this module family.
// Every byte decodes to one character; the one unassigned byte (0x98) becomes U+FFFD.
QString decodeWindows1251(QByteArrayView bytes);

// True when the bytes form valid UTF-8 (pure ASCII included).
bool isValidUtf8(QByteArrayView bytes);

// Settings files may come from us (UTF-8) or from the Windows tools (Windows-1251): valid UTF-8
// is taken as UTF-8 (a leading byte order mark is dropped), anything else as Windows-1251.
QString decodeSettingsText(QByteArrayView bytes);

} // namespace ztl
