// The high-score and credits screens: their lists and pages, the eased page position, damaged tables, and leaving
// for the main menu; driven one step at a time with real key presses through the input library.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "DrawRecorder.h"
#include "GameFunctions.h"
#include "LibraryCalls.h"
#include "input/InputState.h"
#include "support/GameDriver.h"

using game::Value;
using librarytest::Call;

namespace {

// The same codes are fed to IO_OnKeyDown and returned by the binding lambda in SetUp, so a press
// reaches its action through the real input path.
constexpr int32_t kLeft = 37, kRight = 39, kSpace = 32, kEscape = 27;

// Starts the game for a test, then lets it build score tables, create a screen and advance it by
// hand. Globals a screen reads at creation must be set before Screen is called; key changes take
// effect at the next Step.
class ScreensTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(d.Start()) << d.Error();
        self = d.First(obj_persistent);
        ASSERT_NE(self, nullptr);
        other = self;
        IO_Update();
        // Actions are numbered from 0: those the screens do not read bind nothing (-2).
        librarytest::BindKeyboardActions(self, 10, [](int action) {
            return action == 5 ? kSpace : action == 6 ? kEscape : action == 9 ? kLeft : action == 10 ? kRight : -2;
        });
        // With dt at 1 a Step call counts as one whole step, which the exact page positions
        // expected below depend on.
        GLOBAL_VAR(dt) = 1;
        GLOBAL_VAR(layer) = CALL_BUILTIN(layer_get_id)("Instances");
        GLOBAL_VAR(play_sounds) = 1;
        GLOBAL_VAR(play_music) = 1;
    }
    void TearDown() override
    {
        // A test that ends early can leave keys down. They are released here, and the update lets
        // the library take the releases in before the next test.
        for (int32_t key : held)
            IO_OnKeyUp(key);
        IO_Update();
    }

    // A table whose entries are given as (name, points), added in this order.
    Value Table(const std::vector<std::pair<std::string, double>>& entries)
    {
        Value table = CALL_BUILTIN(ds_priority_create)();
        for (const auto& [name, points] : entries) {
            // The points go in twice: inside the entry, and as its priority in the queue, which
            // decides the order of removal. The fields set to -1 stand for values the entry does
            // not have.
            Value entry = game::Struct({MEMBER(name, name), MEMBER(points, points), MEMBER(starting_sector, -1),
                                        MEMBER(ending_sector, -1), MEMBER(time, -1), MEMBER(chains, -1)});
            CALL_BUILTIN(ds_priority_add)(table, CALL_BUILTIN(json_stringify)(entry), points);
        }
        return table;
    }
    Value Screen(int32_t object)
    {
        // Fills in default tables where the test has set none, before the instance exists, because
        // the screen builds its lists when it is created. A table the test has already assigned is
        // left alone.
        if (GLOBAL_VAR(scores_1p).Get().IsUnset()) GLOBAL_VAR(scores_1p) = CALL_SCRIPT(create_high_score_table)("");
        if (GLOBAL_VAR(scores_2p).Get().IsUnset()) GLOBAL_VAR(scores_2p) = CALL_SCRIPT(create_high_score_table)("");
        if (GLOBAL_VAR(scores_endless).Get().IsUnset())
            GLOBAL_VAR(scores_endless) = CALL_SCRIPT(create_high_score_table)("");
        return CALL_BUILTIN(instance_create_layer)(0, 0, GLOBAL_VAR(layer), object);
    }
    // One step: keys already changed, the input layer and the library update, then the screen's Step.
    void Step(const Value& screen)
    {
        // The order matters: the library must take in the key changes before the input script
        // reads them, and the screen's Step must come after both, or it would see a press one step
        // late.
        IO_Update();
        Call(qil_Script_input_system_update, self);
        CInstance* me = self;
        // Event 3, 0 is the normal Step event. WITH makes the screen the current instance, so self
        // is saved before and put back after, and later calls run on the persistent object again
        // even if the event stops with an error.
        std::string error = librarytest::ErrorOf([&] { WITH(screen) { CALL_BUILTIN(event_perform)(3, 0); } });
        EXPECT_EQ(error, "");
        self = me;
    }
    void Press(int32_t key)
    {
        IO_OnKeyDown(key, false);
        held.push_back(key);
    }
    void Release(int32_t key)
    {
        IO_OnKeyUp(key);
        // Forgetting the key here keeps TearDown from releasing it a second time.
        held.erase(std::remove(held.begin(), held.end(), key), held.end());
    }
    std::vector<std::string> Names(const Value& list)
    {
        std::vector<std::string> out;
        // The list holds entries already parsed from their JSON text, so the name can be read as a
        // member.
        for (int i = 0; i < CALL_BUILTIN(ds_list_size)(list).I32(); ++i)
            out.emplace_back(CALL_BUILTIN(ds_list_find_value)(list, i).Get(VAR_NAME(name)).Text());
        return out;
    }

    GameDriver d;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    std::vector<int32_t> held;
};

TEST_F(ScreensTest, TheHighScoreListsTakeTheBestEightInRemovalOrder)
{
    GLOBAL_VAR(scores_1p) = Table({{"P90", 90},
                                   {"P80", 80},
                                   {"P70", 70},
                                   {"P60", 60},
                                   {"P55", 55},
                                   {"A", 50},
                                   {"B", 50},
                                   {"C", 50},
                                   {"LOW", 10}});
    GLOBAL_VAR(scores_2p) = CALL_SCRIPT(create_high_score_table)("");
    GLOBAL_VAR(scores_endless) = CALL_SCRIPT(create_high_score_table)("");
    Value screen = Screen(obj_highscores);
    Value lists = TARGET_VAR(screen, scores_list);
    // Five distinct scores come first, then the three entries at 50 fill places six to eight and
    // LOW is left out. Equal points do not keep the order they were added in: A, B, C come out as
    // C, A, B.
    EXPECT_EQ(Names(lists.At(0)), (std::vector<std::string>{"P90", "P80", "P70", "P60", "P55", "C", "A", "B"}));
    EXPECT_EQ(Names(lists.At(1)),
              (std::vector<std::string>{"ZEPH", "KLON", "BRIO", "HALO", "NOVA", "JADE", "ONYX", "QUIX"}));
    // The global table keeps all its entries.
    EXPECT_EQ(CALL_BUILTIN(ds_priority_size)(GLOBAL_VAR(scores_1p)).Real(), 9.0);
}

TEST_F(ScreensTest, ATableThatDoesNotReadShowsTheDefaults)
{
    const std::vector<Value> damaged = {
        Table({{"ONE", 1}, {"TWO", 2}, {"THREE", 3}}),       // fewer than eight
        CALL_SCRIPT(create_high_score_table)("not a table"), // empty
    };
    Value notJson = CALL_SCRIPT(create_high_score_table)("");
    // The text is not JSON at all. The high priority is meant to bring it among the first entries
    // taken, so that the screen has to deal with it.
    CALL_BUILTIN(ds_priority_add)(notJson, "this is no entry", 99999);
    Value wrongShape = CALL_SCRIPT(create_high_score_table)("");
    // This one parses, but its name is a number and its other members are absent.
    CALL_BUILTIN(ds_priority_add)(wrongShape, "{\"name\":3}", 99999);
    for (const Value& table : {damaged[0], damaged[1], notJson, wrongShape}) {
        GLOBAL_VAR(scores_1p) = table;
        GLOBAL_VAR(scores_2p) = table;
        GLOBAL_VAR(scores_endless) = table;
        Value screen = Screen(obj_highscores);
        // The defaults replace the whole list. For the three-entry table, THREE, TWO and ONE do
        // not stay at the top with defaults filling the rest.
        EXPECT_EQ(Names(TARGET_VAR(screen, scores_list).Get().At(0)),
                  (std::vector<std::string>{"ZEPH", "KLON", "BRIO", "HALO", "NOVA", "JADE", "ONYX", "QUIX"}));
        CALL_BUILTIN(instance_destroy)(screen);
    }
}

TEST_F(ScreensTest, PagesTurnWithoutWrappingAndThePositionEases)
{
    Value screen = Screen(obj_highscores);
    Press(kRight);
    Step(screen);
    EXPECT_EQ(TARGET_VAR(screen, page).Get().Real(), 1.0);
    // The page changes at once, while the position covers a quarter of the remaining distance per
    // step: 0 + 1/4 = 0.25, then 0.25 + 0.75/4 = 0.4375, then 0.4375 + 0.5625/4 = 0.578125.
    EXPECT_DOUBLE_EQ(TARGET_VAR(screen, page_pos).Get().Real(), 0.25);
    Release(kRight);
    Step(screen);
    EXPECT_DOUBLE_EQ(TARGET_VAR(screen, page_pos).Get().Real(), 0.4375);
    Step(screen);
    EXPECT_DOUBLE_EQ(TARGET_VAR(screen, page_pos).Get().Real(), 0.578125);
    // Previous twice: back to 0, then nothing more.
    for (int i = 0; i < 2; ++i) {
        Press(kLeft);
        Step(screen);
        Release(kLeft);
        // The step with the key up makes the next pass a fresh press rather than a held key.
        Step(screen);
    }
    EXPECT_EQ(TARGET_VAR(screen, page).Get().Real(), 0.0);
}

TEST_F(ScreensTest, LeavingAsksThePersistentObjectForTheMenuOnce)
{
    for (int32_t object : {obj_highscores, obj_credits}) {
        Value screen = Screen(object);
        Press(kEscape);
        Step(screen);
        // No step follows the release, so the next Step takes in this release and the press of the
        // right key together.
        Release(kEscape);
        EXPECT_EQ(TARGET_VAR(screen, state).Get().Real(), 1.0);
        EXPECT_EQ(TARGET_VAR(obj_persistent, transition).Get().Real(), 4.0);
        EXPECT_EQ(TARGET_VAR(obj_persistent, myroom).Get().Real(), static_cast<double>(rm_menu));
        // Later presses do nothing: the page stays.
        Press(kRight);
        Step(screen);
        Release(kRight);
        // Both screens have a page 1, so staying at 0 shows that the press was ignored once state
        // became 1.
        EXPECT_EQ(TARGET_VAR(screen, page).Get().Real(), 0.0);
        CALL_BUILTIN(instance_destroy)(screen);
    }
}

TEST_F(ScreensTest, TheCreditsHaveTwoPages)
{
    Value screen = Screen(obj_credits);
    EXPECT_STREQ(TARGET_VAR(screen, page_title).Get().At(1).Text(), "Credits");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and the rest of the page's text is left open.
    EXPECT_EQ(std::string(TARGET_VAR(screen, text).Get().At(1).Text()).rfind("Vosk:\nProgramming, Design, Art", 0), 0u);
    // Three presses on two pages: the first reaches page 1, and the other two must neither go past
    // it nor wrap to 0.
    for (int i = 0; i < 3; ++i) {
        Press(kRight);
        Step(screen);
        Release(kRight);
        Step(screen);
    }
    EXPECT_EQ(TARGET_VAR(screen, page).Get().Real(), 1.0);
}

// The high-score screen's Draw at its first page: each page's title and arrows, its column headers, and its rows:
// an empty name as "????", the points in six places with the leading blanks as dimmed zeros, sectors counted
// from 1, the endless page's survival time and level chains, and "Unknown" dimmed where an entry has none.
TEST_F(ScreensTest, TheHighScorePagesDrawTheirEntries)
{
    const double kLight = 0xE0E0E0, kDark = 0x202020, kAlt2 = 0xC000C0;
    GLOBAL_VAR(color_light) = kLight;
    GLOBAL_VAR(color_dark) = kDark;
    GLOBAL_VAR(color_alt2) = kAlt2;
    // Halfway between 0xE0 and 0x20 is 0x80 in each channel, a grey unlike the three colours
    // above, so a character's colour alone tells whether it is dimmed.
    const double dimmed = CALL_BUILTIN(merge_color)(kLight, kDark, 0.5).Real();
    struct Entry
    {
        const char* name;
        double points, start, end, time, chains;
    };
    auto table = [&](std::vector<Entry> entries) {
        // A table with fewer than eight entries would be replaced by the defaults, so it is
        // padded. Two given entries get fillers worth 2 to 7 points, which sort below them.
        for (int i = static_cast<int>(entries.size()); i < 8; ++i)
            entries.push_back({"X", static_cast<double>(i), 0, 0, 0, 0});
        Value t = CALL_BUILTIN(ds_priority_create)();
        for (const Entry& e : entries) {
            Value v = game::Struct({MEMBER(name, e.name), MEMBER(points, e.points), MEMBER(starting_sector, e.start),
                                    MEMBER(ending_sector, e.end), MEMBER(time, e.time), MEMBER(chains, e.chains)});
            CALL_BUILTIN(ds_priority_add)(t, CALL_BUILTIN(json_stringify)(v), e.points);
        }
        return t;
    };
    // Sectors are stored from 0, so 0 and 2 show as 1 and 3, and negative values such as -1 and -5
    // show as "Unknown". The time and chains differ between the two entries but must not appear on
    // this page.
    GLOBAL_VAR(scores_1p) = table({{"", 500, 0, 2, -1, -1}, {"BEA", 400, -1, -5, 9, 9}});
    GLOBAL_VAR(scores_2p) = table({{"DUO", 123456, 4, 9, 0, 0}});
    // 75000 is in milliseconds: 75 seconds, shown as 01:15. The -0.5 checks that a negative chain
    // count other than -1 also counts as missing.
    GLOBAL_VAR(scores_endless) = table({{"ACE", 1234, -1, -1, 75000, 3}, {"BOB", 10, 0, 0, -1, -0.5}});
    Value screen = Screen(obj_highscores);
    DrawRecorder recorder;
    std::string error = librarytest::ErrorOf([&] { WITH(screen) { CALL_BUILTIN(event_perform)(8, 0); } });
    ASSERT_EQ(error, "");

    // Rows as their fields joined by "|", a run of dimmed characters in brackets; pages are a room width apart.
    std::map<std::pair<int, int>, std::string> rows;
    std::vector<std::pair<std::string, double>> headers; // with their colour
    std::vector<std::pair<std::string, double>> titles;  // with their x
    double colour = -1, lastX = 0;
    bool inDim = false;
    std::pair<int, int> lastRow{-1, -1};
    for (const auto& c : recorder.Calls()) {
        if (c.name == "draw_set_colour" || c.name == "draw_set_color") colour = c.args.at(0);
        if (c.name == "draw_text_transformed") titles.emplace_back(c.texts.at(0), c.args.at(0));
        if (c.name != "draw_text_ext") continue;
        const std::string& text = c.texts.at(0);
        // Row text is drawn one character at a time, so a longer string is a column header or the
        // "Press" prompt, which is skipped.
        if (text.size() > 1) {
            if (text.rfind("Press", 0) != 0) headers.emplace_back(text, colour);
            continue;
        }
        const double x = c.args.at(0), y = c.args.at(1);
        // Pages are 426 wide, and rows are 16 high starting at y 80. A character at x 430, y 100
        // belongs to page 1, row 1. Rounding down keeps positions left of or above the grid out of
        // page 0 and row 0.
        std::pair<int, int> row{static_cast<int>(std::floor(x / 426)), static_cast<int>(std::floor((y - 80) / 16))};
        std::string& out = rows[row];
        bool dim = colour == dimmed;
        // Characters of one field are 8 apart, so another distance within the same row starts a
        // new field. The first character of a row gets no separator.
        bool newField = row == lastRow && x != lastX + 8;
        // The closing bracket must be written before the separator and the next opening one. It
        // goes to the previous row, where the dimmed run began, which may not be the current row.
        if (inDim && (!dim || newField || row != lastRow)) rows[lastRow] += ")";
        if (newField) out += "|";
        if (dim && (!inDim || newField || row != lastRow)) out += "(";
        out += text;
        inDim = dim;
        lastX = x;
        lastRow = row;
    }
    // A dimmed run that lasts to the final character has no later character to close it.
    if (inDim) rows[lastRow] += ")";

    const std::map<std::pair<int, int>, std::string> expected = {
        {{0, 0}, "????|(000)500|Sector 1|Sector 3"},
        {{0, 1}, "BEA|(000)400|(Unknown)|(Unknown)"},
        {{1, 0}, "DUO|123456|Sector 5|Sector 10"},
        {{2, 0}, "ACE|(00)1234|01:15|3"},
        {{2, 1}, "BOB|(0000)10|(Unknown)|(Unknown)"},
    };
    for (const auto& [row, text] : expected)
        EXPECT_EQ(rows[row], text) << "page " << row.first << " row " << row.second;
    // After 500 and 400 come the fillers from 7 down to 2, so the eighth row holds 2 points.
    EXPECT_EQ(rows[std::make_pair(0, 7)], "X|(00000)2|Sector 1|Sector 1"); // the eighth and last row
    EXPECT_EQ(rows.count(std::make_pair(0, 8)), 0u);

    // Titles sit at page centres, 213 plus 426 per page, and arrows 160 to either side: 639 + 160
    // = 799 and 639 - 160 = 479. The first page has no "<" and the last no ">". The order is that
    // of drawing.
    const std::vector<std::pair<std::string, double>> pageTitles = {
        {"Arcade Mode", 213}, {">", 373}, {"Co-Op Mode", 639}, {">", 799}, {"<", 479}, {"Endless Mode", 1065},
        {"<", 905}};
    EXPECT_EQ(titles, pageTitles);
    std::vector<std::string> headerTexts;
    for (const auto& [text, c] : headers) {
        headerTexts.push_back(text);
        EXPECT_EQ(c, kAlt2) << text;
    }
    EXPECT_EQ(headerTexts, (std::vector<std::string>{"Name", "Score", "Starting Sector", "Ending Sector", "Name",
                                                     "Score", "Starting Sector", "Ending Sector", "Name", "Score",
                                                     "Survival Time", "Level Chains"}));
    CALL_BUILTIN(instance_destroy)(screen);
}

TEST_F(ScreensTest, BothScreensDrawEveryPageWithoutAnError)
{
    for (const char* colour : {"color_dark", "color_light", "color_alt", "color_alt2"})
        d.SetGlobal(colour, 0x808080);
    // Exactly eight entries, so the table itself is shown: it has an empty name, zero points, and
    // a score of seven digits where the column has six places.
    GLOBAL_VAR(scores_1p) =
        Table({{"", 0}, {"BIG", 1234567}, {"C", 5}, {"D", 4}, {"E", 3}, {"F", 2}, {"G", 1}, {"H", 0}});
    for (int32_t object : {obj_highscores, obj_credits}) {
        Value screen = Screen(object);
        // The position is set directly and no Step runs, so nothing eases it before the draw. 0.5
        // lies between two pages; 2.0 is the last high-score page but lies beyond the last credits
        // page.
        for (double pos : {0.0, 0.5, 2.0}) {
            TARGET_VAR(screen, page_pos) = pos;
            std::string error = librarytest::ErrorOf([&] { WITH(screen) { CALL_BUILTIN(event_perform)(8, 0); } });
            EXPECT_EQ(error, "") << object << " at " << pos;
        }
        CALL_BUILTIN(instance_destroy)(screen);
    }
}

} // namespace
