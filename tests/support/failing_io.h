#pragma once

// Real failures of the system calls under the Qt serial backend. A test that links this file
// replaces read() and write() for its whole process: every call goes straight to the kernel,
// except that a failure armed here makes one call on a pseudo-terminal's program side (the
// port the backend opens; never the test's own master side) fail with the given errno,
// without touching the descriptor, as a driver does when input is flushed between a poll and
// a read or an interrupted call.

namespace ztl::test::failing_io {

enum class Call { Read, Write };

// From the count-th call of that kind on a pty's program side from now on (1: the next one),
// times calls fail with error. Arming again replaces what is still armed; times 0 disarms.
void fail(Call call, int count, int error, int times = 1);
// How many armed failures have happened since the process started.
int failuresDone(Call call);

} // namespace ztl::test::failing_io
