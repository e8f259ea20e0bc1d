#pragma once

// Helpers of the archive tests: records written here byte by byte, and an archive of varied
// records to serve.

#include "support/file_bytes.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>

namespace ztl::test {

// One 71-byte record: direction, length, hour, minute, second, milliseconds low and high byte,
// then 64 data bytes (the given ones, the rest zero).
inline QByteArray retroRecord(int direction, int length, int hour, int minute, int second, int ms,
                              const QByteArray &data = {})
{
    QByteArray r(71, '\0');
    r[0] = char(direction);
    r[1] = char(length);
    r[2] = char(hour);
    r[3] = char(minute);
    r[4] = char(second);
    r[5] = char(ms & 0xFF);
    r[6] = char(ms >> 8);
    for (qsizetype i = 0; i < data.size() && i < 64; ++i)
        r[7 + i] = data[i];
    return r;
}

// n records, record i with direction i % 3 (0, 1, 2), a length from 0, 3, 64, 200 and 17,
// a time of its own and data bytes that tell the records apart.
inline QByteArray variedArchive(int n)
{
    static const int lengths[] = {0, 3, 64, 200, 17};
    QByteArray all;
    for (int i = 0; i < n; ++i) {
        QByteArray data(64, '\0');
        for (int b = 0; b < 64; ++b)
            data[b] = char((i * 7 + b * 13) & 0xFF);
        all += retroRecord(i % 3, lengths[i % 5], i % 24, (i * 7) % 60, (i * 11) % 60,
                           (i * 37) % 1000, data);
    }
    return all;
}

} // namespace ztl::test
