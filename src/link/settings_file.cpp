#include "link/settings_file.h"

#include "link/ini_document.h"
#include "link/user_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <array>
#include <functional>
#include <limits>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ztl {

namespace {

const QString kPortSection = QStringLiteral("Порт");
const QString kDeviceSection = QStringLiteral("Устройства");

enum PortKey { KeyCom, KeyBaud, KeyParity, KeyStopBits, KeyProtocol, KeyAddress, KeyCount };
const std::array<QString, KeyCount> kPortKeys = {
    QStringLiteral("COM"),      QStringLiteral("Скорость"), QStringLiteral("Паритет"),
    QStringLiteral("Стоп бит"), QStringLiteral("Протокол"), QStringLiteral("Адрес ЗТЛ"),
};
// Fast transfer, 0 or 1; written once it is on, so that a file that never had it stays as is.
const QString kFastKey = QStringLiteral("Быстрая передача");

// The file as it was found.
struct Loaded {
    bool exists = false;
    QByteArray bytes;
    std::optional<IniDocument> document; // nullopt: the file cannot be used
    QString problem;                     // why not, for the user
    QString readOnly;                    // why it is read but never written, for the user
};

// Why a file that exists is never written, for the user; empty when it may be.
QString readOnlyReason(const QString &path)
{
    const QFileInfo info(path);
    // A link is followed by the save, which would change whatever it points at (run as
    // root, a link to /etc/passwd got the port section): only a file of its own is written.
    if (info.isSymLink()) {
        return QStringLiteral("это символическая ссылка на «%1»")
            .arg(QDir::toNativeSeparators(info.symLinkTarget()));
    }
#ifdef Q_OS_WIN
    if (!info.isWritable())
        return QStringLiteral("он защищён от записи");
#else
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    // For root access() allows every write, but a file made read-only must stay so (a save
    // would replace it with a writable one): the permission bits decide.
    const bool writable = ::geteuid() == 0
                              ? (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0
                              : ::access(QFile::encodeName(path).constData(), W_OK) == 0;
    if (!writable) {
        return QStringLiteral("он защищён от записи (права доступа %1)")
            .arg(QString::asprintf("%04o", unsigned(st.st_mode & 07777)));
    }
#endif
    return {};
}

Loaded load(const QString &path)
{
    Loaded loaded;
    const QFileInfo info(path);
    loaded.exists = info.exists() || info.isSymLink();
    if (!loaded.exists) {
        loaded.document.emplace();
        return loaded;
    }
    if (info.isDir()) {
        loaded.problem = QStringLiteral("это папка, а не файл");
        return loaded;
    }
    // Never a blocking open: a named pipe here would stop the program until a writer came.
    const UserFile file = readUserFile(path, SettingsFile::kMaxFileSize);
    switch (file.problem) {
    case UserFile::Problem::None:
        break;
    case UserFile::Problem::CannotOpen:
        loaded.problem = QStringLiteral("его не удалось открыть (%1)").arg(file.detail);
        return loaded;
    case UserFile::Problem::NotRegular:
        loaded.problem = file.detail.isEmpty()
                             ? QStringLiteral("это не обычный файл")
                             : QStringLiteral("это не обычный файл, а %1").arg(file.detail);
        return loaded;
    case UserFile::Problem::TooLarge:
        loaded.problem = QStringLiteral("он больше %1 КБ").arg(SettingsFile::kMaxFileSize / 1024);
        return loaded;
    case UserFile::Problem::CannotRead:
        loaded.problem = QStringLiteral("его не удалось прочитать (%1)").arg(file.detail);
        return loaded;
    }
    loaded.bytes = file.bytes;
    loaded.document = IniDocument::fromBytes(loaded.bytes);
    if (!loaded.document) {
        loaded.problem = QStringLiteral("его текст не в кодировке UTF-8, Windows-1251 или "
                                        "UTF-16 с меткой порядка байтов");
        return loaded;
    }
    loaded.readOnly = readOnlyReason(path);
    return loaded;
}

bool save(const QByteArray &bytes, const QString &path, QString &error)
{
    const QFileInfo info(path);
    QDir().mkpath(info.absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        error = file.errorString();
        file.cancelWriting();
        return false;
    }
    // A short write (disk full, file size limit) is not always reported by the write itself;
    // check what reached the temporary file before it replaces the old one.
    if (!file.flush() || file.size() != bytes.size()) {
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

// A decimal integer, surrounding blanks allowed; nullopt for anything else.
std::optional<qint64> parseInteger(const std::optional<QString> &value)
{
    if (!value || value->isEmpty())
        return std::nullopt;
    for (const QChar c : *value) {
        if (!(c.isDigit() && c.unicode() < 0x80) && c != u'-' && c != u'+')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 n = value->toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return n;
}

qint64 readInteger(const IniDocument &ini, PortKey key, qint64 min, qint64 max, qint64 fallback)
{
    const auto n = parseInteger(ini.value(kPortSection, kPortKeys[key]));
    if (!n || *n < min || *n > max)
        return fallback;
    return *n;
}

// The port number of a key "COMn": digits only, no sign, blanks or leading zeros, so that one
// port has one key.
std::optional<std::uint16_t> portOfKey(const QString &name)
{
    if (name.size() < 4 || !name.first(3).startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return std::nullopt;
    const QString digits = name.sliced(3);
    bool ok = false;
    const uint n = digits.toUInt(&ok, 10);
    if (!ok || n == 0 || n > 0xFFFF || QString::number(n) != digits)
        return std::nullopt;
    return static_cast<std::uint16_t>(n);
}

} // namespace

SettingsFile::SettingsFile(QString path) : path_(std::move(path)) {}

QString SettingsFile::unusableReason() const
{
    return load(path_).problem;
}

namespace {

int logInteger(const std::optional<IniDocument> &document, const QString &key, int most,
               int fallback)
{
    if (!document)
        return fallback;
    const auto n = parseInteger(document->value(QStringLiteral("Журнал"), key));
    if (!n || *n < 1 || *n > most)
        return fallback;
    return static_cast<int>(*n);
}

} // namespace

int SettingsFile::readLogInteger(const QString &key, int most, int fallback) const
{
    return logInteger(load(path_).document, key, most, fallback);
}

SettingsFile::LogLimits SettingsFile::readLogLimits(const LogLimits &fallback) const
{
    const Loaded loaded = load(path_);
    const std::optional<IniDocument> &document = loaded.document;
    return {logInteger(document, QStringLiteral("Хранить дней"), kMaxLogKeepDays,
                       fallback.keepDays),
            logInteger(document, QStringLiteral("Хранить МБ"), kMaxLogMegabytes,
                       fallback.maxMegabytes)};
}

int SettingsFile::readLogKeepDays(int fallback) const
{
    return readLogInteger(QStringLiteral("Хранить дней"), kMaxLogKeepDays, fallback);
}

int SettingsFile::readLogMaxMegabytes(int fallback) const
{
    return readLogInteger(QStringLiteral("Хранить МБ"), kMaxLogMegabytes, fallback);
}

bool SettingsFile::hasPortSection() const
{
    const Loaded loaded = load(path_);
    return loaded.document && loaded.document->hasKeys(kPortSection);
}

QString SettingsFile::readOnlyReason() const
{
    return load(path_).readOnly;
}

namespace {

// The six settings of the section "Порт"; nullopt when the document has none.
std::optional<PortSettings> portSettingsOf(const std::optional<IniDocument> &document)
{
    if (!document || !document->hasKeys(kPortSection))
        return std::nullopt;
    const IniDocument &ini = *document;

    const PortSettings d;
    PortSettings s;
    s.ComNumber = static_cast<std::uint16_t>(readInteger(ini, KeyCom, 0, 0xFFFF, d.ComNumber));
    s.Baud = static_cast<std::int32_t>(
        readInteger(ini, KeyBaud, 1, std::numeric_limits<std::int32_t>::max(), d.Baud));
    s.Parity = static_cast<std::uint8_t>(readInteger(ini, KeyParity, 0, 2, d.Parity));
    s.StopBits = static_cast<std::uint16_t>(readInteger(ini, KeyStopBits, 1, 2, d.StopBits));
    s.Protocol = static_cast<ProtocolKind>(
        readInteger(ini, KeyProtocol, 0, 1, static_cast<qint64>(d.Protocol)));
    s.ModuleAddress =
        static_cast<std::uint8_t>(readInteger(ini, KeyAddress, 1, 255, d.ModuleAddress));
    const auto fast = parseInteger(ini.value(kPortSection, kFastKey));
    s.FastTransfer = fast && *fast == 1;
    return normalizedPortSettings(s);
}

} // namespace

std::optional<PortSettings> SettingsFile::readPortSettings() const
{
    return portSettingsOf(load(path_).document);
}

SettingsFile::PortSettingsRead SettingsFile::readPortSettingsOnce() const
{
    const Loaded loaded = load(path_);
    return {loaded.problem, loaded.readOnly, portSettingsOf(loaded.document)};
}

namespace {

// Loads the file, lets change edit it and writes it back when that changed anything.
bool update(const QString &path, QString &error, bool &refused,
            const std::function<bool(IniDocument &)> &change)
{
    refused = false;
    Loaded loaded = load(path);
    if (!loaded.document) {
        refused = true;
        error = QStringLiteral("%1: %2; файл оставлен как есть").arg(path, loaded.problem);
        return false;
    }
    if (!change(*loaded.document)) {
        error = QStringLiteral("%1: значение нельзя записать в кодировке файла").arg(path);
        return false;
    }
    const QByteArray bytes = loaded.document->toBytes();
    if (loaded.exists && bytes == loaded.bytes) {
        error.clear();
        return true;
    }
    if (!loaded.readOnly.isEmpty()) {
        refused = true;
        error = QStringLiteral("%1: %2; файл оставлен как есть").arg(path, loaded.readOnly);
        return false;
    }
    // What is written must read back as what was meant: a damaged file of mixed encodings
    // could otherwise be read in another encoding after the change, or not at all, and the
    // settings would be lost with it.
    const std::optional<IniDocument> reread = IniDocument::fromBytes(bytes);
    if (!reread || reread->entries(kPortSection) != loaded.document->entries(kPortSection) ||
        reread->entries(kDeviceSection) != loaded.document->entries(kDeviceSection)) {
        error = QStringLiteral("%1: после изменения файл читался бы иначе; файл оставлен как есть")
                    .arg(path);
        return false;
    }
    return save(bytes, path, error);
}

} // namespace

bool SettingsFile::writePortSettings(const PortSettings &settings)
{
    const std::array<qint64, KeyCount> values = {
        settings.ComNumber,
        settings.Baud,
        settings.Parity,
        settings.StopBits,
        static_cast<qint64>(settings.Protocol),
        settings.ModuleAddress,
    };
    return update(path_, errorString_, refusedUnusable_, [&](IniDocument &ini) {
        for (int key = 0; key < KeyCount; ++key) {
            if (!ini.setValue(kPortSection, kPortKeys[key], QString::number(values[key])))
                return false;
        }
        if (settings.FastTransfer || ini.value(kPortSection, kFastKey).has_value())
            return ini.setValue(kPortSection, kFastKey, settings.FastTransfer ? QStringLiteral("1")
                                                                              : QStringLiteral("0"));
        return true;
    });
}

std::optional<std::map<std::uint16_t, QString>> SettingsFile::readDeviceTable() const
{
    const Loaded loaded = load(path_);
    if (!loaded.document)
        return std::nullopt;
    std::map<std::uint16_t, QString> table;
    for (const auto &[name, value] : loaded.document->entries(kDeviceSection)) {
        const auto n = portOfKey(name);
        if (n && !value.isEmpty())
            table.emplace(*n, value); // the first of duplicates wins
    }
    return table;
}

bool SettingsFile::writeDeviceTable(const std::map<std::uint16_t, QString> &table)
{
    return update(path_, errorString_, refusedUnusable_, [&](IniDocument &ini) {
        // Entries the table no longer holds go; the first key of each port is its entry.
        std::map<std::uint16_t, QString> present;
        for (const auto &[name, value] : ini.entries(kDeviceSection)) {
            const auto n = portOfKey(name);
            if (n && !value.isEmpty())
                present.emplace(*n, name);
        }
        for (const auto &[n, name] : present) {
            if (!table.contains(n))
                ini.removeKey(kDeviceSection, name);
        }
        for (const auto &[n, devicePath] : table) {
            if (!ini.setValue(kDeviceSection, portName(n), devicePath))
                return false;
        }
        return true;
    });
}

const QString kReportSection = QStringLiteral("Протокол пусконаладки");
const QString kEngineerKey = QStringLiteral("Инженер");
const QString kSiteKey = QStringLiteral("Объект");

ReportAuthor SettingsFile::readReportAuthor() const
{
    const Loaded loaded = load(path_);
    if (!loaded.document)
        return {};
    return {loaded.document->value(kReportSection, kEngineerKey).value_or(QString()).trimmed(),
            loaded.document->value(kReportSection, kSiteKey).value_or(QString()).trimmed()};
}

bool SettingsFile::writeReportAuthor(const ReportAuthor &author)
{
    // A line break would end the value and start a key of its own.
    const auto oneLine = [](const QString &text) { return text.simplified(); };
    return update(path_, errorString_, refusedUnusable_, [&](IniDocument &ini) {
        return ini.setValue(kReportSection, kEngineerKey, oneLine(author.engineer)) &&
               ini.setValue(kReportSection, kSiteKey, oneLine(author.site));
    });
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

QString settingsPathFor(const QString &programDir, const QString &installedProgramDir)
{
    if (!installedProgramDir.isEmpty() && QDir(programDir) == QDir(installedProgramDir)) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        return QDir(folder).filePath(QStringLiteral("comport.ini"));
    }
    return defaultSettingsPath();
}

} // namespace ztl
