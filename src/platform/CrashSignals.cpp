/*
 * Turns fatal signals into one call of an installed report routine followed by process exit, and
 * provides the pieces such a routine needs to write its report. Installation stores the routine
 * before arming the signals, and removal restores the default actions before clearing it, so the
 * handler does not find the pointer cleared while the signals are still armed. Report text can be
 * gathered in a SignalSafeText and sent out through WriteAll, which works on a raw file
 * descriptor.
 */
#include "platform/CrashSignals.h"

#include "platform/SeamRegistry.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace platform {

namespace {

CrashReportRoutine g_routine = nullptr;
SEAM_REGISTER(g_routine);
const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Never cleared: Handler ends in _exit, so one report per process is the limit. sig_atomic_t can
// be read and written inside a signal handler.
volatile sig_atomic_t g_inHandler = 0;

void Handler(int signalNumber, siginfo_t* info, void*)
{
    if (g_inHandler != 0) _exit(1); // a fault inside the report itself
    g_inHandler = 1;
    if (g_routine != nullptr) g_routine(signalNumber, info != nullptr ? info->si_addr : nullptr);
    // _exit skips the atexit routines and the stdio flush, which could wait on a lock the
    // interrupted code holds.
    _exit(1);
}

// Mixes the bits of a seed (used when /dev/urandom cannot be read).
uint64_t Mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

} // namespace

void InstallCrashHandler(CrashReportRoutine routine)
{
    g_routine = routine;
    // Load the unwinder now: backtrace() allocates on its first call, which is unsafe inside the handler.
    void* frames[2];
    backtrace(frames, 2);
    // Static because the kernel keeps using it after this function returns. A stack overflow
    // leaves no room on the normal stack, so the handler needs this one; sigaltstack sets it for
    // the calling thread only.
    static char alternateStack[65536];
    stack_t ss{};
    ss.ss_sp = alternateStack;
    ss.ss_size = sizeof alternateStack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa
    {
    };
    sa.sa_sigaction = Handler;
    // SA_SIGINFO selects the three-argument handler that receives the fault address; SA_ONSTACK
    // makes it run on the alternate stack.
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
    // Keeps backtrace within the frames array.
    if (maximum > 64) maximum = 64;
    int n = backtrace(frames, maximum);
    // Writes straight to the descriptor, whereas backtrace_symbols would allocate its result.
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
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        // A short read counts as failure, and all 16 bytes are then made from the clock instead.
        filled = ::read(fd, b, sizeof b) == static_cast<ssize_t>(sizeof b);
        ::close(fd);
    }
    if (!filled) {
        struct timespec now
        {
        };
        clock_gettime(CLOCK_REALTIME, &now);
        // The factor exceeds the largest tv_nsec, 999999999, so different times do not collide by
        // trading seconds for nanoseconds. The process id below separates processes that read the
        // same time.
        uint64_t seed = Mix(static_cast<uint64_t>(now.tv_sec) * 1000000007ull + static_cast<uint64_t>(now.tv_nsec));
        seed = Mix(seed ^ static_cast<uint64_t>(getpid()));
        uint64_t second = Mix(seed);
        std::memcpy(b, &seed, 8);
        std::memcpy(b + 8, &second, 8);
    }
    // Sets the UUID version to 4 (0xFF becomes 0x4F), and the next line sets the variant bits
    // (0xFF becomes 0xBF).
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static const char kDigits[] = "0123456789abcdef";
    char* p = out;
    for (int i = 0; i < 16; ++i) {
        // Dashes before these bytes give groups of 8-4-4-4-12 digits: 32 digits and 4 dashes, then
        // the terminator as the 37th byte.
        if (i == 4 || i == 6 || i == 8 || i == 10) *p++ = '-';
        *p++ = kDigits[b[i] >> 4];
        *p++ = kDigits[b[i] & 0xF];
    }
    *p = '\0';
}

void WriteAll(int fd, const char* text, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, text, n);
        if (w < 0 && errno == EINTR) continue;
        // Gives up silently on any other error; the caller is not told that text was lost.
        if (w <= 0) return;
        text += w;
        n -= static_cast<size_t>(w);
    }
}

void WriteAll(int fd, const char* text)
{
    if (text != nullptr) WriteAll(fd, text, std::strlen(text));
}

bool CreateFoldersSignalSafe(const char* path)
{
    char buffer[SignalSafeText::Capacity];
    size_t n = path != nullptr ? std::strlen(path) : 0;
    if (n == 0 || n >= sizeof buffer) return false;
    std::memcpy(buffer, path, n + 1);
    // Each parent in turn, then the folder itself; one that is already there is fine.
    for (size_t i = 1; i <= n; ++i) {
        // Starting at 1 keeps a leading slash from being cut to an empty path. For "/a/b" the cuts
        // fall at 2 and 4, making "/a" and then "/a/b".
        if (buffer[i] != '/' && buffer[i] != '\0') continue;
        char kept = buffer[i];
        buffer[i] = '\0';
        ::mkdir(buffer, 0755);
        buffer[i] = kept;
    }
    struct stat st
    {
    };
    // The mkdir results are ignored, so this check decides; a regular file with that name gives
    // false.
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

void SignalSafeText::Put(char c)
{
    // One byte stays reserved for the terminator, so at most 4351 characters fit and the text is
    // terminated after each Put.
    if (m_length + 1 < Capacity) {
        m_text[m_length++] = c;
        m_text[m_length] = '\0';
    } else {
        m_truncated = true;
    }
}

SignalSafeText& SignalSafeText::Add(const char* text)
{
    if (text == nullptr) text = "(null)";
    for (; *text != '\0'; ++text)
        Put(*text);
    return *this;
}

SignalSafeText& SignalSafeText::AddDecimal(long long value)
{
    // Negated as unsigned because the smallest long long has no positive counterpart.
    unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    char digits[24];
    int n = 0;
    // Digits come out lowest first and are put in reverse below; the do loop makes 0 yield one
    // digit.
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) Put('-');
    while (n > 0)
        Put(digits[--n]);
    return *this;
}

SignalSafeText& SignalSafeText::AddHex(unsigned long long value, int minimum)
{
    static const char kDigits[] = "0123456789abcdef";
    char digits[16];
    int n = 0;
    do {
        digits[n++] = kDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    // Value 0x1A with a minimum of 4 has two digits, so two zeros go first: "001a". Padding stops
    // at 16 digits.
    for (int i = n; i < minimum && i < 16; ++i)
        Put('0');
    while (n > 0)
        Put(digits[--n]);
    return *this;
}

SignalSafeText& SignalSafeText::AddPointer(const void* address)
{
    if (address == nullptr) return Add("(nil)");
    Add("0x");
    return AddHex(reinterpret_cast<uintptr_t>(address));
}

void SignalSafeText::Clear()
{
    m_length = 0;
    m_text[0] = '\0';
    m_truncated = false;
}

} // namespace platform
