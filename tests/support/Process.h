#pragma once
// Programs run as a user runs them, for tests of a built program: started with their standard
// output and error going to files (or to a pseudo-terminal of a given width), waited for, and their
// exit status and text read back. On Linux also the threads a running process has, the kernel
// function it sleeps in, and a run in a forked child whose address space is limited or that joins
// a memory group of its own (ControlGroup.h), measured by its peak resident memory.
//
// The exit status is the program's own, 128 + the signal when a signal ended it, -1 when it could
// not be started.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/types.h>
#endif

namespace testkit {

class TMemoryGroup;

struct TRun {
    int status = -1;
    std::string out, err;  // "\n" as written: a Windows console's "\r\n" is read back as "\n"
};

// a file's bytes as text; throws std::runtime_error when it cannot be read (Files.h)
std::string ReadText(const std::string& path);

// Runs `program` with `args`, its standard input the test's own (Windows: none), its standard
// output and error into files of a temporary folder; waits for it to end.
TRun RunProgram(const std::string& program, const std::vector<std::string>& args);

#ifndef _WIN32
// the program's path and `args`, as execv and posix_spawn take them (argv[0] is the path)
class TArgv {
public:
    TArgv(const std::string& program, const std::vector<std::string>& args);
    char** data() { return pointers_.data(); }

private:
    std::vector<std::string> all_;
    std::vector<char*> pointers_;
};

// Starts `program` with its standard output and error going to `outPath` and `errPath` and does not
// wait for it; its process id, 0 when it could not be started.
pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& args, const std::string& outPath,
                   const std::string& errPath);
// waits for a child of SpawnProgram to end; its exit status
int WaitFor(pid_t pid);
// the exit status a waitpid status stands for
int ExitStatus(int wstatus);

// Runs `program` with its standard input, output and error on a pseudo-terminal `columns` wide
// (24 rows) and reads the terminal until the program closes its side, at most a minute between
// two reads. What the terminal received is in `err`, "\n" arriving as "\r\n".
TRun RunOnTerminal(const std::string& program, const std::vector<std::string>& args, int columns);
#endif

#ifdef __linux__
// the threads the process has now, from /proc/PID/status; 0 once it is gone
int ThreadsOf(pid_t pid);

// Waits until the process (or thread) `pid` sleeps in a kernel function whose name holds
// `channel` (/proc/PID/wchan): "wait_for_partner" is an open of a named pipe waiting for its other
// end; "futex_wait" a wait for a lock or a condition variable, in a function whose name differs
// between kernels (futex_wait_queue_me, futex_wait_queue, __futex_wait). Reached once it does;
// Ended when it has ended first (it is not reaped) or `timeoutMs` have passed; Untold where the
// system does not name the function a process sleeps in.
enum class TSleepWait { Reached, Ended, Untold };
TSleepWait WaitUntilSleepingIn(pid_t pid, const std::string& channel, int timeoutMs = 30000);

// What a forked child did: its exit status (as ExitStatus gives it) and the text it handed back.
struct TForkedRun {
    int status = -1;
    std::string text;
};

// Runs `body` in a forked child of the test, for a test's own limits on that child alone (a user,
// a process limit, a control group): what `body` returns is the child's exit status, what it
// puts in `text` is read back; an exception leaving `body` ends the child with 1 and its what().
// The child ends with _exit, running no destructor of the test's.
TForkedRun RunForked(const std::function<int(std::string& text)>& body);

// A run measured by the peak of its resident memory (bytes, from wait4; forked, as a spawned child
// would count the test's own peak as its own).
struct TMeasuredRun {
    int status = -1;
    std::string err;
    uint64_t peak = 0;
};

// Runs `program` in a forked child, its standard error into `errPath`, and waits for it. Inside
// `group` where one is given (its memory limit guards the machine; a child that cannot join ends
// with 126); otherwise with its address space limited to `addressSpace` bytes (0: no limit), so
// that a fault cannot take the machine. AddressSanitizer reserves terabytes for its shadow: under
// it the address space is never limited.
TMeasuredRun RunMeasured(const std::string& program, const std::vector<std::string>& args,
                         const std::string& errPath, rlim_t addressSpace = rlim_t(2) << 30,
                         const TMemoryGroup* group = nullptr);
#endif

}  // namespace testkit
