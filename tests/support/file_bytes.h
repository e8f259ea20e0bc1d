#pragma once

// Files the tests write and read back byte for byte.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringEncoder>
#include <QtGlobal>

namespace ztl::test {

// The file's bytes; empty when it cannot be read.
inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the file with these bytes; false when it could not.
inline bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// text (with '\n' line ends) as a file: its line ends replaced, in the encoding named as Qt
// names it, with a byte order mark when asked.
inline QByteArray encodedText(QString text, const char *encoding, bool bom, const QString &lineEnd)
{
    text.replace(QLatin1Char('\n'), lineEnd);
    QStringEncoder encoder(encoding,
                           bom ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
    if (!encoder.isValid())
        qFatal("no encoder for %s", encoding);
    return encoder.encode(text);
}

} // namespace ztl::test
