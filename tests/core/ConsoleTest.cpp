/*
 * Checks where console text ends up and in what form: standard output, an output file, a debug
 * output file and a debugger hook. The tests set these process-wide destinations, print while
 * stdout is captured, then compare the captured text, file contents or hooked strings with the
 * exact bytes expected. Because the settings outlive a test, the fixture's teardown resets them,
 * and it gives each test its own temporary directory.
 */
#include "core/Console.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The hook receives only the text, so what it saw is kept in a global, one entry per call.
std::vector<std::string> g_hooked;
void RecordHook(const char* text)
{
    g_hooked.emplace_back(text);
}

// Binary mode keeps any "\r" visible to the comparisons; a file that cannot be opened reads as an
// empty string.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Console : public testing::Test
{
protected:
    void SetUp() override
    {
        std::random_device rd;
        // Two random numbers in the name keep test runs going on at the same time apart.
        m_dir = fs::temp_directory_path() / ("console-test-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(m_dir);
        g_hooked.clear();
    }
    void TearDown() override
    {
        Console_SetOutputFile(nullptr);
        Console_SetDebugOutputFile(nullptr);
        Console_SetNewerDataFormat(true);
        Console_SetDebuggerHook(nullptr);
        // With an error code, a failed removal does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    fs::path m_dir;
};

} // namespace

TEST_F(Console, OutputFileGetsTheOutputConsoleWithLineEndsNormalised)
{
    const fs::path out = m_dir / "out.txt";
    Console_SetOutputFile(out.c_str());
    testing::internal::CaptureStdout();
    // Both "\r\n" and "\n\r" must come out as a single "\n", on stdout as well as in the file.
    OutputConsole.Output("first\r\nsecond %d\n", 2);
    OutputConsole.Output("third\n\rfourth %s\r\n", "x");
    DiagnosticConsole.Output("diagnostic only\n");
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadFile(out), "first\nsecond 2\nthird\nfourth x\n");
    EXPECT_EQ(printed, "first\nsecond 2\nthird\nfourth x\ndiagnostic only\n");
}

TEST_F(Console, DebugOutputFileGetsTheMainAndDebugConsoles)
{
    const fs::path out = m_dir / "out.txt";
    const fs::path debugOut = m_dir / "debug.txt";
    Console_SetOutputFile(out.c_str());

    testing::internal::CaptureStdout();
    // With no debug output file set, this console prints nothing, not even to stdout.
    DebugConsole->Output("discarded %d\n", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    Console_SetDebugOutputFile(debugOut.c_str());
    testing::internal::CaptureStdout();
    DiagnosticConsole.Output("main\n");
    DebugConsole->Output("debug %d\n", 2);
    OutputConsole.Output("program\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "main\ndebug 2\nprogram\n");
    EXPECT_EQ(ReadFile(debugOut), "main\ndebug 2\n");
    EXPECT_EQ(ReadFile(out), "program\n");

    Console_SetDebugOutputFile(nullptr);
    testing::internal::CaptureStdout();
    DebugConsole->Output("discarded again\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Console, OlderDataFilesPrintTheTextAsItIs)
{
    Console_SetNewerDataFormat(false);
    // 5000 characters is past the 4095 kept in the newer format, so this shows that the older one
    // neither cuts nor changes line ends.
    std::string longText(5000, 'a');
    testing::internal::CaptureStdout();
    OutputConsole.Output("a\r\nb\n");
    OutputConsole.Output("%s", longText.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a\r\nb\n" + longText);
}

TEST_F(Console, LongMessagesAreCutForFilesAndTheHook)
{
    const fs::path out = m_dir / "out.txt";
    Console_SetOutputFile(out.c_str());
    Console_SetDebuggerHook(&RecordHook);
    std::string longText(5000, 'b');
    testing::internal::CaptureStdout();
    OutputConsole.Output("%s", longText.c_str());
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, longText.substr(0, 4095));
    EXPECT_EQ(ReadFile(out), longText.substr(0, 4095));
    // One call with 4095 characters: the remaining 905 are dropped, not sent in a second piece.
    ASSERT_EQ(g_hooked.size(), 1u);
    EXPECT_EQ(g_hooked[0], longText.substr(0, 4095));
}

TEST_F(Console, DebuggerHookGetsTheFormattedText)
{
    Console_SetDebuggerHook(&RecordHook);
    testing::internal::CaptureStdout();
    DiagnosticConsole.Output("value %d\r\n", 7);
    // A null format must not reach the hook, so the count below stays at one.
    OutputConsole.Output(nullptr);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(g_hooked.size(), 1u);
    // The hook sees "\r\n" unchanged, unlike stdout and the output file.
    EXPECT_EQ(g_hooked[0], "value 7\r\n");
}

TEST_F(Console, UnopenableFileLeavesTheOtherDestinations)
{
    // The parent directory is never created, so opening the file fails.
    const fs::path bad = m_dir / "missing-dir" / "out.txt";
    Console_SetOutputFile(bad.c_str());
    testing::internal::CaptureStdout();
    OutputConsole.Output("still printed\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "still printed\n");
    EXPECT_FALSE(fs::exists(bad));
}

TEST_F(Console, ExtensionOutputGoesToTheMainConsoleCutAt1023Bytes)
{
    const fs::path debugOut = m_dir / "debug.txt";
    Console_SetDebugOutputFile(debugOut.c_str());
    std::string longText(2000, 'c');
    testing::internal::CaptureStdout();
    VM_ConsoleOutput("ext %d\n", 1);
    VM_ConsoleOutput("%s", longText.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ext 1\n" + longText.substr(0, 1023));
    EXPECT_EQ(ReadFile(debugOut), "ext 1\n" + longText.substr(0, 1023));
}
