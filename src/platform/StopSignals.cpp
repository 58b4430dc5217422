#include "platform/StopSignals.h"

#include <SDL.h>

#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <iterator>

#include "platform/CrashSignals.h"

namespace platform {

namespace {

static_assert(std::atomic<int>::is_always_lock_free, "the handler's flag must be lock-free");

const int kStopSignals[] = {SIGTERM, SIGINT};

std::atomic<int> g_received{0};
// When the first stop signal came (CLOCK_MONOTONIC, nanoseconds); 0 until its handler has noted it.
std::atomic<int64_t> g_firstAt{0};
sem_t g_wake;
bool g_installed = false;
// The stop signals that carry the handler (one the program was started with ignored does not).
bool g_handled[std::size(kStopSignals)] = {};
// The process that is forking, noted just before the fork for its child.
pid_t g_forkingParent = 0;

static_assert(std::atomic<int64_t>::is_always_lock_free, "the handler's time must be lock-free");

int64_t MonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void OnStopSignal(int signalNumber)
{
    const int savedErrno = errno;
    const int64_t now = MonotonicNanoseconds();
    int none = 0;
    if (g_received.compare_exchange_strong(none, signalNumber)) {
        g_firstAt.store(now);
        sem_post(&g_wake);
    } else {
        // A second request means "now", the first one's grace not waited for; but signals that come together
        // (`timeout` signals the program, then its whole process group) are one request. A first handler that
        // has not noted its time yet is running at this very moment, on another thread.
        const int64_t first = g_firstAt.load();
        if (first != 0 && now - first >= static_cast<int64_t>(kStopSignalRepeatMilliseconds) * 1000000)
            _exit(128 + signalNumber);
    }
    errno = savedErrno;
}

void BeforeFork()
{
    g_forkingParent = getpid();
}

// In the child of a fork (SDL shows its message boxes in such a copy of the process, which holds the program's
// standard output and error): the inherited handler would only wake a watchdog thread that the copy does not
// have, so the stop signals take their default action again, and the copy is killed when the program ends (the
// watchdog's exit included; some kernels send the kill already when the thread that forked ends, and the message
// boxes' thread outlives its box). A child that starts another program keeps that kill signal too. Everything
// here is async-signal-safe.
void InForkedChild()
{
    struct sigaction fallback
    {
    };
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
        if (g_handled[i]) sigaction(kStopSignals[i], &fallback, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent ended between the fork and the line above: nobody would send the signal.
    if (getppid() != g_forkingParent) _exit(128 + SIGKILL);
}

void* Watch(void*)
{
    while (sem_wait(&g_wake) != 0) {
        // interrupted: wait on
    }
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += kStopSignalGraceMilliseconds / 1000;
    until.tv_nsec += static_cast<long>(kStopSignalGraceMilliseconds % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    // The main thread is stuck (a modal dialog, an endless script): nothing it holds can be released in order,
    // and exit()'s clean-up would wait on it. Leave without it.
    WriteAll(STDERR_FILENO, "The program did not end within two seconds of the stop signal: it ends now.\n");
    _exit(128 + g_received.load());
}

} // namespace

bool InstallStopSignals()
{
    // SDL would otherwise put its own handler in place of the default action: a quit event read between frames.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (g_installed) return true;
    if (sem_init(&g_wake, 0, 0) != 0) return false;
    // The watchdog takes no signals itself; it inherits the mask it is started with.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t thread;
    const int started = pthread_create(&thread, nullptr, Watch, nullptr);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (started != 0) return false;
    pthread_setname_np(thread, "stop watchdog");
    pthread_detach(thread);

    struct sigaction action
    {
    };
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int s : kStopSignals)
        sigaddset(&action.sa_mask, s);
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
        // A signal the program was started with ignored (a background job's SIGINT, say) stays ignored.
        struct sigaction before
        {
        };
        if (sigaction(kStopSignals[i], nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        g_handled[i] = sigaction(kStopSignals[i], &action, nullptr) == 0;
    }
    pthread_atfork(BeforeFork, nullptr, InForkedChild);
    g_installed = true;
    return true;
}

int StopSignalReceived()
{
    return g_received.load(std::memory_order_relaxed);
}

} // namespace platform
