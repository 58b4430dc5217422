// A test suite whose tests open real SDL windows: one X server for the whole suite (Xvfb on a free display when
// no DISPLAY is set), and each test skips, saying why, only when Xvfb is not installed. Suite is the deriving
// fixture, so that each suite has a server of its own.
#pragma once

#include <gtest/gtest.h>

#include "support/XvfbDisplay.h"

#include <string>

template <typename Suite>
class XvfbTestSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_display.Start(&s_skip, &s_error); }
    static void TearDownTestSuite() { s_display.Stop(); }

    void SetUp() override
    {
        if (!s_skip.empty()) GTEST_SKIP() << s_skip;
        ASSERT_TRUE(s_error.empty()) << s_error;
    }

    static inline XvfbDisplay s_display;
    static inline std::string s_skip;
    static inline std::string s_error;
};
