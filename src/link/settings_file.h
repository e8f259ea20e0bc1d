#pragma once

#include "link/port_settings.h"

#include <QString>
#include <cstdint>
#include <map>
#include <optional>

namespace ztl {

// The program's settings file "comport.ini". Section "Порт" holds the six port settings;
// section "Устройства" holds the table of port numbers (keys "COM1", "COM2", ..., values device
// paths). Written in UTF-8 with the Cyrillic names as they are; a file in Windows-1251 (as
// written by the Windows tools) is read as well. Every call reads the file afresh; every write
// loads the file, changes its own section, keeps everything else (other sections, key order,
// comments) and replaces the file atomically. A damaged file never fails a read: whatever
// cannot be used gives the defaults.
class SettingsFile {
public:
    explicit SettingsFile(QString path);

    const QString &path() const { return path_; }

    // Files above this size are not parsed; they read as empty.
    static constexpr qint64 kMaxFileSize = 1 << 20;

    // True when the file has the section "Порт" (that is, the program has run before).
    bool hasPortSection() const;

    // The six settings; nullopt when the file has no section "Порт". A missing key, a value
    // that is not a decimal number or a value that the field cannot hold gives that field's
    // default; see normalizedPortSettings for values the program cannot use.
    std::optional<PortSettings> readPortSettings() const;

    // Writes the six keys ("COM", "Скорость", "Паритет", "Стоп бит", "Протокол", "Адрес ЗТЛ").
    // Keys already in the file keep their place; new keys are appended in this order.
    // Returns false when the file could not be written (the old file is then left intact).
    bool writePortSettings(const PortSettings &settings);

    // Section "Устройства": port number -> device path. Keys that are not "COM" followed by a
    // number 1..65535, and empty values, are skipped.
    std::map<std::uint16_t, QString> readDeviceTable() const;
    // Replaces the section "Устройства" with the table, in ascending port order.
    bool writeDeviceTable(const std::map<std::uint16_t, QString> &table);

    // Why the last write failed (empty after a successful one).
    QString errorString() const { return errorString_; }

private:
    QString path_;
    QString errorString_;
};

// Where "comport.ini" lives: the executable's folder when it is writable (a portable install),
// otherwise the user's configuration folder for this program.
QString defaultSettingsPath();

} // namespace ztl
