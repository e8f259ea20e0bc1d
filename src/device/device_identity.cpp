/*
 * Compares the signature of an identification record with two known values and builds its one-line
 * text from fixed fields, each of which moduleText bounds, decodes and clears of control
 * characters.
 */
#include "device/device_identity.h"

#include "link/text_encoding.h"

#include <algorithm>
#include <cstring>

namespace ztl {

namespace {

// The reference to an array of eight makes a literal of another length a compile error, so memcmp
// cannot read past it.
bool signatureIs(const DeviceIdentity &identity, const char (&expected)[8])
{
    // expected holds seven letters and the zero byte.
    return std::memcmp(identity.bytes.data(), expected, 8) == 0;
}

} // namespace

bool isApplicationSignature(const DeviceIdentity &identity)
{
    return signatureIs(identity, "ApplZTL");
}

bool isBootloaderSignature(const DeviceIdentity &identity)
{
    return signatureIs(identity, "LoadZTL");
}

QString moduleText(const std::uint8_t *field, std::size_t size)
{
    // Without a zero byte, find returns the field's end, so a completely filled field is used
    // whole and the next one is not read.
    const std::uint8_t *end = std::find(field, field + size, std::uint8_t{0});
    QString text =
        decodeWindows1251(QByteArrayView(reinterpret_cast<const char *>(field), end - field));
    for (QChar &c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('?');
    }
    return text;
}

QString identityText(const DeviceIdentity &identity)
{
    const std::uint8_t *b = identity.bytes.data();
    return moduleText(b, 8) + QStringLiteral(" v ") + QString::number(identity.versionMajor()) +
           QLatin1Char('.') + QString::number(identity.versionMinor()) + QLatin1Char(' ') +
           moduleText(b + 22, 10) + QLatin1Char(' ') + moduleText(b + 10, 12);
}

} // namespace ztl
