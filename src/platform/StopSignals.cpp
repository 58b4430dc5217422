#include "platform/StopSignals.h"

#include <SDL.h>

#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "platform/CrashSignals.h"

namespace platform {

namespace {

static_assert(std::atomic<int>::is_always_lock_free, "the handler's flag must be lock-free");

const int kStopSignals[] = {SIGTERM, SIGINT};

std::atomic<int> g_received{0};
sem_t g_wake;
bool g_installed = false;

void OnStopSignal(int signalNumber)
{
    const int savedErrno = errno;
    int none = 0;
    // A second stop signal means "now": the first one's grace is not waited for.
    if (!g_received.compare_exchange_strong(none, signalNumber)) _exit(128 + signalNumber);
    sem_post(&g_wake);
    errno = savedErrno;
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
    for (int s : kStopSignals) {
        // A signal the program was started with ignored (a background job's SIGINT, say) stays ignored.
        struct sigaction before
        {
        };
        if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
    g_installed = true;
    return true;
}

int StopSignalReceived()
{
    return g_received.load(std::memory_order_relaxed);
}

} // namespace platform
