#include "link/settings_file.h"

#include "link/text_encoding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <array>
#include <limits>
#include <string>

// The store keeps its text in UTF-8 and converts encodings itself, so SimpleIni needs no
// converter library; its templates are compiled here (Debian's libsimpleini holds only the
// ICU instantiations).
#ifndef SI_NO_CONVERSION
#define SI_NO_CONVERSION
#endif
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

namespace ztl {

namespace {

constexpr char kPortSection[] = "Порт";
constexpr char kDeviceSection[] = "Устройства";

enum PortKey { KeyCom, KeyBaud, KeyParity, KeyStopBits, KeyProtocol, KeyAddress, KeyCount };
constexpr std::array<const char *, KeyCount> kPortKeys = {
    "COM", "Скорость", "Паритет", "Стоп бит", "Протокол", "Адрес ЗТЛ",
};

void prepare(CSimpleIniA &ini)
{
    ini.SetUnicode(true);
    ini.SetMultiKey(false);
    ini.SetMultiLine(false);
    ini.SetSpaces(false);
}

// Loads the file into ini. A missing, unreadable or oversized file loads as empty; the result
// is false when the file exists but could not be taken in, so that it is not overwritten with
// only what the writer holds.
bool load(CSimpleIniA &ini, const QString &path)
{
    prepare(ini);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return !file.exists();
    // Read at most one byte more than allowed: size() cannot be trusted for special files.
    const QByteArray raw = file.read(SettingsFile::kMaxFileSize + 1);
    if (raw.size() > SettingsFile::kMaxFileSize)
        return false;
    const QByteArray utf8 = decodeSettingsText(raw).toUtf8();
    // SimpleIni parses a C string: a zero byte ends the text it sees, nothing worse.
    ini.LoadData(utf8.constData(), static_cast<size_t>(utf8.size()));
    return true;
}

QString unreadable(const QString &path)
{
    return QStringLiteral("%1 exists but cannot be read (or is too large); it is left as it is")
        .arg(path);
}

bool save(const CSimpleIniA &ini, const QString &path, QString &error)
{
    std::string text;
    if (ini.Save(text, false) < 0) {
        error = QStringLiteral("cannot format the settings");
        return false;
    }
    const QFileInfo info(path);
    QDir().mkpath(info.absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    if (file.write(text.data(), static_cast<qint64>(text.size())) !=
        static_cast<qint64>(text.size())) {
        error = file.errorString();
        file.cancelWriting();
        return false;
    }
    // A short write (disk full, file size limit) is not always reported by the write itself;
    // check what reached the temporary file before it replaces the old one.
    if (!file.flush() || file.size() != static_cast<qint64>(text.size())) {
        error = file.errorString();
        if (file.error() == QFileDevice::NoError || error.isEmpty())
            error = QStringLiteral("incomplete write");
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    error.clear();
    return true;
}

bool sectionHasKeys(const CSimpleIniA &ini, const char *section)
{
    return ini.GetSectionSize(section) > 0;
}

// A decimal integer, surrounding blanks allowed; nullopt for anything else.
std::optional<qint64> parseInteger(const char *value)
{
    if (!value)
        return std::nullopt;
    const QByteArray text = QByteArray(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 n = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return n;
}

qint64 readInteger(const CSimpleIniA &ini, PortKey key, qint64 min, qint64 max, qint64 fallback)
{
    const auto n = parseInteger(ini.GetValue(kPortSection, kPortKeys[key], nullptr));
    if (!n || *n < min || *n > max)
        return fallback;
    return *n;
}

} // namespace

SettingsFile::SettingsFile(QString path) : path_(std::move(path)) {}

bool SettingsFile::hasPortSection() const
{
    CSimpleIniA ini;
    load(ini, path_);
    return sectionHasKeys(ini, kPortSection);
}

std::optional<PortSettings> SettingsFile::readPortSettings() const
{
    CSimpleIniA ini;
    load(ini, path_);
    if (!sectionHasKeys(ini, kPortSection))
        return std::nullopt;

    const PortSettings d;
    PortSettings s;
    s.ComNumber = static_cast<std::uint16_t>(readInteger(ini, KeyCom, 0, 0xFFFF, d.ComNumber));
    s.Baud = static_cast<std::int32_t>(
        readInteger(ini, KeyBaud, 1, std::numeric_limits<std::int32_t>::max(), d.Baud));
    s.Parity = static_cast<std::uint8_t>(readInteger(ini, KeyParity, 0, 2, d.Parity));
    s.StopBits = static_cast<std::uint16_t>(readInteger(ini, KeyStopBits, 1, 2, d.StopBits));
    if (s.StopBits != 1 && s.StopBits != 2)
        s.StopBits = d.StopBits;
    s.Protocol = static_cast<ProtocolKind>(
        readInteger(ini, KeyProtocol, 0, 1, static_cast<qint64>(d.Protocol)));
    s.ModuleAddress =
        static_cast<std::uint8_t>(readInteger(ini, KeyAddress, 1, 255, d.ModuleAddress));
    return normalizedPortSettings(s);
}

bool SettingsFile::writePortSettings(const PortSettings &settings)
{
    CSimpleIniA ini;
    if (!load(ini, path_)) {
        errorString_ = unreadable(path_);
        return false;
    }
    const std::array<qint64, KeyCount> values = {
        settings.ComNumber,
        settings.Baud,
        settings.Parity,
        settings.StopBits,
        static_cast<qint64>(settings.Protocol),
        settings.ModuleAddress,
    };
    for (int key = 0; key < KeyCount; ++key) {
        const QByteArray text = QByteArray::number(values[key]);
        ini.SetValue(kPortSection, kPortKeys[key], text.constData());
    }
    return save(ini, path_, errorString_);
}

std::map<std::uint16_t, QString> SettingsFile::readDeviceTable() const
{
    CSimpleIniA ini;
    load(ini, path_);
    std::map<std::uint16_t, QString> table;
    CSimpleIniA::TNamesDepend keys;
    if (!ini.GetAllKeys(kDeviceSection, keys))
        return table;
    keys.sort(CSimpleIniA::Entry::LoadOrder());
    for (const auto &key : keys) {
        const QByteArray name(key.pItem);
        if (name.size() < 4 || !name.first(3).toUpper().startsWith("COM"))
            continue;
        const QByteArray digits = name.sliced(3);
        bool ok = false;
        const uint n = digits.toUInt(&ok, 10);
        // Digits only: no sign, blanks or leading zeros, so that one port has one key.
        if (!ok || n == 0 || n > 0xFFFF || QByteArray::number(n) != digits)
            continue;
        const QString path =
            QString::fromUtf8(ini.GetValue(kDeviceSection, key.pItem, "")).trimmed();
        if (path.isEmpty())
            continue;
        table.emplace(static_cast<std::uint16_t>(n), path); // the first of duplicates wins
    }
    return table;
}

bool SettingsFile::writeDeviceTable(const std::map<std::uint16_t, QString> &table)
{
    CSimpleIniA ini;
    if (!load(ini, path_)) {
        errorString_ = unreadable(path_);
        return false;
    }
    CSimpleIniA::TNamesDepend keys;
    ini.GetAllKeys(kDeviceSection, keys);
    // Copy the names first: deleting a key frees its name.
    std::vector<std::string> names;
    for (const auto &key : keys)
        names.emplace_back(key.pItem);
    for (const auto &name : names)
        ini.Delete(kDeviceSection, name.c_str(), false);
    for (const auto &[n, devicePath] : table) {
        const QByteArray key = portName(n).toUtf8();
        const QByteArray value = devicePath.toUtf8();
        ini.SetValue(kDeviceSection, key.constData(), value.constData());
    }
    return save(ini, path_, errorString_);
}

QString defaultSettingsPath()
{
    const QString name = QStringLiteral("comport.ini");
    const QString exeDir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (!exeDir.isEmpty() && QFileInfo(exeDir).isWritable())
        return QDir(exeDir).filePath(name);
    const QString configDir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return QDir(configDir).filePath(name);
}

} // namespace ztl
