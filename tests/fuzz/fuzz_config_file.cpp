// The configuration file (JSON) on any bytes: a file is either refused with a reason or gives
// a block, and a block that was accepted, written again and read back, is the same block.
#include "config/config_file.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const ztl::ConfigFileLoad load = ztl::parseConfigFile(bytes);
    if (load.file.has_value() == !load.error.isEmpty())
        std::abort(); // a block, or a reason, never both or neither
    if (!load.file)
        return 0;
    const ztl::ConfigFileLoad again = ztl::parseConfigFile(ztl::configFileBytes(*load.file));
    if (!again.file || again.file->block.bytes != load.file->block.bytes)
        std::abort();
    return 0;
}
