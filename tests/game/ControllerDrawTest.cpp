// The controller's Draw recorded call by call in the gameplay room of the running game: the corner wedges, the
// ring-level and boss bars, the sector, time, chains and score texts, the controls help, and the results with the
// name entry, the closing line and the key prompt, each placed as the display and the results slide.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DrawRecorder.h"
#include "GameplayRoomFixture.h"

using game::Value;

namespace {

// The expected positions are written in terms of this room size, so SetUp checks it against the
// running game before any test relies on it.
constexpr double W = 426, H = 240;
// Four distinct colours, so a recorded colour setter tells which theme role was used. Each reads
// the same with its red and blue bytes exchanged, so the channel order does not matter to the
// checks.
constexpr int32_t kLight = 0xE0E0E0, kDark = 0x202020, kAlt = 0x00C000, kAlt2 = 0xC000C0;

// The text-drawing built-ins the game's text helpers end in.
bool IsText(const DrawRecorder::Call& c)
{
    // The check for an empty list comes first, and callers rely on it: once this returns true,
    // texts[0] can be read. In the recorded arguments x and y are 0 and 1, and for the transformed
    // calls the scales are 3 and 4, because the string keeps its place at 2.
    return !c.texts.empty() && (c.name == "draw_text" || c.name == "draw_text_ext" ||
                                c.name == "draw_text_transformed" || c.name == "draw_text_ext_transformed");
}

class ControllerDraw : public GameplayRoomTest
{
protected:
    // A fatal failure in the base SetUp returns from that function alone, so HasFatalFailure has
    // to be asked before going on. The zeros then hide the bars, the help and the results, and
    // each test switches on just the part it checks. The theme colours are set directly so that
    // the expectations do not depend on the current theme.
    void SetUp() override
    {
        GameplayRoomTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(d.Variable(controller, "room_width").Real(), W);
        ASSERT_EQ(d.Variable(controller, "room_height").Real(), H);
        GLOBAL_VAR(color_light) = kLight;
        GLOBAL_VAR(color_dark) = kDark;
        GLOBAL_VAR(color_alt) = kAlt;
        GLOBAL_VAR(color_alt2) = kAlt2;
        GLOBAL_VAR(game_mode) = 0;
        GLOBAL_VAR(challenge_type) = 0;
        GLOBAL_VAR(sector) = 0;
        GLOBAL_VAR(starting_sector) = 0;
        GLOBAL_VAR(game_score) = 0;
        GLOBAL_VAR(player_count) = 1;
        SetVar("level_display", 0);
        SetVar("boss_display", 0);
        SetVar("controls_counter", 0);
        SetVar("results_counter", 0);
        recorder = std::make_unique<DrawRecorder>();
    }

    // The controller's Draw alone, recorded.
    void Draw()
    {
        // Emptying the recorder first makes the helpers below report the latest Draw alone. A test
        // therefore has to read what it needs from one Draw before it calls the next.
        recorder->Clear();
        Perform(8, 0);
    }
    // The level bar's blocks and the boss bar are drawn as primitives of kind 5, while the corner
    // wedges are of kind 4 and drop out here. Drawing order is kept, so the level blocks can be
    // checked from left to right by index.
    std::vector<DrawRecorder::Primitive> Strips()
    {
        std::vector<DrawRecorder::Primitive> out;
        for (const auto& p : recorder->Primitives())
            if (p.kind == 5) out.push_back(p);
        return out;
    }
    // Finds the first call whose string matches exactly. If the same words are drawn twice, the
    // second is out of reach, so the final results test walks the calls itself to find its closing
    // line.
    std::optional<DrawRecorder::Call> Text(const std::string& text)
    {
        for (const auto& c : recorder->Calls())
            if (IsText(c) && c.texts[0] == text) return c;
        return std::nullopt;
    }
    // Keeps the drawing order and any repeats, so comparing the whole list also catches a text
    // that should not be there.
    std::vector<std::string> Texts()
    {
        std::vector<std::string> out;
        for (const auto& c : recorder->Calls())
            if (IsText(c)) out.push_back(c.texts[0]);
        return out;
    }
    // The value a setter was called with last, or -1.
    double Last(const char* setter)
    {
        auto calls = recorder->Named(setter);
        return calls.empty() ? -1 : calls.back().args.at(0);
    }
    // The key names are asked from the game for actions 5 and 6, so the expected prompt follows
    // the current bindings and input device. The flag chooses between the save or discard prompt
    // of the name entry and the restart or menu prompt.
    std::string Prompt(bool saving)
    {
        CInstance* self = controller;
        const std::string n5 = CALL_SCRIPT(input_action_get_name)(5, true).Text();
        const std::string n6 = CALL_SCRIPT(input_action_get_name)(6, true).Text();
        return saving ? "Press " + n5 + " to save your score.\nPress " + n6 + " to discard."
                      : "Press " + n5 + " to restart.\nPress " + n6 + " to go back to the main menu.";
    }

    // Installed once the game has registered its built-ins.
    std::unique_ptr<DrawRecorder> recorder;
};

TEST_F(ControllerDraw, CornerWedgesFollowTheDisplayOffset)
{
    // The display slides up by H (1 - (1 - r)^2), quick at first and slowing down: at r = 0.5 that
    // is 240 x 0.75 = 180, and at 1 the full height of 240, where it has left the room.
    for (const auto& [results, y] : {std::pair{0.0, 0.0}, {0.5, -180.0}, {1.0, -240.0}}) {
        SetVar("results_counter", results);
        SetVar("state", results > 0 ? 4 : 0);
        Draw();
        auto prims = recorder->Primitives();
        ASSERT_FALSE(prims.empty());
        EXPECT_EQ(prims[0].kind, 4);
        // Two triangles of three corners each, with sides of 64 along the room's edges, mirrored
        // left and right. Both move by the same y.
        const std::vector<std::pair<double, double>> wedges = {{0, y},      {64, y},      {0, y + 64},
                                                               {W, y},      {W - 64, y},  {W, y + 64}};
        EXPECT_EQ(prims[0].vertices, wedges) << results;
        EXPECT_EQ(recorder->Named("draw_set_colour").at(0).args.at(0), kDark);
    }
}

TEST_F(ControllerDraw, TheLevelBarShowsOneBlockPerLevelAndTheFraction)
{
    // The bar is a trapezium: its lower edge runs from 72 to W - 72 and its upper edge from 80 to
    // W - 80. These are the steps from one block to the next along each edge, 282 / 4 = 70.5 below
    // and 266 / 4 = 66.5 above.
    const double A = (W - 160 + 16) / 4, Bw = (W - 160) / 4;
    const struct
    {
        double level;
        int blocks;
        // How much of the last block is filled; the blocks before it are full. A remainder of up
        // to 0.0625 opens no new block, so 2.0625 still shows two full ones, while 2.07 shows a
        // third filled to 0.07. Levels above 4 stay at four full blocks.
        double lastFill;
    } cases[] = {{0, 0, 0},       {0.0625, 0, 0},   {0.07, 1, 0.07}, {1, 1, 1},        {2, 2, 1},
                 {2.03, 2, 1},    {2.0625, 2, 1},   {2.07, 3, 0.07},  {3, 3, 1},       {3.000001, 3, 1},
                 {3.5, 4, 0.5},   {4, 4, 1},        {7.25, 4, 1}};
    for (const auto& c : cases) {
        SetVar("level_display", c.level);
        Draw();
        auto strips = Strips();
        // The count is asserted before the loop indexes the strips.
        ASSERT_EQ(static_cast<int>(strips.size()), c.blocks) << c.level;
        for (int i = 0; i < c.blocks; ++i) {
            // Each block is cut by 2 at both ends, which leaves a gap of 4 between neighbours. For
            // level 3.5 the fourth block has i = 3 and w = 0.5, so its lower edge runs from 72 +
            // 211.5 + 2 = 285.5 to 72 + 246.75 - 2 = 316.75, and its upper edge from 281.5 to
            // 310.75.
            const double w = i == c.blocks - 1 ? c.lastFill : 1;
            const std::vector<std::pair<double, double>> block = {{72 + i * A + 2, 20},
                                                                  {72 + (i + w) * A - 2, 20},
                                                                  {80 + i * Bw + 2, 12},
                                                                  {80 + (i + w) * Bw - 2, 12}};
            ASSERT_EQ(strips[i].vertices.size(), 4u);
            for (size_t v = 0; v < 4; ++v) {
                // The x positions are products of fractions such as 0.07, which binary doubles
                // cannot hold exactly, so they get a tolerance. The y positions are whole numbers
                // and are compared exactly.
                EXPECT_NEAR(strips[i].vertices[v].first, block[v].first, 1e-9) << c.level << " block " << i;
                EXPECT_EQ(strips[i].vertices[v].second, block[v].second) << c.level << " block " << i;
            }
        }
    }
    // Four full blocks span 74 to W - 74 below and 82 to W - 82 above.
    SetVar("level_display", 4);
    Draw();
    auto strips = Strips();
    // These ends are written as plain positions, so they also guard against a mistake in the step
    // formulas used above.
    EXPECT_DOUBLE_EQ(strips.front().vertices[0].first, 74);
    EXPECT_DOUBLE_EQ(strips.back().vertices[1].first, W - 74);
    EXPECT_DOUBLE_EQ(strips.front().vertices[2].first, 82);
    EXPECT_DOUBLE_EQ(strips.back().vertices[3].first, W - 82);
}

TEST_F(ControllerDraw, TheBossBarGrowsFromTheLeftAlongTheBottom)
{
    const struct
    {
        double life;
        bool shown;
    } cases[] = {{0, false}, {0.005, false}, {0.006, true}, {0.5, true}, {1, true}};
    // The bar appears somewhere above 0.005 and no later than 0.006. The level display is still 0
    // from SetUp, so the one strip found must be the boss bar.
    for (const auto& c : cases) {
        SetVar("boss_display", c.life);
        Draw();
        auto strips = Strips();
        ASSERT_EQ(strips.size(), c.shown ? 1u : 0u) << c.life;
        if (!c.shown) continue;
        // The lower edge is the shorter one here, 394 wide against 410 above, the level bar's
        // shape turned over. Both edges grow from their left ends by the same share of their
        // length: at half life they both end at 213, the middle of the room.
        const std::vector<std::pair<double, double>> bar = {{16, H - 8},
                                                            {16 + (W - 32) * c.life, H - 8},
                                                            {8, H - 16},
                                                            {8 + (W - 16) * c.life, H - 16}};
        EXPECT_EQ(strips[0].vertices, bar) << c.life;
    }
    // The bar's colour is the theme's alternative colour, set after the level bar's.
    auto colours = recorder->Named("draw_set_colour");
    ASSERT_GE(colours.size(), 3u);
    // This is the level bar's colour, set even though the bar has no blocks at level 0. The boss
    // bar's colour therefore stays at index 2.
    EXPECT_EQ(colours[1].args.at(0), kAlt2);
    EXPECT_EQ(colours[2].args.at(0), kAlt);
}

TEST_F(ControllerDraw, TopTextsShowSectorTimeChainsAndScore)
{
    const struct
    {
        double mode, challenge, sector, score, time, chains;
        const char* label;
        const char* value;
        // Sectors count from 0 and are shown from 1, padded to three digits like the score, which
        // may grow longer. Times are milliseconds with the rest of a second dropped, so 5999 reads
        // 00:05. Chains are rounded up, so 4.2 reads 5. Challenge type 3 shows chains whatever the
        // mode, as the last two rows check with modes 0 and 1.
        const char* scoreText;
    } cases[] = {
        {0, 0, 0, 7, 0, 0, "SECTOR", "001", "007"},
        {0, 0, 9, 12345, 0, 0, "SECTOR", "010", "12345"},
        {1, 0, 0, 0, 75000, 0, "TIME", "01:15", "000"},
        {2, 1, 0, 42, 5999, 0, "TIME", "00:05", "042"},
        {0, 3, 4, 100, 0, 4.2, "CHAINS", "5", "100"},
        {1, 3, 0, 100, 9000, 0, "CHAINS", "0", "100"},
    };
    for (const auto& c : cases) {
        GLOBAL_VAR(game_mode) = c.mode;
        GLOBAL_VAR(challenge_type) = c.challenge;
        GLOBAL_VAR(sector) = c.sector;
        GLOBAL_VAR(game_score) = c.score;
        SetVar("game_time", c.time);
        SetVar("maintain_counter", c.chains);
        Draw();
        // The labels at scale 1, their values below them at scale 2.
        const std::vector<std::string> expected = {c.label, c.value, "SCORE", c.scoreText};
        // Compares the complete list in order, so an additional text fails too. Within each row
        // the value and the score differ, which lets the lookups below find the right call by its
        // string.
        EXPECT_EQ(Texts(), expected) << c.label;
        auto label = Text(c.label);
        ASSERT_TRUE(label.has_value());
        EXPECT_EQ(label->args[0], 16);
        EXPECT_EQ(label->args[1], 9);
        auto value = Text(c.value);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(value->name, "draw_text_transformed");
        EXPECT_EQ(value->args[0], 16);
        EXPECT_EQ(value->args[1], 18);
        EXPECT_EQ(value->args[3], 2);
        EXPECT_EQ(value->args[4], 2);
        auto score = Text(c.scoreText);
        ASSERT_TRUE(score.has_value());
        // The score is drawn with right alignment, so this x is its right end and longer scores
        // grow to the left. Its label ends one pixel further left.
        EXPECT_EQ(score->args[0], W - 14);
        EXPECT_EQ(Text("SCORE")->args[0], W - 15);
    }
    // The display leaves the light colour and the right alignment set.
    EXPECT_EQ(Last("draw_set_colour"), kLight);
    EXPECT_EQ(Last("draw_set_halign"), 2);
    // With the results not shown, the darkening over the room must not be drawn at all.
    EXPECT_TRUE(recorder->Named("draw_rectangle").empty());
}

TEST_F(ControllerDraw, TheControlsHelpFliesOnlyInSectorZero)
{
    const std::string keyboard = "Use the <WASD> or <ARROW KEYS> to move.\nGood luck!";
    const std::string pad = "Use the (Analog Stick) or (D-Pad) to move.\nGood luck!";
    const std::string two = "PLAYER 1: Use the <ARROW KEYS> to move.\nPLAYER 2: Use the <WASD KEYS> to move.\nYou can "
                            "also use a controller!";
    const std::string challenge = "Challenge has been accepted!\nGood luck!";
    const struct
    {
        double counter, sector, players, challenge, inputType;
        std::string shown; // "" : no help
    } cases[] = {
        {14, 0, 1, 0, 0, keyboard}, {14, 0, 1, 0, 1, pad},     {14, 0, 2, 0, 1, two},   {14, 0, 2, 2, 0, challenge},
        {14, 1, 1, 0, 0, ""},       {0, 0, 1, 0, 0, ""},        {32, 0, 1, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SetVar("controls_counter", c.counter);
        GLOBAL_VAR(sector) = c.sector;
        GLOBAL_VAR(player_count) = c.players;
        GLOBAL_VAR(challenge_type) = c.challenge;
        GLOBAL_VAR(__input_type) = c.inputType;
        Draw();
        // The help is drawn letter by letter; the display's own texts are longer than one letter.
        std::string letters;
        for (const std::string& t : Texts())
            if (t.size() == 1) letters += t;
        std::string expected;
        // Line breaks start a new row and are not drawn, so they are left out of the expected
        // letters. Spaces are drawn like other letters and stay in.
        for (char ch : c.shown)
            if (ch != '\n') expected += ch;
        EXPECT_EQ(letters, expected) << c.counter << " " << c.sector;
    }
}

TEST_F(ControllerDraw, NameEntryCentresTheNameWithItsCursor)
{
    GLOBAL_VAR(sector) = 5;
    GLOBAL_VAR(starting_sector) = 2;
    GLOBAL_VAR(game_score) = 500;
    {
        CInstance* self = controller;
        CALL_METHOD(d.Variable(controller, "set_multiplied_score"))();
    }
    SetVar("state", 4);
    SetVar("results_counter", 1);
    // The empty name checks that the cursor can stand alone, and the hidden cursor checks that
    // just the name is drawn while its place stays the same.
    for (const auto& [name, flash, shown] : {std::tuple{"AB", true, "AB_"}, {"AB", false, "AB"}, {"", true, "_"},
                                             {"WXYZ", true, "WXYZ_"}}) {
        SetVar("name", name);
        SetVar("cursor_flash", flash);
        Draw();
        // The darkened field at three quarters, then full alpha again.
        auto rects = recorder->Named("draw_rectangle");
        ASSERT_EQ(rects.size(), 1u);
        // The rectangle covers the whole room at its fixed place, and the last argument 0 asks for
        // a filled one instead of an outline.
        EXPECT_EQ(rects[0].args, (std::vector<double>{0, 0, W, H, 0}));
        auto alphas = recorder->Named("draw_set_alpha");
        ASSERT_EQ(alphas.size(), 2u);
        EXPECT_EQ(alphas[0].args[0], 0.75);
        EXPECT_EQ(alphas[1].args[0], 1);

        auto passed = Text("SECTORS PASSED: 3");
        ASSERT_TRUE(passed.has_value());
        EXPECT_EQ(passed->args[0], W / 2);
        EXPECT_EQ(passed->args[1], H / 2 - 40);
        auto score = Text("SCORE: 500 x 1.3 = 650");
        ASSERT_TRUE(score.has_value());
        EXPECT_EQ(score->args[1], H / 2 - 16);
        auto please = Text("Please enter your name:");
        ASSERT_TRUE(please.has_value());
        EXPECT_EQ(please->name, "draw_text_ext");
        EXPECT_EQ(please->args[1], H / 2 + 6);
        // The name starts left of the centre by the width of the name and the cursor, shown or not.
        auto entry = Text(shown);
        ASSERT_TRUE(entry.has_value()) << shown;
        CInstance* self = controller;
        // The string is measured at scale 1 but drawn at scale 2, so its full width here is half
        // its width on the screen, and starting that far left of the middle centres it. The cursor
        // is counted in even while hidden, or the name would jump sideways with each flash. The
        // result is rounded to a whole pixel.
        const double width = CALL_BUILTIN(string_width)(std::string(name) + "_").Real();
        EXPECT_GT(width, 0);
        EXPECT_EQ(entry->args[0], std::round(W / 2 - width)) << name;
        EXPECT_EQ(entry->args[1], H / 2 + 24);
        EXPECT_EQ(entry->args[3], 2);
        auto prompt = Text(Prompt(true));
        ASSERT_TRUE(prompt.has_value());
        EXPECT_EQ(prompt->args[0], W / 2);
        EXPECT_EQ(prompt->args[1], H - 24);
    }
    // Colours in order: wedges, level bar, boss bar, texts, the darkening, the results, the name, the prompt, white.
    std::vector<double> colours;
    // The recorder holds the last Draw of the loop, so this is the colour order of one frame.
    for (const auto& c : recorder->Named("draw_set_colour"))
        colours.push_back(c.args[0]);
    CInstance* self = controller;
    // A quarter of the way from light to dark: each channel goes from 224 towards 32 and ends at
    // 176.
    const double promptColour = CALL_BUILTIN(merge_color)(kLight, kDark, 0.25).Real();
    EXPECT_EQ(colours, (std::vector<double>{kDark, kAlt2, kAlt, kLight, kDark, kLight, kAlt2, promptColour, 0xFFFFFF}));
    std::vector<double> halign;
    for (const auto& c : recorder->Named("draw_set_halign"))
        halign.push_back(c.args[0]);
    // Left for the top label, right for the score, centred for the results, left for the name,
    // which works out its own centre, and centred again for the prompt.
    EXPECT_EQ(halign, (std::vector<double>{0, 2, 1, 0, 1}));
    EXPECT_EQ(Last("draw_set_valign"), 0);
}

TEST_F(ControllerDraw, ResultsSlideInFromBelowAsTheDisplaySlidesOut)
{
    SetVar("state", 4);
    // In state 4 with the counter still at 0, the results are drawn a full room height too low and
    // with the field at alpha 0, so nothing of them is visible yet and the display keeps its
    // normal place.
    SetVar("results_counter", 0);
    Draw();
    EXPECT_EQ(recorder->Named("draw_set_alpha").at(0).args[0], 0);
    EXPECT_EQ(Text("SECTORS PASSED: 0")->args[1], H + H / 2 - 40);
    EXPECT_TRUE(Text("SCORE: 0 x 1.0 = 0").has_value());
    EXPECT_EQ(Text(Prompt(true))->args[1], H + H - 24);
    EXPECT_EQ(Text("SECTOR")->args[1], 9);

    SetVar("results_counter", 0.5);
    Draw();
    EXPECT_EQ(recorder->Named("draw_set_alpha").at(0).args[0], 0.375);
    // The results are offset by H (1 - r)^2, here 240 x 0.25 = 60, while the display stands at
    // -180. The two stay exactly 240 apart and move like one tall page. The field's alpha grows
    // evenly instead: 0.75 x 0.5 = 0.375.
    EXPECT_EQ(Text("SECTORS PASSED: 0")->args[1], 60 + H / 2 - 40);
    EXPECT_EQ(Text("SECTOR")->args[1], -180 + 9);
}

TEST_F(ControllerDraw, FinalResultsCloseWithTheModesBestTimeOrChains)
{
    // Three different best scores, so the closing line shows which one was chosen.
    GLOBAL_VAR(max_score_1p) = 111;
    GLOBAL_VAR(max_score_2p) = 222;
    GLOBAL_VAR(max_score_endless) = 333;
    SetVar("state", 5);
    SetVar("results_counter", 1);
    SetVar("game_time", 125000);
    SetVar("maintain_counter", 17);
    GLOBAL_VAR(game_score) = 90;
    // The closing line stands at H / 2 + 16 plus a sway of 2 sin(current_time pi / 1024), rounded: each case
    // draws at its own clock, 10 sway periods of 2048 ms on plus 0, 128, 256, 512, 1024, 1536 and 1792 ms, where
    // the sway is 0, 0.765, 1.414, 2, 0, -2 and -1.414.
    const struct
    {
        double mode, players, challenge;
        const char* first;
        const char* second;
        const char* closing;
        int64_t ms;
        double closingY;
    } cases[] = {
        {0, 1, 0, "SECTORS PASSED: 0", "SCORE: 90 x 1.0 = 0", "BEST SCORE: 111", 20480, 136},
        {0, 2, 0, "SECTORS PASSED: 0", "SCORE: 90 x 1.0 = 0", "BEST SCORE: 222", 20608, 137},
        {1, 2, 0, "TIME: 02:05", "FINAL SCORE: 90", "BEST SCORE: 333", 20736, 137},
        {1, 1, 2, "TIME: 02:05", "FINAL SCORE: 90", "TIME: 02:05", 20992, 138},
        {0, 1, 3, "SECTORS PASSED: 0", "SCORE: 90 x 1.0 = 0", "CHAINS: 17", 21504, 136},
        {2, 1, 1, "TIME: 02:05", "FINAL SCORE: 90", "Better luck next time!", 22016, 134},
        {3, 1, 3, "TIME: 02:05", "FINAL SCORE: 90", "Better luck next time!", 22272, 135},
    };
    for (const auto& c : cases) {
        d.SetCurrentTime(c.ms);
        GLOBAL_VAR(game_mode) = c.mode;
        GLOBAL_VAR(player_count) = c.players;
        GLOBAL_VAR(challenge_type) = c.challenge;
        // Draw prints this stored product without working it out again, so mode 0 shows 90 x 1.0 =
        // 0 here.
        SetVar("multiplied_score", 0);
        Draw();
        auto first = Text(c.first);
        auto second = Text(c.second);
        ASSERT_TRUE(first.has_value()) << c.first;
        ASSERT_TRUE(second.has_value()) << c.second;
        EXPECT_EQ(second->args[1], H / 2 - 16);
        std::optional<DrawRecorder::Call> closing;
        // The timed challenge draws the same words twice, as its first line at H / 2 - 40 and as
        // its closing line. Skipping that height leaves the closing one.
        for (const auto& call : recorder->Calls())
            if (IsText(call) && call.texts[0] == c.closing && call.args[1] != H / 2 - 40) closing = call;
        ASSERT_TRUE(closing.has_value()) << c.closing;
        // The base height is 136, and the sum is rounded, not cut off: at 22272 ms it is 136 -
        // 1.414 = 134.586, which gives 135.
        EXPECT_EQ(closing->args[1], c.closingY) << c.closing << " at " << c.ms;
        EXPECT_EQ(closing->args[3], 2);
        // State 5 comes without name entry in each of these modes, so the restart prompt takes the
        // place of the save prompt.
        EXPECT_FALSE(Text("Please enter your name:").has_value());
        EXPECT_TRUE(Text(Prompt(false)).has_value());
    }
    // The challenge-only modes show the consolation and the restart prompt already in state 4.
    SetVar("state", 4);
    GLOBAL_VAR(game_mode) = 2;
    // The results counter is still 1 from above, so the results are fully in place for this Draw
    // too.
    Draw();
    EXPECT_TRUE(Text("Better luck next time!").has_value());
    EXPECT_FALSE(Text("Please enter your name:").has_value());
    EXPECT_TRUE(Text(Prompt(false)).has_value());
}

} // namespace
