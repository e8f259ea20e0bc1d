#include "support/failing_io.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ztl::test::failing_io {
namespace {

struct Armed {
    std::atomic<bool> on{false};
    std::mutex mutex;
    int pass = 0;  // calls still to pass before the first failing one
    int times = 0; // failing calls still to come
    int error = 0;
    std::atomic<int> done{0};
};

Armed &armed(Call call)
{
    static Armed read, write;
    return call == Call::Read ? read : write;
}

// The program side of a Unix 98 pty: /dev/pts/N, majors 136 to 143.
bool isPtySlave(int fd)
{
    struct stat st {};
    if (::syscall(SYS_fstat, fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

// True when this call is to fail; errno is then set.
bool failsNow(Call call, int fd)
{
    Armed &a = armed(call);
    if (!a.on.load() || !isPtySlave(fd))
        return false;
    std::lock_guard lock(a.mutex);
    if (a.times == 0)
        return false;
    if (a.pass > 0) {
        --a.pass;
        return false;
    }
    if (--a.times == 0)
        a.on = false;
    a.done.fetch_add(1);
    errno = a.error;
    return true;
}

} // namespace

void fail(Call call, int count, int error, int times)
{
    Armed &a = armed(call);
    std::lock_guard lock(a.mutex);
    a.pass = count < 1 ? 0 : count - 1;
    a.times = times < 0 ? 0 : times;
    a.error = error;
    a.on = a.times > 0;
}

int failuresDone(Call call)
{
    return armed(call).done.load();
}

} // namespace ztl::test::failing_io

using ztl::test::failing_io::Call;

extern "C" ssize_t read(int fd, void *buffer, size_t count)
{
    if (ztl::test::failing_io::failsNow(Call::Read, fd))
        return -1;
    return ::syscall(SYS_read, fd, buffer, count);
}

extern "C" ssize_t write(int fd, const void *buffer, size_t count)
{
    if (ztl::test::failing_io::failsNow(Call::Write, fd))
        return -1;
    return ::syscall(SYS_write, fd, buffer, count);
}
