#pragma once

#include "link/port_settings.h"

#include <QString>
#include <cstdint>
#include <map>
#include <optional>

namespace ztl {

// Who made a commissioning report, and where: asked once, kept in the settings file.
struct ReportAuthor {
    QString engineer;
    QString site;

    bool complete() const { return !engineer.trimmed().isEmpty() && !site.trimmed().isEmpty(); }
    friend bool operator==(const ReportAuthor &, const ReportAuthor &) = default;
};

// The program's settings file "comport.ini". Section "Порт" holds the six port settings;
// section "Устройства" holds the table of port numbers (keys "COM1", "COM2", ..., values device
// paths). The file may also be the Windows tools' (Windows-1251) or one saved by an editor
// (UTF-8 with a byte order mark, UTF-16 with one), with lines, keys and sections of its own:
// every call reads the file afresh, and every write changes only the lines of the keys it
// sets, keeping the rest of the file byte for byte (see IniDocument); a file that already
// holds the values is not written at all, and a file is replaced whole or not at all.
//
// A file that exists but cannot be understood (unreadable, too large, no regular file, or not
// text in one of those encodings) reads as empty, so that defaults are used, and is never
// written over. A symbolic link (to a file that can be understood) and a file without write
// permission are read but never written either: the program keeps its changes in memory.
class SettingsFile {
public:
    explicit SettingsFile(QString path);

    const QString &path() const { return path_; }

    // Files above this size are not parsed; they read as empty.
    static constexpr qint64 kMaxFileSize = 1 << 20;

    // Why the file, which exists, cannot be used, in Russian for the user ("его текст не в
    // кодировке ..."); empty when it is missing or can be used.
    QString unusableReason() const;
    // Why the file, which is read, is never written ("это символическая ссылка на ...", "он
    // защищён от записи ..."), in Russian; empty when it may be written or cannot be read.
    QString readOnlyReason() const;

    // Section "Журнал", key "Хранить дней": how many days the exchange log keeps its daily
    // files, 1 to kMaxLogKeepDays; fallback when the key is missing or out of range. The
    // program only reads it: the user adds it to keep the log longer or shorter.
    static constexpr int kMaxLogKeepDays = 3650;
    int readLogKeepDays(int fallback) const;
    // Section "Журнал", key "Хранить МБ": the most the exchange log's files may take
    // together, in megabytes, 1 to kMaxLogMegabytes; fallback when missing or out of range.
    static constexpr int kMaxLogMegabytes = 1024 * 1024;
    int readLogMaxMegabytes(int fallback) const;
    // Both keys from one reading of the file.
    struct LogLimits {
        int keepDays = 0;
        int maxMegabytes = 0;
    };
    LogLimits readLogLimits(const LogLimits &fallback) const;

    // Section "Протокол пусконаладки", keys "Инженер" and "Объект": who makes the reports and
    // where; empty texts for keys that are missing (or a file that cannot be used).
    ReportAuthor readReportAuthor() const;
    // Sets both keys; as writePortSettings.
    bool writeReportAuthor(const ReportAuthor &author);

    // True when the file has the section "Порт" (that is, the program has run before).
    bool hasPortSection() const;

    // The six settings; nullopt when the file has no section "Порт". A missing key, a value
    // that is not a decimal number or a value that the field cannot hold gives that field's
    // default; see normalizedPortSettings for values the program cannot use.
    std::optional<PortSettings> readPortSettings() const;

    // What loading the port settings needs, from one reading of the file: why the file cannot
    // be used or is never written (as unusableReason and readOnlyReason say), and the settings
    // (as readPortSettings gives them).
    struct PortSettingsRead {
        QString unusableReason;
        QString readOnlyReason;
        std::optional<PortSettings> settings;
    };
    PortSettingsRead readPortSettingsOnce() const;

    // Sets the six keys ("COM", "Скорость", "Паритет", "Стоп бит", "Протокол", "Адрес ЗТЛ").
    // Keys already in the file keep their place; new keys are added in this order. True when
    // the file holds the values afterwards; false when it could not be written or was left as
    // it is (errorString, refusedUnusable).
    bool writePortSettings(const PortSettings &settings);

    // Section "Устройства": port number -> device path. Keys that are not "COM" followed by a
    // number 1..65535, and empty values, are skipped; of two keys for one port the first
    // counts. nullopt when the file exists but cannot be used.
    std::optional<std::map<std::uint16_t, QString>> readDeviceTable() const;
    // Makes the section "Устройства" hold the table: entries change in place, new ones are
    // added in ascending port order, entries the table lacks are removed; keys that are no
    // entries (and comments) stay.
    bool writeDeviceTable(const std::map<std::uint16_t, QString> &table);

    // Why the last write failed (empty after a successful one).
    QString errorString() const { return errorString_; }
    // True when the last write left the file alone because it cannot be used or is read only
    // (the reason is unusableReason or readOnlyReason, also in errorString).
    bool refusedUnusable() const { return refusedUnusable_; }

private:
    // A key of the section "Журнал": 1 to most, fallback otherwise.
    int readLogInteger(const QString &key, int most, int fallback) const;
    QString path_;
    QString errorString_;
    bool refusedUnusable_ = false;
};

// Where "comport.ini" lives: the executable's folder when it is writable (a portable install),
// otherwise the user's configuration folder for this program.
QString defaultSettingsPath();

// Where "comport.ini" lives for a program started from programDir. Installed from a package
// (programDir is installedProgramDir), the program's folder belongs to the system, even when
// the user (root) could write there: the user's configuration folder for this program.
// Otherwise defaultSettingsPath(). The configurator and ztl-cli share the file.
QString settingsPathFor(const QString &programDir, const QString &installedProgramDir);

} // namespace ztl
