#pragma once

#include "seams/library_loader.h"

namespace ztl {

// The operating system's loader (dlopen, LoadLibraryEx), used only with full paths; unloading
// is real (dlclose, FreeLibrary).
class SystemLibraryLoader : public LibraryLoader {
public:
    std::unique_ptr<LoadedLibrary> load(const QString &path) override;
};

} // namespace ztl
