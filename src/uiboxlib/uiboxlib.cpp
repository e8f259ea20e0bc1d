// The dialog library: the About box of the configurator, behind two C entry points that the
// program finds by name after loading this file for one click.
//
// The program unloads the library right after the call, so nothing here may keep it loaded:
// no function-local statics, no objects with destructors at namespace scope, no meta-types,
// plugins or thread-locals (see CMakeLists.txt for the matching build options).

#include "uiboxlib.h"

#include "about_dialog.h"

#include <QApplication>
#include <QIcon>
#include <QWidget>

#include <cstring>

namespace {

// Windows-1251 bytes 0x80..0xBF; 0xC0..0xFF are А..я in order, below 0x80 is ASCII.
// 0x98 has no character.
constexpr char16_t kWindows1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // 0xB8
};

// A length-prefixed Windows-1251 text: the count byte, then that many characters.
QString decodeLengthPrefixed(const unsigned char *text)
{
    QString decoded;
    if (!text)
        return decoded;
    const int count = text[0];
    decoded.reserve(count);
    for (int i = 1; i <= count; ++i) {
        const unsigned char byte = text[i];
        if (byte < 0x80)
            decoded.append(QChar(byte));
        else if (byte >= 0xC0)
            decoded.append(QChar(char16_t(0x0410 + (byte - 0xC0))));
        else
            decoded.append(QChar(kWindows1251High[byte - 0x80]));
    }
    return decoded;
}

// What InitCommonDialogBoxes keeps for the boxes that follow; plain data, so that it needs no
// destructor when the library goes.
std::uintptr_t ownerWindow = 0;
unsigned char programIdentifier[256] = {};

} // namespace

extern "C" UIBOXLIB_EXPORT void UIBOXLIB_CALL InitCommonDialogBoxes(std::uintptr_t owner,
                                                                    const unsigned char *identifier)
{
    ownerWindow = owner;
    std::memset(programIdentifier, 0, sizeof programIdentifier);
    if (identifier)
        std::memcpy(programIdentifier, identifier, std::size_t(identifier[0]) + 1);
}

extern "C" UIBOXLIB_EXPORT void UIBOXLIB_CALL AboutDlg(const void *icon, const unsigned char *text)
{
    // Only a program with widgets can show a box.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    QWidget *owner = ownerWindow ? QWidget::find(static_cast<WId>(ownerWindow)) : nullptr;
    QIcon shown = icon ? *static_cast<const QIcon *>(icon) : QIcon();
    if (shown.isNull())
        shown = owner ? owner->windowIcon() : QApplication::windowIcon();
    ztl::uibox::showAboutDialog(owner, shown, decodeLengthPrefixed(programIdentifier),
                                ztl::uibox::aboutLines(decodeLengthPrefixed(text)));
}
