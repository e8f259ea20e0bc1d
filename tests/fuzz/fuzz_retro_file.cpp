// The archive file "retro.bin" on any bytes, as the viewer reads it: whole records only, never
// more than the buffer takes, each record turned into its monitor line.
#include "retro/retro_record.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_retro_file";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;

    const QString path = dir.filePath(QStringLiteral("retro.bin"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    // A buffer of a few records only, so that a longer file must be cut, not overrun.
    const std::size_t capacity = 1 + (size % 7);
    std::vector<std::uint8_t> buffer(capacity * ztl::RetroRecord::kSize);
    const int n = ztl::readRetroFile(buffer, path);
    const std::size_t whole = size / ztl::RetroRecord::kSize;
    if (n < 0 || std::size_t(n) != std::min(whole, capacity))
        std::abort();
    for (int i = 0; i < n; ++i) {
        ztl::RetroRecord record;
        std::memcpy(record.bytes.data(), buffer.data() + i * ztl::RetroRecord::kSize,
                    ztl::RetroRecord::kSize);
        if (std::memcmp(record.bytes.data(), data + i * ztl::RetroRecord::kSize,
                        ztl::RetroRecord::kSize) != 0)
            std::abort();
        (void)ztl::formatRetroLine(record);
        (void)ztl::retroLineColors(record);
    }
    return 0;
}
