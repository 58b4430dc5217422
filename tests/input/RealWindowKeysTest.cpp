// Real key presses on a real window: the main window is an SDL window on an X server (Xvfb started by the test
// when no DISPLAY is set), xdotool presses and releases a key on it, and the game step's input update must see
// the key held, pressed and released, and its character typed, as the scripts read them.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "InputFixture.h"
#include <SDL.h>
#include "script/BuiltinVariableList.h"
#include "support/InputReset.h"
#include "support/ToolRun.h"
#include "support/WaitFor.h"
#include "support/XvfbDisplay.h"

extern char** environ;

namespace {

class RealWindowKeysTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_xdotool = XvfbDisplay::FindProgram("xdotool");
        if (s_xdotool.empty()) {
            s_skip = "xdotool is not installed: no way to press real keys (scripts/setup installs it)";
            return;
        }
        s_display.Start(&s_skip, &s_error);
        // Only the X server will do: without it the window would silently go to an off-screen driver.
        setenv("SDL_VIDEODRIVER", "x11", 1);
    }
    static void TearDownTestSuite()
    {
        unsetenv("SDL_VIDEODRIVER");
        s_display.Stop();
    }

    void SetUp() override
    {
        if (!s_skip.empty()) GTEST_SKIP() << s_skip;
        ASSERT_TRUE(s_error.empty()) << s_error;
        MainWindowSettings s;
        s.headless = false;
        s.displayName = "tavrine keys " + std::to_string(getpid());
        Window_Configure(s);
        ASSERT_TRUE(Window_Create(200, 150)) << SDL_GetError();
        window = Window_State().window.get();
        ASSERT_FALSE(window->IsHeadless());
        InputReset_All();
        IO_Update();
        Code_Function_Free();
        InitInteractionFunctions();
        Variable_FreeBuiltIns();
        Variable_BuiltIn_Init();
        InputVariables_Provide();
    }
    void TearDown() override
    {
        if (window == nullptr) return;
        Code_Function_Free();
        Variable_FreeBuiltIns();
        Window_Destroy();
        IO_End();
        InputReset_All();
        GeneralInfo_Reset();
    }

    // Runs xdotool with these arguments and its exit status, or -1 when it fails to start or has not finished
    // within five seconds (it is then stopped). The window's events are pumped meanwhile, so the requests the
    // window made (its caption, its mapping) reach the X server while xdotool looks for them.
    static int XDoTool(const std::vector<std::string>& args)
    {
        return RunTool(s_xdotool, args, std::chrono::seconds(5), [] { Window_ProcessMessages(); });
    }

    // Pumps the window's events and runs game steps until the condition holds or the bound passes.
    template <typename Condition> bool StepUntil(Condition condition)
    {
        return WaitFor([&] {
            Window_ProcessMessages();
            IO_Update();
            return condition();
        });
    }

    double Check(const char* name, int32_t key)
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        RValue arg = RValue_MakeReal(key);
        RValue result = RValue_MakeUndefined();
        VM_CallBuiltinArray(nullptr, nullptr, &result, 1, id, &arg);
        double value = RValue_ToReal(&result);
        RValue_Free(&result);
        return value;
    }

    std::string KeyboardString()
    {
        const BuiltinVariableDef* def = Variable_BuiltIn_Entry(Variable_BuiltIn_Find("keyboard_string"));
        if (def == nullptr) return "<no variable>";
        RValue v = RValue_MakeUndefined();
        def->getter(nullptr, 0, &v);
        std::string text = RValue_Kind(&v) == KIND_STRING && v.str != nullptr && v.str->m_text ? v.str->m_text : "";
        RValue_Free(&v);
        return text;
    }

    platform::window::Window* window = nullptr;
    static inline XvfbDisplay s_display;
    static inline std::string s_xdotool;
    static inline std::string s_skip;
    static inline std::string s_error;
};

TEST_F(RealWindowKeysTest, AKeyPressedOnTheWindowIsHeldPressedAndReleasedInTheStepsThatFollow)
{
    window->Show();
    window->BringToFront();
    // The window is found by its caption and given the keyboard focus (the search is repeated until the X server
    // knows the caption).
    int found = -1;
    WaitFor([&] {
        Window_ProcessMessages();
        found = XDoTool({"search", "--name", Window_State().settings.displayName, "windowfocus"});
        return found == 0;
    });
    ASSERT_EQ(found, 0) << "the window never appeared on the X server";
    ASSERT_TRUE(StepUntil([&] { return window->HasFocus(); })) << "the window never had the keyboard focus";
    Window_ProcessMessages();
    IO_Update();
    ASSERT_EQ(Check("keyboard_check", 'A'), 0.0);

    ASSERT_EQ(XDoTool({"keydown", "a"}), 0);
    bool pressedSeen = false;
    ASSERT_TRUE(StepUntil([&] {
        pressedSeen = pressedSeen || Check("keyboard_check_pressed", 'A') == 1.0;
        return IO_KeyDown('A');
    })) << "the key press never reached the input state";
    EXPECT_TRUE(pressedSeen);
    EXPECT_EQ(Check("keyboard_check", 'A'), 1.0);
    EXPECT_EQ(Check("keyboard_check", 1), 1.0);
    IO_Update();
    EXPECT_EQ(Check("keyboard_check", 'A'), 1.0) << "held across steps";
    EXPECT_EQ(Check("keyboard_check_pressed", 'A'), 0.0) << "pressed for one step only";

    ASSERT_EQ(XDoTool({"keyup", "a"}), 0);
    bool releasedSeen = false;
    ASSERT_TRUE(StepUntil([&] {
        releasedSeen = releasedSeen || Check("keyboard_check_released", 'A') == 1.0;
        return !IO_KeyDown('A');
    }));
    EXPECT_TRUE(releasedSeen);
    EXPECT_EQ(Check("keyboard_check", 'A'), 0.0);
    EXPECT_EQ(KeyboardString(), "a");

    // Backspace types no text of its own on an X server: its character still reaches keyboard_string and deletes.
    ASSERT_EQ(XDoTool({"type", "--delay", "30", "bc"}), 0);
    ASSERT_TRUE(StepUntil([&] { return KeyboardString() == "abc"; })) << KeyboardString();
    ASSERT_EQ(XDoTool({"key", "--delay", "30", "BackSpace", "BackSpace"}), 0);
    EXPECT_TRUE(StepUntil([&] { return KeyboardString() == "a"; })) << KeyboardString();
    ASSERT_EQ(XDoTool({"type", "--delay", "30", "z"}), 0);
    EXPECT_TRUE(StepUntil([&] { return KeyboardString() == "az"; })) << KeyboardString();
}

} // namespace
