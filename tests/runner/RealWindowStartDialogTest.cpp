// The start-up's open-file dialog on a real X server (Xvfb of the test's own): the runner program, started
// without -game and without a data.win beside it, asks for a game file in the desktop's file chooser; xdotool finds
// the chooser and answers it with real key presses. A chosen file is played; cancelling ends the process with
// exit code 1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/MessageBox.h"
#include "support/ChildProcess.h"
#include "platform/dialogs/DesktopDialogs.h"
#include "support/WaitFor.h"
#include "support/XDoTool.h"
#include "support/XvfbDisplay.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The runner program in a process of its own, its standard output and error in a file; killed (and waited for)
// when the test leaves before it ended.
class RunnerProcess
{
public:
    bool Start(const std::string& program, const std::vector<std::string>& args, const std::string& outputFile,
               const std::vector<std::string>& environment)
    {
        m_pid = SpawnWithOutputFile(program, args, environment, outputFile);
        return m_pid != 0;
    }
    // Waits for the end (bounded): the exit code, or -1 when it did not end by itself in time (it is then killed).
    int Wait(std::chrono::seconds bound)
    {
        int status = 0;
        const bool ended = WaitFor([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, bound);
        if (!ended) {
            Kill();
            return -1;
        }
        m_pid = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~RunnerProcess() { Kill(); }

private:
    void Kill()
    {
        if (m_pid <= 0) return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }
    pid_t m_pid = 0;
};

class RealWindowStartDialogTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_xdotool = XvfbDisplay::FindProgram("xdotool");
        if (s_xdotool.empty()) {
            s_skip = "xdotool is not installed: no way to answer a dialog (scripts/setup installs it)";
            return;
        }
        s_display.Start(&s_skip, &s_error, true);
        if (!s_skip.empty() || !s_error.empty()) return;
        // The desktop's toolkit must be there for the program to show its chooser: tried once in this process
        // (whose own dialogs are otherwise off).
        unsetenv("TAVRINE_NO_DIALOGS");
        platform::SetDialogsAllowed(true);
        std::string why;
        if (!platform::dialogs::Available(&why)) s_skip = "the desktop's dialogs cannot be shown: " + why;
        platform::dialogs::Close();
        platform::SetDialogsAllowed(false);
    }
    static void TearDownTestSuite() { s_display.Stop(); }

    void SetUp() override
    {
        if (!s_skip.empty()) GTEST_SKIP() << s_skip;
        ASSERT_TRUE(s_error.empty()) << s_error;
        char pattern[] = "/tmp/runner-startdialog-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        // The program alone in its folder: no data.win beside it.
        fs::create_directory(m_dir + "/bin");
        fs::copy_file(TAVRINE_RUNNER_EXECUTABLE, m_dir + "/bin/runner");
        fs::copy_file(std::string(TAVRINE_BYTECODE_SAMPLE_DIR) + "/sample.win", m_dir + "/sample.win");
    }
    void TearDown() override
    {
        std::error_code ignored;
        if (!m_dir.empty()) fs::remove_all(m_dir, ignored);
    }

    // Starts the program without arguments but -output, dialogs allowed, on the test's X server; the game's own
    // window is drawn off screen.
    bool StartRunner(RunnerProcess& process)
    {
        const char* display = std::getenv("DISPLAY");
        const char* path = std::getenv("PATH");
        const char* home = std::getenv("HOME");
        std::vector<std::string> environment = {
            std::string("DISPLAY=") + (display != nullptr ? display : ""),
            std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"),
            std::string("HOME=") + (home != nullptr ? home : m_dir),
            "XDG_DATA_HOME=" + m_dir + "/data",
            "SDL_VIDEODRIVER=offscreen",
            "SDL_AUDIODRIVER=dummy",
            // The file chooser keeps its state in the desktop's settings: in memory only.
            "GSETTINGS_BACKEND=memory",
            "NO_AT_BRIDGE=1",
        };
        // A sanitizer build's child keeps the suite's sanitizer settings (leak checks and their suppressions).
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
            if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
        return process.Start(m_dir + "/bin/runner", {"-output", m_dir + "/out.txt"}, m_dir + "/console.txt",
                             environment);
    }

    // Waits for the visible chooser and focuses it, then runs each xdotool command: "" when all ran.
    std::string Answer(const std::vector<std::vector<std::string>>& commands)
    {
        const bool found = WaitFor(
            [&] {
                return XDoTool(s_xdotool, {"search", "--onlyvisible", "--name", "^Open$", "windowfocus", "--sync"}) ==
                       0;
            },
            std::chrono::seconds(60));
        if (!found) return "no open-file dialog appeared";
        // The focus reaches the toolkit's window through its own event handling: give it a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (const std::vector<std::string>& command : commands)
            if (XDoTool(s_xdotool, command) != 0) return "xdotool " + command.front() + " failed";
        return "";
    }

    std::string m_dir;
    static inline XvfbDisplay s_display;
    static inline std::string s_xdotool;
    static inline std::string s_skip;
    static inline std::string s_error;
};

TEST_F(RealWindowStartDialogTest, CancellingTheOpenFileDialogExitsWithCodeOne)
{
    RunnerProcess runner;
    ASSERT_TRUE(StartRunner(runner));
    EXPECT_EQ(Answer({{"key", "Escape"}}), "");
    EXPECT_EQ(runner.Wait(std::chrono::seconds(60)), 1) << ReadFile(m_dir + "/console.txt");
    EXPECT_NE(ReadFile(m_dir + "/console.txt").find("none was chosen in the open-file dialog"), std::string::npos)
        << ReadFile(m_dir + "/console.txt");
}

TEST_F(RealWindowStartDialogTest, TheFileChosenInTheOpenFileDialogIsPlayed)
{
    RunnerProcess runner;
    ASSERT_TRUE(StartRunner(runner));
    EXPECT_EQ(Answer({{"key", "ctrl+l"}, {"type", "--delay", "40", m_dir + "/sample.win"}, {"key", "Return"}}), "");
    // The sample ends itself after 60 steps with exit code 3.
    EXPECT_EQ(runner.Wait(std::chrono::seconds(90)), 3) << ReadFile(m_dir + "/console.txt");
    EXPECT_NE(ReadFile(m_dir + "/out.txt").find("sample: hits=1 caught=1"), std::string::npos)
        << ReadFile(m_dir + "/out.txt");
}

} // namespace
