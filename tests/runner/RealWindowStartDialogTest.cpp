// The start-up's open-file dialog on a real X server (Xvfb of the test's own, a 1024x768 screen): the runner
// program, started without -game and without a data.win beside it, asks for a game file in the desktop's file
// chooser; xdotool finds the chooser and answers it with real key presses. The chooser lies within the screen and
// shows the working folder; a path typed into it is played, however fast it is typed and whether the working folder
// is empty or holds files; cancelling ends the process with exit code 1. The program, the game file and the working
// folder lie in three folders of their own.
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
#include "platform/dialogs/DesktopDialogs.h"
#include "support/ChildProcess.h"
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
               const std::vector<std::string>& environment, const std::string& workingFolder)
    {
        m_pid = SpawnWithOutputFile(program, args, environment, outputFile, workingFolder);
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
        s_display.Start(&s_skip, &s_error, true, "1024x768x24");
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
        // The program alone in its folder (no data.win beside it), the game in another, and an empty working
        // folder.
        fs::create_directory(m_dir + "/bin");
        fs::copy_file(TAVRINE_RUNNER_EXECUTABLE, m_dir + "/bin/runner");
        fs::create_directory(m_dir + "/game");
        fs::copy_file(std::string(TAVRINE_BYTECODE_SAMPLE_DIR) + "/sample.win", m_dir + "/game/sample.win");
        fs::create_directory(m_dir + "/work");
    }
    void TearDown() override
    {
        std::error_code ignored;
        if (!m_dir.empty()) fs::remove_all(m_dir, ignored);
    }

    // Starts the program without arguments but -output, dialogs allowed, on the test's X server, in the working
    // folder given; the game's own window is drawn off screen.
    bool StartRunner(RunnerProcess& process, const std::string& workingFolder)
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
                             environment, workingFolder);
    }

    // Waits for the visible chooser and focuses it, then runs each xdotool command: "" when all ran. The chooser's
    // geometry, when asked, is taken before the first command.
    std::string Answer(const std::vector<std::vector<std::string>>& commands, WindowGeometry* geometry = nullptr)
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
        if (geometry != nullptr) *geometry = XDoToolWindowGeometry(s_xdotool, "^Open$");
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
    ASSERT_TRUE(StartRunner(runner, m_dir + "/work"));
    EXPECT_EQ(Answer({{"key", "Escape"}}), "");
    EXPECT_EQ(runner.Wait(std::chrono::seconds(60)), 1) << ReadFile(m_dir + "/console.txt");
    EXPECT_NE(ReadFile(m_dir + "/console.txt").find("none was chosen in the open-file dialog"), std::string::npos)
        << ReadFile(m_dir + "/console.txt");
}

// Ctrl+L opens the chooser's location line; the path is typed into it and Return plays the file. A relative path
// is taken from the folder the chooser shows, the working folder.
TEST_F(RealWindowStartDialogTest, APathTypedIntoTheChooserIsPlayedWhereverItStartsAndHoweverFastItIsTyped)
{
    struct Case
    {
        const char* workingFolder; // under the test's folder
        const char* typed;         // "" for the game file's absolute path
        const char* delay;         // milliseconds between two typed keys
    };
    const Case cases[] = {
        {"work", "", "40"}, {"work", "", "0"},           {"work", "../game/sample.win", "0"},
        {"game", "", "40"}, {"game", "sample.win", "0"},
    };
    for (const Case& c : cases) {
        const std::string typed = *c.typed != 0 ? std::string(c.typed) : m_dir + "/game/sample.win";
        SCOPED_TRACE(std::string("in ") + c.workingFolder + ", typed " + typed + " with --delay " + c.delay);
        std::error_code ignored;
        fs::remove(m_dir + "/out.txt", ignored);
        RunnerProcess runner;
        ASSERT_TRUE(StartRunner(runner, m_dir + "/" + c.workingFolder));
        EXPECT_EQ(Answer({{"key", "ctrl+l"}, {"type", "--delay", c.delay, typed}, {"key", "Return"}}), "");
        // The sample ends itself after 60 steps with exit code 3.
        EXPECT_EQ(runner.Wait(std::chrono::seconds(45)), 3) << ReadFile(m_dir + "/console.txt");
        EXPECT_NE(ReadFile(m_dir + "/out.txt").find("sample: hits=1 caught=1"), std::string::npos)
            << ReadFile(m_dir + "/out.txt");
    }
}

// The chooser's own size would be larger than a 1024x768 screen, its buttons (at its foot) off screen: it is kept
// within the screen.
TEST_F(RealWindowStartDialogTest, TheChooserLiesWithinTheScreen)
{
    RunnerProcess runner;
    ASSERT_TRUE(StartRunner(runner, m_dir + "/work"));
    WindowGeometry chooser;
    EXPECT_EQ(Answer({{"key", "Escape"}}, &chooser), "");
    EXPECT_EQ(runner.Wait(std::chrono::seconds(60)), 1) << ReadFile(m_dir + "/console.txt");
    ASSERT_TRUE(chooser.found);
    EXPECT_GE(chooser.x, 0);
    EXPECT_GE(chooser.y, 0);
    EXPECT_LE(chooser.x + chooser.width, 1024) << chooser.width << " wide at " << chooser.x;
    EXPECT_LE(chooser.y + chooser.height, 768) << chooser.height << " high at " << chooser.y;
}

} // namespace
