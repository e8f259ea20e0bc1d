/*
 * Splits an INI text into lines that keep their original bytes beside a decoded copy, and answers
 * lookups and edits by parsing the decoded copies anew on each call. No index of sections or keys
 * is held, so an edit has nothing else to keep in step. sectionName and keyLine decide what a line
 * means, findKey builds on them to locate a key, and setValue and removeKey work on the position
 * it returns. Joining the stored bytes and line ends gives back the file.
 */
#include "link/ini_document.h"

namespace ztl {

namespace {

// isSpace is false for U+0000, which is why the zero character needs its own test.
bool isBlank(QChar c)
{
    return c.isSpace() || c.unicode() == 0;
}

// The result is a view into the same characters, so it must not outlive the text. When everything
// is blank, begin meets end and the view is empty.
QStringView trimmed(QStringView s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isBlank(s[begin]))
        ++begin;
    while (end > begin && isBlank(s[end - 1]))
        --end;
    return s.sliced(begin, end - begin);
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The name of a section header line "[name]".
std::optional<QStringView> sectionName(QStringView text)
{
    // Text after the first closing bracket is ignored: "[ Port ] x" gives "Port". A line with an
    // opening bracket but no closing one is no header, so "[a=b" is read by keyLine as a key named
    // "[a".
    const QStringView t = trimmed(text);
    if (!t.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = t.indexOf(u']');
    if (close < 0)
        return std::nullopt;
    return trimmed(t.sliced(1, close - 1));
}

bool isComment(QStringView text)
{
    const QStringView t = trimmed(text);
    return t.startsWith(u';') || t.startsWith(u'#');
}

// The name is a view into the parsed text, while the value is kept as offsets so that setValue can
// cut the line around it.
struct KeyLine {
    QStringView name;
    qsizetype valueStart = 0; // the value is text[valueStart, valueEnd), without blanks
    qsizetype valueEnd = 0;
};

std::optional<KeyLine> keyLine(QStringView text)
{
    if (isComment(text) || sectionName(text))
        return std::nullopt;
    // The first equals sign splits the line, so "a=b=c" has the value "b=c". A line such as "=5",
    // with nothing before the sign, holds no key.
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0)
        return std::nullopt;
    KeyLine k;
    k.name = trimmed(text.first(equals));
    if (k.name.isEmpty())
        return std::nullopt;
    // For "Port = 5 " the sign is at 5, valueStart becomes 7 and valueEnd 8. When nothing but
    // blanks follows the sign, both offsets end at the text's size and the value is empty.
    k.valueStart = equals + 1;
    while (k.valueStart < text.size() && isBlank(text[k.valueStart]))
        ++k.valueStart;
    k.valueEnd = text.size();
    while (k.valueEnd > k.valueStart && isBlank(text[k.valueEnd - 1]))
        --k.valueEnd;
    return k;
}

} // namespace

std::optional<IniDocument> IniDocument::fromBytes(QByteArrayView bytes)
{
    const std::optional<TextFormat> format = detectTextFormat(bytes);
    if (!format)
        return std::nullopt;
    IniDocument doc;
    doc.format_ = *format;
    const TextEncoding encoding = format->encoding;
    // The byte order mark stays out of the first line, where it would become part of a name;
    // toBytes puts it back from format_.
    const QByteArrayView body =
        format->byteOrderMark ? bytes.sliced(byteOrderMark(encoding).size()) : bytes;

    // Line ends are found unit by unit, so that a zero byte of UTF-16 is no line end and a
    // byte 0x0A inside a UTF-16 character is none either.
    const bool utf16 = encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE;
    const qsizetype unit = utf16 ? 2 : 1;
    const auto unitAt = [&](qsizetype i) -> char16_t {
        const auto a = static_cast<unsigned char>(body[i]);
        if (!utf16)
            return a;
        const auto b = static_cast<unsigned char>(body[i + 1]);
        // The bytes 0D 00 read as 0x000D in little endian, and 00 0D does in big endian.
        return encoding == TextEncoding::Utf16LE ? char16_t(a | b << 8) : char16_t(b | a << 8);
    };
    // Rounding down to whole units keeps unitAt from reading past the end. An odd last byte is
    // still stored, because the final line is cut up to body.size().
    const qsizetype size = body.size() - body.size() % unit;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < size) {
        const char16_t u = unitAt(i);
        if (u != u'\n' && u != u'\r') {
            i += unit;
            continue;
        }
        qsizetype endLength = unit;
        // CR LF counts as one line end, four bytes long in UTF-16; a CR or LF alone is an end too.
        if (u == u'\r' && i + unit < size && unitAt(i + unit) == u'\n')
            endLength += unit;
        const QByteArrayView lineBytes = body.sliced(start, i - start);
        doc.lines_.push_back({lineBytes.toByteArray(), body.sliced(i, endLength).toByteArray(),
                              decodeText(lineBytes, encoding)});
        i += endLength;
        start = i;
    }
    // Reached when the text does not finish with a line end. A text that does gets no extra empty
    // line.
    if (start < body.size()) {
        const QByteArrayView lineBytes = body.sliced(start);
        doc.lines_.push_back({lineBytes.toByteArray(), {}, decodeText(lineBytes, encoding)});
    }
    return doc;
}

QByteArray IniDocument::toBytes() const
{
    QByteArray out = format_.byteOrderMark ? byteOrderMark(format_.encoding) : QByteArray();
    for (const Line &line : lines_)
        out += line.bytes + line.end;
    return out;
}

bool IniDocument::hasKeys(QStringView section) const
{
    return !entries(section).empty();
}

std::optional<QString> IniDocument::value(QStringView section, QStringView key) const
{
    const qsizetype at = findKey(section, key);
    if (at < 0)
        return std::nullopt;
    const QString &text = lines_[at].text;
    // findKey returns only lines that keyLine accepts, so the result here has a value.
    const KeyLine k = *keyLine(text);
    return text.sliced(k.valueStart, k.valueEnd - k.valueStart);
}

std::vector<std::pair<QString, QString>> IniDocument::entries(QStringView section) const
{
    std::vector<std::pair<QString, QString>> out;
    bool inSection = false;
    for (const Line &line : lines_) {
        if (const auto name = sectionName(line.text)) {
            // Each header switches the flag anew, so a later section of the same name adds its
            // keys to the same list.
            inSection = sameName(*name, section);
            continue;
        }
        if (!inSection)
            continue;
        if (const auto k = keyLine(line.text)) {
            out.emplace_back(k->name.toString(),
                             line.text.sliced(k->valueStart, k->valueEnd - k->valueStart));
        }
    }
    return out;
}

qsizetype IniDocument::findKey(QStringView section, QStringView key) const
{
    bool inSection = false;
    for (qsizetype i = 0; i < qsizetype(lines_.size()); ++i) {
        const QString &text = lines_[i].text;
        if (const auto name = sectionName(text)) {
            inSection = sameName(*name, section);
            continue;
        }
        if (!inSection)
            continue;
        if (const auto k = keyLine(text); k && sameName(k->name, key))
            return i;
    }
    return -1;
}

QByteArray IniDocument::newLineEnd() const
{
    // The first line end in the file decides, even when the file mixes several kinds. A text
    // without one gets LF in its own encoding, two bytes in UTF-16.
    for (const Line &line : lines_) {
        if (!line.end.isEmpty())
            return line.end;
    }
    return encodeText(u"\n", format_.encoding).value_or(QByteArray("\n"));
}

std::optional<IniDocument::Line> IniDocument::makeLine(QStringView text) const
{
    std::optional<QByteArray> bytes = encodeText(text, format_.encoding);
    if (!bytes)
        return std::nullopt;
    return Line{std::move(*bytes), newLineEnd(), text.toString()};
}

bool IniDocument::setValue(QStringView section, QStringView key, QStringView value)
{
    if (const qsizetype at = findKey(section, key); at >= 0) {
        Line &line = lines_[at];
        const KeyLine k = *keyLine(line.text);
        // Everything around the value is kept: setting 7 in "Port = 5 " gives "Port = 7 ".
        QString text = line.text.first(k.valueStart);
        text += value;
        text += line.text.sliced(k.valueEnd);
        // An equal value leaves the line's bytes as they were read, without encoding them again.
        if (text == line.text)
            return true;
        std::optional<QByteArray> bytes = encodeText(text, format_.encoding);
        if (!bytes)
            return false;
        line.bytes = std::move(*bytes);
        line.text = text;
        return true;
    }

    QString keyLineText = key.toString() + u'=';
    keyLineText += value;
    // The key line and, if needed, the header are encoded before lines_ is touched, so a failure
    // leaves the document unchanged.
    std::optional<Line> keyText = makeLine(keyLineText);
    if (!keyText)
        return false;
    qsizetype header = -1;
    qsizetype lastKey = -1;
    for (qsizetype i = 0; i < qsizetype(lines_.size()); ++i) {
        const QString &text = lines_[i].text;
        if (const auto name = sectionName(text)) {
            // The search stops at the next header of whatever name, so with repeated sections the
            // new key goes into the first.
            if (header >= 0)
                break;
            if (sameName(*name, section))
                header = i;
        } else if (header >= 0 && keyLine(text)) {
            lastKey = i;
        }
    }
    std::optional<Line> headerText;
    if (header < 0) {
        headerText = makeLine(u'[' + section.toString() + u']');
        if (!headerText)
            return false;
    }

    // A text that ended without a line end still does after the addition.
    const bool endsWithLineEnd = lines_.empty() || !lines_.back().end.isEmpty();
    // Without an end here the added line would run into the last one. Adding y=2 to "[A]\nx=1"
    // gives "[A]\nx=1\ny=2", the final end being cleared again below.
    if (!lines_.empty() && lines_.back().end.isEmpty())
        lines_.back().end = newLineEnd();
    if (header >= 0) {
        // After the last key; in a section without keys, after the comments that open it.
        qsizetype after = lastKey;
        if (after < 0) {
            after = header;
            while (after + 1 < qsizetype(lines_.size()) && isComment(lines_[after + 1].text))
                ++after;
        }
        lines_.insert(lines_.begin() + after + 1, std::move(*keyText));
    } else {
        // A blank line sets the new section apart, unless the text is empty or already finishes
        // with a blank line.
        if (!lines_.empty() && !trimmed(lines_.back().text).isEmpty())
            lines_.push_back(*makeLine(QString()));
        lines_.push_back(std::move(*headerText));
        lines_.push_back(std::move(*keyText));
    }
    if (!endsWithLineEnd)
        lines_.back().end.clear();
    return true;
}

bool IniDocument::removeKey(QStringView section, QStringView key)
{
    // Just the first match goes; a later duplicate of the key is then what value finds.
    const qsizetype at = findKey(section, key);
    if (at < 0)
        return false;
    // Removing b from "a=1\nb=2" must leave "a=1", so the line that becomes last gives up its end.
    const bool wasLastWithoutEnd = lines_[at].end.isEmpty();
    lines_.erase(lines_.begin() + at);
    if (wasLastWithoutEnd && !lines_.empty())
        lines_.back().end.clear();
    return true;
}

} // namespace ztl
