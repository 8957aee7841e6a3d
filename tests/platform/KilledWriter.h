#pragma once
// Writes cut short for real: a child process does the write and is ended by a signal at the point the
// test chose (a step of its own, a file size reached, or right after any one of its system calls),
// leaving the folder exactly as a Pelimor killed there would.

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <iterator>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pelimor::testing {

/// Runs `write` in a forked child and returns the signal that ended it, 0 when it ended by itself.
/// With `fileSizeLimit`, the kernel ends the child with SIGXFSZ the moment a write would take any file
/// past that many bytes: a write killed part way, at a point that does not depend on timing.
inline int signalEndingWrite(const std::function<void()> &write, rlim_t fileSizeLimit = RLIM_INFINITY) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        const struct rlimit noCore { 0, 0 };
        (void)::setrlimit(RLIMIT_CORE, &noCore);
        const struct rlimit size { fileSizeLimit, fileSizeLimit };
        (void)::setrlimit(RLIMIT_FSIZE, &size);
        ::signal(SIGXFSZ, SIG_DFL);
        try {
            write();
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) {
        return -1;
    }
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

/// Where a traced write was ended.
struct SystemCallEnd {
    /// Ended right after the chosen call; false when the write finished before making that many.
    bool killed = false;
    /// The number of the last system call counted (SYS_renameat2...), -1 before any.
    long lastCall = -1;
    /// Something went wrong with the tracing itself.
    bool failed = false;
};

/// The name of a system call a write of a file makes, for a test's trace.
inline std::string systemCallName(long call) {
    const std::pair<long, const char *> names[] = {
        {SYS_openat, "openat"},         {SYS_write, "write"},
        {SYS_fsync, "fsync"},           {SYS_fchmod, "fchmod"},
        {SYS_fchown, "fchown"},         {SYS_linkat, "linkat"},
        {SYS_renameat2, "renameat2"},   {SYS_unlinkat, "unlinkat"},
        {SYS_fsetxattr, "fsetxattr"},   {SYS_fremovexattr, "fremovexattr"},
        {SYS_close, "close"},           {SYS_read, "read"},
        {SYS_lseek, "lseek"},           {SYS_fcntl, "fcntl"},
        {SYS_newfstatat, "newfstatat"}, {SYS_fstat, "fstat"},
        {SYS_getrandom, "getrandom"},   {SYS_getdents64, "getdents64"},
    };
    for (const auto &[number, name] : names) {
        if (number == call) {
            return name;
        }
    }
    return call < 0 ? "none" : "system call " + std::to_string(call);
}

/// The system calls after which a process ended leaves the files just as one ended right before: those
/// that only look, and those whose effect ends with the process (descriptors, leases, memory). An
/// `openat` is one unless it creates or truncates. Every call not listed counts, known or not.
inline std::vector<long> callsThatChangeNoFile() {
    return {
        SYS_read,       SYS_pread64,      SYS_readv,          SYS_lseek,         SYS_fstat,
        SYS_newfstatat, SYS_statx,        SYS_getdents64,     SYS_readlinkat,    SYS_faccessat,
        SYS_faccessat2, SYS_getxattr,     SYS_lgetxattr,      SYS_fgetxattr,     SYS_listxattr,
        SYS_flistxattr, SYS_close,        SYS_fcntl,          SYS_dup,           SYS_mmap,
        SYS_munmap,     SYS_mprotect,     SYS_mremap,         SYS_madvise,       SYS_brk,
        SYS_futex,      SYS_getrandom,    SYS_getpid,         SYS_gettid,        SYS_getuid,
        SYS_geteuid,    SYS_getgid,       SYS_getegid,        SYS_clock_gettime, SYS_clock_nanosleep,
        SYS_nanosleep,  SYS_rt_sigaction, SYS_rt_sigprocmask, SYS_sigaltstack,   SYS_sched_yield,
        SYS_prlimit64,  SYS_exit_group,   SYS_exit,
#ifdef SYS_stat
        SYS_stat,       SYS_lstat,        SYS_readlink,       SYS_access,
#endif
    };
}

/// A seccomp filter that stops the traced child at every call that can change a file, and lets the
/// others (thousands, in a search of /proc for writers) run without a stop.
inline std::vector<sock_filter> filterOfCallsThatChangeFiles() {
    const std::vector<long> others = callsThatChangeNoFile();
    const auto n = static_cast<unsigned>(others.size());
    const unsigned atOpenat = 3 + n + 1;
    const unsigned atOpen = atOpenat + 4;
    const unsigned allow = atOpen + 4;
    const unsigned trace = allow + 1;
    const auto to = [](unsigned target, unsigned from) {
        return static_cast<std::uint8_t>(target - from - 1);
    };
    const auto argument = [](int i) {
        return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * static_cast<std::size_t>(i));
    };
    std::vector<sock_filter> f;
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, to(atOpenat, 1), 0));
#ifdef SYS_open
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_open, to(atOpen, 2), 0));
#else
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JA, 0, 0, 0));
#endif
    for (unsigned i = 0; i < n; ++i) {
        f.push_back(
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(others[i]), to(allow, 3 + i), 0));
    }
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
    // The flags of openat, then of open: creating or truncating changes a file.
    for (const int flags : {2, 1}) {
        const auto at = static_cast<unsigned>(f.size());
        f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument(flags))); // the low half, on little-endian
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_CREAT | O_TRUNC, to(trace, at + 1), 0));
        f.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, O_TMPFILE));
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, O_TMPFILE, to(trace, at + 3), to(allow, at + 3)));
    }
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
    return f;
}

/// Runs `write` in a forked child, traced, and ends it with SIGKILL right after its `point`-th system
/// call that can change a file (1 for the first; 0 ends it before any), the kernel having finished that
/// call and the child doing nothing more: a Pelimor ended at that very point. Run with `point` counting
/// up from 0 until the write ends by itself, it is ended once after each call of the write; an end after
/// a call that only looks would leave just what an end after the call before it left.
inline SystemCallEnd killedAfterSystemCall(const std::function<void()> &write, long point) {
    std::vector<sock_filter> filter = filterOfCallsThatChangeFiles();
    const struct sock_fprog program { static_cast<unsigned short>(filter.size()), filter.data() };
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        return {.failed = true};
    }
    if (child == 0) {
        const struct rlimit noCore { 0, 0 };
        (void)::setrlimit(RLIMIT_CORE, &noCore);
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            ::_exit(2);
        }
        ::raise(SIGSTOP); // the tracer asks for the filter's stops
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
            ::_exit(2);
        }
        try {
            write();
        } catch (...) {
        }
        ::_exit(0);
    }
    SystemCallEnd end;
    int status = 0;
    const auto reap = [&] {
        ::kill(child, SIGKILL);
        while (::waitpid(child, &status, 0) == child && !WIFEXITED(status) && !WIFSIGNALED(status)) {
        }
    };
    const auto fail = [&] {
        reap();
        end.failed = true;
        return end;
    };
    const long options = PTRACE_O_TRACESECCOMP | PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL;
    if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status) ||
        ::ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void *>(options)) != 0) {
        return fail();
    }
    long made = 0;
    bool ending = false; // the chosen call is under way: the child goes on to its end
    int signal = 0;
    for (;;) {
        const auto restart = ending ? PTRACE_SYSCALL : PTRACE_CONT;
        if (::ptrace(restart, child, nullptr, reinterpret_cast<void *>(static_cast<long>(signal))) != 0 ||
            ::waitpid(child, &status, 0) != child) {
            return fail();
        }
        signal = 0;
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            return end; // finished before the point
        }
        const int stop = status >> 8;
        if (stop == (SIGTRAP | (PTRACE_EVENT_SECCOMP << 8))) {
            struct __ptrace_syscall_info info {};
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, reinterpret_cast<void *>(sizeof info), &info) <= 0) {
                return fail();
            }
            if (point == 0) {
                reap();
                end.killed = true;
                return end;
            }
            end.lastCall = static_cast<long>(info.seccomp.nr);
            ending = ++made == point;
            continue;
        }
        if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            struct __ptrace_syscall_info info {};
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, reinterpret_cast<void *>(sizeof info), &info) <= 0) {
                return fail();
            }
            if (ending && info.op == PTRACE_SYSCALL_INFO_EXIT) {
                reap();
                end.killed = true;
                return end;
            }
            continue;
        }
        signal = WSTOPSIG(status); // the child's own signal goes on to it
    }
}

/// One system call as a traced child entered it.
struct SystemCall {
    long number = -1;
    std::uint64_t arguments[6] = {};
};

/// Runs `write` in a forked child, traced, and returns every system call it made, in order; none when
/// the child cannot be traced.
inline std::optional<std::vector<SystemCall>> systemCallsOf(const std::function<void()> &write) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        return std::nullopt;
    }
    if (child == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            ::_exit(2);
        }
        ::raise(SIGSTOP);
        try {
            write();
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    const auto fail = [&]() -> std::optional<std::vector<SystemCall>> {
        ::kill(child, SIGKILL);
        while (::waitpid(child, &status, 0) == child && !WIFEXITED(status) && !WIFSIGNALED(status)) {
        }
        return std::nullopt;
    };
    const long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL;
    if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status) ||
        ::ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void *>(options)) != 0) {
        return fail();
    }
    std::vector<SystemCall> calls;
    int signal = 0;
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void *>(static_cast<long>(signal))) !=
                0 ||
            ::waitpid(child, &status, 0) != child) {
            return fail();
        }
        signal = 0;
        if (WIFEXITED(status)) {
            return WEXITSTATUS(status) == 0 ? std::optional(std::move(calls)) : std::nullopt;
        }
        if (WIFSIGNALED(status)) {
            return std::nullopt;
        }
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(status); // the child's own signal goes on to it
            continue;
        }
        struct __ptrace_syscall_info info {};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, reinterpret_cast<void *>(sizeof info), &info) <= 0) {
            return fail();
        }
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
            SystemCall call{.number = static_cast<long>(info.entry.nr)};
            std::copy(std::begin(info.entry.args), std::end(info.entry.args), call.arguments);
            calls.push_back(call);
        }
    }
}

/// Every name in `folder`, sorted, so that a file left under a temporary or aside name shows.
inline std::vector<std::string> namesIn(const std::filesystem::path &folder) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace pelimor::testing
