// The splash, information and high-score built-ins of the interaction group.
#include "InputFixture.h"

#include "input/SplashSettings.h"
#include "io/HighScore.h"

namespace {

// Calls the high-score, splash and information built-ins by name and checks the shared tables and
// settings they change. The score table and the splash settings outlive a test, so TearDown
// empties both. The last test also holds a key and a button through the fixture, to show that a
// display call drops them.
class InfoBuiltinsTest : public InputFixture
{
protected:
    void TearDown() override
    {
        HighScore_Clear();
        Splash_Settings() = SplashSettings{};
        InputFixture::TearDown();
    }
};

TEST_F(InfoBuiltinsTest, HighScoreRowsAreATenthOfTheHeightApart)
{
    for (int32_t place = 1; place <= 10; ++place)
        EXPECT_EQ(HighScore_RowY(0, 95, place), (place - 1) * 9) << place;
    // (81 - 100) / 10 is -1.9 and becomes -1, giving 99; rounding down would give 98.
    EXPECT_EQ(HighScore_RowY(100, 81, 2), 99) << "a negative height truncates towards zero";
}

TEST_F(InfoBuiltinsTest, HighScoreTableThroughTheBuiltins)
{
    Call("highscore_clear", {});
    Call("highscore_add", {S("Ada"), R(300)});
    Call("highscore_add", {S("Bo"), R(500)});
    // The lower score was added first, so finding Bo in place 1 shows the table is ordered by
    // score.
    EXPECT_EQ(TextOf(Call("highscore_name", {R(1)})), "Bo");
    EXPECT_EQ(Real("highscore_value", {R(2)}), 300);
    // A place beyond ten gives empty text rather than an error.
    EXPECT_EQ(TextOf(Call("highscore_name", {R(11)})), "");
}

TEST_F(InfoBuiltinsTest, ShowImageStoresFullScreenAndItsNegation)
{
    Call("show_image", {S("a.png"), R(1), R(10)});
    EXPECT_TRUE(Splash_Settings().fullScreen);
    EXPECT_FALSE(Splash_Settings().mainWindow);
    // Both values are tried because one argument sets two fields that must stay opposite.
    Call("show_image", {S("a.png"), R(0), R(10)});
    EXPECT_FALSE(Splash_Settings().fullScreen);
    EXPECT_TRUE(Splash_Settings().mainWindow);
    Call("show_text", {S("a.txt"), R(0), R(0xFF00), R(5)});
    EXPECT_EQ(Splash_Settings().colour, 0xFF00);
    Call("splash_set_caption", {S("Hello")});
    Call("splash_set_size", {R(320), R(200)});
    EXPECT_EQ(Splash_Settings().caption, "Hello");
    EXPECT_EQ(Splash_Settings().width, 320);
}

TEST_F(InfoBuiltinsTest, ShowInfoAndSplashDisplaysClearTheInput)
{
    for (const char* name : {"show_info", "splash_show_image"}) {
        KeyDown('A');
        Button(1, true);
        Step();
        // Without this check the later ones would pass even if the key had never been seen as
        // held.
        ASSERT_TRUE(IO_KeyDown('A'));
        if (std::string(name) == "show_info")
            Call(name, {});
        else
            Call(name, {S("x.png"), R(0)});
        EXPECT_FALSE(IO_KeyDown('A')) << name;
        EXPECT_FALSE(IO_MouseButtonDown(1, 0)) << name;
        // Lets go of the key and the button, so that the next round begins with a fresh press.
        KeyUp('A');
        Button(1, false);
        Step();
    }
    EXPECT_EQ(Real("load_info", {S("x")}), 0);
}

} // namespace
