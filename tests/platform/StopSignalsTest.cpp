// The stop signals in a process of their own (a death test's child): the signal is noted and the process goes on,
// and a process that does not end is ended two seconds later with 128 + the signal's number. A copy of the process
// made by fork takes the signals' default action and ends with the process that made it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/StopSignals.h"

namespace {

// Installs the handlers, sends the signals to itself (the second `gap` after the first) and then never ends of its
// own accord; exits 90 when a signal was not noted as the first stop signal.
void SignalAndHang(int first, int second, std::chrono::milliseconds gap = std::chrono::milliseconds(0))
{
    if (!platform::InstallStopSignals()) _exit(91);
    raise(first);
    if (platform::StopSignalReceived() != first) _exit(90);
    std::this_thread::sleep_for(gap);
    if (second != 0) raise(second);
    for (;;)
        pause();
}

constexpr std::chrono::milliseconds kLater{platform::kStopSignalRepeatMilliseconds + 100};

// The status of the forked child, which runs `child`; -1 when it could not be made or waited for.
template <typename Child> int ForkAndWait(Child&& child)
{
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        child();
        _exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return status;
}

class StopSignalsTest : public ::testing::Test
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(StopSignalsTest, AProcessThatDoesNotEndIsEndedTwoSecondsAfterTheSignalWithItsStatus)
{
    for (int s : {SIGTERM, SIGINT}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EXIT(SignalAndHang(s, 0), ::testing::ExitedWithCode(128 + s),
                    "did not end within two seconds of the stop signal")
            << s;
        EXPECT_GE(std::chrono::steady_clock::now() - start,
                  std::chrono::milliseconds(platform::kStopSignalGraceMilliseconds))
            << s;
    }
}

TEST_F(StopSignalsTest, ASecondStopSignalLaterEndsTheProcessAtOnceWithItsOwnStatus)
{
    // Ended by the handler, so without the watchdog's line.
    EXPECT_EXIT(SignalAndHang(SIGTERM, SIGINT, kLater), ::testing::ExitedWithCode(128 + SIGINT), "^$");
}

TEST_F(StopSignalsTest, StopSignalsThatComeTogetherAreOneRequest)
{
    // The second is not a request to end at once: the first one's grace runs out, with its status.
    EXPECT_EXIT(SignalAndHang(SIGTERM, SIGINT), ::testing::ExitedWithCode(128 + SIGTERM),
                "did not end within two seconds of the stop signal");
    EXPECT_EXIT(SignalAndHang(SIGINT, SIGINT), ::testing::ExitedWithCode(128 + SIGINT),
                "did not end within two seconds of the stop signal");
}

TEST_F(StopSignalsTest, AForkedCopyTakesTheDefaultActionOfTheStopSignals)
{
    EXPECT_EXIT(
        {
            if (!platform::InstallStopSignals()) _exit(91);
            for (int s : {SIGTERM, SIGINT}) {
                const int status = ForkAndWait([s] {
                    raise(s);
                    _exit(0); // the signal was only noted
                });
                if (!WIFSIGNALED(status) || WTERMSIG(status) != s) _exit(1);
            }
            // The program itself still only notes them.
            raise(SIGTERM);
            _exit(platform::StopSignalReceived() == SIGTERM ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(StopSignalsTest, AForkedCopyEndsWithTheProcessThatMadeIt)
{
    EXPECT_EXIT(
        {
            if (!platform::InstallStopSignals()) _exit(91);
            // This process takes over the orphans of its children, so that it can wait for a grandchild: its
            // child forks a copy that waits for nothing but its end, tells its id and ends without waiting for it.
            if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) _exit(92);
            int ids[2];
            int ready[2];
            if (pipe(ids) != 0 || pipe(ready) != 0) _exit(93);
            const int middle = ForkAndWait([&] {
                const pid_t copy = fork();
                if (copy == 0) {
                    // Past its fork handlers: the child ends only when it is killed.
                    const char up = 1;
                    if (write(ready[1], &up, 1) != 1) _exit(1);
                    for (;;)
                        pause();
                }
                char up = 0;
                if (copy < 0 || read(ready[0], &up, 1) != 1) _exit(1);
                if (write(ids[1], &copy, sizeof copy) != static_cast<ssize_t>(sizeof copy)) _exit(1);
            });
            pid_t copy = 0;
            if (middle != 0 || read(ids[0], &copy, sizeof copy) != static_cast<ssize_t>(sizeof copy) || copy <= 0)
                _exit(94);
            // The copy never ends of its own accord: waited for ten seconds at most.
            int status = 0;
            for (int i = 0; i < 1000; ++i) {
                if (waitpid(copy, &status, WNOHANG) == copy)
                    _exit(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? 0 : 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            kill(copy, SIGKILL);
            _exit(95);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(StopSignalsTest, ASignalTheProcessWasStartedWithIgnoredStaysIgnored)
{
    EXPECT_EXIT(
        {
            signal(SIGINT, SIG_IGN);
            if (!platform::InstallStopSignals()) _exit(91);
            raise(SIGINT);
            _exit(platform::StopSignalReceived() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
