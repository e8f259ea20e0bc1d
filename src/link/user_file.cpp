/*
 * Reads a file the user named into memory, or explains why not, and tells whether a path may be
 * saved to. readUserFile checks what the path names, opens it and reads at most one byte past the
 * limit; its failures go through refused, which fills in the problem, the detail and the message.
 * saveTargetProblem takes only the message from the same helper. Windows uses the Qt classes,
 * while other systems use POSIX calls and check the kind of file both before and after opening.
 */
#include "link/user_file.h"
#include "texts/messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ztl {

namespace {

QString shown(const QString &path)
{
    return QStringLiteral("«%1»").arg(QDir::toNativeSeparators(path));
}

// The result carries no bytes, size or time, so a file that fails halfway never hands over partial
// contents. An empty detail is expected for TooLarge, whose message does not use it.
UserFile refused(const QString &path, UserFile::Problem problem, const QString &detail)
{
    UserFile file;
    file.problem = problem;
    file.detail = detail;
    switch (problem) {
    case UserFile::Problem::CannotOpen:
        file.error = msg::text(msg::kFileDoesNotOpen).arg(shown(path), detail);
        break;
    case UserFile::Problem::NotRegular:
        // kindOf and the Windows branches give an empty detail for a kind they have no word for;
        // this wording then leaves the kind out.
        file.error =
            detail.isEmpty()
                ? QStringLiteral("%1 не является обычным файлом.").arg(shown(path))
                : msg::text(msg::kNotRegularFile).arg(shown(path), detail);
        break;
    case UserFile::Problem::TooLarge:
        file.error = msg::text(msg::kFileTooLarge).arg(shown(path));
        break;
    case UserFile::Problem::CannotRead:
        file.error = msg::text(msg::kFileUnreadable).arg(shown(path), detail);
        break;
    case UserFile::Problem::None:
        break;
    }
    return file;
}

#ifndef Q_OS_WIN

// Takes errno as an argument so that it is read right after the failed call, before another call
// can change it.
QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// What a path that is no regular file names instead.
QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("папка");
    if (S_ISFIFO(mode))
        return QStringLiteral("именованный канал");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("устройство");
    if (S_ISSOCK(mode))
        return QStringLiteral("сокет");
    return {};
}

// Owns an open file descriptor and closes it on every way out of readUserFile; a negative one,
// from a failed open, is left alone.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same number twice, and by then it might belong to another file.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

#endif

} // namespace

// maxSize must not be negative and must leave room for the one added below.
UserFile readUserFile(const QString &path, qint64 maxSize)
{
    using Problem = UserFile::Problem;
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    // A missing path goes on to open(), which supplies the system's reason.
    if (info.exists() && !info.isFile())
        return refused(path, Problem::NotRegular,
                       info.isDir() ? QStringLiteral("папка") : QString());
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return refused(path, Problem::CannotOpen, in.errorString());
    UserFile file;
    file.size = in.size();
    file.modified = info.lastModified();
    // The extra byte shows a file over the limit without reading all of it.
    file.bytes = in.read(maxSize + 1);
    // The byte array alone cannot tell a failed read from a short or empty file.
    if (in.error() != QFileDevice::NoError)
        return refused(path, Problem::CannotRead, in.errorString());
#else
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // Looked at before it is opened: opening a device may do something of its own (a serial
    // port, say, raises its lines).
    if (::stat(name.constData(), &st) != 0)
        return refused(path, Problem::CannotOpen, systemReason(errno));
    if (!S_ISREG(st.st_mode))
        return refused(path, Problem::NotRegular, kindOf(st.st_mode));
    // Non-blocking, and checked again once open: the name may have been given to a pipe
    // in between.
    const Descriptor fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return refused(path, Problem::CannotOpen, systemReason(errno));
    // Overwrites st with the data of the file actually opened, so the size and time below belong
    // to it and not to whatever had the name earlier.
    if (::fstat(fd.get(), &st) != 0)
        return refused(path, Problem::CannotRead, systemReason(errno));
    if (!S_ISREG(st.st_mode))
        return refused(path, Problem::NotRegular, kindOf(st.st_mode));
    UserFile file;
    file.size = st.st_size;
    file.modified = QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 +
                                                   st.st_mtim.tv_nsec / 1000000);
    // Up to one byte more than allowed, to see a file too large; the size given by fstat
    // may change while it is read.
    const qint64 limit = maxSize + 1;
    // One byte of room beyond the size lets the final read return 0 without growing the buffer: a
    // 100-byte file gets 101 bytes. With maxSize 1000 a 5000-byte file gets 1001 and the loop
    // stops there.
    file.bytes.resize(qsizetype(std::min<qint64>(st.st_size, maxSize) + 1));
    qint64 got = 0;
    while (got < limit) {
        // A full buffer must grow first, since a read of zero bytes would look like the end of the
        // file. From 101 bytes it grows to 4298, or to the limit if that is less.
        if (got == file.bytes.size())
            file.bytes.resize(qsizetype(std::min<qint64>(limit, got * 2 + 4096)));
        const ssize_t n =
            ::read(fd.get(), file.bytes.data() + got, size_t(file.bytes.size() - got));
        // A signal came before any data; the read is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return refused(path, Problem::CannotRead, systemReason(errno));
        if (n == 0)
            break;
        got += n;
    }
    // Cuts off the unused tail of the buffer, which holds no file data.
    file.bytes.truncate(qsizetype(got));
#endif
    // A file of exactly maxSize bytes is accepted.
    if (file.bytes.size() > maxSize)
        return refused(path, Problem::TooLarge, QString());
    return file;
}

// Opens and creates nothing, so the answer holds only for the moment of the call.
QString saveTargetProblem(const QString &path)
{
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return refused(path, UserFile::Problem::NotRegular,
                       info.isDir() ? QStringLiteral("папка") : QString())
            .error;
#else
    struct stat st {};
    // Nothing there (or a link to nothing): the save makes the file. Any other failure is
    // the save's to report.
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return refused(path, UserFile::Problem::NotRegular, kindOf(st.st_mode)).error;
#endif
    return {};
}

} // namespace ztl
