#pragma once

#include <QString>

#include <memory>

namespace ztl {

// A shared library loaded for a while; destroying it unloads it.
class LoadedLibrary {
public:
    using EntryPoint = void (*)();

    virtual ~LoadedLibrary() = default;
    // The exported entry point of that name, or nullptr when the library has none.
    virtual EntryPoint resolve(const char *name) = 0;
};

// Loads shared libraries. The program's dialog library goes through this seam, so that the
// tests can see what was loaded and what was called.
class LibraryLoader {
public:
    virtual ~LibraryLoader() = default;
    // Loads the file at path, which must be absolute: it is never looked up in the current
    // folder or along a library path. nullptr when it cannot be loaded.
    virtual std::unique_ptr<LoadedLibrary> load(const QString &path) = 0;
};

} // namespace ztl
