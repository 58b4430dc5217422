/*
 * Checks what happens when the runner reports an error or crashes: the dialog text, the log line,
 * the error and quit flags, and the report file written to the dump folder. The fixture tests
 * share global state such as g_CommandLine and g_RunState, and call CreateMiniDump directly where
 * only the report's content matters. The two crash handler tests raise a real signal in a child
 * process, and the parent then looks for the report in its own folder. The remaining tests cover
 * the text and id helpers for crash reports and the names given to events.
 */
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <limits>

#include "RunnerFixture.h"
#include "core/ArgumentFetch.h"
#include "core/MemoryManager.h"
#include "core/StackTrace.h"
#include "platform/CrashSignals.h"
#include "room/EventNames.h"
#include "room/ObjectTypes.h"

using ErrorReportingTest = RunnerFixture;

TEST(ErrorDialogText, TabsLinesAndPairs)
{
    // A line of 43 underscores between line breaks comes before the message, even when the message
    // is empty.
    const std::string rule = "\r\n" + std::string(43, '_') + "\r\n";
    // A tab becomes seven spaces whatever its column, and an existing \r\n pair stays a single
    // break.
    EXPECT_EQ(ErrorDialog_BuildText("a\tb\r\nc"), rule + "a       b\r\nc");
    // A lone \n, a lone \r and the reversed pair \n\r each turn into one \r\n, so the pair does
    // not produce an empty line.
    EXPECT_EQ(ErrorDialog_BuildText("x\ny\rz\n\rw"), rule + "x\r\ny\r\nz\r\nw");
    EXPECT_EQ(ErrorDialog_BuildText(""), rule);
}

TEST(ErrorDialogText, TwoHundredTabsFit)
{
    std::string text(200, '\t');
    text += "end";
    std::string built = ErrorDialog_BuildText(text.c_str());
    const std::string rule = "\r\n" + std::string(43, '_') + "\r\n";
    // 200 tabs at seven spaces each give 1400 characters, so the built text is far longer than its
    // input.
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

    // A fatal error only posts the quit. The run ends when ProcessMessages picks that up, which
    // sets quitReceived and clears running.
    Error_Show("fatal problem", true);
    EXPECT_TRUE(Error_IsAborted());
    EXPECT_TRUE(g_RunState.quitPosted);
    ProcessMessages();
    EXPECT_TRUE(g_RunState.quitReceived);
    EXPECT_FALSE(g_RunState.running);

    // Once a fatal error has aborted the run, later reports are dropped, so the last text remains
    // the one that ended the game.
    Error_Show("after the end", false);
    EXPECT_STREQ(Error_LastText(), "fatal problem");
    Console_SetOutputFile(nullptr);
}

TEST_F(ErrorReportingTest, NoErrorsStillLogsAndOptionBit21MakesEveryErrorFatal)
{
    std::string out = m_dir + "/out.txt";
    Console_SetOutputFile(out.c_str());
    g_CommandLine.showErrorDialogs = false;
    // With this option bit set, the false passed to Error_Show below no longer keeps the error
    // from aborting the run.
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
    // Suppression is a lasting setting, so it is switched off again before later errors are
    // reported. It affects the log line only; the last error text is still stored.
    Error_SetReportingSuppressed(false);
    EXPECT_EQ(ReadTextFile(out).find("quiet"), std::string::npos);
    EXPECT_STREQ(Error_LastText(), "quiet");
    Console_SetOutputFile(nullptr);
}

TEST_F(ErrorReportingTest, CrashReportFileGoesToTheDumpFolder)
{
    g_CommandLine.dumpFolder = m_dir + "/dumps";
    std::string path;
    // No signal is raised here: the number and the address 0x10 are simply handed in for the
    // report to describe.
    ASSERT_TRUE(CreateMiniDump(SIGSEGV, reinterpret_cast<const void*>(0x10), &path));
    EXPECT_EQ(path.rfind(m_dir + "/dumps/", 0), 0u);
    // The file name is a 36-character id followed by the four characters of ".dmp".
    EXPECT_EQ(path.size(), (m_dir + "/dumps/").size() + 36 + 4);
    std::string report = ReadTextFile(path);
    EXPECT_NE(report.find("signal 11 (SIGSEGV)"), std::string::npos);
    EXPECT_NE(report.find("Native backtrace:"), std::string::npos);
}

TEST_F(ErrorReportingTest, CrashReportNamesTheScriptsAndTheFailingBuiltin)
{
    // The trailing slash is deliberate input: the path must not end up with two slashes where
    // folder and file name meet.
    g_CommandLine.dumpFolder = m_dir + "/dumps/";
    std::string path;
    {
        // The report has to be made inside this block, since the two frames are on the script
        // stack only while these objects live.
        StackTraceScope outer("qil_Object_obj_player_Step_0");
        StackTraceScope inner("qil_Script_explode");
        // The name is a global shared with the running code, so the old value is kept and put back
        // afterwards.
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
    // An ordinary file already has the folder's name, so the folder cannot be created. The call
    // must then return false and leave the path empty.
    WriteTextFile(m_dir + "/blocker", "a file where the folder would be");
    g_CommandLine.dumpFolder = m_dir + "/blocker";
    std::string path;
    EXPECT_FALSE(CreateMiniDump(SIGSEGV, nullptr, &path));
    EXPECT_EQ(path, "");
}

namespace {

// The child of a death test runs the test again from its start, in a temporary folder of its own that it never
// gets to remove. The child removes that folder at once and writes into the parent's, named in the environment.
class CrashChildFolder
{
public:
    explicit CrashChildFolder(const std::string& own)
    {
        setenv(kName, own.c_str(), 0); // the parent sets it; the child keeps the parent's
        m_parent = std::getenv(kName);
        // In the child the variable is inherited and names the parent's folder, which differs from
        // the child's own; equality therefore marks the parent.
        m_isParent = m_parent == own;
        m_own = own;
    }
    ~CrashChildFolder()
    {
        // If the variable stayed set, the next crash test in this process would keep the old
        // folder's name, because the constructor does not overwrite it.
        if (m_isParent) unsetenv(kName);
    }
    // In the child: its own folder goes, and the parent's is the one to write to.
    const std::string& EnterInChild() const
    {
        // The child leaves for the parent's folder first, so it is not standing in the directory
        // it deletes. If the change fails, its own folder is left alone.
        if (!m_isParent && chdir(m_parent.c_str()) == 0) DeleteDirectoryRecursive(m_own);
        return m_parent;
    }

private:
    static constexpr const char* kName = "TAVRINE_CRASH_TEST_FOLDER";
    std::string m_parent, m_own;
    bool m_isParent = false;
};

// Returns full paths in the order the directory gives them. A folder that cannot be opened yields
// an empty list, which the callers' count checks then report.
std::vector<std::string> ReportsIn(const std::string& folder)
{
    std::vector<std::string> found;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dmp") == 0) found.push_back(folder + "/" + name);
        }
        closedir(d);
    }
    return found;
}

} // namespace

TEST_F(ErrorReportingTest, CrashHandlerEndsWithExitCodeOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Must exist before EXPECT_EXIT starts the child, because the child learns the parent's folder
    // from the environment set here.
    CrashChildFolder folder(m_dir);
    // The handler has to end the process itself with code 1; death by the signal would not match.
    // SIGSEGV is 11, printed as eight hex digits: 0000000b.
    EXPECT_EXIT(
        {
            g_CommandLine.dumpFolder = folder.EnterInChild() + "/dumps";
            Error_InstallCrashHandler();
            raise(SIGSEGV);
        },
        ::testing::ExitedWithCode(1), "Exception happened code=0000000b");
    EXPECT_EQ(ReportsIn(m_dir + "/dumps").size(), 1u);
}

TEST_F(ErrorReportingTest, CrashWithTheAllocatorsLocksHeldStillWritesTheReport)
{
    // A report that allocated would wait forever for a lock its own thread holds; the alarm then ends the child
    // with SIGALRM instead of exit code 1.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CrashChildFolder folder(m_dir);
    // The folder string, the handler and the script frame are set up before the locks are taken,
    // so only the signal and its handling run while they are held.
    EXPECT_EXIT(
        {
            g_CommandLine.dumpFolder = folder.EnterInChild() + "/locked/reports";
            Error_InstallCrashHandler();
            StackTraceScope frame("qil_Script_inside_allocator");
            alarm(20);
            MemoryManager_RunWithAllocatorLocked([](void*) { raise(SIGSEGV); }, nullptr);
        },
        ::testing::ExitedWithCode(1), "Exception happened code=0000000b address=");
    std::vector<std::string> reports = ReportsIn(m_dir + "/locked/reports");
    ASSERT_EQ(reports.size(), 1u);
    std::string report = ReadTextFile(reports[0]);
    EXPECT_NE(report.find("signal 11 (SIGSEGV)"), std::string::npos) << report;
    EXPECT_NE(report.find("qil_Script_inside_allocator\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Native backtrace:\n"), std::string::npos) << report;
}

TEST(SignalSafeText, FormatsLikeTheCLibrary)
{
    platform::SignalSafeText t;
    // The width 8 pads 11 to 0000000b; without a width, as with ~0ull below, only the digits
    // needed appear.
    t.Add("code=").AddHex(11, 8).Add(" n=").AddDecimal(-1234567890123LL).Add(" z=").AddDecimal(0);
    t.Add(" p=").AddPointer(reinterpret_cast<const void*>(0xdeadbeef0ull)).Add(" q=").AddPointer(nullptr);
    EXPECT_STREQ(t.Text(), "code=0000000b n=-1234567890123 z=0 p=0xdeadbeef0 q=(nil)");
    EXPECT_FALSE(t.Truncated());
    t.Clear();
    // The smallest value has no positive counterpart in long long: 9223372036854775808 is one more
    // than the maximum, so plain negation would overflow.
    t.AddDecimal(std::numeric_limits<long long>::min()).Add(" ").AddHex(~0ull);
    EXPECT_STREQ(t.Text(), "-9223372036854775808 ffffffffffffffff");
    // What does not fit is cut off and the text stays terminated.
    t.Clear();
    std::string longText(platform::SignalSafeText::Capacity + 10, 'x');
    t.Add(longText.c_str());
    EXPECT_TRUE(t.Truncated());
    // One byte of the capacity is kept for the terminator.
    EXPECT_EQ(t.Length(), platform::SignalSafeText::Capacity - 1);
    EXPECT_EQ(std::strlen(t.Text()), t.Length());
}

TEST(SignalSafeText, UuidsAreVersionFourAndDiffer)
{
    char a[40], b[40];
    platform::MakeUuid(a);
    platform::MakeUuid(b);
    // 32 hex digits and four dashes make 36 characters, which with the terminator fit the 40-byte
    // buffers.
    EXPECT_EQ(std::strlen(a), 36u);
    EXPECT_NE(std::string(a), std::string(b));
    EXPECT_EQ(a[8], '-');
    // Position 14 opens the third group and holds the version. Position 19 opens the fourth, where
    // the variant bits 10 allow only 8, 9, a or b.
    EXPECT_EQ(a[14], '4');
    EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos) << a;
}

TEST(EventNames, Table)
{
    struct Case
    {
        int type, number;
        const char* name;
    };
    // Type 7 splits by number into Other and Async events, and an unknown number keeps the prefix
    // of its range: 59 is Other, 64 is Async. User events count from 10, so 25 reads as User
    // Defined 15.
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
    Object_Init();
    // For type 4 the number is an object index, and the object's name follows the text without a
    // space. The next index has no object and reads as <undefined>.
    const int32_t index = Object_Add();
    Object_FindByIndex(index)->SetName("obj_player");
    EXPECT_STREQ(Event_GetName(4, index), " Step Eventobj_player");
    EXPECT_STREQ(Event_GetName(4, index + 1), " Step Event<undefined>");
    Object_Free();
}
