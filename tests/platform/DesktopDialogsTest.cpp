// The desktop dialogs' pieces that need no desktop: the cut of an entered text to the edit line's UTF-16 limit, and
// the reason given when no dialog can be shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/MessageBox.h"
#include "platform/dialogs/DesktopDialogs.h"

namespace {

TEST(DesktopDialogsTest, AnEnteredTextIsCutAtWholeCharactersByItsUtf16Units)
{
    struct Case
    {
        const char* text;
        size_t units;
        const char* kept;
    };
    const Case cases[] = {
        {"abcdef", 4, "abcd"},
        {"abc", 4, "abc"},
        {"a\xC3\xA9z", 2, "a\xC3\xA9"},   // e-acute: one unit of two bytes
        {"ab\xF0\x9F\x98\x80z", 3, "ab"}, // a character outside the basic plane takes two units
        {"ab\xF0\x9F\x98\x80z", 4, "ab\xF0\x9F\x98\x80"},
        {"", 4, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::dialogs::CutToUtf16Units(c.text, c.units), c.kept) << c.text << " " << c.units;
}

TEST(DesktopDialogsTest, WithoutADisplayOrWithDialogsOffNothingIsShownAndTheReasonIsGiven)
{
    auto take = [](const char* name) {
        const char* value = std::getenv(name);
        std::string before = value != nullptr ? value : "";
        unsetenv(name);
        return before;
    };
    const std::string xBefore = take("DISPLAY"), waylandBefore = take("WAYLAND_DISPLAY");
    const std::string offBefore = take("TAVRINE_NO_DIALOGS");
    std::string why;
    EXPECT_FALSE(platform::dialogs::Available(&why));
    EXPECT_EQ(why, "no desktop display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    std::string answer = "untouched";
    EXPECT_FALSE(platform::dialogs::AskText("caption", "prompt", "default", &answer));
    EXPECT_EQ(answer, "untouched");
    EXPECT_FALSE(platform::dialogs::ShowTextAsync(1, "caption", "prompt", "default"));
    platform::dialogs::FileChoice choice;
    std::string path;
    EXPECT_FALSE(platform::dialogs::ChooseFile(choice, &path));
    EXPECT_EQ(path, "");

    platform::SetDialogsAllowed(false);
    EXPECT_FALSE(platform::dialogs::Available(&why));
    EXPECT_EQ(why, "dialogs are switched off");
    platform::SetDialogsAllowed(true);
    if (!xBefore.empty()) setenv("DISPLAY", xBefore.c_str(), 1);
    if (!waylandBefore.empty()) setenv("WAYLAND_DISPLAY", waylandBefore.c_str(), 1);
    if (!offBefore.empty()) setenv("TAVRINE_NO_DIALOGS", offBefore.c_str(), 1);
}

} // namespace
