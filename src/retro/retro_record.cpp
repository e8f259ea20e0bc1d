/*
 * Moves fixed-size retro records between raw bytes, files and display lines. Files hold nothing
 * but records one after another, so every count is a byte size divided by RetroRecord::kSize.
 * Reading accepts a short or changing file and reports what it got, while writing succeeds
 * completely or leaves the old file alone.
 */
#include "retro/retro_record.h"

#include <QFile>
#include <QSaveFile>

#include <functional>

namespace ztl {

RetroRecord RetroRecord::fromBytes(std::span<const std::uint8_t> bytes)
{
    RetroRecord r;
    std::copy_n(bytes.begin(), kSize, r.bytes.begin());
    return r;
}

QString formatRetroLine(const RetroRecord &r)
{
    return QString::asprintf("%c %02d:%02d:%02d.%03d %3d ", r.markedSent() ? '<' : '>', r.hour(),
                             r.minute(), r.second(), r.milliseconds(), r.length()) +
           QStringLiteral("Байт Данные ") + MessageMonitor::hexBytes(r.packet());
}

RetroLineColors retroLineColors(const RetroRecord &r)
{
    if (r.markedSent())
        return {monitor_colors::yellow, monitor_colors::navy};
    return {monitor_colors::white, monitor_colors::green};
}

int readRetroFile(std::span<std::uint8_t> buffer, const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Both divisions round down to whole records: with 71-byte records, a file of 150 bytes and a
    // buffer for 5 records give 2 records, 142 bytes.
    const qint64 wanted = std::min<qint64>(file.size() / qint64(RetroRecord::kSize),
                                           qint64(buffer.size() / RetroRecord::kSize)) *
                          qint64(RetroRecord::kSize);
    // The size can change under us: count only what was really read.
    qint64 got = 0;
    while (got < wanted) {
        const qint64 n = file.read(reinterpret_cast<char *>(buffer.data()) + got, wanted - got);
        if (n <= 0)
            break;
        got += n;
    }
    // If reading stopped early, bytes of an incomplete record may lie in the buffer behind the
    // counted ones.
    return static_cast<int>(got / qint64(RetroRecord::kSize));
}

bool writeRetroFile(std::span<const std::uint8_t> records, int n, const QString &name,
                    QString *error, const std::function<void()> &beforeCommit)
{
    // The product is taken in 64 bits; a negative n counts as 0 and writes an empty file.
    const qint64 size = qint64(std::max(n, 0)) * qint64(RetroRecord::kSize);
    const auto fail = [error](const QSaveFile &file) {
        if (error)
            *error = file.errorString();
        return false;
    };
    QSaveFile file(name);
    if (size > qint64(records.size())) {
        if (error)
            *error = QStringLiteral("записей больше, чем в буфере");
        return false;
    }
    if (!file.open(QIODevice::WriteOnly))
        return fail(file);
    // Returning without commit() makes QSaveFile drop its temporary file, so the old one stays.
    if (file.write(reinterpret_cast<const char *>(records.data()), size) != size)
        return fail(file);
    if (beforeCommit)
        beforeCommit();
    // This can still fail after beforeCommit has run, so the callback is no proof of success.
    if (!file.commit())
        return fail(file);
    return true;
}

} // namespace ztl
