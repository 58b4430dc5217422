// The desktop's own dialogs on a real X server (Xvfb of the test's own): the dialog built-ins show the toolkit's
// text-entry, login and file dialogs, xdotool finds each dialog by its title and answers it with real key presses,
// and the built-in returns what was typed -- or, for the asynchronous forms, the dialog event's map carries it.
#include "DialogEvents.h"
#include "InputFixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

#include "input/Dialogs.h"
#include "io/AsyncRequests.h"
#include "io/LoadSave.h"
#include "library/DsMap.h"
#include "library/DsTables.h"
#include "platform/MessageBox.h"
#include "platform/dialogs/DesktopDialogs.h"
#include "render/WindowOperations.h"
#include "support/ConsoleCapture.h"
#include "support/ToolRun.h"
#include "support/WaitFor.h"
#include "support/XDoTool.h"
#include "support/XvfbDisplay.h"

namespace {

std::string g_xdotool;

int XDoTool(const std::vector<std::string>& args)
{
    return ::XDoTool(g_xdotool, args);
}

// Answers one dialog from a thread of its own (a modal dialog holds the test's thread): waits for a visible window
// of that title, gives it the keyboard focus, then runs each xdotool command. When the dialog never appears or a
// command fails -- or, for a typist told that its keys close the dialog, the dialog is still shown twenty seconds
// after them -- it presses Escape (a few times) in whatever has the focus, and when the test has still not been
// answered ten seconds later it ends the program's connection to the X server (which ends the program), so that a
// modal dialog never holds the test.
class Typist
{
public:
    Typist(std::string title, std::vector<std::vector<std::string>> commands, bool keysClose = false)
        : m_keysClose(keysClose),
          m_thread([this, title = std::move(title), commands = std::move(commands)] { Run(title, commands); })
    {
    }
    ~Typist() { Finish(); }
    // True once the typist has run its commands (or given up).
    bool Done() const { return m_done.load(); }
    // Where the dialog was and its size, taken once it had the focus (after Finish).
    WindowGeometry Geometry() const { return m_geometry; }
    // Waits for the typist; "" when every command ran.
    std::string Finish()
    {
        m_answered.store(true);
        if (m_thread.joinable()) m_thread.join();
        return m_failure;
    }

private:
    void Run(const std::string& title, const std::vector<std::vector<std::string>>& commands)
    {
        // Generous: the toolkit's first start on a loaded machine takes seconds.
        const bool found = WaitFor(
            [&] {
                return XDoTool({"search", "--onlyvisible", "--name", title, "windowfocus", "--sync"}) == 0;
            },
            std::chrono::seconds(60));
        if (!found) {
            m_failure = "no window \"" + title + "\" appeared";
        } else {
            // The focus reaches the toolkit's window through its own event handling: give it a moment.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            m_geometry = XDoToolWindowGeometry(g_xdotool, title);
            for (const std::vector<std::string>& command : commands) {
                if (XDoTool(command) != 0) {
                    m_failure = "xdotool " + command.front() + " failed";
                    break;
                }
            }
        }
        if (m_failure.empty() && m_keysClose) {
            const bool closed = WaitFor(
                [&] {
                    return m_answered.load() || XDoTool({"search", "--onlyvisible", "--name", title}) != 0;
                },
                std::chrono::seconds(20));
            if (!closed) m_failure = "the dialog was still shown twenty seconds after the keys";
        }
        m_done.store(true);
        if (m_failure.empty()) return;
        // A chooser's first Escape may only close its location line: a few, a moment apart.
        for (int i = 0; i < 3 && !m_answered.load(); ++i) {
            XDoTool({"key", "Escape"});
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        if (!WaitFor([&] { return m_answered.load(); }, std::chrono::seconds(10)))
            XDoTool({"search", "--class", "test_input", "windowkill"});
    }

    const bool m_keysClose;
    std::string m_failure;
    WindowGeometry m_geometry;
    std::atomic<bool> m_answered{false};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

using Keys = std::vector<std::vector<std::string>>;

// The test's X server's screen: a small one, on which the choosers' own sizes would not fit.
constexpr const char* kScreen = "1024x768x24";
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

// Whether a dialog's window lay wholly on the screen.
::testing::AssertionResult OnScreen(const WindowGeometry& g)
{
    if (!g.found) return ::testing::AssertionFailure() << "the dialog's geometry was not found";
    if (g.x < 0 || g.y < 0 || g.x + g.width > kScreenWidth || g.y + g.height > kScreenHeight)
        return ::testing::AssertionFailure() << g.width << "x" << g.height << " at " << g.x << "," << g.y
                                             << " does not fit a screen of " << kScreenWidth << "x" << kScreenHeight;
    return ::testing::AssertionSuccess();
}

std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

class RealWindowDialogsTest : public InputFixture
{
protected:
    static void SetUpTestSuite()
    {
        g_xdotool = XvfbDisplay::FindProgram("xdotool");
        if (g_xdotool.empty()) {
            s_skip = "xdotool is not installed: no way to answer a dialog (scripts/setup installs it)";
            return;
        }
        // The file choosers keep their state in the desktop's settings: in memory only, for the test.
        setenv("GSETTINGS_BACKEND", "memory", 1);
        // A server of the test's own: real keys are pressed on it.
        s_display.Start(&s_skip, &s_error, true, kScreen);
    }
    static void TearDownTestSuite()
    {
        // The toolkit lets go of the server before it goes, or the lost connection would end the program.
        platform::dialogs::Close();
        s_display.Stop();
    }

    void SetUp() override
    {
        if (!s_skip.empty()) GTEST_SKIP() << s_skip;
        ASSERT_TRUE(s_error.empty()) << s_error;
        unsetenv("TAVRINE_NO_DIALOGS");
        platform::SetDialogsAllowed(true);
        InputFixture::SetUp();
        std::string why;
        ASSERT_TRUE(platform::dialogs::Available(&why)) << why;
        // The dialogs take the main window's caption: one of this test's own, so only its dialog is found.
        caption = "tavrine dialog " + std::to_string(getpid()) + " " +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const char* before = Window_GetCaption();
        previousCaption = before != nullptr ? before : "";
        Window_SetCaption(caption.c_str());
        folder = "/tmp/tavrine-dialogs-" + std::to_string(getpid());
        mkdir(folder.c_str(), 0700);
    }
    void TearDown() override
    {
        if (!s_skip.empty()) return;
        Dialog_Reset();
        AsyncRequest_FreeAll();
        Window_SetCaption(previousCaption.c_str());
        std::remove((folder + "/picked.txt").c_str());
        rmdir(folder.c_str());
        InputFixture::TearDown();
    }

    // Runs game steps' input updates until one dialog event has come, or the bound passes.
    std::vector<std::map<std::string, std::string>> StepUntilAnswered()
    {
        std::vector<std::map<std::string, std::string>> maps;
        WaitFor([&] {
            IO_Update();
            DialogEvents events;
            AsyncRequest_Drain(events);
            maps.insert(maps.end(), events.maps.begin(), events.maps.end());
            return !maps.empty();
        });
        return maps;
    }

    // Presses Escape in the shown dialog and runs steps for a second after: true when no answer came and the
    // dialog is still the one shown.
    bool EscapeLeavesItOpen()
    {
        const int32_t shown = Dialog_ShownRequest();
        Typist escape(caption, Keys{{"key", "Escape"}});
        bool answered = false;
        WaitFor([&] {
            IO_Update();
            DialogEvents events;
            AsyncRequest_Drain(events);
            answered = answered || !events.maps.empty();
            return escape.Done();
        });
        EXPECT_EQ(escape.Finish(), "");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < until) {
            IO_Update();
            DialogEvents events;
            AsyncRequest_Drain(events);
            answered = answered || !events.maps.empty();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return !answered && Dialog_ShownRequest() == shown;
    }

    std::string caption;
    std::string previousCaption;
    std::string folder;
    static inline XvfbDisplay s_display;
    static inline std::string s_skip;
    static inline std::string s_error;
};

TEST_F(RealWindowDialogsTest, TextTypedIntoTheInputDialogIsTheAnswer)
{
    Typist typist(caption, Keys{{"type", "--delay", "40", "Hello there"}, {"key", "Return"}});
    EXPECT_EQ(TextOf(Call("get_string", {S("Your name?"), S("")})), "Hello there");
    EXPECT_EQ(typist.Finish(), "");

    Typist number(caption, Keys{{"type", "--delay", "40", "42x"}, {"key", "Return"}});
    EXPECT_EQ(Real("get_integer", {S("How many?"), S("")}), 42) << "the entry read as a number";
    EXPECT_EQ(number.Finish(), "");
}

TEST_F(RealWindowDialogsTest, TheDefaultTextIsTheAnswerWhenNothingIsTyped)
{
    Typist typist(caption, Keys{{"key", "Return"}});
    EXPECT_EQ(TextOf(Call("get_string", {S("Your name?"), S("Ann Default")})), "Ann Default");
    EXPECT_EQ(typist.Finish(), "");
}

TEST_F(RealWindowDialogsTest, CancelGivesTheCancelledAnswers)
{
    Typist typist(caption, Keys{{"type", "--delay", "40", "abc"}, {"key", "Escape"}});
    EXPECT_EQ(TextOf(Call("get_string", {S("Your name?"), S("Ann")})), "") << "cancelled: the empty text";
    EXPECT_EQ(typist.Finish(), "");

    Typist integer(caption, Keys{{"type", "--delay", "40", "7"}, {"key", "Escape"}});
    RValue cancelled = Call("get_integer", {S("How many?"), R(3)});
    EXPECT_EQ(RValue_Kind(&cancelled), KIND_UNDEFINED) << "cancelled: undefined";
    EXPECT_EQ(integer.Finish(), "");
}

TEST_F(RealWindowDialogsTest, AnAsynchronousInputDialogLeavesTheGameRunningAndAnswersAsADialogEvent)
{
    double id = Real("get_string_async", {S("Your name?"), S("")});
    EXPECT_EQ(Dialog_ShownRequest(), static_cast<int32_t>(id)) << "the call returned while the dialog is open";
    Typist typist(caption, Keys{{"type", "--delay", "40", "12 apples"}, {"key", "Return"}});
    auto maps = StepUntilAnswered();
    EXPECT_EQ(typist.Finish(), "");
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0]["id"], Number(id));
    EXPECT_EQ(maps[0]["result"], "\"12 apples\"");
    EXPECT_EQ(maps[0]["value"], "12");
    EXPECT_EQ(maps[0]["status"], "1");
    EXPECT_EQ(Dialog_PendingCount(), 0);

    // Two requests at once: the second dialog shows once the first is answered.
    double cancelledId = Real("get_integer_async", {S("How many?"), R(5)});
    double secondId = Real("get_integer_async", {S("How many more?"), R(7)});
    EXPECT_EQ(Dialog_ShownRequest(), static_cast<int32_t>(cancelledId));
    Typist cancel(caption, Keys{{"key", "Escape"}});
    maps = StepUntilAnswered();
    EXPECT_EQ(cancel.Finish(), "");
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0]["id"], Number(cancelledId));
    EXPECT_EQ(maps[0]["result"], "\"\"");
    EXPECT_EQ(maps[0]["value"], "0");
    EXPECT_EQ(maps[0]["status"], "0");
    EXPECT_EQ(Dialog_ShownRequest(), static_cast<int32_t>(secondId));

    Typist second(caption, Keys{{"key", "Return"}});
    maps = StepUntilAnswered();
    EXPECT_EQ(second.Finish(), "");
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0]["id"], Number(secondId));
    EXPECT_EQ(maps[0]["result"], "\"7\"") << "the default text, as it stood";
    EXPECT_EQ(maps[0]["value"], "7");
    EXPECT_EQ(maps[0]["status"], "1");
    EXPECT_EQ(Dialog_PendingCount(), 0);
}

TEST_F(RealWindowDialogsTest, ALoginDialogReturnsBothFieldsAsADialogEvent)
{
    double id = Real("get_login_async", {S(""), S("")});
    Typist typist(
        "Login",
        Keys{{"type", "--delay", "40", "ann"}, {"key", "Tab"}, {"type", "--delay", "40", "s3cret"}, {"key", "Return"}});
    auto maps = StepUntilAnswered();
    EXPECT_EQ(typist.Finish(), "");
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0]["id"], Number(id));
    EXPECT_EQ(maps[0]["username"], "\"ann\"");
    EXPECT_EQ(maps[0]["password"], "\"s3cret\"");
    EXPECT_EQ(maps[0]["status"], "4") << "the user name's length + 1";

    double cancelledId = Real("get_login_async", {S("bob"), S("pw")});
    Typist cancel("Login", Keys{{"key", "Escape"}});
    maps = StepUntilAnswered();
    EXPECT_EQ(cancel.Finish(), "");
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0]["id"], Number(cancelledId));
    EXPECT_EQ(maps[0]["username"], "\"\"");
    EXPECT_EQ(maps[0]["password"], "\"\"");
    EXPECT_EQ(maps[0]["status"], "0");
}

TEST_F(RealWindowDialogsTest, AnAsynchronousQuestionAndMessageCloseOnlyByTheirOwnButtons)
{
    ConsoleCapture console;
    double id = Real("show_question_async", {S("Sure?")});
    EXPECT_EQ(Dialog_ShownRequest(), static_cast<int32_t>(id)) << "the call returned while the dialog is open";
    // Escape is no answer to a question: only Yes (the default, Enter) or No closes it.
    EXPECT_TRUE(EscapeLeavesItOpen()) << "a question closed by Escape";
    Typist typist(caption, Keys{{"key", "Return"}});
    auto maps = StepUntilAnswered();
    EXPECT_EQ(typist.Finish(), "");
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0]["id"], Number(id));
    EXPECT_EQ(maps[0]["result"], "\"1\"");
    EXPECT_EQ(maps[0]["value"], "1");
    EXPECT_EQ(maps[0]["status"], "1");
    EXPECT_NE(console.text.find("Finished dialog - IDOK\n"), std::string::npos) << console.text;

    double noId = Real("show_question_async", {S("Sure?")});
    Typist no(caption, Keys{{"key", "Tab"}, {"key", "space"}});
    maps = StepUntilAnswered();
    EXPECT_EQ(no.Finish(), "");
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0]["id"], Number(noId));
    EXPECT_EQ(maps[0]["result"], "\"\"");
    EXPECT_EQ(maps[0]["status"], "0");
    EXPECT_NE(console.text.find("Finished dialog - IDCANCEL\n"), std::string::npos) << console.text;

    double messageId = Real("show_message_async", {S("Saved.")});
    EXPECT_TRUE(EscapeLeavesItOpen()) << "a message closed by Escape";
    Typist message(caption, Keys{{"key", "Return"}});
    maps = StepUntilAnswered();
    EXPECT_EQ(message.Finish(), "");
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0]["id"], Number(messageId));
    EXPECT_EQ(maps[0]["status"], "1");
    EXPECT_EQ(maps[0].size(), 2u) << "id and status only";
}

TEST_F(RealWindowDialogsTest, AFullScreenIsNotMinimisedForTheProgramsOwnDialogs)
{
    ASSERT_TRUE(window->SetFullscreen(true));
    platform::window::Event lost;
    lost.type = platform::window::EventType::FocusLost;

    Typist typist(caption, Keys{{"key", "Return"}});
    EXPECT_EQ(TextOf(Call("get_string", {S("Your name?"), S("Ann")})), "Ann");
    EXPECT_EQ(typist.Finish(), "");
    Send(lost); // the focus went to the dialog: told once the dialog has returned
    EXPECT_FALSE(window->IsMinimized());

    Real("get_string_async", {S("Your name?"), S("Bo")});
    IO_Update();
    Send(lost);
    EXPECT_FALSE(window->IsMinimized()) << "the focus is with the open dialog";
    Typist answer(caption, Keys{{"key", "Return"}});
    EXPECT_EQ(StepUntilAnswered().size(), 1u);
    EXPECT_EQ(answer.Finish(), "");

    IO_Update();
    Send(lost);
    EXPECT_TRUE(window->IsMinimized()) << "no dialog of the program's is shown: the focus went to another program";
}

TEST_F(RealWindowDialogsTest, TheOpenDialogReturnsTheChosenPath)
{
    const std::string picked = folder + "/picked.txt";
    std::ofstream(picked) << "x";
    Typist typist("Pick a text file", Keys{{"key", "ctrl+l"}, {"type", "--delay", "40", picked}, {"key", "Return"}});
    EXPECT_EQ(TextOf(Call("get_open_filename_ext",
                          {S("Text files|*.txt|All files|*.*"), S(""), S(folder.c_str()), S("Pick a text file")})),
              picked);
    EXPECT_EQ(typist.Finish(), "");
    EXPECT_TRUE(FileWhitelist_Covers(false, picked, false)) << "the chosen file may be read";

    Typist cancel("Pick a text file", Keys{{"key", "Escape"}});
    EXPECT_EQ(
        TextOf(Call("get_open_filename_ext", {S("Text files|*.txt"), S(""), S(folder.c_str()), S("Pick a text file")})),
        "");
    EXPECT_EQ(cancel.Finish(), "");
}

TEST_F(RealWindowDialogsTest, TheSaveDialogStartsInTheFolderWithTheNameAndAddsTheDefaultExtension)
{
    Typist typist("Save the shot", Keys{{"key", "Return"}});
    const std::string chosen =
        TextOf(Call("get_save_filename_ext", {S("Images|*.png"), S("shot"), S(folder.c_str()), S("Save the shot")}));
    EXPECT_EQ(typist.Finish(), "");
    EXPECT_EQ(chosen, folder + "/shot.png");
    EXPECT_TRUE(FileWhitelist_Covers(true, chosen, false)) << "the chosen file may be written";
}

// A path typed at once into the open chooser's location line, while the chooser shows an empty folder, is taken
// with Return; the chooser lies on the screen. The two-argument form opens on the working folder, from which a
// relative path is taken; the working folder is the same afterwards.
TEST_F(RealWindowDialogsTest, TheOpenDialogTakesAPathTypedAtOnceIntoAnEmptyFolder)
{
    const std::string empty = folder + "/empty";
    const std::string files = folder + "/files";
    ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(files.c_str(), 0700), 0);
    const std::string picked = files + "/picked.txt";
    std::ofstream(picked) << "x";

    Typist typist("Pick a file", Keys{{"key", "ctrl+l"}, {"type", "--delay", "0", picked}, {"key", "Return"}}, true);
    EXPECT_EQ(TextOf(Call("get_open_filename_ext", {S(""), S(""), S(empty.c_str()), S("Pick a file")})), picked);
    EXPECT_EQ(typist.Finish(), "");
    EXPECT_TRUE(OnScreen(typist.Geometry()));

    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(chdir(empty.c_str()), 0);
    Typist relative("^Open$",
                    Keys{{"key", "ctrl+l"}, {"type", "--delay", "0", "../files/picked.txt"}, {"key", "Return"}}, true);
    const std::string chosen = TextOf(Call("get_open_filename", {S(""), S("")}));
    EXPECT_EQ(relative.Finish(), "");
    char after[4096];
    EXPECT_EQ(std::string(getcwd(after, sizeof after)), empty);
    EXPECT_EQ(chdir(before), 0);
    EXPECT_EQ(chosen, picked);

    std::remove(picked.c_str());
    rmdir(files.c_str());
    rmdir(empty.c_str());
}

// A path typed at once into the save chooser's name line, while it shows an empty folder, is taken with Return; the
// chooser lies on the screen.
TEST_F(RealWindowDialogsTest, TheSaveDialogTakesAPathTypedAtOnceIntoAnEmptyFolder)
{
    const std::string empty = folder + "/empty";
    const std::string other = folder + "/other";
    ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
    const std::string wanted = other + "/shot.png";
    Typist typist("Save the shot", Keys{{"key", "ctrl+a"}, {"type", "--delay", "0", wanted}, {"key", "Return"}}, true);
    EXPECT_EQ(TextOf(Call("get_save_filename_ext", {S("Images|*.png"), S("x"), S(empty.c_str()), S("Save the shot")})),
              wanted);
    EXPECT_EQ(typist.Finish(), "");
    EXPECT_TRUE(OnScreen(typist.Geometry()));
    rmdir(other.c_str());
    rmdir(empty.c_str());
}

} // namespace
