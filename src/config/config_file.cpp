/*
 * Turns a configuration block and its origin into JSON text and back. Saving goes from
 * writeConfigFile through configFileBytes, which puts the named fields beside the whole block in
 * hex. Loading goes from readConfigFile to parseConfigFile, which checks syntax, repeated keys,
 * format name, version and section names in that order, then decodes the block, lays the named
 * fields over it and checks the outcome. The first failed check ends the load with a message, so
 * the caller gets a complete file or a reason, not a half-applied block.
 */
#include "config/config_file.h"

#include "config/config_fields.h"
#include "link/user_file.h"
#include "texts/messages.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>

#include <cmath>
#include <vector>

namespace ztl {

namespace {

// The root keys of the file. parseConfigFile refuses a root key outside these five, so a new
// section has to be added to its check as well as to configFileBytes.
const QString kFormatKey = QStringLiteral("format");
const QString kVersionKey = QStringLiteral("version");
const QString kOriginKey = QStringLiteral("origin");
const QString kFieldsKey = QStringLiteral("fields");
const QString kBlockKey = QStringLiteral("block");

QJsonObject originObject(const ConfigOrigin &o)
{
    QJsonObject object;
    object.insert(QStringLiteral("identity"), o.identity);
    object.insert(QStringLiteral("texts"), QJsonArray::fromStringList(o.texts));
    object.insert(QStringLiteral("model"), o.model);
    // A negative code means "not known" and is written as null, which originFrom reads back as -1.
    object.insert(QStringLiteral("board1Code"),
                  o.board1Code >= 0 ? QJsonValue(o.board1Code) : QJsonValue());
    object.insert(QStringLiteral("board2Code"),
                  o.board2Code >= 0 ? QJsonValue(o.board2Code) : QJsonValue());
    // Qt::ISODate has no milliseconds, so a time read at 12:00:00.500 comes back as 12:00:00 and
    // no longer compares equal to the origin that was saved.
    object.insert(QStringLiteral("readAt"),
                  o.readAt.isValid() ? QJsonValue(o.readAt.toString(Qt::ISODate)) : QJsonValue());
    return object;
}

// The origin only tells where the block came from; a part of it that cannot be understood is
// left out rather than refusing the configuration.
ConfigOrigin originFrom(const QJsonObject &object)
{
    ConfigOrigin o;
    o.identity = object.value(QStringLiteral("identity")).toString();
    for (const QJsonValue &text : object.value(QStringLiteral("texts")).toArray())
        o.texts << text.toString();
    o.model = object.value(QStringLiteral("model")).toString();
    // Takes a whole number from 0 to 255; anything else becomes -1, "not known". So 7 gives 7,
    // while 7.5, 300, null, a string and a missing key give -1. The range is tested before the
    // cast to int.
    const auto code = [&](const char *key) {
        const QJsonValue v = object.value(QLatin1String(key));
        const double d = v.toDouble(-1);
        return v.isDouble() && d >= 0 && d <= 255 && std::floor(d) == d ? int(d) : -1;
    };
    o.board1Code = code("board1Code");
    o.board2Code = code("board2Code");
    // A missing or malformed time gives an invalid QDateTime, which ConfigOrigin treats as no
    // time.
    o.readAt =
        QDateTime::fromString(object.value(QStringLiteral("readAt")).toString(), Qt::ISODate);
    return o;
}

// The field's value in the form applyField takes back: an item's text for a list, a JSON number
// for a number.
QJsonValue fieldJson(const ConfigField &field, const DeviceConfig &block)
{
    const std::uint32_t v = field.value(block);
    if (!field.isList()) {
        // A value its field does not allow (a module may hold one) travels as null too, or
        // the file written here would be refused when it is read again.
        if (std::int64_t(v) < field.minimum || std::int64_t(v) > field.maximum)
            return QJsonValue();
        return QJsonValue(static_cast<qint64>(v));
    }
    const int item = field.itemOf(v);
    if (item < 0)
        return QJsonValue(); // null: as the block holds it
    return QString::fromUtf8(field.items[static_cast<std::size_t>(item)].text);
}

// The three-argument arg() fills all places in one pass. what may quote text from the file, and a
// "%3" inside it must not be taken for a place to fill.
QString fieldError(const ConfigField &field, const QString &what)
{
    return msg::text(msg::kFieldValueRefused)
        .arg(field.displayName(), what, field.allowedText());
}

// Applies one named field to block; returns the reason when the value cannot be taken.
QString applyField(const ConfigField &field, const QJsonValue &value, DeviceConfig &block)
{
    if (value.isNull())
        return {}; // as the block holds it
    if (field.isList()) {
        QString text;
        // A string is compared as it stands, a whole number by its digits, so 19200 looks for the
        // item "19200". The 1e15 bound keeps the cast to qint64 in range and the digits exact.
        if (value.isString()) {
            text = value.toString();
        } else if (value.isDouble() && std::floor(value.toDouble()) == value.toDouble() &&
                   std::abs(value.toDouble()) < 1e15) {
            // a number for a list of numbers ("Скорость, бод": 19200)
            text = QString::number(static_cast<qint64>(value.toDouble()));
        } else {
            return fieldError(field, QStringLiteral("значение должно быть одним из списка"));
        }
        // The match is exact: a different letter case or an extra space counts as another text,
        // and the block is left untouched.
        for (const ConfigListItem &item : field.items) {
            if (QString::fromUtf8(item.text) == text) {
                field.setValue(block, item.code);
                return {};
            }
        }
        return fieldError(field, QStringLiteral("значения «%1» нет в списке").arg(text));
    }
    if (!value.isDouble())
        return fieldError(field, QStringLiteral("значение должно быть целым числом"));
    // A double holds every 32-bit whole number exactly, so nothing is rounded here. The checks for
    // a whole number and for the range both come before the cast below, because converting a
    // double that does not fit std::uint32_t is undefined.
    const double d = value.toDouble();
    if (std::floor(d) != d)
        return fieldError(field, QStringLiteral("значение %1 не целое").arg(d));
    // Format 'f' without decimals prints a large number in full digits instead of with an
    // exponent.
    if (d < double(field.minimum) || d > double(field.maximum))
        return fieldError(field, QStringLiteral("значение %1 вне допустимых").arg(d, 0, 'f', 0));
    field.setValue(block, static_cast<std::uint32_t>(d));
    return {};
}

// A quoted key as the parser takes it: escapes ("\u0421") are decoded by the parser itself.
QString keyText(const QByteArray &quoted)
{
    // Without a backslash there is nothing to decode, so cutting off the two quotes is enough.
    if (!quoted.contains('\\'))
        return QString::fromUtf8(quoted.mid(1, quoted.size() - 2));
    return QJsonDocument::fromJson('[' + quoted + ']').array().at(0).toString();
}

// The first key that one object of json (a text the parser accepted) holds twice. The parser
// keeps the last value and drops the other unseen, so such a file is not taken at all.
std::optional<QString> repeatedKey(const QByteArray &json)
{
    std::vector<std::optional<QSet<QString>>> open; // each object's keys; nothing for an array
    bool keyNext = false; // the next text is a key of the innermost object
    // Going byte by byte works for UTF-8: the bytes of a multi-byte character are all above 0x7F
    // and cannot look like a quote, bracket or comma.
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '"') {
            const qsizetype start = i;
            // Runs to the closing quote, so brackets and commas inside a text never reach the
            // tests below. In "a\"b" the backslash skips the middle quote.
            for (++i; i < json.size() && json[i] != '"'; ++i)
                if (json[i] == '\\')
                    ++i; // the escaped character, a quote too
            // Values and the items of arrays are texts too, but only a key takes part in the
            // comparison.
            if (!keyNext || open.empty() || !open.back())
                continue;
            const QString key = keyText(json.mid(start, i - start + 1));
            if (open.back()->contains(key))
                return key;
            open.back()->insert(key);
            // What follows a key is its value; the next key can come only after a comma.
            keyNext = false;
        } else if (c == '{') {
            open.emplace_back(QSet<QString>());
            keyNext = true;
        } else if (c == '[') {
            // An array gets an entry without a key set, so its commas do not announce keys. In
            // {"a":["b","b"],"a":1} both "b" are passed over, the bracket brings the object back
            // on top, and the second "a" is reported.
            open.emplace_back(std::nullopt);
            keyNext = false;
        } else if (c == '}' || c == ']') {
            // Accepted JSON is balanced; the test keeps pop_back() off an empty vector all the
            // same.
            if (!open.empty())
                open.pop_back();
            keyNext = false;
        } else if (c == ',') {
            keyNext = !open.empty() && open.back().has_value();
        }
    }
    return std::nullopt;
}

// A named field that no field of the file set, whose value in the block the tabs refuse.
QString blockValueError(const ConfigField &field, const DeviceConfig &block)
{
    const QString what = field.isList() ? QStringLiteral(", которого нет в списке")
                                        : QStringLiteral(" вне допустимых");
    return fieldError(field, QStringLiteral("в блоке значение %1%2, а поле его не задаёт")
                                 .arg(field.value(block))
                                 .arg(what));
}

// A load without a file; every refusal in parseConfigFile and readConfigFile is built here.
ConfigFileLoad refused(const QString &reason)
{
    return ConfigFileLoad{std::nullopt, reason};
}

} // namespace

QString jsonErrorText(QJsonParseError::ParseError error)
{
    switch (error) {
    case QJsonParseError::NoError:
        return QStringLiteral("ошибок нет");
    case QJsonParseError::UnterminatedObject:
        return QStringLiteral("объект не закрыт");
    case QJsonParseError::MissingNameSeparator:
        return QStringLiteral("после имени нет двоеточия");
    case QJsonParseError::UnterminatedArray:
        return QStringLiteral("массив не закрыт");
    case QJsonParseError::MissingValueSeparator:
        return QStringLiteral("между значениями нет запятой");
    case QJsonParseError::IllegalValue:
        return QStringLiteral("недопустимое значение");
    case QJsonParseError::TerminationByNumber:
        return QStringLiteral("текст оборван на числе");
    case QJsonParseError::IllegalNumber:
        return QStringLiteral("недопустимое число");
    case QJsonParseError::IllegalEscapeSequence:
        return QStringLiteral("недопустимый знак после «\\»");
    case QJsonParseError::IllegalUTF8String:
        return QStringLiteral("текст не в кодировке UTF-8");
    case QJsonParseError::UnterminatedString:
        return QStringLiteral("строка не закрыта кавычкой");
    case QJsonParseError::MissingObject:
        return QStringLiteral("после запятой нет объекта");
    case QJsonParseError::DeepNesting:
        return QStringLiteral("слишком глубокая вложенность");
    case QJsonParseError::DocumentTooLarge:
        return QStringLiteral("документ слишком велик");
    case QJsonParseError::GarbageAtEnd:
        return QStringLiteral("после конца документа есть лишний текст");
    }
    // Reached by a code that has no case above, so even an unfamiliar one gives the user a number
    // to quote.
    return QStringLiteral("ошибка разбора номер %1").arg(int(error));
}

QString configBlockHex(const DeviceConfig &block)
{
    // toHex writes lower-case pairs, hence toUpper. 128 bytes give 383 characters: 256 digits and
    // 127 spaces.
    const QByteArray raw(reinterpret_cast<const char *>(block.bytes.data()),
                         static_cast<qsizetype>(block.bytes.size()));
    return QString::fromLatin1(raw.toHex(' ').toUpper());
}

QByteArray configFileBytes(const ConfigFile &file)
{
    // QJsonObject keeps its keys sorted, so the order of insertion does not show: the file has
    // block, fields, format, origin, version.
    QJsonObject fields;
    for (const ConfigField &field : configFields())
        fields.insert(field.displayName(), fieldJson(field, file.block));
    QJsonObject root;
    root.insert(kFormatKey, QString::fromLatin1(ConfigFile::kFormatName));
    root.insert(kVersionKey, ConfigFile::kFormatVersion);
    root.insert(kOriginKey, originObject(file.origin));
    root.insert(kFieldsKey, fields);
    root.insert(kBlockKey, configBlockHex(file.block));
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

ConfigFileLoad parseConfigFile(const QByteArray &bytes)
{
    // Blank input gets a message of its own instead of a syntax error.
    if (bytes.trimmed().isEmpty())
        return refused(msg::text(msg::kFileEmpty));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return refused(msg::text(msg::kFileNotJson)
                           .arg(jsonErrorText(parseError.error))
                           .arg(parseError.offset));
    // Scans the raw bytes because the parsed document no longer shows the repetition. It has to
    // follow the parse, as the scan relies on well-formed text.
    if (const std::optional<QString> key = repeatedKey(bytes))
        return refused(msg::text(msg::kKeyTwice).arg(*key));
    if (!document.isObject())
        return refused(msg::text(msg::kNotConfigFile));
    const QJsonObject root = document.object();

    const QJsonValue format = root.value(kFormatKey);
    // A missing or non-string format reads as an empty string and is refused here too, with "нет"
    // in the message.
    if (format.toString() != QLatin1String(ConfigFile::kFormatName))
        return refused(msg::text(msg::kFileNotConfig)
                           .arg(format.isString() ? format.toString() : QStringLiteral("нет"),
                                QLatin1String(ConfigFile::kFormatName)));
    const QJsonValue versionValue = root.value(kVersionKey);
    const double version = versionValue.toDouble(0);
    // A missing version reads as 0 and fails, as does 1.5. A whole number such as 2 passes here
    // and is refused below as newer.
    if (!versionValue.isDouble() || version < 1 || std::floor(version) != version)
        return refused(msg::text(msg::kNoFormatVersion));
    if (version > ConfigFile::kFormatVersion)
        return refused(msg::text(msg::kNewerFormatVersion)
                           .arg(version, 0, 'f', 0)
                           .arg(ConfigFile::kFormatVersion));
    // Comes after the version check, so a file of a newer format is reported as newer and not for
    // a section unknown here.
    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        if (it.key() != kFormatKey && it.key() != kVersionKey && it.key() != kOriginKey &&
            it.key() != kFieldsKey && it.key() != kBlockKey)
            return refused(msg::text(msg::kUnknownSection).arg(it.key()));
    }

    const QJsonValue blockValue = root.value(kBlockKey);
    if (!blockValue.isString())
        return refused(msg::text(msg::kNoBlock));
    QByteArray hex = blockValue.toString().toLatin1();
    // Only spaces, newlines and tabs may stand between digits. Any other separator, a carriage
    // return included, fails the next check.
    hex.replace(' ', QByteArray()).replace('\n', QByteArray()).replace('\t', QByteArray());
    static const QByteArray hexDigits("0123456789abcdefABCDEF");
    // fromHex skips characters that are not hex digits, so a typing error would silently shift the
    // bytes after it if it were not caught here.
    for (const char c : std::as_const(hex))
        if (!hexDigits.contains(c))
            return refused(msg::text(msg::kBlockNotHex));
    // An odd digit is shown as half a byte: 255 digits are reported as "127,5".
    if (hex.size() % 2 != 0 || hex.size() / 2 != qsizetype(DeviceConfig::kSize))
        return refused(msg::text(msg::kBlockWrongSize)
                           .arg(DeviceConfig::kSize)
                           .arg(hex.size() % 2 != 0 ? QStringLiteral("%1,5").arg(hex.size() / 2)
                                                    : QString::number(hex.size() / 2)));
    ConfigFile file;
    const QByteArray raw = QByteArray::fromHex(hex);
    // std::copy does not check the target's size; the length check above makes raw exactly as long
    // as the array.
    std::copy(raw.cbegin(), raw.cend(), file.block.bytes.begin());

    // The section may be missing, and then the block alone decides. If present it must be an
    // object; even null is refused.
    const QJsonValue fieldsValue = root.value(kFieldsKey);
    if (!fieldsValue.isUndefined() && !fieldsValue.isObject())
        return refused(msg::text(msg::kFieldsNotObject));
    const QJsonObject fields = fieldsValue.toObject();
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        const ConfigField *field = findConfigField(it.key());
        // A misspelled name stops the load, so an edit under it cannot go unnoticed.
        if (!field)
            return refused(msg::text(msg::kUnknownField).arg(it.key()));
        // Fields change the local file only, so a refusal halfway through drops the earlier
        // changes with it.
        const QString error = applyField(*field, it.value(), file.block);
        if (!error.isEmpty())
            return refused(error);
    }
    // What no field set comes from the block, and must be what the tabs take: otherwise the
    // file would write what the window never does.
    if (const ConfigField *field = firstRefusedField(file.block))
        return refused(blockValueError(*field, file.block));
    // A missing origin, or one that is not an object, gives an empty ConfigOrigin and the file
    // still loads.
    file.origin = originFrom(root.value(kOriginKey).toObject());
    return ConfigFileLoad{file, QString()};
}

ConfigFileLoad readConfigFile(const QString &path)
{
    // A configuration file is a few kilobytes; a huge file is not one of ours.
    constexpr qint64 kLargest = 1 << 20;
    const UserFile in = readUserFile(path, kLargest);
    if (!in.ok())
        return refused(in.error);
    return parseConfigFile(in.bytes);
}

QString writeConfigFile(const QString &path, const ConfigFile &file)
{
    // A save puts a new file in the old one's place: a pipe or a device is left alone.
    if (const QString problem = saveTargetProblem(path); !problem.isEmpty())
        return problem;
    // QSaveFile writes to a temporary file and puts it in place of path only in commit(), so each
    // early return leaves the old file as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    const QByteArray bytes = configFileBytes(file);
    if (out.write(bytes) != bytes.size()) {
        // Taken before cancelWriting(), which sets an error text of its own.
        const QString reason = out.errorString();
        out.cancelWriting();
        return reason;
    }
    // Buffered data may reach the disk only now, so a full disk can show up here even though
    // write() took every byte.
    if (!out.commit())
        return out.errorString();
    return {};
}

} // namespace ztl
