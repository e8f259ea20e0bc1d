#pragma once

#include "link/text_encoding.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>
#include <utility>
#include <vector>

namespace ztl {

// An INI text kept line by line as it came, so that whatever is not changed goes back byte
// for byte: the encoding and its byte order mark, each line's end, comments, blank lines,
// other sections and keys, lines that make no sense. Only the lines of the keys that are set
// or removed are written anew, in the file's encoding.
//
// Reading follows the Windows profile functions: names of sections and keys are compared
// without regard to case, blanks around names and values do not count, the first key of a
// name wins, and sections of the same name count as one. Lines starting with ';' or '#' are
// comments; a section header is "[name]". Zero bytes count as blanks, so that a stray one
// hides nothing.
class IniDocument {
public:
    // A new file: UTF-8 without a byte order mark, LF line ends.
    IniDocument() = default;
    // nullopt when the bytes are no text in one of the encodings of detectTextFormat.
    static std::optional<IniDocument> fromBytes(QByteArrayView bytes);
    QByteArray toBytes() const;

    const TextFormat &format() const { return format_; }

    // True when the section exists and holds at least one key.
    bool hasKeys(QStringView section) const;
    std::optional<QString> value(QStringView section, QStringView key) const;
    // Every key of the section in file order, as (name, value); later duplicates included.
    std::vector<std::pair<QString, QString>> entries(QStringView section) const;

    // Changes the value of the key in place (the rest of its line as it was), or adds the line
    // "key=value" after the last key of the section, or the section with the key at the end
    // of the text. False, with nothing changed, when the text cannot be written in the file's
    // encoding.
    bool setValue(QStringView section, QStringView key, QStringView value);
    // Removes the line of the key (its first occurrence); false when there is none.
    bool removeKey(QStringView section, QStringView key);

private:
    struct Line {
        QByteArray bytes; // without the line end
        QByteArray end;   // the line end as in the file; empty for a last line without one
        QString text;
    };

    // The line of the key, or -1.
    qsizetype findKey(QStringView section, QStringView key) const;
    QByteArray newLineEnd() const;
    std::optional<Line> makeLine(QStringView text) const;

    TextFormat format_;
    std::vector<Line> lines_;
};

} // namespace ztl
