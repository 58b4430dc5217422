#include "platform/CrashSignals.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace platform {

namespace {

CrashReportRoutine g_routine = nullptr;
const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
volatile sig_atomic_t g_inHandler = 0;

void Handler(int signalNumber, siginfo_t* info, void*)
{
    if (g_inHandler != 0) _exit(1); // a fault inside the report itself
    g_inHandler = 1;
    if (g_routine != nullptr) g_routine(signalNumber, info != nullptr ? info->si_addr : nullptr);
    _exit(1);
}

} // namespace

void InstallCrashHandler(CrashReportRoutine routine)
{
    g_routine = routine;
    // Load the unwinder now: backtrace() allocates on its first call, which is unsafe inside the handler.
    void* frames[2];
    backtrace(frames, 2);
    static char alternateStack[65536];
    stack_t ss{};
    ss.ss_sp = alternateStack;
    ss.ss_size = sizeof alternateStack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa
    {
    };
    sa.sa_sigaction = Handler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals)
        sigaction(s, &sa, nullptr);
}

void RemoveCrashHandler()
{
    for (int s : kSignals)
        signal(s, SIG_DFL);
    g_routine = nullptr;
}

void WriteBacktrace(int fd, int maximum)
{
    void* frames[64];
    if (maximum > 64) maximum = 64;
    int n = backtrace(frames, maximum);
    backtrace_symbols_fd(frames, n, fd);
}

const char* SignalName(int s)
{
    switch (s) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

void MakeUuid(char* out)
{
    unsigned char b[16];
    bool filled = false;
    int fd = ::open("/dev/urandom", O_RDONLY);
    if (fd >= 0) {
        filled = ::read(fd, b, sizeof b) == static_cast<ssize_t>(sizeof b);
        ::close(fd);
    }
    if (!filled) {
        std::random_device rd;
        for (auto& c : b)
            c = static_cast<unsigned char>(rd());
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    std::snprintf(out, 37, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2],
                  b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

} // namespace platform
