#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace ztl {

// A path the user gives (the settings, a configuration, a firmware image, a file to save to)
// may name anything the file system holds. A named pipe stops open() until a writer comes,
// which would freeze the window and make ztl-cli unkillable; a device may never end. Only
// regular files (or links to them) are read, and never in a way that can block.

struct UserFile {
    enum class Problem { None, CannotOpen, NotRegular, TooLarge, CannotRead };

    Problem problem = Problem::None;
    // CannotOpen, CannotRead: the system's reason. NotRegular: what the path names instead
    // ("папка", "именованный канал", "устройство", "сокет"), empty when it is something else.
    QString detail;
    // Why the file was refused, in Russian, naming it; empty when it was read.
    QString error;
    QByteArray bytes; // the whole file
    // The file as it was opened.
    qint64 size = 0;
    QDateTime modified;

    bool ok() const { return problem == Problem::None; }
};

// Reads the whole regular file at path; a file of more than maxSize bytes is refused.
UserFile readUserFile(const QString &path, qint64 maxSize);

// Why nothing may be saved at path, in Russian, naming it; empty when a save may go there:
// nothing is there yet, or a regular file (or a link to one) that the save replaces.
QString saveTargetProblem(const QString &path);

} // namespace ztl
