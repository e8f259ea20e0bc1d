#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>

namespace ztl {

class LibraryLoader;
class UserDialogs;

// The file name of the dialog library that shows the About box: uiboxlib.dll on Windows,
// libuiboxlib.so elsewhere.
QString dialogLibraryFileName();

// A text as the dialog library takes it: one byte with the number of characters, then the
// characters in Windows-1251. A character that has no code there is sent as '?'; a text longer
// than 255 characters is cut after the 255th.
QByteArray lengthPrefixed1251(QStringView text);

// The About text: seven lines, each ending in a line feed, with the maker's lines and the
// version of this build.
QString aboutText();

// The About box. On every click the dialog library is loaded from its folder, its two entry
// points are called, and it is unloaded again; a missing library or entry point is reported
// in a message box.
class AboutBox {
public:
    // libraryFolder: the folder of the dialog library, the program's own. Only an absolute
    // folder is used; with any other the library cannot be loaded.
    AboutBox(LibraryLoader &loader, UserDialogs &dialogs, QString libraryFolder);

    // ownerWindow: the native handle of the main window; icon: the address of the program's
    // QIcon. Returns when the user has closed the box.
    void show(std::uintptr_t ownerWindow, const void *icon);

    // The full path the library is loaded from; empty when the folder is not absolute.
    QString libraryPath() const;

private:
    void report(const QString &text);

    LibraryLoader &loader_;
    UserDialogs &dialogs_;
    QString libraryFolder_;
};

} // namespace ztl
