#include <signal.h>

#include "RunnerFixture.h"
#include "core/ArgumentFetch.h"
#include "runner/EventNames.h"
#include "script/StackTrace.h"

using ErrorReportingTest = RunnerFixture;

TEST(ErrorDialogText, TabsLinesAndPairs)
{
    const std::string rule = "\r\n" + std::string(43, '_') + "\r\n";
    EXPECT_EQ(ErrorDialog_BuildText("a\tb\r\nc"), rule + "a       b\r\nc");
    EXPECT_EQ(ErrorDialog_BuildText("x\ny\rz\n\rw"), rule + "x\r\ny\r\nz\r\nw");
    EXPECT_EQ(ErrorDialog_BuildText(""), rule);
}

TEST(ErrorDialogText, TwoHundredTabsFit)
{
    std::string text(200, '\t');
    text += "end";
    std::string built = ErrorDialog_BuildText(text.c_str());
    const std::string rule = "\r\n" + std::string(43, '_') + "\r\n";
    EXPECT_EQ(built, rule + std::string(1400, ' ') + "end");
}

TEST_F(ErrorReportingTest, ShowLogsKeepsTheLastErrorAndIgnoresAfterAFatalOne)
{
    g_CommandLine.showErrorDialogs = false;
    Error_Show("first problem", false);
    EXPECT_STREQ(Error_LastText(), "first problem");
    EXPECT_TRUE(Error_Occurred());
    EXPECT_FALSE(Error_IsAborted());
    EXPECT_FALSE(g_RunState.quitPosted);

    Error_Show("fatal problem", true);
    EXPECT_TRUE(Error_IsAborted());
    EXPECT_TRUE(g_RunState.quitPosted);
    ProcessMessages();
    EXPECT_TRUE(g_RunState.quitReceived);
    EXPECT_FALSE(g_RunState.running);

    Error_Show("after the end", false);
    EXPECT_STREQ(Error_LastText(), "fatal problem");
    Console_SetOutputFile(nullptr);
}

TEST_F(ErrorReportingTest, NoErrorsStillLogsAndOptionBit21MakesEveryErrorFatal)
{
    std::string out = m_dir + "/out.txt";
    Console_SetOutputFile(out.c_str());
    g_CommandLine.showErrorDialogs = false;
    Options_Mutable().bits |= uint64_t{1} << OPTION_ERRORS_FATAL;
    Error_Show("not meant to be fatal", false);
    EXPECT_TRUE(Error_IsAborted());
    EXPECT_NE(ReadTextFile(out).find("ERROR!!! :: not meant to be fatal\n"), std::string::npos);
    Console_SetOutputFile(nullptr);
}

TEST_F(ErrorReportingTest, DialogWithoutADisplayDoesNotWaitAndKeepsTheForm)
{
    // Dialogs are off for tests (TAVRINE_NO_DIALOGS): the dialog returns at once, as Ignore would.
    EXPECT_FALSE(Error_Dialog("line one\tx", true));
    EXPECT_TRUE(Error_GetForm().allowIgnore);
    EXPECT_NE(Error_GetForm().text.find("line one       x"), std::string::npos);
    EXPECT_FALSE(Error_Dialog("again", false));
    EXPECT_FALSE(Error_GetForm().allowIgnore);
}

TEST_F(ErrorReportingTest, SuppressedReportingSkipsTheLogLine)
{
    std::string out = m_dir + "/out.txt";
    Console_SetOutputFile(out.c_str());
    g_CommandLine.headless = true;
    Error_SetReportingSuppressed(true);
    Error_Show("quiet", false);
    Error_SetReportingSuppressed(false);
    EXPECT_EQ(ReadTextFile(out).find("quiet"), std::string::npos);
    EXPECT_STREQ(Error_LastText(), "quiet");
    Console_SetOutputFile(nullptr);
}

TEST_F(ErrorReportingTest, CrashReportFileGoesToTheDumpFolder)
{
    g_CommandLine.dumpFolder = m_dir + "/dumps";
    std::string path;
    ASSERT_TRUE(CreateMiniDump(SIGSEGV, reinterpret_cast<const void*>(0x10), &path));
    EXPECT_EQ(path.rfind(m_dir + "/dumps/", 0), 0u);
    EXPECT_EQ(path.size(), (m_dir + "/dumps/").size() + 36 + 4);
    std::string report = ReadTextFile(path);
    EXPECT_NE(report.find("signal 11 (SIGSEGV)"), std::string::npos);
    EXPECT_NE(report.find("Native backtrace:"), std::string::npos);
}

TEST_F(ErrorReportingTest, CrashReportNamesTheScriptsAndTheFailingBuiltin)
{
    g_CommandLine.dumpFolder = m_dir + "/dumps/";
    std::string path;
    {
        StackTraceScope outer("qil_Object_obj_player_Step_0");
        StackTraceScope inner("qil_Script_explode");
        const char* previous = g_CurrentBuiltinName;
        g_CurrentBuiltinName = "array_get";
        ASSERT_TRUE(CreateMiniDump(SIGBUS, nullptr, &path));
        g_CurrentBuiltinName = previous;
    }
    EXPECT_EQ(path.find("//"), std::string::npos);
    std::string report = ReadTextFile(path);
    size_t inner = report.find("qil_Script_explode\n");
    size_t outer = report.find("qil_Object_obj_player_Step_0\n");
    ASSERT_NE(inner, std::string::npos) << report;
    ASSERT_NE(outer, std::string::npos) << report;
    EXPECT_LT(inner, outer); // innermost first
    EXPECT_NE(report.find("Failing function: array_get"), std::string::npos);
}

TEST_F(ErrorReportingTest, CrashReportFolderThatCannotBeMadeIsReported)
{
    WriteTextFile(m_dir + "/blocker", "a file where the folder would be");
    g_CommandLine.dumpFolder = m_dir + "/blocker";
    std::string path;
    EXPECT_FALSE(CreateMiniDump(SIGSEGV, nullptr, &path));
    EXPECT_EQ(path, "");
}

TEST_F(ErrorReportingTest, CrashHandlerEndsWithExitCodeOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process runs this test's set-up again, in a folder of its own that its crash leaves behind: it
    // removes that folder first and writes its report into this one, which the tear-down here removes.
    setenv("RUNNER_TEST_PARENT_FOLDER", m_dir.c_str(), 0); // the child runs this line too: it keeps the parent's
    EXPECT_EXIT(
        {
            std::string parent = std::getenv("RUNNER_TEST_PARENT_FOLDER");
            if (parent != m_dir && chdir(parent.c_str()) == 0) DeleteDirectoryRecursive(m_dir);
            g_CommandLine.dumpFolder = parent + "/dumps";
            Error_InstallCrashHandler();
            raise(SIGSEGV);
        },
        ::testing::ExitedWithCode(1), "Exception happened code=0000000b");
    unsetenv("RUNNER_TEST_PARENT_FOLDER");
}

TEST(EventNames, Table)
{
    struct Case
    {
        int type, number;
        const char* name;
    };
    const Case cases[] = {
        {0, 0, "Create Event"},
        {1, 0, "Destroy Event"},
        {2, 3, "Alarm Event for alarm 3"},
        {3, 1, " Step Event1"},
        {5, 65, "Keyboard Event for A-key Key"},
        {5, 13, "Keyboard Event for <Enter> Key"},
        {5, 98, "Keyboard Event for Keypad-98 Key"},
        {5, 115, "Keyboard Event for F115 Key"},
        {9, 200, "Key Press Event for <unknown> Key"},
        {10, 48, "Key Release Event for 0-key Key"},
        {6, 0, "Mouse Event for Left Button"},
        {6, 23, "Mouse Event for Joystick 1 Button 3"},
        {6, 43, "Mouse Event for Joystick 2 Button 8"},
        {6, 61, "Mouse Event for Mouse Wheel Down"},
        {6, 12, "Mouse Event for <unknown>"},
        {7, 62, "Async Event: HTTP"},
        {7, 64, "Async Event: <unknown>"},
        {7, 75, "Async Event: System Event"},
        {7, 3, "Other Event: Game End"},
        {7, 25, "Other Event: User Defined 15"},
        {7, 47, "Other Event: Outside View 7"},
        {7, 58, "Other Event: Animation Update"},
        {7, 59, "Other Event: <unknown>"},
        {8, 0, "Draw Event"},
        {14, 0, "PreCreate Event"},
        {11, 0, "<Unknown Event>"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(Event_GetName(c.type, c.number), c.name) << c.type << "," << c.number;
}

TEST(EventNames, StepOfAnObjectUsesItsName)
{
    Event_SetObjectNameProvider([](int32_t index) -> const char* { return index == 4 ? "obj_player" : nullptr; });
    EXPECT_STREQ(Event_GetName(4, 4), " Step Eventobj_player");
    Event_SetObjectNameProvider(nullptr);
}
