// The real program in a real window: tavrine starts on an X server of the test's own (Xvfb, with no window manager)
// with the built data file beside it, shows its title screen, and takes real key presses (xdotool) to start an
// Arcade game and steer. The window is captured (xwd) on the title screen and in play; the two pictures must differ
// from each other and from a blank frame. A first start without a save is full screen: its window must cover the
// screen with the picture, and Alt+Enter must take it to a window and back; when its X server goes, it must end
// with an error instead of waiting for the server forever. With TAVRINE_KEEP_WINDOW_SHOTS naming a
// folder, the pictures are kept there as realwindow_title.png, realwindow_play.png and realwindow_fullscreen.png
// for a look.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "datapack/GraphicsChunks.h"
#include "ForeignWindowDestroy.h"
#include "support/ToolRun.h"
#include "support/XwdShot.h"
#include "support/XvfbDisplay.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Shot = XwdShot;

void WritePng(const Shot& shot, const std::string& path)
{
    datapack::Image image(shot.width, shot.height);
    image.pixels = shot.rgba;
    std::vector<uint8_t> png = datapack::EncodePNG(image);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
}

// How many distinct colours a shot holds, counted up to 64 (a blank frame holds one).
size_t Colours(const Shot& shot)
{
    std::vector<uint32_t> seen;
    for (uint32_t c : shot.rgba) {
        if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
        if (seen.size() >= 64) break;
    }
    return seen.size();
}

// The colour of the top-left (0) or bottom-right (1) corner of a shot, three pixels in. The menu's frame has wedges
// of one colour in those two corners; play has none.
uint32_t Corner(const Shot& shot, int which)
{
    return which == 0 ? shot.rgba[size_t(2) * shot.width + 2]
                      : shot.rgba[size_t(shot.height - 3) * shot.width + size_t(shot.width - 3)];
}

// The largest share of black pixels in any cell of a 4 × 4 grid laid over the shot: the game's pictures have no
// black, so a part of the window the picture does not reach shows as a black cell.
double MostBlackCell(const Shot& shot)
{
    double most = 0.0;
    for (int cy = 0; cy < 4; ++cy) {
        for (int cx = 0; cx < 4; ++cx) {
            size_t black = 0, all = 0;
            for (int y = cy * shot.height / 4; y < (cy + 1) * shot.height / 4; ++y)
                for (int x = cx * shot.width / 4; x < (cx + 1) * shot.width / 4; ++x, ++all)
                    black += shot.rgba[size_t(y) * shot.width + x] == 0xFF000000u;
            if (all) most = std::max(most, double(black) / double(all));
        }
    }
    return most;
}

// The share of pixels that differ between two shots of one size.
double DifferentFraction(const Shot& a, const Shot& b)
{
    if (a.rgba.size() != b.rgba.size() || a.rgba.empty()) return 1.0;
    size_t different = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i)
        different += a.rgba[i] != b.rgba[i];
    return double(different) / double(a.rgba.size());
}

// Pixels of a rectangle of the shot (fractions of its width and height) that are near white: the tunnel's lines in
// play and the texts the pause and the results draw.
size_t BrightPixels(const Shot& shot, double left, double top, double right, double bottom)
{
    size_t n = 0;
    for (int y = int(top * shot.height); y < int(bottom * shot.height); ++y)
        for (int x = int(left * shot.width); x < int(right * shot.width); ++x) {
            const uint32_t c = shot.rgba[size_t(y) * shot.width + x];
            n += (c & 0xFF) > 160 && ((c >> 8) & 0xFF) > 160 && ((c >> 16) & 0xFF) > 160;
        }
    return n;
}

// Where the yellow pixels of a rectangle of the shot (fractions of its width and height) lie: the game draws the
// menu's chosen entry or row and the name being entered in yellow, and nothing else on those screens. Empty (left
// -1) when there are none.
struct YellowBox
{
    int left = -1, top = -1, right = -1, bottom = -1;
    size_t pixels = 0;
    bool operator==(const YellowBox&) const = default;
};
YellowBox Yellow(const Shot& shot, double left = 0, double top = 0, double right = 1, double bottom = 1)
{
    YellowBox box;
    for (int y = int(top * shot.height); y < int(bottom * shot.height); ++y)
        for (int x = int(left * shot.width); x < int(right * shot.width); ++x) {
            const uint32_t c = shot.rgba[size_t(y) * shot.width + x];
            if ((c & 0xFF) <= 180 || ((c >> 8) & 0xFF) <= 180 || ((c >> 16) & 0xFF) >= 100) continue;
            if (box.pixels++ == 0) box.left = box.right = x, box.top = box.bottom = y;
            box.left = std::min(box.left, x), box.right = std::max(box.right, x);
            box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
        }
    return box;
}

// The play screens told apart. In play the tunnel's lines reach the window's left edge; the pause and the results
// darken the field (the pause hides the tunnel), so no bright pixel is left there. The pause shows its big
// "PAUSED" in the middle; the results show the name being entered in yellow below the middle.
bool FieldDarkened(const Shot& shot)
{
    return !shot.rgba.empty() && BrightPixels(shot, 0, 0.25, 0.2, 0.75) == 0;
}
YellowBox NameEntry(const Shot& shot)
{
    return FieldDarkened(shot) ? Yellow(shot, 0.3, 0.5, 0.7, 0.7) : YellowBox{};
}
bool Paused(const Shot& shot)
{
    return FieldDarkened(shot) && BrightPixels(shot, 1.0 / 3, 0.4, 2.0 / 3, 0.6) > 1000 && NameEntry(shot).pixels == 0;
}

// A program run to its end (xdotool, xwd), its standard output collected; stopped after ten seconds.
struct ToolRun
{
    int status = -1; // exit status, -1 when it did not start, ended by a signal or ran too long
    std::vector<uint8_t> output;
};

ToolRun RunTool(const std::string& program, const std::vector<std::string>& args)
{
    ToolRun run;
    run.status = ::RunTool(program, args, std::chrono::seconds(10), &run.output, [] {});
    return run;
}

// The game's process: stopped (and waited for) when the test leaves, however it leaves.
class GameProcess
{
public:
    // The program's standard error goes to the file `errors` when one is named.
    bool Start(const std::string& program, const std::string& errors = "")
    {
        std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!errors.empty())
            posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const bool started = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        return started;
    }
    bool Running()
    {
        if (m_pid <= 0) return false;
        if (waitpid(m_pid, &m_status, WNOHANG) == 0) return true;
        m_pid = 0;
        return false;
    }
    // The exit code once the process has ended by itself, -1 when it has not or was ended by a signal.
    int ExitCode() { return !Running() && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1; }
    // How the process ended, for failure messages: its exit code or the signal that ended it.
    std::string Ending()
    {
        if (Running()) return "still running";
        if (WIFSIGNALED(m_status)) return std::string("ended by signal ") + strsignal(WTERMSIG(m_status));
        return "exit code " + std::to_string(WEXITSTATUS(m_status));
    }
    ~GameProcess()
    {
        if (!Running()) return;
        kill(m_pid, SIGTERM);
        for (int i = 0; i < 100 && Running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

private:
    pid_t m_pid = 0;
    int m_status = 0;
};

class RealWindowGame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_xdotool = XvfbDisplay::FindProgram("xdotool");
        m_xwd = XvfbDisplay::FindProgram("xwd");
        if (m_xdotool.empty() || m_xwd.empty()) GTEST_SKIP() << "xdotool and xwd are needed (scripts/setup installs them)";
        std::string skip, error;
        m_display.Start(&skip, &error, true);
        if (!skip.empty()) GTEST_SKIP() << skip;
        ASSERT_TRUE(error.empty()) << error;
        m_started = true;

        // A save area of the test's own, empty until a test writes a save into it.
        char dir[] = "/tmp/tavrine-realwindow-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        std::filesystem::create_directories(m_dir + "/Tavrine");
        setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
        // Only the X server will do: anything else would draw where no one sees it.
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("TAVRINE_NO_DIALOGS", "1", 1);
    }
    void TearDown() override
    {
        if (!m_started) return;
        unsetenv("XDG_DATA_HOME");
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("TAVRINE_NO_DIALOGS");
        std::error_code ignored;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ignored);
        m_display.Stop();
    }

    // The id of the shown window named Tavrine, or "" when there is none yet.
    std::string FindWindow()
    {
        ToolRun r = RunTool(m_xdotool, {"search", "--onlyvisible", "--name", "^Tavrine$"});
        if (r.status != 0) return "";
        std::string id(r.output.begin(), r.output.end());
        id = id.substr(0, id.find('\n'));
        return id;
    }

    void WriteSave(const std::string& json) { std::ofstream(m_dir + "/Tavrine/data.json") << json; }

    // The game's process started, and the id of its window once shown.
    std::string StartAndFindWindow(GameProcess* game, const std::string& errors = "")
    {
        EXPECT_TRUE(game->Start(TAVRINE_EXECUTABLE, errors));
        // The window shows at the first frame; a loaded machine may take a while to get there.
        std::string window;
        for (auto until = Clock::now() + std::chrono::seconds(120); window.empty() && Clock::now() < until;) {
            if (!game->Running()) {
                ADD_FAILURE() << "the game ended before its window showed";
                return "";
            }
            window = FindWindow();
            if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        EXPECT_FALSE(window.empty()) << "no window named Tavrine showed within two minutes";
        return window;
    }

    // Width and height from a "WIDTH=" / "HEIGHT=" listing of xdotool, or from its "W H" display geometry.
    static std::pair<int, int> Size(const std::string& text)
    {
        int w = 0, h = 0;
        if (size_t at = text.find("WIDTH="); at != std::string::npos) {
            w = std::atoi(text.c_str() + at + 6);
            if (size_t hat = text.find("HEIGHT="); hat != std::string::npos) h = std::atoi(text.c_str() + hat + 7);
        } else if (std::sscanf(text.c_str(), "%d %d", &w, &h) != 2) {
            w = h = 0;
        }
        return {w, h};
    }
    std::pair<int, int> WindowSize(const std::string& window)
    {
        ToolRun r = RunTool(m_xdotool, {"getwindowgeometry", "--shell", window});
        return Size(std::string(r.output.begin(), r.output.end()));
    }
    std::pair<int, int> ScreenSize()
    {
        ToolRun r = RunTool(m_xdotool, {"getdisplaygeometry"});
        return Size(std::string(r.output.begin(), r.output.end()));
    }

    Shot Capture(const std::string& window)
    {
        ToolRun r = RunTool(m_xwd, {"-id", window, "-silent"});
        return r.status == 0 ? DecodeXwd(r.output) : Shot{};
    }

    // Captures the window until a shot satisfies `wanted` (true) or the game ends or a minute passes (false); the
    // last shot goes to *shot when one is given.
    template <typename Wanted> bool WaitForShot(GameProcess& game, const std::string& window, Wanted wanted,
                                                Shot* shot = nullptr)
    {
        Shot last;
        bool found = false;
        for (auto until = Clock::now() + std::chrono::seconds(60); !found && Clock::now() < until && game.Running();) {
            last = Capture(window);
            found = wanted(last);
            if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (shot != nullptr) *shot = last;
        return found;
    }

    bool Key(const std::vector<std::string>& args)
    {
        std::vector<std::string> all = {args[0], "--delay", "60"};
        all.insert(all.end(), args.begin() + 1, args.end());
        return RunTool(m_xdotool, all).status == 0;
    }

    // The intro runs on the clock for four and a half seconds and ends on the title screen; its picture keeps
    // moving (the stars, the ticker), so the frame is taken well after the intro, once it is not blank and shows
    // the menu's corner wedges. Empty when the window could not be captured.
    Shot WaitForTitle(const std::string& window)
    {
        Shot title;
        const auto titleAfter = Clock::now() + std::chrono::seconds(8);
        for (auto until = titleAfter + std::chrono::seconds(60); Clock::now() < until;) {
            if (Clock::now() >= titleAfter) {
                title = Capture(window);
                if (Colours(title) > 8 && Corner(title, 0) == Corner(title, 1)) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return title;
    }

    // Whether a shot of the window shows the menu (its corner wedges, of the title's colour).
    static bool InMenu(const Shot& shot, const Shot& title)
    {
        const uint32_t wedge = Corner(title, 0);
        return shot.rgba.size() == title.rgba.size() && (Corner(shot, 0) == wedge || Corner(shot, 1) == wedge);
    }

    // Space picks Arcade Mode, Space again its first sector; the room transition then brings the tunnel. Space is
    // pressed again while play has not come (a loaded machine may have missed it), which play itself ignores.
    // True once a picture of play (not the menu, not blank) was taken into *play.
    bool PressSpaceUntilPlay(GameProcess& game, const std::string& window, const Shot& title, Shot* play)
    {
        auto nextPress = Clock::now();
        for (auto until = Clock::now() + std::chrono::seconds(90); Clock::now() < until;) {
            if (!game.Running()) return false;
            if (Clock::now() >= nextPress) {
                if (!Key({"key", "space"})) return false;
                nextPress = Clock::now() + std::chrono::seconds(3);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            *play = Capture(window);
            if (!play->rgba.empty() && !InMenu(*play, title) && Colours(*play) > 8) return true;
        }
        return false;
    }

    XvfbDisplay m_display;
    bool m_started = false;
    std::string m_dir, m_xdotool, m_xwd;
};

TEST_F(RealWindowGame, TheTitleScreenAndPlayShowInARealWindowAndRealKeysStartAndSteerTheGame)
{
    // A window twice the game's size, music and sounds off.
    WriteSave("{\"screen_size\":2,\"music\":0,\"sounds\":0}");
    GameProcess game;
    const std::string window = StartAndFindWindow(&game);
    ASSERT_FALSE(window.empty());
    // Keys go to the window that has the focus; there is no window manager to give it.
    ASSERT_TRUE(RunTool(m_xdotool, {"windowfocus", window}).status == 0);
    ASSERT_TRUE(RunTool(m_xdotool, {"mousemove", "--window", window, "8", "8"}).status == 0);

    Shot title = WaitForTitle(window);
    ASSERT_FALSE(title.rgba.empty()) << "the window could not be captured";
    ASSERT_GT(Colours(title), 8u) << "the title screen stayed blank";
    ASSERT_EQ(Corner(title, 1), Corner(title, 0)) << "the title screen's corner wedges are missing";
    const auto inMenu = [&](const Shot& shot) { return InMenu(shot, title); };
    Shot play;
    ASSERT_TRUE(PressSpaceUntilPlay(game, window, title, &play)) << "Space did not start a game";

    // Steer right for a second and a half, then take the play picture.
    ASSERT_TRUE(Key({"keydown", "Right"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    play = Capture(window);
    ASSERT_TRUE(Key({"keyup", "Right"}));
    EXPECT_TRUE(game.Running()) << "the game ended in play";

    // A window that shows nothing is black.
    Shot blank = title;
    std::fill(blank.rgba.begin(), blank.rgba.end(), 0xFF000000u);
    ASSERT_EQ(play.rgba.size(), title.rgba.size());
    EXPECT_FALSE(inMenu(play)) << "the play picture shows the menu";
    EXPECT_GT(Colours(play), 8u);
    EXPECT_GT(DifferentFraction(title, play), 0.5);
    EXPECT_GT(DifferentFraction(title, blank), 0.5);
    EXPECT_GT(DifferentFraction(play, blank), 0.5);

    if (const char* keep = std::getenv("TAVRINE_KEEP_WINDOW_SHOTS")) {
        WritePng(title, std::string(keep) + "/realwindow_title.png");
        WritePng(play, std::string(keep) + "/realwindow_play.png");
    }
}

// The high-score name entry with real keys: the name comes pre-filled with the last one saved, which holds the
// four letters a name may have; Backspace deletes one, a typed letter takes its place, and the score is saved
// under the new name.
TEST_F(RealWindowGame, BackspaceInTheNameEntryDeletesALetterAndTheScoreIsSavedUnderTheNewName)
{
    WriteSave("{\"screen_size\":2,\"music\":0,\"sounds\":0,\"last_name\":\"ABCD\"}");
    GameProcess game;
    const std::string window = StartAndFindWindow(&game);
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(RunTool(m_xdotool, {"windowfocus", window}).status == 0);
    ASSERT_TRUE(RunTool(m_xdotool, {"mousemove", "--window", window, "8", "8"}).status == 0);

    const Shot title = WaitForTitle(window);
    ASSERT_GT(Colours(title), 8u) << "the title screen stayed blank";
    Shot play;
    ASSERT_TRUE(PressSpaceUntilPlay(game, window, title, &play)) << "Space did not start a game";

    // Each key is pressed once the screen it is meant for shows. The heads-up display (drawn by the game's
    // controller, which opens the pause) shows first; Enter pauses; R gives up, and the results come three seconds
    // after the ship is gone, with the name entry holding the last name.
    ASSERT_TRUE(XServer_KeyRepeatOff());
    ASSERT_TRUE(WaitForShot(game, window, [](const Shot& s) { return BrightPixels(s, 0, 0, 0.2, 0.2) > 100; }))
        << "no heads-up display in play";
    ASSERT_TRUE(Key({"key", "Return"}));
    ASSERT_TRUE(WaitForShot(game, window, Paused)) << "Enter did not pause the game";
    ASSERT_TRUE(Key({"key", "r"}));
    Shot results;
    ASSERT_TRUE(WaitForShot(game, window, [](const Shot& s) { return NameEntry(s).pixels > 0; }, &results))
        << "no name entry after giving up";
    // The name is drawn to end at the middle, so its left edge moves right by a letter when one goes and back when
    // one comes (the blinking cursor after it leaves the edge where it is).
    const int fourLetters = NameEntry(results).left;
    // Backspace deletes one letter: it is held until the shorter name shows (the server repeats no key), then Z
    // takes its place.
    ASSERT_TRUE(Key({"keydown", "BackSpace"}));
    Shot shorter;
    const bool deleted = WaitForShot(
        game, window, [&](const Shot& s) { return NameEntry(s).left > fourLetters + 8; }, &shorter);
    ASSERT_TRUE(Key({"keyup", "BackSpace"}));
    ASSERT_TRUE(deleted) << "Backspace did not shorten the name";
    const int threeLetters = NameEntry(shorter).left;
    ASSERT_TRUE(Key({"type", "Z"}));
    ASSERT_TRUE(WaitForShot(game, window, [&](const Shot& s) {
        const YellowBox name = NameEntry(s);
        return name.pixels > 0 && name.left < threeLetters - 8;
    })) << "the typed letter did not show";
    ASSERT_TRUE(Key({"key", "space"}));

    // The save's "last_name" member, once the save holds another name than the first one.
    const auto savedName = [&](std::string* text) {
        std::ifstream in(m_dir + "/Tavrine/data.json");
        text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const size_t key = text->find("\"last_name\"");
        const size_t open = key == std::string::npos ? key : text->find('"', text->find(':', key));
        const size_t close = open == std::string::npos ? open : text->find('"', open + 1);
        return close == std::string::npos ? std::string() : text->substr(open + 1, close - open - 1);
    };
    std::string saved, name;
    for (auto until = Clock::now() + std::chrono::seconds(30); Clock::now() < until;) {
        name = savedName(&saved);
        if (!name.empty() && name != "ABCD") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_EQ(name, "ABCZ") << saved;
    EXPECT_TRUE(game.Running());
}

// Every window size shows the whole picture at its scale: a start in size 3, then sizes 4 and 1 chosen live on the
// options page. The menu's corner wedges sit in both corners of a whole picture; a picture drawn too large shows
// only its top-left part (no wedge at the bottom right), one drawn too small leaves the rest of the window black.
TEST_F(RealWindowGame, EachScreenSizeShowsTheWholePictureAtStartAndWhenChosenOnTheOptionsPage)
{
    // A screen that holds a window of four times the game's size (1704 x 960).
    m_display.Stop();
    std::string skip, error;
    m_display.Start(&skip, &error, true, "1760x1000x24");
    ASSERT_TRUE(skip.empty() && error.empty()) << skip << error;
    WriteSave("{\"screen_size\":3,\"music\":0,\"sounds\":0}");
    GameProcess game;
    const std::string window = StartAndFindWindow(&game);
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(RunTool(m_xdotool, {"windowfocus", window}).status == 0);
    ASSERT_TRUE(RunTool(m_xdotool, {"mousemove", "--window", window, "8", "8"}).status == 0);

    const auto whole = [&](const Shot& shot, int size) {
        return shot.width == 426 * size && shot.height == 240 * size && Colours(shot) > 8 &&
               Corner(shot, 0) == Corner(shot, 1) && MostBlackCell(shot) < 0.01;
    };
    const auto waitForWhole = [&](int size, const char* name) {
        Shot shot;
        for (auto until = Clock::now() + std::chrono::seconds(30); Clock::now() < until && game.Running();) {
            shot = Capture(window);
            if (whole(shot, size)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        if (const char* keep = std::getenv("TAVRINE_KEEP_WINDOW_SHOTS"))
            WritePng(shot, std::string(keep) + "/realwindow_" + name + ".png");
        return shot;
    };

    Shot shot = WaitForTitle(window);
    ASSERT_FALSE(shot.rgba.empty()) << "the window could not be captured";
    shot = waitForWhole(3, "size3_start");
    EXPECT_TRUE(whole(shot, 3)) << "size 3 at start: " << shot.width << " x " << shot.height << ", corners "
                                << std::hex << Corner(shot, 0) << " / " << Corner(shot, 1) << std::dec
                                << ", black " << MostBlackCell(shot);

    // Options is the fourth entry of the main page; Screen Size the eighth row of the options page.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Key({"key", "Right"}));
    // The main page takes Space only once the title's logo has stopped turning, which a slow machine reaches late:
    // Space is pressed again while the options page has not come. The main page keeps its chosen entry in the
    // middle; the options page's first row there is more than half as wide again as the Options entry.
    YellowBox entry, last;
    int steady = 0;
    ASSERT_TRUE(WaitForShot(game, window, [&](const Shot& s) {
        const YellowBox box = Yellow(s);
        steady = box.pixels > 0 && box == last ? steady + 1 : 0;
        last = box;
        if (steady < 2) return false;
        entry = box;
        return true;
    })) << "the main page did not come to rest on Options";
    bool options = false;
    for (int attempt = 0; attempt < 10 && !options && game.Running(); ++attempt) {
        ASSERT_TRUE(Key({"key", "space"}));
        for (auto until = Clock::now() + std::chrono::seconds(3); !options && Clock::now() < until;) {
            const YellowBox box = Yellow(Capture(window));
            options = box.pixels > 0 && (box.right - box.left) * 2 > (entry.right - entry.left) * 3;
            if (!options) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ASSERT_TRUE(options) << "Space did not open the options page";
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(Key({"key", "Down"}));
    // The chosen row is yellow. The page takes Space only once its rows have come to rest: the Screen Size row is
    // chosen and has stayed in place over three shots. Space then opens its editor, whose row grows arrows.
    YellowBox row, previous;
    int still = 0;
    ASSERT_TRUE(WaitForShot(game, window, [&](const Shot& s) {
        const YellowBox box = Yellow(s);
        const double middle = (box.top + box.bottom) / 2.0 / s.height;
        still = box.pixels > 0 && middle > 0.72 && middle < 0.80 && box == previous ? still + 1 : 0;
        previous = box;
        if (still < 2) return false;
        row = box;
        return true;
    })) << "the options page did not come to rest on the Screen Size row";
    ASSERT_TRUE(Key({"key", "space"}));
    ASSERT_TRUE(WaitForShot(game, window, [&](const Shot& s) {
        const YellowBox box = Yellow(s);
        return box.pixels > 0 && box.right - box.left > (row.right - row.left) * 23 / 20;
    })) << "Space did not open the screen size editor";

    ASSERT_TRUE(Key({"key", "Right"}));
    shot = waitForWhole(4, "size4_live");
    EXPECT_TRUE(whole(shot, 4)) << "size 4 chosen live: " << shot.width << " x " << shot.height << ", corners "
                                << std::hex << Corner(shot, 0) << " / " << Corner(shot, 1) << std::dec
                                << ", black " << MostBlackCell(shot);
    // Down through 3 and 2 to 1, each press once the size before it shows.
    for (int size = 3; size >= 2; --size) {
        ASSERT_TRUE(Key({"key", "Left"}));
        shot = waitForWhole(size, size == 3 ? "size3_live" : "size2_live");
        ASSERT_TRUE(whole(shot, size)) << "size " << size << " chosen live: " << shot.width << " x " << shot.height;
    }
    ASSERT_TRUE(Key({"key", "Left"}));
    shot = waitForWhole(1, "size1_live");
    EXPECT_TRUE(whole(shot, 1)) << "size 1 chosen live: " << shot.width << " x " << shot.height << ", corners "
                                << std::hex << Corner(shot, 0) << " / " << Corner(shot, 1) << std::dec
                                << ", black " << MostBlackCell(shot);
    EXPECT_TRUE(game.Running());
}

TEST_F(RealWindowGame, AFirstStartWithoutASaveFillsTheScreenAndAltEnterTogglesAWindow)
{
    GameProcess game;
    const std::string window = StartAndFindWindow(&game);
    ASSERT_FALSE(window.empty());
    const std::pair<int, int> screen = ScreenSize();
    ASSERT_GT(screen.first, 0) << "the screen's size could not be read";

    // The game asks for full screen at its first step. The intro and the title screen draw the menu's corner
    // wedges: a picture over the whole screen has them in the screen's corners and no black part.
    const auto coversTheScreen = [&](const Shot& shot) {
        return shot.width == screen.first && shot.height == screen.second && Colours(shot) > 8 &&
               Corner(shot, 0) == Corner(shot, 1) && MostBlackCell(shot) < 0.01;
    };
    const auto waitForCover = [&](Shot* shot) {
        for (auto until = Clock::now() + std::chrono::seconds(60); Clock::now() < until;) {
            if (!game.Running()) return;
            *shot = Capture(window);
            if (coversTheScreen(*shot)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    };
    Shot full;
    waitForCover(&full);
    ASSERT_TRUE(game.Running()) << "the game ended";
    ASSERT_FALSE(full.rgba.empty()) << "the window could not be captured";
    EXPECT_EQ(WindowSize(window), screen);
    ASSERT_EQ(full.width, screen.first) << "the full-screen window is not as wide as the screen";
    ASSERT_EQ(full.height, screen.second) << "the full-screen window is not as high as the screen";
    EXPECT_GT(Colours(full), 8u) << "the full-screen window stayed blank";
    EXPECT_EQ(Corner(full, 0), Corner(full, 1)) << "the picture does not reach both corners of the screen";
    EXPECT_LT(MostBlackCell(full), 0.01) << "a part of the screen shows no picture";
    if (const char* keep = std::getenv("TAVRINE_KEEP_WINDOW_SHOTS"))
        WritePng(full, std::string(keep) + "/realwindow_fullscreen.png");

    // Alt+Enter takes the game to a window of three times its size, and a second one back to full screen.
    ASSERT_TRUE(RunTool(m_xdotool, {"windowfocus", window}).status == 0);
    // Leaving full screen, the window first gets back the size it had before; the game then sets its own.
    const auto waitForSize = [&](std::pair<int, int> wanted) {
        std::pair<int, int> size;
        for (auto until = Clock::now() + std::chrono::seconds(30); Clock::now() < until && game.Running();) {
            size = WindowSize(window);
            if (size == wanted) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return size;
    };
    // The runner toggles on the key's menu command, the game at a step that sees Alt held as Enter goes down:
    // Alt is held until the window has taken its new size.
    const auto altEnter = [&](std::pair<int, int> wanted) {
        const bool sent = Key({"keydown", "alt"}) && Key({"key", "Return"});
        const std::pair<int, int> size = waitForSize(wanted);
        return Key({"keyup", "alt"}) && sent ? size : std::make_pair(-1, -1);
    };
    EXPECT_EQ(altEnter({426 * 3, 240 * 3}), std::make_pair(426 * 3, 240 * 3));
    EXPECT_EQ(altEnter(screen), screen);
    Shot again;
    waitForCover(&again);
    EXPECT_TRUE(coversTheScreen(again)) << "full screen again does not show the picture over the whole screen";
    EXPECT_TRUE(game.Running());
}

// Another program destroys the game's window (the X server stays): the game ends as when its server goes, with
// one line saying so and exit code 1, and without the X server's error text.
TEST_F(RealWindowGame, AWindowDestroyedByAnotherProgramEndsTheGameWithOneLine)
{
    WriteSave("{\"screen_size\":2,\"music\":0,\"sounds\":0}");
    GameProcess game;
    const std::string errors = m_dir + "/errors.txt";
    const std::string window = StartAndFindWindow(&game, errors);
    ASSERT_FALSE(window.empty());
    // Frames drawn first.
    ASSERT_TRUE(WaitForShot(game, window, [](const Shot& s) { return Colours(s) > 8; })) << "nothing was drawn";
    ASSERT_TRUE(game.Running());
    ASSERT_TRUE(ForeignWindow_Destroy(std::strtoul(window.c_str(), nullptr, 10)));
    for (auto until = Clock::now() + std::chrono::seconds(30); game.Running() && Clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_FALSE(game.Running()) << "the game kept running without its window";
    EXPECT_EQ(game.ExitCode(), 1) << game.Ending();
    std::ifstream in(errors);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("The window was destroyed by another program"), std::string::npos) << text;
    EXPECT_EQ(text.find("X Error"), std::string::npos) << text;
    EXPECT_EQ(text.find("BadDrawable"), std::string::npos) << text;
}

TEST_F(RealWindowGame, TheGameEndsWithAnErrorWhenItsXServerGoesInFullScreen)
{
    // No save: full screen, whose leaving at the window's end waits for the server's answer.
    GameProcess game;
    const std::string window = StartAndFindWindow(&game);
    ASSERT_FALSE(window.empty());
    // Read once and checked: two sizes that could not be read would compare equal.
    const std::pair<int, int> screen = ScreenSize();
    ASSERT_GT(screen.first, 0) << "the screen's size could not be read";
    for (auto until = Clock::now() + std::chrono::seconds(60); Clock::now() < until && game.Running();) {
        if (WindowSize(window) == screen) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(WindowSize(window), screen) << "the game did not go full screen";
    m_display.Stop();
    for (auto until = Clock::now() + std::chrono::seconds(20); game.Running() && Clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_FALSE(game.Running()) << "the game kept running without its X server";
    EXPECT_EQ(game.ExitCode(), 1) << game.Ending();
}

} // namespace
