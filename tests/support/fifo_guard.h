#pragma once

// A named pipe for a test to hand to the program as a file. The program must never wait on
// it; should it wait for a writer all the same, a writer comes after a grace time, opens the
// pipe and goes, so that the program runs on (reading nothing) and the test fails on
// readerWasBlocked() instead of hanging.

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ztl::test {

class FifoGuard {
public:
    explicit FifoGuard(const QString &path,
                       std::chrono::milliseconds grace = std::chrono::seconds(3))
        : path_(path), name_(QFile::encodeName(path))
    {
        created_ = ::mkfifo(name_.constData(), 0600) == 0;
        if (created_)
            watch_ = std::thread([this, grace] { watch(grace); });
    }
    ~FifoGuard()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (watch_.joinable())
            watch_.join();
    }
    FifoGuard(const FifoGuard &) = delete;
    FifoGuard &operator=(const FifoGuard &) = delete;

    bool created() const { return created_; }
    const QString &path() const { return path_; }
    // True when someone sat in the pipe waiting for a writer and had to be let go.
    bool readerWasBlocked() const { return blocked_; }
    // True while the path still names a pipe (a save has not put a file in its place).
    bool stillAPipe() const
    {
        struct stat st {};
        return ::lstat(name_.constData(), &st) == 0 && S_ISFIFO(st.st_mode);
    }

private:
    void watch(std::chrono::milliseconds grace)
    {
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, grace, [this] { return stop_; }))
            return;
        while (!stop_) {
            // Succeeds only while a reader has the pipe open.
            const int fd = ::open(name_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                blocked_ = true;
                ::close(fd);
            }
            wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stop_; });
        }
    }

    QString path_;
    QByteArray name_;
    bool created_ = false;
    std::atomic<bool> blocked_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread watch_;
};

} // namespace ztl::test
