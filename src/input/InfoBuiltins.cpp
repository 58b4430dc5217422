// Shells of the splash, information and high-score built-ins. The splash displays show nothing on this
// platform and report success, so the built-ins clear the input afterwards as after any blocking display.
#include <string>

#include "core/ArgumentFetch.h"
#include "core/Console.h"
#include "graphics/Text.h"
#include "input/InputBuiltins.h"
#include "input/InputState.h"
#include "input/SplashSettings.h"
#include "io/HighScore.h"

// The settings are built on the first call and live until the program ends, so the reference stays
// valid and the setters and show functions share one object.
SplashSettings& Splash_Settings()
{
    static SplashSettings settings;
    return settings;
}

// Gives the top of a row for a place counted from 1. The height is cut into ten rows by integer
// division and the remainder stays unused at the bottom: with y1 = 100 and y2 = 305 a row is 20
// high, place 1 starts at 100 and place 10 at 280.
int32_t HighScore_RowY(int32_t y1, int32_t y2, int32_t place)
{
    int32_t h = (y2 - y1) / 10;
    return y1 + (place - 1) * h;
}

// Draws a line per place, with the name starting at x1 and the score ending at x2. Nothing is
// clipped, so a long name can run into its score.
void HighScore_Draw(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    for (int32_t place = 1; place <= HIGHSCORE_PLACES; ++place) {
        float y = static_cast<float>(HighScore_RowY(y1, y2, place));
        const char* name = HighScore_GetName(place);
        // A place without a name draws empty text, but its value is still drawn.
        Text_Draw(static_cast<float>(x1), y, name != nullptr ? name : "", -1, -1);
        std::string value = std::to_string(HighScore_GetValue(place));
        // The measured width is taken off x2 to align the right edge: a score 30 wide with x2 =
        // 400 starts at 370.
        Text_Draw(static_cast<float>(x2 - Text_Width(value.c_str(), -1, -1)), y, value.c_str(), -1, -1);
    }
}

namespace {

// Makes one setter per boolean setting; the routines differ only in the field they store into.
#define SPLASH_FLAG(routine, field)                                                                                    \
    void routine(BUILTIN_ARGS)                                                                                         \
    {                                                                                                                  \
        Splash_Settings().field = Arg_GetBool(args, 0);                                                                \
    }

SPLASH_FLAG(F_SplashSetMain, mainWindow)
SPLASH_FLAG(F_SplashSetBorder, border)
SPLASH_FLAG(F_SplashSetTop, top)
SPLASH_FLAG(F_SplashSetInterrupt, interrupt)
SPLASH_FLAG(F_SplashSetCursor, cursor)
SPLASH_FLAG(F_SplashSetAdapt, adapt)
SPLASH_FLAG(F_SplashSetStopKey, stopOnKey)
SPLASH_FLAG(F_SplashSetStopMouse, stopOnMouse)
SPLASH_FLAG(F_SplashSetFullscreen, fullScreen)

void F_SplashSetScale(BUILTIN_ARGS)
{
    Splash_Settings().scale = Arg_GetReal(args, 0);
}
void F_SplashSetSize(BUILTIN_ARGS)
{
    Splash_Settings().width = Arg_GetInt32(args, 0);
    Splash_Settings().height = Arg_GetInt32(args, 1);
}
void F_SplashSetColor(BUILTIN_ARGS)
{
    Splash_Settings().colour = Arg_GetInt32(args, 0);
}
void F_SplashSetCaption(BUILTIN_ARGS)
{
    Splash_Settings().caption = Arg_GetString(args, 0);
}

// show_* store full screen, and its negation as the main-window flag, before the splash display.
void StoreFullScreen(bool fullScreen)
{
    Splash_Settings().fullScreen = fullScreen;
    // Only this function ties the two flags together. splash_set_main and splash_set_fullscreen
    // each change one of them, so after those calls both can be true or both false.
    Splash_Settings().mainWindow = !fullScreen;
}

void ShowImage(const char* file, int32_t delay)
{
    // The full-screen flag is read at the moment of the call, so a caller that wants another mode
    // has to store it first.
    Splash_ShowImage(file, Splash_Settings().fullScreen, delay);
    IO_Clear();
}
void ShowText(const char* file, int32_t delay)
{
    Splash_ShowText(file, delay);
    IO_Clear();
}
void ShowVideo(const char* file, bool loop)
{
    Splash_ShowVideo(file, Splash_Settings().fullScreen, loop);
    IO_Clear();
}

void F_SplashShowImage(BUILTIN_ARGS)
{
    ShowImage(Arg_GetString(args, 0), Arg_GetInt32(args, 1));
}
void F_SplashShowText(BUILTIN_ARGS)
{
    ShowText(Arg_GetString(args, 0), Arg_GetInt32(args, 1));
}
void F_SplashShowVideo(BUILTIN_ARGS)
{
    ShowVideo(Arg_GetString(args, 0), Arg_GetBool(args, 1));
}
void F_ShowImage(BUILTIN_ARGS)
{
    const char* file = Arg_GetString(args, 0);
    StoreFullScreen(Arg_GetBool(args, 1));
    // This ends in the same helper as splash_show_image, and the mode stored above is not put
    // back: a later splash_show_image uses it too.
    ShowImage(file, Arg_GetInt32(args, 2));
}
void F_ShowText(BUILTIN_ARGS)
{
    const char* file = Arg_GetString(args, 0);
    StoreFullScreen(Arg_GetBool(args, 1));
    // Overwrites what splash_set_color stored, and the new colour stays after the display.
    Splash_Settings().colour = Arg_GetInt32(args, 2);
    ShowText(file, Arg_GetInt32(args, 3));
}
void F_ShowVideo(BUILTIN_ARGS)
{
    const char* file = Arg_GetString(args, 0);
    StoreFullScreen(Arg_GetBool(args, 1));
    ShowVideo(file, Arg_GetBool(args, 2));
}

void F_ShowInfo(BUILTIN_ARGS)
{
    OutputConsole.Output("show_info(str) not supported\n");
    IO_Clear();
}
void F_LoadInfo(BUILTIN_ARGS)
{
    OutputConsole.Output("load_info(str) not supported\n");
    // The script receives a real 0 as the result, whatever file it asked for.
    Input_SetReal(result, 0);
}

void F_HighscoreClear(BUILTIN_ARGS)
{
    HighScore_Clear();
}
void F_HighscoreAdd(BUILTIN_ARGS)
{
    HighScore_Add(Arg_GetString(args, 0), Arg_GetInt32(args, 1));
}
void F_HighscoreValue(BUILTIN_ARGS)
{
    Input_SetReal(result, HighScore_GetValue(Arg_GetInt32(args, 0)));
}
void F_HighscoreName(BUILTIN_ARGS)
{
    const char* name = HighScore_GetName(Arg_GetInt32(args, 0));
    // The old value is released and the result made undefined before the string goes in, so the
    // string setter does not meet released contents. Input_SetReal does the same job for numbers.
    RValue_Free(&result);
    result = RValue_MakeUndefined();
    // A place without a name gives the script an empty string, not undefined.
    RValue_SetString(&result, name != nullptr ? name : "");
}

void F_DrawHighscore(BUILTIN_ARGS)
{
    HighScore_Draw(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3));
}

// The last number of a row is the argument count and must cover the highest index its function
// reads: F_ShowText reads argument 3, so its row says 4.
const BuiltinTableEntry kTable[] = {
    {"splash_set_caption", F_SplashSetCaption, 1},
    {"splash_set_fullscreen", F_SplashSetFullscreen, 1},
    {"splash_set_border", F_SplashSetBorder, 1},
    {"splash_set_size", F_SplashSetSize, 2},
    {"splash_set_adapt", F_SplashSetAdapt, 1},
    {"splash_set_top", F_SplashSetTop, 1},
    {"splash_set_color", F_SplashSetColor, 1},
    {"splash_set_main", F_SplashSetMain, 1},
    {"splash_set_scale", F_SplashSetScale, 1},
    {"splash_set_cursor", F_SplashSetCursor, 1},
    {"splash_set_interrupt", F_SplashSetInterrupt, 1},
    {"splash_set_stop_key", F_SplashSetStopKey, 1},
    {"splash_set_stop_mouse", F_SplashSetStopMouse, 1},
    {"splash_show_video", F_SplashShowVideo, 2},
    {"splash_show_image", F_SplashShowImage, 2},
    {"splash_show_text", F_SplashShowText, 2},
    {"show_image", F_ShowImage, 3},
    {"show_video", F_ShowVideo, 3},
    {"show_text", F_ShowText, 4},
    {"show_info", F_ShowInfo, 0},
    {"load_info", F_LoadInfo, 1},
    {"highscore_clear", F_HighscoreClear, 0},
    {"highscore_add", F_HighscoreAdd, 2},
    {"highscore_value", F_HighscoreValue, 1},
    {"highscore_name", F_HighscoreName, 1},
    {"draw_highscore", F_DrawHighscore, 4},
};

} // namespace

// The count comes from the array's size, 26 rows now, so a new row needs no change here. The count
// pointer is written without a test and must not be null; the table itself lives as long as the
// program.
const BuiltinTableEntry* InfoBuiltins_Table(size_t* count)
{
    *count = sizeof kTable / sizeof kTable[0];
    return kTable;
}
