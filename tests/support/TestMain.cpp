// Entry point shared by every test suite. The suites run with the memory manager's pools on, as the program does
// from its module start, and with a fake game-controller back end.
#include <gtest/gtest.h>

#include "core/MemoryManager.h"
#include "platform/gamepad/FakeGamepad.h"

int main(int argc, char** argv)
{
    MemoryManager_Init();
    // No suite reads the machine's own game controllers: until a test installs its own, the back end is an
    // empty fake.
    platform::gamepad::SetBackend(std::make_unique<platform::gamepad::FakeBackend>());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
