#pragma once

#include "device/device_config.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonParseError>
#include <QString>
#include <QStringList>
#include <optional>

namespace ztl {

// Where a saved block came from. Empty (no identity, invalid time) when it was never read from a
// module in this run nor loaded with an origin of its own.
struct ConfigOrigin {
    QString identity;    // the identity line, "ApplZTL v 1.2 <text> <text>"
    QStringList texts;   // the module's two identity texts, in the identity line's order
    QString model;       // "ЗТЛ-18/18-24"
    int board1Code = -1; // -1: not known
    int board2Code = -1;
    QDateTime readAt; // the PC's date and time of the read

    bool isEmpty() const
    {
        return identity.isEmpty() && texts.isEmpty() && model.isEmpty() && board1Code < 0 &&
               board2Code < 0 && !readAt.isValid();
    }
    friend bool operator==(const ConfigOrigin &, const ConfigOrigin &) = default;
};

// A configuration file: JSON with the format's name and version, the origin, every named field
// as the settings tabs show it and the whole 128-byte block in hex. The block is the base: on
// loading, the named fields (which a person may have edited) are applied on top of it, and the
// bytes 24..127, which have no names, travel unchanged.
struct ConfigFile {
    static constexpr const char *kFormatName = "ztl-module-config";
    static constexpr int kFormatVersion = 1;
    // The name filter of the file dialogs.
    static QString dialogFilter() { return QStringLiteral("конфигурация ЗТЛ (*.json)"); }

    DeviceConfig block;
    ConfigOrigin origin;
};

// The file's text. A list field whose code has no item in its list is written as null: the
// block holds the code, and null on loading means "as in the block".
QByteArray configFileBytes(const ConfigFile &file);

// Either the file, or why it was refused (a message for the user that names the field and what
// it allows). A refused file yields no block at all.
struct ConfigFileLoad {
    std::optional<ConfigFile> file;
    QString error;
};
ConfigFileLoad parseConfigFile(const QByteArray &bytes);

// Why Qt's JSON parser refused a text, in Russian ("недопустимое значение"): its own
// errorString() is English.
QString jsonErrorText(QJsonParseError::ParseError error);

// Reads and parses path; a file that cannot be read is refused with the reason.
ConfigFileLoad readConfigFile(const QString &path);
// Writes the file whole or not at all (the old file, if any, stays as it was on failure).
// Returns an empty string on success, otherwise the reason.
QString writeConfigFile(const QString &path, const ConfigFile &file);

// The block as hex pairs separated by spaces: "4B 00 00 …".
QString configBlockHex(const DeviceConfig &block);

} // namespace ztl
