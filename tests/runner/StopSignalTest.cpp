// SIGTERM and SIGINT in the program itself: the runner started on a bytecode game written by datapack. A running
// game ends through its game-end events, also when two signals come at once; a game held by a script that never
// returns, by the run-time error dialog, by a message box or by a file dialog (on an X server of the test's own)
// is ended two seconds after the signal with 128 + the signal's number, and the copy of the process that shows a
// message box goes with it. Message boxes do not hold a run whose window library draws off screen.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <thread>

#include "RunnerFixture.h"
#include "datapack/GamePackage.h"
#include "platform/StopSignals.h"
#include "support/ChildProcess.h"
#include "support/ShownWindows.h"
#include "support/WaitFor.h"
#include "support/XvfbDisplay.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The runner program in a process of its own, its standard output and error in one file; killed and waited for
// when the test leaves, however it leaves.
class RunnerProcess
{
public:
    // `variables` ("NAME=value") replace those of the test's environment; dialogs are allowed unless they say
    // otherwise.
    bool Start(const std::vector<std::string>& arguments, const std::vector<std::string>& variables,
               const std::string& outputFile)
    {
        return StartProgram(TAVRINE_RUNNER_EXECUTABLE, arguments, variables, outputFile);
    }

    bool StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& variables, const std::string& outputFile)
    {
        m_outputFile = outputFile;
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            bool replaced = name == "TAVRINE_NO_DIALOGS";
            for (const std::string& v : variables)
                replaced = replaced || v.compare(0, name.size() + 1, name + "=") == 0;
            if (!replaced) environment.push_back(entry);
        }
        environment.insert(environment.end(), variables.begin(), variables.end());
        m_pid = SpawnWithOutputFile(program, arguments, environment, outputFile);
        return m_pid != 0;
    }

    std::string Output() const { return ReadTextFile(m_outputFile); }

    // True once the output holds the text, false when the program ended or the bound passed first.
    bool WaitForOutput(const char* text)
    {
        return WaitFor([&] { return Output().find(text) != std::string::npos || !Running(); }) &&
               Output().find(text) != std::string::npos;
    }

    // Sends the signal and waits (generously) for the end: true when the program ended, with the time it took.
    bool SignalAndWait(int signalNumber, Clock::duration* took)
    {
        const auto start = Clock::now();
        kill(m_pid, signalNumber);
        const bool ended = WaitForEnd();
        *took = Clock::now() - start;
        return ended;
    }

    void Signal(int signalNumber) { kill(m_pid, signalNumber); }

    bool WaitForEnd(std::chrono::milliseconds bound = std::chrono::seconds(30))
    {
        return WaitFor([&] { return !Running(); }, bound);
    }

    pid_t Pid() const { return m_pid; }

    // How the program ended: "exit code N", "signal N" or "still running".
    std::string Ending()
    {
        if (Running()) return "still running";
        if (WIFSIGNALED(m_status)) return "signal " + std::to_string(WTERMSIG(m_status));
        return "exit code " + std::to_string(WEXITSTATUS(m_status));
    }

    ~RunnerProcess()
    {
        if (!Running()) return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }

private:
    bool Running()
    {
        if (m_pid <= 0) return false;
        if (waitpid(m_pid, &m_status, WNOHANG) == 0) return true;
        m_pid = 0;
        return false;
    }

    pid_t m_pid = 0;
    int m_status = 0;
    std::string m_outputFile;
};

constexpr const char* kWatchdogLine = "did not end within two seconds of the stop signal";

// The state letter of /proc/<pid>/stat and its parent's id; false when there is no such process.
bool ReadProcessState(pid_t pid, char* state, pid_t* parent)
{
    const std::string stat = ReadTextFile("/proc/" + std::to_string(pid) + "/stat");
    // "pid (name) S ppid ...": the name may hold spaces and parentheses, the last ')' ends it.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) return false;
    *state = stat[close + 2];
    *parent = static_cast<pid_t>(std::atol(stat.c_str() + close + 4));
    return true;
}

// The processes whose parent is `pid`.
std::vector<pid_t> ChildrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return children;
    while (dirent* entry = readdir(proc)) {
        const pid_t candidate = static_cast<pid_t>(std::atol(entry->d_name));
        char state = 0;
        pid_t parent = 0;
        if (candidate > 0 && ReadProcessState(candidate, &state, &parent) && parent == pid)
            children.push_back(candidate);
    }
    closedir(proc);
    return children;
}

// Gone, or dead and only waiting to be reaped by whoever took it over.
bool ProcessGone(pid_t pid)
{
    char state = 0;
    pid_t parent = 0;
    return !ReadProcessState(pid, &state, &parent) || state == 'Z' || state == 'X';
}

// A game of one room with one instance of o_stop, whose events are the assembly's code entries named
// qil_Object_o_stop_<event>.
class StopSignalTest : public RunnerFixture
{
protected:
    std::string WriteGame(const std::string& name, const std::vector<std::string>& events, const std::string& code)
    {
        const std::string folder = m_dir + "/" + name;
        mkdir(folder.c_str(), 0700);
        mkdir((folder + "/objects").c_str(), 0700);
        WriteTextFile(folder + "/game.json",
                      R"({"name": "StopSignal", "displayName": "Stop signal test", "windowWidth": 64,
                          "windowHeight": 48, "scriptFiles": [],
                          "rooms": [{"index": 0, "name": "rm_stop", "width": 64, "height": 48, "speed": 60,
                                     "layers": [{"name": "Instances", "depth": 0,
                                                 "instances": [{"object": "o_stop", "x": 0, "y": 0}]}]}],
                          "roomOrder": [0]})");
        std::string list;
        for (const std::string& e : events)
            list += (list.empty() ? "\"" : ", \"") + e + "\"";
        WriteTextFile(folder + "/objects/o_stop.json",
                      R"({"index": 0, "name": "o_stop", "parent": null, "sprite": null, "mask": null, "depth": 0,
                          "visible": true, "persistent": false, "events": [)" +
                          list + R"(], "functions": []})");
        WriteTextFile(folder + "/code.asm", code);
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> debug;
        std::string error;
        EXPECT_TRUE(datapack::BuildBytecodeGameFile(folder, &bytes, &debug, &error)) << error;
        const std::string file = m_dir + "/" + name + ".win";
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file;
    }
};

// Prints the line, then runs `then` (assembly lines), inside the Create event.
std::string CreateThatPrints(const char* line, const char* then)
{
    return std::string("code qil_Object_o_stop_Create_0\n    push.s \"") + line +
           "\"\n    conv.s.v\n    call show_debug_message 1\n    popz.v\n" + then + "    exit\nend\n";
}

TEST_F(StopSignalTest, ARunningGameEndsThroughItsGameEndEvents)
{
    const std::string game = WriteGame("running", {"Create_0", "Other_3"},
                                       CreateThatPrints("game started", "") +
                                           "code qil_Object_o_stop_Other_3\n    push.s \"game end ran\"\n    conv.s.v\n"
                                           "    call show_debug_message 1\n    popz.v\n    exit\nend\n");
    for (int s : {SIGTERM, SIGINT}) {
        RunnerProcess p;
        ASSERT_TRUE(
            p.Start({"-game", game}, {"SDL_VIDEODRIVER=offscreen", "TAVRINE_NO_DIALOGS=1"}, m_dir + "/running.txt"));
        ASSERT_TRUE(p.WaitForOutput("game started")) << p.Ending() << "\n" << p.Output();
        Clock::duration took{};
        ASSERT_TRUE(p.SignalAndWait(s, &took)) << s;
        EXPECT_EQ(p.Ending(), "exit code 0") << s << "\n" << p.Output();
        EXPECT_NE(p.Output().find("game end ran"), std::string::npos) << s << "\n" << p.Output();
        EXPECT_EQ(p.Output().find(kWatchdogLine), std::string::npos) << s << "\n" << p.Output();
    }
}

// `timeout` signals the program and then its whole process group: two signals at once are one request, and the
// game still ends through its game-end events with its own exit code.
TEST_F(StopSignalTest, TwoSignalsAtOnceAreOneRequest)
{
    const std::string game = WriteGame("twice", {"Create_0", "Other_3"},
                                       CreateThatPrints("game started", "") +
                                           "code qil_Object_o_stop_Other_3\n    push.s \"game end ran\"\n    conv.s.v\n"
                                           "    call show_debug_message 1\n    popz.v\n    exit\nend\n");
    // A few runs: the second signal must meet the first one's handler, not merge with it while still pending.
    for (int run = 0; run < 3; ++run) {
        RunnerProcess p;
        ASSERT_TRUE(
            p.Start({"-game", game}, {"SDL_VIDEODRIVER=offscreen", "TAVRINE_NO_DIALOGS=1"}, m_dir + "/twice.txt"));
        ASSERT_TRUE(p.WaitForOutput("game started")) << p.Ending() << "\n" << p.Output();
        p.Signal(SIGTERM);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        p.Signal(SIGTERM);
        ASSERT_TRUE(p.WaitForEnd()) << p.Output();
        EXPECT_EQ(p.Ending(), "exit code 0") << run << "\n" << p.Output();
        EXPECT_NE(p.Output().find("game end ran"), std::string::npos) << run << "\n" << p.Output();
        EXPECT_EQ(p.Output().find(kWatchdogLine), std::string::npos) << run << "\n" << p.Output();
    }
}

// A second request well after the first does not wait for the first one's grace.
TEST_F(StopSignalTest, ASecondSignalLaterEndsTheProgramAtOnce)
{
    const std::string game = WriteGame("again", {"Create_0"}, CreateThatPrints("spinning", "top:\n    b top\n"));
    RunnerProcess p;
    ASSERT_TRUE(p.Start({"-game", game}, {"SDL_VIDEODRIVER=offscreen", "TAVRINE_NO_DIALOGS=1"}, m_dir + "/again.txt"));
    ASSERT_TRUE(p.WaitForOutput("spinning")) << p.Ending() << "\n" << p.Output();
    p.Signal(SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(platform::kStopSignalRepeatMilliseconds + 200));
    p.Signal(SIGTERM);
    ASSERT_TRUE(p.WaitForEnd()) << p.Output();
    EXPECT_EQ(p.Ending(), "exit code " + std::to_string(128 + SIGTERM)) << p.Output();
    EXPECT_EQ(p.Output().find(kWatchdogLine), std::string::npos) << p.Output();
}

// Ended two seconds after the signal: the program's own quit path could not run.
void ExpectEndedByTheWatchdog(RunnerProcess& p, int signalNumber)
{
    Clock::duration took{};
    ASSERT_TRUE(p.SignalAndWait(signalNumber, &took)) << p.Output();
    EXPECT_EQ(p.Ending(), "exit code " + std::to_string(128 + signalNumber)) << p.Output();
    EXPECT_GE(took, std::chrono::milliseconds(platform::kStopSignalGraceMilliseconds));
    EXPECT_NE(p.Output().find(kWatchdogLine), std::string::npos) << p.Output();
}

TEST_F(StopSignalTest, AScriptThatNeverReturnsIsEndedTwoSecondsAfterTheSignal)
{
    const std::string game = WriteGame("endless", {"Create_0"}, CreateThatPrints("spinning", "top:\n    b top\n"));
    RunnerProcess p;
    ASSERT_TRUE(
        p.Start({"-game", game}, {"SDL_VIDEODRIVER=offscreen", "TAVRINE_NO_DIALOGS=1"}, m_dir + "/endless.txt"));
    ASSERT_TRUE(p.WaitForOutput("spinning")) << p.Ending() << "\n" << p.Output();
    ExpectEndedByTheWatchdog(p, SIGTERM);
}

// The dialogs on an X server of the test's own, which tells when a dialog is on the screen.
class StopSignalDialogTest : public StopSignalTest
{
protected:
    static void SetUpTestSuite()
    {
        // The error dialog writes with the X server's own fonts, of which a bare server has none that it takes: the
        // server gets a font folder holding one scalable font.
        const char* font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        if (!XvfbDisplay::FileExists(font)) {
            s_error = std::string("no ") + font + " for the error dialog (scripts/setup installs it)";
            return;
        }
        s_fonts = "/tmp/tavrine-stop-signal-fonts-" + std::to_string(getpid());
        mkdir(s_fonts.c_str(), 0700);
        if (symlink(font, (s_fonts + "/DejaVuSans.ttf").c_str()) != 0 && errno != EEXIST) {
            s_error = "could not link the font into " + s_fonts;
            return;
        }
        WriteTextFile(s_fonts + "/fonts.dir",
                      "1\nDejaVuSans.ttf -misc-dejavu sans-medium-r-normal--0-0-0-0-p-0-iso8859-1\n");
        const std::string path = s_fonts + "/,built-ins";
        s_display.Start(&s_skip, &s_error, true, "1024x768x24", path.c_str());
    }
    static void TearDownTestSuite()
    {
        s_display.Stop();
        if (s_fonts.empty()) return;
        unlink((s_fonts + "/DejaVuSans.ttf").c_str());
        unlink((s_fonts + "/fonts.dir").c_str());
        rmdir(s_fonts.c_str());
    }

    void SetUp() override
    {
        StopSignalTest::SetUp();
        if (!s_skip.empty()) GTEST_SKIP() << s_skip;
        ASSERT_TRUE(s_error.empty()) << s_error;
    }

    // Starts the game in a window and waits until a visible window of that title is on the screen.
    void StartAndWaitForDialog(RunnerProcess& p, const std::string& game, const std::string& title)
    {
        // The file chooser keeps its state in the desktop's settings: in memory only, for the test.
        ASSERT_TRUE(
            p.Start({"-game", game}, {"SDL_VIDEODRIVER=x11", "GSETTINGS_BACKEND=memory"}, m_dir + "/dialog.txt"));
        WaitForWindow(p, title);
    }

    static void WaitForWindow(RunnerProcess& p, const std::string& title)
    {
        const bool shown = WaitFor([&] { return XServer_WindowShown(title); }, std::chrono::seconds(90));
        ASSERT_TRUE(shown) << "no window \"" << title << "\" appeared\n" << p.Output();
    }

    // A game whose Create event shows a message box (its caption is the window's, the game's display name).
    std::string WriteMessageGame(const std::string& name, const std::string& text, const std::string& then = "")
    {
        return WriteGame(name, {"Create_0"},
                         "code qil_Object_o_stop_Create_0\n    push.s \"" + text +
                             "\"\n    conv.s.v\n    call show_message 1\n    popz.v\n" + then + "    exit\nend\n");
    }

    static constexpr const char* kCaption = "Stop signal test";

    static inline XvfbDisplay s_display;
    static inline std::string s_fonts;
    static inline std::string s_skip;
    static inline std::string s_error;
};

TEST_F(StopSignalDialogTest, TheRunTimeErrorDialogDoesNotHoldTheProgram)
{
    const std::string game =
        WriteGame("error", {"Create_0"},
                  "code qil_Object_o_stop_Create_0\n    push.d 0\n    conv.d.v\n    push.s \"held by the dialog\"\n"
                  "    conv.s.v\n    call show_error 2\n    popz.v\n    exit\nend\n");
    RunnerProcess p;
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForDialog(p, game, "Code Error"));
    ExpectEndedByTheWatchdog(p, SIGTERM);
}

TEST_F(StopSignalDialogTest, AFileDialogDoesNotHoldTheProgram)
{
    const std::string title = "stop signal chooser " + std::to_string(getpid());
    const std::string game = WriteGame("chooser", {"Create_0"},
                                       "code qil_Object_o_stop_Create_0\n"
                                       "    push.s \"" +
                                           title +
                                           "\"\n    conv.s.v\n"
                                           "    push.s \"\"\n    conv.s.v\n    push.s \"\"\n    conv.s.v\n"
                                           "    push.s \"\"\n    conv.s.v\n"
                                           "    call get_open_filename_ext 4\n    popz.v\n    exit\nend\n");
    RunnerProcess p;
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForDialog(p, game, title));
    ExpectEndedByTheWatchdog(p, SIGTERM);
}

// SDL shows a message box from a copy of the process that it forks: that copy goes with the program.
TEST_F(StopSignalDialogTest, AMessageBoxLeavesNoProcessBehind)
{
    const std::string game = WriteMessageGame("message", "held by the message box");
    RunnerProcess p;
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForDialog(p, game, kCaption));
    const pid_t runner = p.Pid();
    const std::vector<pid_t> children = ChildrenOf(runner);
    // This machine's SDL draws the box in a forked copy; without one there would be nothing here to check.
    ASSERT_FALSE(children.empty()) << "the message box is not shown by a process of its own";
    ExpectEndedByTheWatchdog(p, SIGTERM);
    // Checked while the X server is still up: a server that goes away takes a box's process with it.
    const bool allGone = WaitFor(
        [&] {
            for (pid_t child : children)
                if (!ProcessGone(child)) return false;
            return true;
        },
        std::chrono::seconds(5));
    EXPECT_TRUE(allGone) << "a process of the program outlived its stop";
    EXPECT_FALSE(XServer_WindowShown(kCaption));
    for (pid_t child : children)
        if (!ProcessGone(child)) kill(child, SIGKILL);
}

// `timeout` ends the program while its message box is up: the pipe the program writes to is closed by every
// process that held it, so the command that reads it ends. The test stops `timeout` itself once the box is shown,
// which makes it do what it does at its deadline (the signal to the program, then to its own process group),
// however long a loaded machine takes to show the box.
TEST_F(StopSignalDialogTest, TimeoutEndsAProgramWhoseOutputIsPiped)
{
    const std::string game = WriteMessageGame("piped", "held under timeout");
    RunnerProcess shell;
    const std::string command = std::string("timeout 600 '") + TAVRINE_RUNNER_EXECUTABLE + "' -game '" + game +
                                "' | wc -c; echo pipeline ended";
    ASSERT_TRUE(shell.StartProgram("/bin/sh", {"-c", command}, {"SDL_VIDEODRIVER=x11"}, m_dir + "/piped.txt"));
    ASSERT_NO_FATAL_FAILURE(WaitForWindow(shell, kCaption));
    pid_t timeout = 0;
    for (pid_t child : ChildrenOf(shell.Pid()))
        if (ReadTextFile("/proc/" + std::to_string(child) + "/comm") == "timeout\n") timeout = child;
    ASSERT_NE(timeout, 0) << "no timeout process under the shell";
    ASSERT_EQ(kill(timeout, SIGTERM), 0);
    const bool ended = shell.WaitForEnd(std::chrono::seconds(30));
    ASSERT_TRUE(ended) << "the pipeline did not end\n" << shell.Output();
    EXPECT_EQ(shell.Ending(), "exit code 0") << shell.Output();
    EXPECT_NE(shell.Output().find("pipeline ended"), std::string::npos) << shell.Output();
    EXPECT_FALSE(XServer_WindowShown(kCaption));
}

// With SDL drawing off screen, a box would wait on the display that DISPLAY names, where nobody sees it: its text
// goes to standard error and the program goes on as when it is answered.
TEST_F(StopSignalDialogTest, MessageBoxesDoNotWaitWhileDrawingOffScreen)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    {
        RunnerProcess p;
        ASSERT_TRUE(
            p.Start({"-game", m_dir + "/no such game.win"}, {"SDL_VIDEODRIVER=offscreen"}, m_dir + "/missing.txt"));
        ASSERT_TRUE(p.WaitForEnd()) << "the start-up waits for its box\n" << p.Output();
        EXPECT_EQ(p.Ending(), "exit code 1") << p.Output();
        EXPECT_NE(p.Output().find("Unable to find game!!: "), std::string::npos) << p.Output();
    }
    const std::string game =
        WriteMessageGame("offscreen", "seen on standard error",
                         "    push.s \"after the box\"\n    conv.s.v\n    call show_debug_message 1\n    popz.v\n"
                         "    push.d 3\n    conv.d.v\n    call game_end 1\n    popz.v\n");
    RunnerProcess p;
    ASSERT_TRUE(p.Start({"-game", game}, {"SDL_VIDEODRIVER=offscreen"}, m_dir + "/offscreen.txt"));
    ASSERT_TRUE(p.WaitForEnd()) << "the game waits for its box\n" << p.Output();
    EXPECT_EQ(p.Ending(), "exit code 3") << p.Output();
    const std::string output = p.Output();
    const size_t text = output.find("seen on standard error");
    ASSERT_NE(text, std::string::npos) << output;
    EXPECT_NE(output.find("after the box", text), std::string::npos) << output;
}

} // namespace
