// Entry point shared by every test suite. The suites run with the memory manager's pools on, as the program does
// from its module start.
#include <gtest/gtest.h>

#include "core/MemoryManager.h"

int main(int argc, char** argv)
{
    MemoryManager_Init();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
