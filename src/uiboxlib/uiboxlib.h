#pragma once

// The dialog library's two entry points, as the program calls them and the library defines
// them. Plain C types only: the program loads the library at run time and finds these by name.
//
// Both texts are length-prefixed Windows-1251: one byte with the number of characters
// (at most 255), then the characters, no terminating zero.

#include <cstdint>

#ifdef _WIN32
#define UIBOXLIB_CALL __stdcall
#define UIBOXLIB_EXPORT __declspec(dllexport)
#else
#define UIBOXLIB_CALL
#define UIBOXLIB_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// ownerWindow: the native handle of the window that owns the boxes (QWidget::winId());
// identifier: the program's identifier. Kept for the boxes shown after it.
using InitCommonDialogBoxesFn = void(UIBOXLIB_CALL *)(std::uintptr_t ownerWindow,
                                                      const unsigned char *identifier);

// icon: the address of the program's QIcon (the library and the program share Qt), or null;
// text: the About text, lines ending in a line feed. Shows the About box and returns when the
// user has closed it.
using AboutDlgFn = void(UIBOXLIB_CALL *)(const void *icon, const unsigned char *text);

} // extern "C"
