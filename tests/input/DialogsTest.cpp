// The dialog built-ins through a scripted dialog provider: modal answers, asynchronous requests shown one at a
// time and answered as dialog-event maps, the login status, and the file pickers feeding the whitelists.
#include "DialogEvents.h"
#include "InputFixture.h"

#include <algorithm>

#include <cstdlib>
#include <deque>
#include <initializer_list>
#include <map>
#include <utility>

#include "input/Dialogs.h"
#include "io/AsyncRequests.h"
#include "io/LoadSave.h"
#include "library/DsMap.h"
#include "library/DsTables.h"
#include "support/ConsoleCapture.h"

namespace {

// Answers modal dialogs from a script of answers (a missing answer is Cancel) and records what was shown; an
// asynchronous request stays shown until the test answers it.
class ScriptedDialogs final : public DialogProvider
{
public:
    std::deque<std::string> inputs;  // "\x18" stands for Cancel
    std::deque<int> questions;
    std::vector<std::string> shown;  // kind letter and text of every dialog shown
    std::vector<int32_t> asyncShown; // ids, in the order shown
    // Unlike the scripted answers this is not used up: each picker gives the same path until a
    // test assigns another.
    std::string pickedPath;          // "" cancels a picker
    // Overwritten by every picker call, so a test has to check it before opening the next picker.
    FileDialogRequest lastPick;

    // Records the dialog before looking at the script, so cancelled dialogs show up in `shown`
    // too. On Cancel `*answer` is left untouched and only the false return tells the caller.
    bool Input(const std::string&, const std::string& prompt, const std::string& defaultText,
               std::string* answer) override
    {
        shown.push_back("I:" + prompt + "|" + defaultText);
        // The emptiness test has to come first, because front() and pop_front() on an empty deque
        // are undefined. A scripted Cancel is still popped, or it would cancel every later dialog
        // as well.
        if (inputs.empty() || inputs.front() == "\x18") {
            if (!inputs.empty()) inputs.pop_front();
            return false;
        }
        *answer = inputs.front();
        inputs.pop_front();
        return true;
    }
    int Question(const std::string&, const std::string& text) override
    {
        shown.push_back("Q:" + text);
        int a = questions.empty() ? 0 : questions.front();
        if (!questions.empty()) questions.pop_front();
        return a;
    }
    void Message(const std::string&, const std::string& text) override { shown.push_back("M:" + text); }
    bool Login(const std::string&, const std::string&, std::string*, std::string*) override { return false; }
    // The path is copied even when it is empty; the return value is what marks a cancel.
    bool OpenFile(const FileDialogRequest& r, std::string* path) override
    {
        lastPick = r;
        *path = pickedPath;
        return !pickedPath.empty();
    }
    bool SaveFile(const FileDialogRequest& r, std::string* path) override
    {
        lastPick = r;
        *path = pickedPath;
        return !pickedPath.empty();
    }
    // Only notes the request and returns. The request stays pending until the test calls
    // Dialog_CompleteRequest with its id, which lets a test see what waits behind it.
    void ShowAsync(int32_t id, DialogKind, const std::string&, const std::string& message,
                   const std::string&) override
    {
        asyncShown.push_back(id);
        shown.push_back("A:" + message);
    }
};

// Puts a scripted provider behind the dialog built-ins for each test. Google Test builds a new
// fixture per test, so scripts and records start out empty.
class DialogsTest : public InputFixture
{
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        Dialog_SetProvider(&provider);
    }
    // The registered pointer refers to a member of this fixture, so it is withdrawn before the
    // fixture is destroyed. Requests left pending by a test that stopped at a failed ASSERT are
    // dropped here too, so they do not reach the next test.
    void TearDown() override
    {
        Dialog_SetProvider(nullptr);
        Dialog_Reset();
        AsyncRequest_FreeAll();
        InputFixture::TearDown();
    }
    // Uses a new receiver each time, so the result holds only the events of this drain. An empty
    // vector means that no request had finished.
    std::vector<std::map<std::string, std::string>> Drain()
    {
        DialogEvents events;
        AsyncRequest_Drain(events);
        return events.maps;
    }
    // Formats with %g as DialogEvents does, so an id can be compared with the text in a map.
    // Beyond six significant digits %g rounds, and different ids could then compare equal.
    static std::string Id(double id)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%g", id);
        return text;
    }
    ScriptedDialogs provider;
};

TEST_F(DialogsTest, ModalAnswers)
{
    // Taken in order by the five calls below: "12abc" reads as 12, "letters" as 0, then a Cancel,
    // "typed" and another Cancel.
    provider.inputs = {"12abc", "letters", "\x18", "typed", "\x18"};
    EXPECT_EQ(Real("get_integer", {S("How many?"), R(3)}), 12) << "atof of the entry";
    EXPECT_EQ(Real("get_integer", {S("How many?"), R(3)}), 0);
    // Fetched with Call to see the value's kind: a cancelled integer entry is undefined, which
    // keeps it apart from the 0 that "letters" gives.
    RValue cancelled = Call("get_integer", {S("How many?"), R(3)});
    EXPECT_EQ(RValue_Kind(&cancelled), KIND_UNDEFINED) << "cancelled";
    EXPECT_EQ(TextOf(Call("get_string", {S("Name?"), S("Ann")})), "typed");
    // A cancelled string entry gives empty text, not the default "Ann".
    EXPECT_EQ(TextOf(Call("get_string", {S("Name?"), S("Ann")})), "") << "cancelled";
    EXPECT_EQ(provider.shown[0], "I:How many?|3");
    EXPECT_EQ(provider.shown[3], "I:Name?|Ann");

    // Two answers for three questions; the third call finds the script empty and gets 0.
    provider.questions = {1, 0};
    EXPECT_EQ(Real("show_question", {S("Sure?")}), 1);
    EXPECT_EQ(Real("show_question", {S("Sure?")}), 0);
    EXPECT_EQ(Real("show_question", {S("Sure?")}), 0) << "no answer to give: No";
    Call("show_message", {R(42)});
    EXPECT_EQ(provider.shown.back(), "M:42") << "the text of any value";
}

TEST_F(DialogsTest, ModalDialogsClearTheInputTheyWereClosedWith)
{
    KeyDown('A');
    Step();
    // Proves the key was held before the dialog. No release is sent afterwards, so the false below
    // comes from the dialog and not from a key-up.
    ASSERT_TRUE(IO_KeyDown('A'));
    Call("show_message", {S("Hello")});
    Step();
    EXPECT_FALSE(IO_KeyDown('A'));
}

TEST_F(DialogsTest, ShowErrorRaisesItsTextAsItStands)
{
    // The %s would be altered if the text were used as a format string, so getting it back
    // unchanged shows that it is not.
    EXPECT_EQ(ErrorOf("show_error", {S("100%s done"), R(1)}), "100%s done");
}

TEST_F(DialogsTest, AsynchronousRequestsAreShownOneAtATimeAndAnsweredAsMaps)
{
    double first = Real("get_string_async", {S("First?"), S("a")});
    double second = Real("get_integer_async", {S("Second?"), S("2")});
    ASSERT_NE(first, second);
    ASSERT_EQ(provider.asyncShown.size(), 1u) << "the second waits for the first";
    EXPECT_EQ(provider.asyncShown[0], static_cast<int32_t>(first));
    EXPECT_TRUE(Drain().empty()) << "nothing answered yet";

    // A string request carries its answer in "result" and leaves "value" at 0; the integer request
    // further down carries 99 in "value". The quotes added by DialogEvents tell a text from a
    // number.
    Dialog_CompleteRequest(static_cast<int32_t>(first), 1, "hello");
    Dialog_CompleteRequest(12345, 1, "nobody's"); // no such request: ignored
    auto maps = Drain();
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0]["id"], Id(first));
    EXPECT_EQ(maps[0]["result"], "\"hello\"");
    EXPECT_EQ(maps[0]["value"], "0");
    EXPECT_EQ(maps[0]["status"], "1");
    ASSERT_EQ(provider.asyncShown.size(), 2u) << "the second is shown once the first is answered";
    EXPECT_EQ(provider.asyncShown[1], static_cast<int32_t>(second));
    Dialog_CompleteRequest(static_cast<int32_t>(second), 1, "99");
    maps = Drain();
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0]["id"], Id(second));
    EXPECT_EQ(maps[0]["value"], "99");
    EXPECT_EQ(Dialog_PendingCount(), 0);

    double q = Real("show_question_async", {S("Yes?")});
    double m = Real("show_message_async", {S("Note")});
    // The message was requested as well, but the question is still the last one shown, so the
    // message is waiting its turn.
    ASSERT_EQ(provider.asyncShown.back(), static_cast<int32_t>(q));
    Dialog_CompleteRequest(static_cast<int32_t>(q), 0, "");
    maps = Drain();
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0]["result"], "\"\"");
    EXPECT_EQ(maps[0]["status"], "0");
    EXPECT_EQ(provider.asyncShown.back(), static_cast<int32_t>(m)) << "shown once the question was answered";
    Dialog_CompleteRequest(static_cast<int32_t>(m), 1, "OK");
    maps = Drain();
    ASSERT_EQ(maps.size(), 1u);
    // The size is checked before the map is indexed, because operator[] inserts a missing key and
    // would change the count.
    EXPECT_EQ(maps[0].size(), 2u) << "id and status";
    EXPECT_EQ(maps[0]["status"], "1");
}

TEST_F(DialogsTest, ALoginStatusIsTheUserNameLengthPlusOne)
{
    // "ab" accepted gives 2 + 1 = 3. An accepted but empty user name gives 0, not 1, though its
    // password is still passed on. A failed login gives 0 and blanks both texts, whatever was
    // entered.
    struct Case
    {
        bool ok;
        const char* user;
        const char* password;
        const char* status;
        const char* passwordSeen;
    } cases[] = {{true, "ab", "pw", "3", "\"pw\""}, {true, "", "pw", "0", "\"pw\""}, {false, "ab", "pw", "0", "\"\""}};
    for (const Case& c : cases) {
        double id = Real("get_login_async", {S("ann"), S("secret")});
        Dialog_CompleteLogin(static_cast<int32_t>(id), c.ok, c.user, c.password);
        auto maps = Drain();
        ASSERT_EQ(maps.size(), 1u);
        EXPECT_EQ(maps[0]["status"], c.status) << c.user << c.ok;
        EXPECT_EQ(maps[0]["username"], c.ok ? "\"" + std::string(c.user) + "\"" : "\"\"");
        EXPECT_EQ(maps[0]["password"], c.passwordSeen);
    }
}

// Environment variables unset for the scope, and given back their values when it ends.
class UnsetVariables
{
public:
    explicit UnsetVariables(std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            // The value is copied into a string before unsetenv, which may invalidate the pointer
            // from getenv. A variable that was not set is not saved, so it stays unset afterwards.
            if (value != nullptr) m_saved.emplace_back(name, value);
            unsetenv(name);
        }
    }
    // Runs also when a failed ASSERT leaves the test early, so later tests in the same process
    // find the environment as it was.
    ~UnsetVariables()
    {
        for (const auto& [name, value] : m_saved)
            setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::vector<std::pair<std::string, std::string>> m_saved;
};

TEST_F(DialogsTest, WithoutADisplayEveryDialogAnswersCancelledAtOnce)
{
    Dialog_SetProvider(nullptr); // the platform's, with no display named
    // Dialogs not switched off: the missing display is what stops them.
    const UnsetVariables unset({"DISPLAY", "WAYLAND_DISPLAY", "TAVRINE_NO_DIALOGS"});
    ConsoleCapture console;
    EXPECT_EQ(TextOf(Call("get_string", {S("Name?"), S("Ann")})), "");
    EXPECT_NE(console.text.find("Dialogs: the desktop's dialog cannot be shown (no desktop display"), std::string::npos)
        << console.text;
    // Counted after the first dialog only; the later calls in this test are not held to any number
    // of lines.
    EXPECT_EQ(std::count(console.text.begin(), console.text.end(), '\n'), 1) << "one line, saying why";
    EXPECT_EQ(Real("show_question", {S("Sure?")}), 0);
    // Nobody completes this request, yet the drain right after it delivers an event with status 0,
    // so a script waiting for the answer is not left hanging.
    double id = Real("get_string_async", {S("Name?"), S("Ann")});
    auto maps = Drain();
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0]["id"], Id(id));
    EXPECT_EQ(maps[0]["status"], "0");
    EXPECT_EQ(TextOf(Call("get_open_filename", {S("Text|*.txt"), S("a.txt")})), "");
}

TEST_F(DialogsTest, FilePickersFeedTheirOwnWhitelistOnly)
{
    const std::string outside = "/tmp/dialogs-test-elsewhere/picked.sav";
    provider.pickedPath = "";
    EXPECT_EQ(TextOf(Call("get_open_filename", {S("Saves|*.sav"), S("x.sav")})), "");
    EXPECT_FALSE(FileWhitelist_Covers(false, outside, false)) << "a cancel adds nothing";

    // The save picker has to be tested before the open picker below, which adds the same path to
    // the read list; in the other order the check that reading is not covered would fail.
    provider.pickedPath = outside;
    EXPECT_EQ(TextOf(Call("get_save_filename_ext", {S("Images|*.png;*.jpg"), S("shot"), S("/tmp"), S("Save as")})),
              outside);
    EXPECT_TRUE(FileWhitelist_Covers(true, outside, false));
    EXPECT_FALSE(FileWhitelist_Covers(false, outside, false)) << "a save path may be written, not read";
    // Everything after the first dot of the pattern is kept, including the second pattern:
    // "*.png;*.jpg" becomes "png;*.jpg".
    EXPECT_EQ(provider.lastPick.defaultExtension, "png;*.jpg");
    EXPECT_EQ(provider.lastPick.folder, "/tmp");
    EXPECT_EQ(provider.lastPick.title, "Save as");

    // A suggested name of 300 characters reaches the provider cut to 259, and the picker still
    // returns its path.
    std::string longName(300, 'n');
    EXPECT_EQ(TextOf(Call("get_open_filename", {S(""), S(longName.c_str())})), outside);
    EXPECT_EQ(provider.lastPick.name.size(), 259u);
    EXPECT_TRUE(FileWhitelist_Covers(false, outside, false));
}

TEST(FileDialogDefaultExtension, IsCutFromTheFieldAfterTheFirstBar)
{
    // The field ends at the second bar, so "*.txt" gives "txt" and the later "*.*" is ignored.
    // Text without a bar, or a field without a dot such as "*", gives an empty extension.
    EXPECT_EQ(FileDialog_DefaultExtension("Text files|*.txt|All files|*.*"), "txt");
    EXPECT_EQ(FileDialog_DefaultExtension("Images|*.png;*.jpg"), "png;*.jpg");
    EXPECT_EQ(FileDialog_DefaultExtension("No pattern"), "");
    EXPECT_EQ(FileDialog_DefaultExtension("Any|*"), "");
}

} // namespace
