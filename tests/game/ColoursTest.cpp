// The colour themes and palettes, the theme colour functions and the sound-effect player.
#include <gtest/gtest.h>

#include <string>

#include "GameFunctions.h"
#include "ScriptErrors.h"
#include "support/GameDriver.h"

using game::Value;

namespace {

// One expected row, compared by position with an entry of the game's own tables. The numbers are
// doubles because the tests read the game's values through Real().
struct Row
{
    const char* name;
    double dark, light, alt, alt2;
};

// The order is part of the check: row i is compared with entry i of the game's colors table, and
// later tests pick rows 2, 3, 7, 8 and 31 for what they hold. A -1 is not a plain colour: row 8
// stores it for light and alt, and those two are expected to follow the clock.
const Row kThemes[32] = {{"Deep Harbor", 720897, 15989759, 5119738, 59903},
                         {"Chalkboard", 1560049, 720897, 2556159, 16333079},
                         {"Far Meadow", 1120523, 2621207, 16777215, 59903},
                         {"Copper Kettle", 12020763, 16777215, 1043967, 6004733},
                         {"Glass Tower", 3750373, 0, 16777215, 14803213},
                         {"Night Owl", 0, 16777215, 16733695, 16777045},
                         {"Peach Fizz", 3352835, 15061361, 12156411, 16777215},
                         {"Quiet Hours", 4247794, 10485856, 10485856, 16777215},
                         {"Pendulum", 0, -1, -1, -1},
                         {"Dim Lantern", 8778196, 2827805, 5405002, 5737821},
                         {"Wireframe", 0, 255, 255, 255},
                         {"Paper White", 15989759, 720897, 2556159, 16721664},
                         {"Kite Flight", 12952320, 16777215, 16777215, 3824895},
                         {"Gold Rush", 5361037, 3093287, 11401709, 59903},
                         {"Phantom Lane", 792371, 9285067, 59903, 16771455},
                         {"Heartstrings", 5978941, 15199217, 8214523, 9164753},
                         {"Ember Glow", 774649, 197581, 16777215, 0},
                         {"Victory Lap", 10485856, 16777215, 4247794, 4247794},
                         {"Eclipse", 0, 4210752, 8421504, -1},
                         {"Lime Soda", 6532925, 16777215, 5198163, 9587638},
                         {"Snow Globe", 2825671, 16777215, 3784505, 59903},
                         {"Four Winds", 16777215, 4009445, 3486513, -1},
                         {"Old Monitor", 0, 5636095, 5592575, 5635925},
                         {"Marshmallow", 10438117, 16777215, 16777215, 3486513},
                         {"Twilight", 4140801, 15855601, 7829503, 59903},
                         {"Daybreak", 3743007, 11789791, 7305159, 16777215},
                         {"Cassette", 8289796, 16777215, 8257536, 327679},
                         {"Garden City", 1507367, 16252901, 9240815, 16638720},
                         {"Lighthouse", 11134463, 5058816, 2169305, 12957563},
                         {"Frost Pine", 4141869, 15986667, 13614983, 11239263},
                         {"Amber Terminal", 0, 16777215, 5592575, 16777045},
                         {"Kaleidoscope", -1, 0, -1, -1}};

// The row number is the value given to colorblind, so 2 selects the Tritanopia row. No entry is
// -1, so these palettes hold plain colours throughout.
const Row kPalettes[4] = {{"Protanopia", 0, 16777215, 16748823, 2614271},
                          {"Deuteranopia", 0, 16777215, 16748823, 49151},
                          {"Tritanopia", 0, 16777215, 1250303, 16768256},
                          {"Monochromacy", 0, 16777215, 12566463, 14671839}};

class Colours : public ::testing::Test
{
protected:
    // Each test starts from the same neutral globals. A forced_color of -1 leaves the choice to
    // current_color, and a colorblind of -1 leaves the themes in force. The ASSERT comes first
    // because a fatal failure here ends SetUp and keeps the test body from running on a game that
    // did not start.
    void SetUp() override
    {
        ASSERT_TRUE(d.Start()) << d.Error();
        GLOBAL_VAR(forced_color) = -1;
        GLOBAL_VAR(colorblind) = -1;
        GLOBAL_VAR(current_color) = 0;
        GLOBAL_VAR(slow_transitions) = false;
        GLOBAL_VAR(dt) = 1;
    }
    // Uses EXPECT throughout, so one wrong field does not hide the others. The row's name is added
    // to each number's message because a bare colour value would not tell which theme failed.
    void ExpectPalette(const Value& p, const Row& r)
    {
        EXPECT_STREQ(p.Get(VAR_NAME(name)).Text(), r.name);
        EXPECT_EQ(p.Get(VAR_NAME(dark)).Real(), r.dark) << r.name;
        EXPECT_EQ(p.Get(VAR_NAME(light)).Real(), r.light) << r.name;
        EXPECT_EQ(p.Get(VAR_NAME(alt)).Real(), r.alt) << r.name;
        EXPECT_EQ(p.Get(VAR_NAME(alt2)).Real(), r.alt2) << r.name;
    }
    double Cycling(double hue, double saturation, double value)
    {
        return CALL_BUILTIN(make_color_hsv)(hue, saturation, value).Real();
    }
    GameDriver d;
    // No test assigns these two, so the scripts and built-ins are called here without an instance
    // behind them.
    CInstance* self = nullptr;
    CInstance* other = nullptr;
};

TEST_F(Colours, TablesHoldEveryRow)
{
    Value colors = GLOBAL_VAR(colors);
    // The length is asserted before the loop so that At(i) stays within the table.
    ASSERT_EQ(colors.Length(), 32);
    for (int32_t i = 0; i < 32; ++i)
        ExpectPalette(colors.At(i), kThemes[i]);
    Value colors2 = GLOBAL_VAR(colors2);
    ASSERT_EQ(colors2.Length(), 4);
    for (int32_t i = 0; i < 4; ++i)
        ExpectPalette(colors2.At(i), kPalettes[i]);
    // With three arguments, alt2 and name must read as undefined, not as zero or an empty string.
    Value partial = NEW(Palette, 1, 2, 3);
    EXPECT_TRUE(partial.Get(VAR_NAME(alt2)).IsUndefined());
    EXPECT_TRUE(partial.Get(VAR_NAME(name)).IsUndefined());
}

TEST_F(Colours, TargetsFollowTheForcedAndAutomaticIndex)
{
    GLOBAL_VAR(current_color) = 7;
    // Zero is a valid forced index and must beat the automatic 7, so the setting has to be
    // compared with -1 and not tested for being non-zero.
    GLOBAL_VAR(forced_color) = 0;
    EXPECT_EQ(CALL_SCRIPT(get_dark_color)().Real(), kThemes[0].dark);
    EXPECT_EQ(CALL_SCRIPT(get_alt2_color)().Real(), kThemes[0].alt2);
    GLOBAL_VAR(forced_color) = -1;
    EXPECT_EQ(CALL_SCRIPT(get_light_color)().Real(), kThemes[7].light);
    // 40 is theme 8, whose light colour cycles: dark and light give the same cycling colour.
    GLOBAL_VAR(forced_color) = 40;
    // At 34 s the light hue is 340 mod 255 = 85, a third of the way round: green at saturation 127, so red and
    // blue stand at 255 (1 - 127 / 255) = 128. The alt hue is 467 mod 255 = 212, 299.3 degrees: full blue, no
    // green, and red at 255 x 0.988 = 252.
    d.SetCurrentTime(34000);
    // Theme 8 stores a plain 0 for dark, so that value comes back as stored, while light and alt
    // change with the time.
    EXPECT_EQ(CALL_SCRIPT(get_dark_color)().Real(), 0);
    // Red is the low byte, green counts 256 and blue 65536, so the channels 128, 255, 128 make
    // 8454016.
    EXPECT_EQ(CALL_SCRIPT(get_light_color)().Real(), 128 + 255 * 256 + 128 * 65536);
    EXPECT_EQ(CALL_SCRIPT(get_alt_color)().Real(), 252 + 255 * 65536);
}

TEST_F(Colours, FractionalIndexBlendsNeighbouringThemes)
{
    // The whole part picks theme 2 and the fraction is the weight of the next one: a quarter of
    // the way from theme 2 to theme 3.
    GLOBAL_VAR(current_color) = 2.25;
    EXPECT_EQ(CALL_SCRIPT(get_dark_color)().Real(),
              CALL_BUILTIN(merge_color)(kThemes[2].dark, kThemes[3].dark, 0.25).Real());
    // Past the last theme the neighbour wraps round to theme 0. Light is checked because it is the
    // one channel of theme 31 not stored as -1, so the expected blend does not depend on the
    // clock.
    GLOBAL_VAR(current_color) = 31.25;
    EXPECT_EQ(CALL_SCRIPT(get_light_color)().Real(),
              CALL_BUILTIN(merge_color)(kThemes[31].light, kThemes[0].light, 0.25).Real());
}

TEST_F(Colours, ColourBlindPalettesWin)
{
    GLOBAL_VAR(colorblind) = 2;
    // The three indexes would otherwise take different paths: a plain theme, the cycling theme 8,
    // and a blend that wraps from 31 to 0. With a palette chosen, all give the same colours.
    for (double index : {0.0, 8.0, 31.5}) {
        GLOBAL_VAR(current_color) = index;
        EXPECT_EQ(CALL_SCRIPT(get_dark_color)().Real(), kPalettes[2].dark);
        EXPECT_EQ(CALL_SCRIPT(get_light_color)().Real(), kPalettes[2].light);
        EXPECT_EQ(CALL_SCRIPT(get_alt_color)().Real(), kPalettes[2].alt);
        EXPECT_EQ(CALL_SCRIPT(get_alt2_color)().Real(), kPalettes[2].alt2);
    }
}

TEST_F(Colours, MergeColorSafeEasesOnlyOnWholeIndexes)
{
    // Equal colours must come back unchanged, with no rounding drift from the blend.
    EXPECT_EQ(CALL_SCRIPT(merge_color_safe)(255, 255).Real(), 255);
    // SetUp left current_color at 0, a whole index, so one call moves an eighth of the way to the
    // target. With slow_transitions the step drops to a twentieth.
    EXPECT_EQ(CALL_SCRIPT(merge_color_safe)(0, 16777215).Real(), CALL_BUILTIN(merge_color)(0, 16777215, 0.125).Real());
    GLOBAL_VAR(slow_transitions) = true;
    EXPECT_EQ(CALL_SCRIPT(merge_color_safe)(0, 16777215).Real(), CALL_BUILTIN(merge_color)(0, 16777215, 0.05).Real());
    // On a fractional index the target comes back at once, even though slow_transitions is still
    // on from the step above.
    GLOBAL_VAR(current_color) = 1.5;
    EXPECT_EQ(CALL_SCRIPT(merge_color_safe)(0, 16777215).Real(), 16777215);
}

TEST_F(Colours, ColourTypes)
{
    // Four different values, each one more than its type number, so a swapped pair of channels
    // would show up.
    GLOBAL_VAR(color_dark) = 1;
    GLOBAL_VAR(color_light) = 2;
    GLOBAL_VAR(color_alt) = 3;
    GLOBAL_VAR(color_alt2) = 4;
    for (int32_t t = 0; t < 4; ++t)
        EXPECT_EQ(CALL_SCRIPT(get_color_from_type)(t).Real(), t + 1);
    // Numbers on both sides of the range 0 to 3, and a missing argument, give undefined instead of
    // falling back to some colour.
    EXPECT_TRUE(CALL_SCRIPT(get_color_from_type)(4).IsUndefined());
    EXPECT_TRUE(CALL_SCRIPT(get_color_from_type)(-1).IsUndefined());
    EXPECT_TRUE(CALL_SCRIPT(get_color_from_type)().IsUndefined());
}

TEST_F(Colours, SoundsStayOffAtVolumeZero)
{
    // With true as second argument the sound depends on play_music, so it stays off although
    // play_sounds is on. The next call, without the argument, shows the reverse: play_sounds
    // decides and play_music does not help.
    GLOBAL_VAR(play_music) = 0;
    GLOBAL_VAR(play_sounds) = 1;
    EXPECT_EQ(CALL_SCRIPT(sfx_play)(0, true).Real(), -1);
    GLOBAL_VAR(play_music) = 1;
    GLOBAL_VAR(play_sounds) = 0;
    EXPECT_EQ(CALL_SCRIPT(sfx_play)(0).Real(), -1);
    // Both volumes are now on, so the -1 can come only from the negative sound index.
    GLOBAL_VAR(play_sounds) = 1;
    EXPECT_EQ(CALL_SCRIPT(sfx_play)(-4).Real(), -1);
}

} // namespace
