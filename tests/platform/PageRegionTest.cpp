// Regions of pages for the memory manager's pools: aligned to a large page, zero-filled, and backed by large pages
// only when asked (the kernel's flags of the mapping say which).
#include "platform/Heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The "VmFlags" line of the mapping that holds `address` in /proc/self/smaps ("" when none does).
std::string PageRegionFlagsOf(const void* address)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto a = reinterpret_cast<uintptr_t>(address);
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx ", &from, &to) == 2 && line.find(':') > line.find(' ')) {
            inside = a >= from && a < to;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0) return line;
    }
    return "";
}

bool PageRegionHasFlag(const std::string& flags, const char* flag)
{
    std::istringstream words(flags.substr(flags.find(':') + 1));
    std::string word;
    while (words >> word)
        if (word == flag) return true;
    return false;
}

TEST(PageRegionTest, ARegionIsAlignedZeroFilledAndOnLargePagesOnlyWhenAsked)
{
    constexpr unsigned long kBytes = 2 * platform::LargePageBytes;
    for (bool large : {false, true}) {
        auto* region = static_cast<unsigned char*>(platform::ReservePageRegion(kBytes, large));
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(region) % platform::LargePageBytes, 0u);
        EXPECT_EQ(region[0], 0);
        EXPECT_EQ(region[kBytes - 1], 0);
        region[0] = 1;
        region[kBytes - 1] = 2;
        // Mappings made one after another may be merged, so each end of the region is looked at.
        for (const unsigned char* at : {region, region + kBytes - 1}) {
            const std::string flags = PageRegionFlagsOf(at);
            ASSERT_FALSE(flags.empty()) << "no mapping holds the region";
            EXPECT_EQ(PageRegionHasFlag(flags, "hg"), large) << flags;
            EXPECT_EQ(PageRegionHasFlag(flags, "nh"), !large) << flags;
        }
    }
}

} // namespace
