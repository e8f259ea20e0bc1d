#include "seams/system_library_loader.h"

#include <QDir>
#include <QFile>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace ztl {

namespace {

#ifdef _WIN32

class WindowsLibrary : public LoadedLibrary {
public:
    explicit WindowsLibrary(HMODULE module) : module_(module) {}
    ~WindowsLibrary() override { FreeLibrary(module_); }
    EntryPoint resolve(const char *name) override
    {
        return reinterpret_cast<EntryPoint>(GetProcAddress(module_, name));
    }

private:
    HMODULE module_;
};

#else

class DlLibrary : public LoadedLibrary {
public:
    explicit DlLibrary(void *handle) : handle_(handle) {}
    ~DlLibrary() override { dlclose(handle_); }
    EntryPoint resolve(const char *name) override
    {
        return reinterpret_cast<EntryPoint>(dlsym(handle_, name));
    }

private:
    void *handle_;
};

#endif

} // namespace

std::unique_ptr<LoadedLibrary> SystemLibraryLoader::load(const QString &path)
{
    // A name without a folder, or a relative one, would make the system search the current
    // folder and the library path; a resource path (":/...") is no file at all.
    if (!QDir::isAbsolutePath(path) || path.startsWith(u':'))
        return nullptr;
#ifdef _WIN32
    // With a full path the DLL itself comes from there; its own dependencies are looked up
    // from its folder first.
    const QString native = QDir::toNativeSeparators(path);
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryExW(reinterpret_cast<LPCWSTR>(native.utf16()), nullptr,
                                    LOAD_WITH_ALTERED_SEARCH_PATH);
    SetErrorMode(oldMode);
    if (!module)
        return nullptr;
    return std::make_unique<WindowsLibrary>(module);
#else
    // A path with a slash is opened as it is, never searched for.
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    return std::make_unique<DlLibrary>(handle);
#endif
}

} // namespace ztl
