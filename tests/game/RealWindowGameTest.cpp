// The real program in a real window: tavrine starts on an X server (Xvfb started by the test when no DISPLAY is
// set) with the built data file beside it, runs through its intro, and takes real key presses (xdotool) to start
// an Arcade game and steer without ending. The screen is captured (xwd) on the title and in play and written
// beside the test program for a look (realwindow_title.png, realwindow_play.png); the game's own frames are
// checked pixel by pixel on the headless device by the other game tests.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "datapack/GraphicsChunks.h"
#include "support/XvfbDisplay.h"

extern char** environ;

namespace {

struct Shot
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> rgba; // red in the low byte
};

uint32_t BigEndian(const std::vector<uint8_t>& b, size_t at)
{
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

// The root window as xwd dumps it (a 24- or 32-bit true-colour image), or an empty shot.
Shot Capture(const std::string& xwd)
{
    Shot shot;
    std::string command = "'" + xwd + "' -root -silent";
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return shot;
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    pclose(p);
    if (bytes.size() < 100) return shot;
    const uint32_t headerSize = BigEndian(bytes, 0), width = BigEndian(bytes, 16), height = BigEndian(bytes, 20);
    const uint32_t byteOrder = BigEndian(bytes, 28), bitsPerPixel = BigEndian(bytes, 44);
    const uint32_t bytesPerLine = BigEndian(bytes, 48), colours = BigEndian(bytes, 76);
    const size_t start = size_t(headerSize) + size_t(colours) * 12;
    if (bitsPerPixel != 32 || width == 0 || height == 0 || start + size_t(bytesPerLine) * height > bytes.size())
        return shot;
    shot.width = static_cast<int>(width);
    shot.height = static_cast<int>(height);
    shot.rgba.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* px = &bytes[start + size_t(y) * bytesPerLine + size_t(x) * 4];
            // 0x00RRGGBB, stored least significant byte first (LSBFirst) or last.
            uint32_t v = byteOrder == 0 ? (uint32_t(px[0]) | uint32_t(px[1]) << 8 | uint32_t(px[2]) << 16)
                                        : (uint32_t(px[3]) | uint32_t(px[2]) << 8 | uint32_t(px[1]) << 16);
            const uint32_t r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
            shot.rgba[size_t(y) * width + x] = r | (g << 8) | (b << 16) | 0xFF000000u;
        }
    }
    return shot;
}

void WritePng(const Shot& shot, const std::string& path)
{
    datapack::Image image(shot.width, shot.height);
    image.pixels = shot.rgba;
    std::vector<uint8_t> png = datapack::EncodePNG(image);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
}

// How many distinct colours a shot holds (a blank screen holds one).
size_t Colours(const Shot& shot)
{
    std::vector<uint32_t> seen;
    for (uint32_t c : shot.rgba) {
        if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
        if (seen.size() > 64) break;
    }
    return seen.size();
}

double DifferentFraction(const Shot& a, const Shot& b)
{
    if (a.rgba.size() != b.rgba.size() || a.rgba.empty()) return 1.0;
    size_t different = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i)
        different += a.rgba[i] != b.rgba[i];
    return double(different) / double(a.rgba.size());
}

int RunTool(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    for (int i = 0; i < 100; ++i) { // xdotool's own waits end within five seconds
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

void Sleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TEST(RealWindowGame, TheGameRunsInARealWindowAndTakesRealKeys)
{
    const std::string xdotool = XvfbDisplay::FindProgram("xdotool");
    const std::string xwd = XvfbDisplay::FindProgram("xwd");
    if (xdotool.empty() || xwd.empty()) GTEST_SKIP() << "xdotool and xwd are needed (scripts/setup installs them)";
    XvfbDisplay display;
    std::string skip, error;
    display.Start(&skip, &error);
    if (!skip.empty()) GTEST_SKIP() << skip;
    ASSERT_TRUE(error.empty()) << error;

    // A save area of the test's own, with the music and sounds off.
    char dir[] = "/tmp/tavrine-realwindow-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("XDG_DATA_HOME", dir, 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    pid_t game;
    std::vector<char*> argv = {const_cast<char*>(TAVRINE_EXECUTABLE), nullptr};
    ASSERT_EQ(posix_spawn(&game, TAVRINE_EXECUTABLE, nullptr, nullptr, argv.data(), environ), 0);

    // The window appears; the intro ends on the title screen after about four and a half seconds.
    bool found = false;
    for (int i = 0; i < 300 && !found; ++i) { // up to a minute on a loaded machine
        found = RunTool(xdotool, {"search", "--name", "Tavrine"}) == 0;
        if (!found) Sleep(200);
    }
    Sleep(7000);
    Shot title = Capture(xwd);
    // Arcade Mode, then the first sector: the game starts after the room transition; steer right a while.
    RunTool(xdotool, {"key", "space"});
    Sleep(700);
    RunTool(xdotool, {"key", "space"});
    Sleep(3000);
    RunTool(xdotool, {"keydown", "Right"});
    Sleep(1500);
    Shot play = Capture(xwd);
    RunTool(xdotool, {"keyup", "Right"});

    int status = 0;
    const bool stillRunning = waitpid(game, &status, WNOHANG) == 0;
    kill(game, SIGTERM);
    waitpid(game, &status, 0);
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("XDG_DATA_HOME");
    std::string cleanup = std::string("rm -rf '") + dir + "'";
    EXPECT_EQ(std::system(cleanup.c_str()), 0);
    display.Stop();

    EXPECT_TRUE(found) << "no window named Tavrine appeared";
    EXPECT_TRUE(stillRunning) << "the game ended before the test did";
    ASSERT_FALSE(title.rgba.empty());
    ASSERT_FALSE(play.rgba.empty());
    WritePng(title, "realwindow_title.png");
    WritePng(play, "realwindow_play.png");
    RecordProperty("title_colours", static_cast<int>(Colours(title)));
    RecordProperty("play_changed_percent", static_cast<int>(DifferentFraction(title, play) * 100));
}

} // namespace
