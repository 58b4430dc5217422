// The stop signals in a process of their own (a death test's child): the signal is noted and the process goes on,
// and a process that does not end is ended two seconds later with 128 + the signal's number.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "platform/StopSignals.h"

namespace {

// Installs the handlers, sends the signals to itself and then never ends of its own accord; exits 90 when a
// signal was not noted as the first stop signal.
void SignalAndHang(int first, int second)
{
    if (!platform::InstallStopSignals()) _exit(91);
    raise(first);
    if (platform::StopSignalReceived() != first) _exit(90);
    if (second != 0) raise(second);
    for (;;)
        pause();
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

TEST_F(StopSignalsTest, ASecondStopSignalEndsTheProcessAtOnceWithItsOwnStatus)
{
    // Ended by the handler, so without the watchdog's line.
    EXPECT_EXIT(SignalAndHang(SIGTERM, SIGINT), ::testing::ExitedWithCode(128 + SIGINT), "^$");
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
