// The runner program's debug overlay in a real window (Xvfb of the test's own): "-debug" before "-game" shows it
// while no game file is set, and a data.win beside the program whose code is compiled into its own program (as
// Tavrine's lies beside the runner in the build folder) is no game file. The program plays a bytecode game given
// with -game; its window is captured (xwd) and the overlay's frame-rate line and timing bars at its top are looked
// for. The game draws nothing, so without the overlay the window is of one colour.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "CountGame.h"
#include "datapack/GamePackage.h"
#include "support/ChildProcess.h"
#include "support/ToolRun.h"
#include "support/WaitFor.h"
#include "support/XvfbDisplay.h"
#include "support/XwdShot.h"

namespace {

namespace fs = std::filesystem;

// A game of one room that draws nothing and runs until it is stopped.
const std::vector<std::pair<std::string, std::string>> kGame = {
    {"game.json", R"({"name": "OverlayCheck", "displayName": "OverlayCheck", "windowWidth": 160, "windowHeight": 120,
                      "rooms": [{"index": 0, "name": "rm", "width": 160, "height": 120,
                                 "layers": [{"name": "Instances", "instances": [{"object": "o_idle"}]}]}],
                      "roomOrder": [0]})"},
    {"objects/o_idle.json", R"({"index": 0, "name": "o_idle", "visible": false, "events": ["Step_0"]})"},
    {"code.asm", "code qil_Object_o_idle_Step_0\n    exit\nend\n"},
};

class RealWindowDebugOverlayTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_xdotool = XvfbDisplay::FindProgram("xdotool");
        s_xwd = XvfbDisplay::FindProgram("xwd");
        if (s_xdotool.empty() || s_xwd.empty()) {
            s_skip = "xdotool and xwd are needed (scripts/setup installs them)";
            return;
        }
        s_display.Start(&s_skip, &s_error, true);
    }
    static void TearDownTestSuite() { s_display.Stop(); }

    void SetUp() override
    {
        if (!s_skip.empty()) GTEST_SKIP() << s_skip;
        ASSERT_TRUE(s_error.empty()) << s_error;
        char pattern[] = "/tmp/runner-overlay-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        // The program with a compiled game's data file beside it as data.win.
        fs::create_directory(m_dir + "/bin");
        fs::copy_file(TAVRINE_RUNNER_EXECUTABLE, m_dir + "/bin/runner");
        const std::vector<uint8_t> compiled = CountGameData();
        std::ofstream(m_dir + "/bin/data.win", std::ios::binary)
            .write(reinterpret_cast<const char*>(compiled.data()), static_cast<std::streamsize>(compiled.size()));
        // The bytecode game, in a folder of its own.
        const fs::path source = fs::path(m_dir) / "source";
        fs::create_directories(source / "objects");
        for (const auto& [file, text] : kGame)
            std::ofstream(source / file) << text;
        std::vector<uint8_t> bytes, debug;
        std::string error;
        ASSERT_TRUE(datapack::BuildBytecodeGameFile(source.string(), &bytes, &debug, &error)) << error;
        std::ofstream(m_dir + "/game.win", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void TearDown() override
    {
        std::error_code ignored;
        if (!m_dir.empty()) fs::remove_all(m_dir, ignored);
    }

    // Runs the program with these arguments in a real window and captures the window once it has drawn some
    // frames; the program is stopped afterwards. An empty shot (with a failure) when there was no window.
    XwdShot Capture(const std::vector<std::string>& arguments)
    {
        const char* display = std::getenv("DISPLAY");
        const char* path = std::getenv("PATH");
        std::vector<std::string> environment = {
            std::string("DISPLAY=") + (display != nullptr ? display : ""),
            std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"),
            "HOME=" + m_dir,
            "XDG_DATA_HOME=" + m_dir + "/data",
            "SDL_VIDEODRIVER=x11",
            "SDL_AUDIODRIVER=dummy",
            "TAVRINE_NO_DIALOGS=1",
        };
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
            if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
        const std::string console = m_dir + "/console.txt";
        const pid_t pid = SpawnWithOutputFile(m_dir + "/bin/runner", arguments, environment, console, m_dir);
        EXPECT_NE(pid, 0);
        if (pid == 0) return XwdShot{};
        std::string window;
        bool ended = false;
        WaitFor(
            [&] {
                ended = waitpid(pid, nullptr, WNOHANG) == pid;
                if (ended) return true;
                std::vector<uint8_t> found;
                if (RunTool(s_xdotool, {"search", "--onlyvisible", "--name", "^OverlayCheck$"},
                            std::chrono::seconds(10), &found, [] {}) != 0)
                    return false;
                window = std::string(found.begin(), found.end());
                window = window.substr(0, window.find('\n'));
                return !window.empty();
            },
            std::chrono::seconds(60));
        XwdShot shot;
        if (!window.empty()) {
            // A few frames drawn at the window's size.
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            std::vector<uint8_t> dump;
            if (RunTool(s_xwd, {"-silent", "-id", window}, std::chrono::seconds(10), &dump, [] {}) == 0)
                shot = DecodeXwd(dump);
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::ifstream in(console);
        const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_FALSE(window.empty()) << "no window of the game showed; the program said:\n" << output;
        EXPECT_GT(shot.width, 0) << "the window could not be captured";
        return shot;
    }

    // How many pixels of the top 24 rows differ from the window's bottom-right pixel (the room's colour).
    static size_t OverlayPixels(const XwdShot& shot)
    {
        if (shot.width <= 0 || shot.height <= 0) return 0;
        const uint32_t background = shot.rgba.back();
        const int rows = std::min(shot.height, 24);
        return static_cast<size_t>(std::count_if(shot.rgba.begin(), shot.rgba.begin() + size_t(rows) * shot.width,
                                                 [&](uint32_t c) { return c != background; }));
    }

    std::string m_dir;
    static inline XvfbDisplay s_display;
    static inline std::string s_xdotool;
    static inline std::string s_xwd;
    static inline std::string s_skip;
    static inline std::string s_error;
};

TEST_F(RealWindowDebugOverlayTest, DebugBeforeGameShowsTheOverlayBesideACompiledGamesDataFile)
{
    const XwdShot plain = Capture({"-game", m_dir + "/game.win"});
    EXPECT_EQ(OverlayPixels(plain), 0u) << "the game draws nothing: one colour without the overlay";
    const XwdShot overlay = Capture({"-debug", "-game", m_dir + "/game.win"});
    // The frame-rate line's letters at the top-left corner, and the timing bars below it.
    EXPECT_GT(OverlayPixels(overlay), 50u) << "no overlay at the window's top";
}

} // namespace
