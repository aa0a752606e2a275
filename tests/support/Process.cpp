/*
 * Runs programs for the tests and gathers exit status, output and, on Linux, peak memory. Plain
 * runs send output to temporary files, which cannot fill up and block the child as a pipe could;
 * the terminal and forked runs read while the child is still writing. On the POSIX side each child
 * is waited for once, and its wait status is turned into one number by a shared helper. The /proc
 * functions watch a running process from outside.
 */
#include "Process.h"

#include "ControlGroup.h"
#include "Files.h"
#include "Memory.h"

#include <cstdlib>
#include <exception>
#include <fstream>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace testkit {

std::string ReadText(const std::string& path)
{
    const Bytes bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

#ifdef _WIN32
namespace {

std::wstring Wide(const std::string& s)
{
    // UTF-8 never needs more UTF-16 units than it has bytes, so size + 1 leaves room for the
    // terminator, which the call counts and the resize drops.
    std::wstring w(s.size() + 1, L'\0');
    w.resize(size_t(MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), int(w.size()))) - 1);
    return w;
}

// one argument as the C runtime's command-line parser reads it back: quoted, with the backslashes
// before a quote doubled
std::wstring Quoted(const std::wstring& arg)
{
    std::wstring q = L"\"";
    size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Backslashes are special only before a quote. One backslash and a quote come out as three
        // backslashes and a quote; backslashes before any other character are copied as they are.
        q.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
        slashes = 0;
        q += c;
    }
    // Trailing backslashes are doubled, or the last would escape the closing quote.
    q.append(2 * slashes, L'\\');
    return q + L"\"";
}

HANDLE InheritedFile(const std::string& path)
{
    // The handle must be marked inheritable, or the child could not use it as its output.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// a console program's text output: "\n" written as "\r\n"
std::string ReadConsoleText(const std::string& path)
{
    std::string text = ReadText(path), plain;
    // Only a "\r" directly before "\n" is dropped; a lone one is kept.
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            plain += text[i];
    return plain;
}

}  // namespace

TRun RunProgram(const std::string& program, const std::vector<std::string>& args)
{
    TTempFolder dir("vardolin-run");
    const std::string outPath = dir / "out", errPath = dir / "err";
    std::wstring commandLine = Quoted(Wide(program));
    for (const std::string& a : args)
        commandLine += L" " + Quoted(Wide(a));
    TRun run;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = InheritedFile(outPath);
    startup.hStdError = InheritedFile(errPath);
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write to the command line, so it gets the string's own buffer. Handle
    // inheritance is on for the two output files.
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        // A code with its top bit set, such as 0xC0000005 for an access violation, becomes
        // negative here, and the output is then not read.
        run.status = int(code);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    if (run.status >= 0) {
        run.out = ReadConsoleText(outPath);
        run.err = ReadConsoleText(errPath);
    }
    return run;
}

#else

TArgv::TArgv(const std::string& program, const std::vector<std::string>& args) : all_{program}
{
    all_.insert(all_.end(), args.begin(), args.end());
    // Pointers are taken once all_ is complete, since growing the vector could move the strings.
    // The closing null is what exec expects.
    for (std::string& a : all_)
        pointers_.push_back(a.data());
    pointers_.push_back(nullptr);
}

// Returns 0 when the program could not be started. Otherwise the caller has to wait for the pid,
// or the ended child stays a zombie. The program is given as a path; PATH is not searched.
pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& args, const std::string& outPath,
                   const std::string& errPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    TArgv argv(program, args);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : 0;
}

// A child killed by a signal is reported as shells do: segmentation fault, signal 11, gives 139.
int ExitStatus(int wstatus) { return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus); }

int WaitFor(pid_t pid)
{
    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) != pid)
        return -1;
    return ExitStatus(wstatus);
}

TRun RunProgram(const std::string& program, const std::vector<std::string>& args)
{
    TTempFolder dir("vardolin-run");
    const std::string outPath = dir / "out", errPath = dir / "err";
    TRun run;
    if (const pid_t pid = SpawnProgram(program, args, outPath, errPath)) {
        run.status = WaitFor(pid);
        run.out = ReadText(outPath);
        run.err = ReadText(errPath);
    }
    return run;
}

// Both output streams of the child are the terminal, so everything it prints arrives mixed in
// run.err, and run.out is not filled.
TRun RunOnTerminal(const std::string& program, const std::vector<std::string>& args, int columns)
{
    TArgv argv(program, args);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = uint16_t(columns);
    int master = -1;
    TRun run;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0)
        return run;
    if (pid == 0) {
        execv(argv.data()[0], argv.data());
        // Reached only if execv failed. _exit skips the exit handlers and stdio buffers the child
        // inherited from the test process.
        _exit(127);
    }
    // until the child closes its side (EIO on Linux), within a minute of each read
    char buffer[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0)
            break;
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        run.err.append(buffer, size_t(n));
    }
    // Closing comes before waiting: it hangs up the terminal, which sends SIGHUP to a child still
    // running after a timeout.
    close(master);
    run.status = WaitFor(pid);
    return run;
}

#endif

#ifdef __linux__

// Gives 0 when the process is gone or its status cannot be read.
int ThreadsOf(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::atoi(line.c_str() + 8);
    return 0;
}

// Checks about once a millisecond, so timeoutMs is a count of checks and the real time is somewhat
// longer. The channel matches as a part of the wchan name, and is tested before the state.
TSleepWait WaitUntilSleepingIn(pid_t pid, const std::string& channel, int timeoutMs)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    int unnamed = 0;  // checks in a row that found it asleep in no named function
    for (int waited = 0; waited <= timeoutMs; ++waited) {
        std::string stat, wchan;
        std::getline(std::ifstream(proc + "/stat"), stat);
        std::getline(std::ifstream(proc + "/wchan"), wchan);
        if (!channel.empty() && wchan.find(channel) != std::string::npos)
            return TSleepWait::Reached;
        // the state follows the name in parentheses: R running, S or D asleep, Z ended
        const size_t name = stat.rfind(')');
        // The name may itself contain parentheses, hence the search from the right: "7 (a) b) S 1"
        // gives S. An unreadable stat counts as ended.
        const char state = name != std::string::npos && name + 2 < stat.size() ? stat[name + 2] : 'Z';
        if (state == 'Z' || state == 'X')
            return TSleepWait::Ended;
        // "0" is the wchan of a running process, and of every one where the system hides them: a
        // process that stays asleep under "0" (read after its state, it may have woken between)
        unnamed = (state == 'S' || state == 'D') && (wchan.empty() || wchan == "0") ? unnamed + 1 : 0;
        // Twenty such checks in a row, some 20 ms, are needed; a single check in any other
        // condition starts the count again.
        if (unnamed == 20)
            return TSleepWait::Untold;
        usleep(1000);
    }
    // Running out of time gives the same answer as the process ending.
    return TSleepWait::Ended;
}

// The body runs in a copy of this process, so its changes to memory are lost and its text comes
// back through a pipe. Only the low 8 bits of its result survive as exit status: 256 arrives as 0.
TForkedRun RunForked(const std::function<int(std::string& text)>& body)
{
    TForkedRun run;
    int fds[2];
    if (pipe(fds) != 0)
        return run;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        // nothing may leave the child but its exit: the test framework would go on in it
        std::string text;
        int status = 1;
        try {
            status = body(text);
        } catch (const std::exception& e) {
            text = e.what();
        } catch (...) {
            text = "an exception that is not a std::exception";
        }
        for (size_t done = 0; done < text.size();) {
            // A write may take only part of the text, so it goes on from where the last one
            // stopped.
            const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        _exit(status);
    }
    // The parent's own write end has to be closed, or the read loop would never see the end of the
    // pipe. Reading comes before waitpid because a child with more text than the pipe holds would
    // block.
    close(fds[1]);
    char buffer[256];
    for (ssize_t n; child > 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        run.text.append(buffer, size_t(n));
    close(fds[0]);
    int wstatus = 0;
    if (child > 0 && waitpid(child, &wstatus, 0) == child)
        run.status = ExitStatus(wstatus);
    return run;
}

// Forks by hand because the group or the limit must apply to the child alone and be in place
// before the program starts. A group takes precedence, and addressSpace is then ignored. Status
// 126 means joining failed, 127 that execv did.
TMeasuredRun RunMeasured(const std::string& program, const std::vector<std::string>& args,
                         const std::string& errPath, rlim_t addressSpace, const TMemoryGroup* group)
{
    TArgv argv(program, args);
    TMeasuredRun run;
    const pid_t pid = fork();
    if (pid == 0) {
        if (group) {
            if (!group->Join())
                _exit(126);
        } else if (addressSpace != 0 && !kAddressSanitizer) {
            const rlimit limit{addressSpace, addressSpace};
            setrlimit(RLIMIT_AS, &limit);
        }
        const int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        execv(argv.data()[0], argv.data());
        _exit(127);
    }
    if (pid < 0)
        return run;
    int wstatus = 0;
    rusage usage{};
    // wait4 reports the usage of this child, where getrusage would give the largest of all
    // children waited for. Linux counts ru_maxrss in KiB, hence the 1024 below.
    wait4(pid, &wstatus, 0, &usage);
    run.status = ExitStatus(wstatus);
    run.err = ReadText(errPath);
    run.peak = uint64_t(usage.ru_maxrss) * 1024;
    return run;
}

#endif

}  // namespace testkit
