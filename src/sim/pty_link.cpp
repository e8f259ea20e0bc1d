/*
 * Creates a pseudo-terminal, publishes its slave side under a symbolic link and moves bytes
 * through the master side. What a client writes arrives in readAvailable() and leaves as
 * received(). Replies go through pending_, which flushPending() empties as far as the pty takes
 * them, and the write notifier continues with the rest. The line settings are read back from the
 * slave, where the client's changes show up.
 */
#include "sim/pty_link.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace ztl {

namespace {

// Reads errno, so it must be called right after the failing call, before a close() can change it.
QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

void makeRaw(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return;
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
}

} // namespace

PtyLink::PtyLink(const QString &linkPath, QObject *parent) : QObject(parent), linkPath_(linkPath) {}

PtyLink::~PtyLink()
{
    close();
}

bool PtyLink::open(QString *error)
{
    if (isOpen())
        return true;
    const QFileInfo existing(linkPath_);
    // exists() follows links, so a dangling link passes and is replaced below; a real file or
    // directory is refused, not deleted.
    if (existing.exists() && !existing.isSymLink()) {
        *error = QStringLiteral("%1 exists and is not a symbolic link").arg(linkPath_);
        return false;
    }
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        *error = systemError("posix_openpt");
        return false;
    }
    char name[128] = {};
    if (grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0) {
        *error = systemError("pty set-up");
        ::close(master);
        return false;
    }
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) {
        *error = systemError("open pty");
        ::close(master);
        return false;
    }
    // Without raw mode the terminal would echo replies back to the master, where they would look
    // like requests, and would translate line ends inside binary frames.
    makeRaw(slave);
    // The read and write loops run until the call would block; on a blocking descriptor they would
    // stall the event loop.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    // A link left behind by a simulator that did not stop cleanly is replaced.
    const QByteArray link = QFile::encodeName(linkPath_);
    ::unlink(link.constData());
    if (::symlink(name, link.constData()) != 0) {
        *error = systemError("symlink");
        ::close(slave);
        ::close(master);
        return false;
    }
    // Set only once every step has succeeded, so a failed open() leaves isOpen() false.
    master_ = master;
    slave_ = slave;
    ptyPath_ = QString::fromLocal8Bit(name);
    readNotifier_ = new QSocketNotifier(master_, QSocketNotifier::Read, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, &PtyLink::readAvailable);
    writeNotifier_ = new QSocketNotifier(master_, QSocketNotifier::Write, this);
    // The master is writable nearly all the time, so an enabled notifier would keep the loop
    // spinning; flushPending() turns it on when bytes are left over.
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_, &QSocketNotifier::activated, this, &PtyLink::flushPending);
    return true;
}

void PtyLink::close()
{
    if (!isOpen())
        return;
    // Only our own link goes; another simulator may have taken the path meanwhile.
    const QByteArray link = QFile::encodeName(linkPath_);
    if (QFileInfo(linkPath_).symLinkTarget() == ptyPath_)
        ::unlink(link.constData());
    delete readNotifier_;
    readNotifier_ = nullptr;
    delete writeNotifier_;
    writeNotifier_ = nullptr;
    ::close(slave_);
    ::close(master_);
    slave_ = -1;
    master_ = -1;
    // Unsent bytes must not reach the client of a later open().
    pending_.clear();
}

void PtyLink::write(const QByteArray &bytes)
{
    if (!isOpen())
        return;
    pending_ += bytes;
    flushPending();
}

void PtyLink::discardUnread()
{
    // What is written to the master waits in the slave's input queue, hence TCIFLUSH on the slave.
    // Bytes still in pending_ stay.
    if (isOpen())
        tcflush(slave_, TCIFLUSH);
}

int PtyLink::bitsPerCharacter() const
{
    termios t{};
    if (!isOpen() || tcgetattr(slave_, &t) != 0)
        return 10;
    // A pty always keeps 8 data bits and clears PARENB, but it keeps PARODD and CSTOPB.
    const bool parity = (t.c_cflag & (PARENB | PARODD)) != 0;
    // 8N1 gives 1 + 8 + 0 + 1 = 10; odd parity with two stop bits gives 1 + 8 + 1 + 2 = 12.
    return 1 + 8 + (parity ? 1 : 0) + ((t.c_cflag & CSTOPB) ? 2 : 1);
}

int PtyLink::lineSpeed() const
{
    termios t{};
    if (!isOpen() || tcgetattr(slave_, &t) != 0)
        return 0;
    static constexpr struct {
        speed_t code;
        int bits;
    } kSpeeds[] = {{B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},
                   {B150, 150},     {B200, 200},       {B300, 300},       {B600, 600},
                   {B1200, 1200},   {B1800, 1800},     {B2400, 2400},     {B4800, 4800},
                   {B9600, 9600},   {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
                   {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B500000, 500000},
                   {B576000, 576000}, {B921600, 921600}, {B1000000, 1000000},
                   {B1152000, 1152000}, {B1500000, 1500000}, {B2000000, 2000000},
                   {B2500000, 2500000}, {B3000000, 3000000}, {B3500000, 3500000},
                   {B4000000, 4000000}};
    // A speed_t is a code that need not equal the rate, so it is looked up in the table.
    const speed_t code = cfgetospeed(&t);
    for (const auto &s : kSpeeds) {
        if (s.code == code)
            return s.bits;
    }
    return 0;
}

void PtyLink::flushPending()
{
    while (!pending_.isEmpty()) {
        const ssize_t n =
            ::write(master_, pending_.constData(), static_cast<size_t>(pending_.size()));
        if (n > 0) {
            // A write may take only part of the bytes; the rest stays at the front, in order.
            pending_.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // full (EAGAIN) or failing: try again when writable
    }
    if (writeNotifier_)
        writeNotifier_->setEnabled(!pending_.isEmpty());
}

void PtyLink::readAvailable()
{
    QByteArray bytes;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    // One signal carries all that was waiting, which may be part of a frame or several frames.
    if (!bytes.isEmpty())
        emit received(bytes);
}

} // namespace ztl
