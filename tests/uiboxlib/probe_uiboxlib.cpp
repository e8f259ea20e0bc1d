// A stand-in for the dialog library that writes down what happens to it, one line per event,
// into the file named by ZTL_PROBE_LOG:
//   <tag> load | <tag> unload                      the library was mapped in or out
//   <tag> init <owner> <identifier bytes>          InitCommonDialogBoxes was called
//   <tag> about <icon> <text bytes>                AboutDlg was called
// Handles are in hex, the texts as the hex of their length byte and characters. Which entry
// points it has and its tag come from the build (PROBE_TAG, PROBE_INIT, PROBE_ABOUT).

#include "uiboxlib/uiboxlib.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace {

void note(const char *event, std::uintptr_t handle = 0, const unsigned char *text = nullptr,
          bool withArguments = false)
{
    const char *path = std::getenv("ZTL_PROBE_LOG");
    if (!path)
        return;
    std::FILE *log = std::fopen(path, "a");
    if (!log)
        return;
    std::fprintf(log, "%s %s", PROBE_TAG, event);
    if (withArguments) {
        std::fprintf(log, " %" PRIxPTR " ", handle);
        if (text) {
            for (int i = 0; i <= text[0]; ++i)
                std::fprintf(log, "%02x", text[i]);
        }
    }
    std::fputc('\n', log);
    std::fclose(log);
}

// Constructed when the library is mapped in, destroyed when it is mapped out: a library that
// stays loaded writes no second "load".
struct Presence {
    Presence() { note("load"); }
    ~Presence() { note("unload"); }
} presence;

} // namespace

#if PROBE_INIT
extern "C" UIBOXLIB_EXPORT void UIBOXLIB_CALL InitCommonDialogBoxes(std::uintptr_t ownerWindow,
                                                                    const unsigned char *identifier)
{
    note("init", ownerWindow, identifier, true);
}
#endif

#if PROBE_ABOUT
extern "C" UIBOXLIB_EXPORT void UIBOXLIB_CALL AboutDlg(const void *icon, const unsigned char *text)
{
    note("about", reinterpret_cast<std::uintptr_t>(icon), text, true);
}
#endif
