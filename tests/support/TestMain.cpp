// Entry point shared by every test suite. The suites run with the memory manager's pools on, as the program does
// from its module start, and with a fake game-controller back end.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/GCHeap.h"
#include "core/MemoryManager.h"
#include "platform/gamepad/FakeGamepad.h"

namespace {

// Fails the run of a test during which the collector met an object flagged as plain data that holds a reference
// (a store that went round the write barrier), and names the test.
class PlainDataListener : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo&) override { GC_TakePlainDataFaults(); }
    void OnTestEnd(const testing::TestInfo& info) override
    {
        const uint32_t faults = GC_TakePlainDataFaults();
        if (faults == 0) return;
        std::fprintf(stderr, "%s.%s: %u objects flagged as plain data held references\n", info.test_suite_name(),
                     info.name(), faults);
        failed = true;
    }

public:
    bool failed = false;
};

} // namespace

int main(int argc, char** argv)
{
    MemoryManager_Init();
    // No suite reads the machine's own game controllers: until a test installs its own, the back end is an
    // empty fake.
    platform::gamepad::SetBackend(std::make_unique<platform::gamepad::FakeBackend>());
    // Every plain-data shortcut of the collector is checked against the object's members.
    GC_SetPlainDataCheck(true);
    testing::InitGoogleTest(&argc, argv);
    auto* listener = new PlainDataListener();
    testing::UnitTest::GetInstance()->listeners().Append(listener);
    const int result = RUN_ALL_TESTS();
    return listener->failed ? 1 : result;
}
