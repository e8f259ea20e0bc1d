#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace ztl {

// A pseudo-terminal pair made by the test: the program under test opens slavePath(), the
// test plays the far end on the master descriptor.
class ExchangePty {
public:
    ExchangePty()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            closeMaster();
            return;
        }
        char name[128] = {};
        if (::ptsname_r(master_, name, sizeof name) != 0) {
            closeMaster();
            return;
        }
        slavePath_ = QString::fromLocal8Bit(name);
        termios t{};
        if (::tcgetattr(master_, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(master_, TCSANOW, &t);
        }
    }
    ~ExchangePty() { closeMaster(); }
    ExchangePty(const ExchangePty &) = delete;
    ExchangePty &operator=(const ExchangePty &) = delete;

    bool isValid() const { return master_ >= 0; }
    int master() const { return master_; }
    QString slavePath() const { return slavePath_; }

    // The far end goes away.
    void closeMaster()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

    bool write(const QByteArray &bytes) const
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.constData() + done,
                                      static_cast<size_t>(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

    // Reads until count bytes arrived or timeoutMs passed (count 0: whatever comes first).
    QByteArray read(qsizetype count, int timeoutMs) const
    {
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs && (count == 0 ? out.isEmpty() : out.size() < count)) {
            pollfd p{master_, POLLIN, 0};
            const int left = static_cast<int>(timeoutMs - timer.elapsed());
            if (::poll(&p, 1, left > 0 ? left : 0) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n > 0)
                out.append(buffer, n);
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                break;
        }
        return out;
    }

private:
    int master_ = -1;
    QString slavePath_;
};

// Runs the event loop (as the program does, without the sleeps of QTest::qWait) until done()
// holds or timeoutMs passed; returns done(). With no condition it just runs for timeoutMs.
inline bool runEventLoop(int timeoutMs, const std::function<bool()> &done = {})
{
    auto finished = [&] { return done && done(); };
    if (finished())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(2);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (finished())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (done)
        check.start();
    loop.exec();
    return finished();
}

} // namespace ztl
