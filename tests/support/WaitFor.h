// Waiting in a test for what another thread does. The test names the condition it observes; WaitFor runs the turn
// (the test's own part of each round, such as pumping the device or polling a socket, then the check) again and
// again, a millisecond apart, until it reports done. The bound is real time and generous: it only ends a test
// that would otherwise hang, and a passing run on a loaded machine never comes near it. The number of turns is
// never the bound, since a busy machine can starve the other thread for any number of them.
#pragma once

#include <chrono>
#include <thread>

constexpr std::chrono::seconds kWaitForBound{60};

// True once turn() returned true; false when the bound passed first.
template <typename Turn> bool WaitFor(Turn&& turn, std::chrono::milliseconds bound = kWaitForBound)
{
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (turn()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
