/*
 * Connects script-visible global variables to the engine state behind them. Each variable has a
 * GV_ routine that writes the current value into a result RValue and, when scripts may assign it,
 * an SV_ routine that converts the incoming RValue and stores it. The counters, flags and captions
 * share the one GameCounters record, while names, folders, frame rate, surface and clock are
 * fetched from their owners at each read. The kProvisions table pairs the variable names with
 * these routines, and GameVariables_Provide hands that table over. The unnamed instance and
 * integer parameters are ignored, so the values are the same for whichever instance asks.
 */
#include "runner/GameVariables.h"

#include <cmath>
#include <ctime>

#include "core/Console.h"
#include "core/FrameTimer.h"
#include "core/RValue.h"
#include "core/RefString.h"
#include "core/StringValues.h"
#include "datafile/GeneralInfo.h"
#include "io/Folders.h"
#include "library/DateFunctions.h"
#include "render/GRDevice.h"
#include "render/Surfaces.h"
#include "runner/GameCounters.h"
#include "script/BuiltinVariableValues.h"
#include "core/BuiltinVariables.h"

namespace {

using namespace BuiltinVarValues;

// A caption that was never set is a null pointer and reads as empty text, so scripts get a string
// in either case.
bool SetShared(RValue* result, RefString* text)
{
    if (text == nullptr) return SetText(result, "");
    RValue_SetStringShared(result, text);
    return true;
}

// Returns a reference, so an assignment such as C().score = 5 changes the shared record and not a
// copy.
GameCounters& C()
{
    return GameCounters_Get();
}

// ---- counters

bool GV_Score(CInstance*, int32_t, RValue* result)
{
    return SetReal(result, C().score);
}

// The value goes through ToRounded and straight into the field, unlike lives and health, which go
// through setter functions.
bool SV_Score(CInstance*, int32_t, const RValue* value)
{
    C().score = ToRounded(value);
    return true;
}

bool GV_Lives(CInstance*, int32_t, RValue* result)
{
    return SetReal(result, C().lives);
}

bool SV_Lives(CInstance*, int32_t, const RValue* value)
{
    // Goes through GameCounters_SetLives and not the field, so keep this call if the setter does
    // more than store the number.
    GameCounters_SetLives(ToRounded(value));
    return true;
}

bool GV_Health(CInstance*, int32_t, RValue* result)
{
    return SetReal(result, C().health);
}

// Health is converted with ToReal where score and lives use ToRounded, so a fractional amount such
// as 12.5 is passed on unrounded.
bool SV_Health(CInstance*, int32_t, const RValue* value)
{
    GameCounters_SetHealth(ToReal(value));
    return true;
}

bool GV_TransitionKind(CInstance*, int32_t, RValue* result)
{
    return SetReal(result, C().transitionKind);
}

bool SV_TransitionKind(CInstance*, int32_t, const RValue* value)
{
    C().transitionKind = Real_ToInt32(std::nearbyint(value->real)); // the payload as a real, whatever the kind
    DiagnosticConsole.Output("BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn "
                             "SV_TransitionKind() .\n");
    // Whatever was assigned is replaced by 0 after the message, so a script that sets 3 reads back
    // 0. The assignment still returns true and the game goes on.
    C().transitionKind = 0;
    return true;
}

bool GV_CursorSprite(CInstance*, int32_t, RValue* result)
{
    return SetReal(result, C().cursorSprite);
}

bool SV_CursorSprite(CInstance*, int32_t, const RValue* value)
{
    C().cursorSprite = ToRounded(value);
    return true;
}

// Generates the getter and setter of one boolean counter field. The getter yields exactly 1 or 0,
// and the setter turns the value into a flag with ToFlag. EXTRA is a statement run after the
// store, and a flag that needs nothing more passes (void)0 so that the line still compiles.
#define SHOW_FLAG(NAME, FIELD, EXTRA)                                                                                  \
    bool GV_##NAME(CInstance*, int32_t, RValue* result)                                                                \
    {                                                                                                                  \
        return SetReal(result, C().FIELD ? 1 : 0);                                                                     \
    }                                                                                                                  \
    bool SV_##NAME(CInstance*, int32_t, const RValue* value)                                                           \
    {                                                                                                                  \
        C().FIELD = ToFlag(value);                                                                                     \
        EXTRA;                                                                                                         \
        return true;                                                                                                   \
    }

// Assigning show_score, even to false, also sets showScoreSet, which records that the script made
// a choice. The other two flags keep no such mark.
SHOW_FLAG(ShowScore, showScore, C().showScoreSet = true)
SHOW_FLAG(ShowLives, showLives, (void)0)
SHOW_FLAG(ShowHealth, showHealth, (void)0)

// Captions: only a string is kept (other values leave the caption as it was); the getter shares the held text.
#define CAPTION(NAME, FIELD)                                                                                           \
    bool GV_##NAME(CInstance*, int32_t, RValue* result)                                                                \
    {                                                                                                                  \
        return SetShared(result, C().FIELD);                                                                           \
    }                                                                                                                  \
    bool SV_##NAME(CInstance*, int32_t, const RValue* value)                                                           \
    {                                                                                                                  \
        if (RValue_Kind(value) == KIND_STRING && value->str != nullptr)                                                \
            GameCounters_SetCaption(&C().FIELD, value->str);                                                           \
        return true;                                                                                                   \
    }

CAPTION(CaptionScore, captionScore)
CAPTION(CaptionLives, captionLives)
CAPTION(CaptionHealth, captionHealth)

// ---- the game

bool GV_DebugMode(CInstance*, int32_t, RValue* result)
{
    // The stored flag has the opposite sense: debugDisabled true gives 0, false gives 1.
    return SetReal(result, GeneralInfo_Get().debugDisabled ? 0 : 1);
}

bool GV_GameId(CInstance*, int32_t, RValue* result)
{
    return SetReal(result, GeneralInfo_Get().gameId);
}

bool GV_GameDisplayName(CInstance*, int32_t, RValue* result)
{
    return SetText(result, GeneralInfo_Get().displayName);
}

bool GV_GameProjectName(CInstance*, int32_t, RValue* result)
{
    return SetText(result, GeneralInfo_Get().projectName);
}

bool GV_GameSaveId(CInstance*, int32_t, RValue* result)
{
    return SetText(result, GetSavePrePend().c_str());
}

bool GV_WorkingDirectory(CInstance*, int32_t, RValue* result)
{
    // The text is a temporary that lives until the end of this return statement, long enough for
    // the SetText call. The pointer must not be kept in a variable for later use.
    return SetText(result, GameVariables_DirectoryText(WorkingDirectory_Get()).c_str());
}

bool GV_TempDirectory(CInstance*, int32_t, RValue* result)
{
    return SetText(result, GameVariables_DirectoryText(TempFolder_Get()).c_str());
}

bool GV_ProgramDirectory(CInstance*, int32_t, RValue* result)
{
    const std::string& program = GetExecutablePathUTF8();
    // Cuts after the last separator of either style and keeps the separator: "C:\games\run.exe"
    // has its last one at index 8, so substr(0, 9) gives "C:\games\". A path with no separator
    // gives an empty folder, which GameVariables_DirectoryText then turns into a lone "\".
    size_t cut = program.find_last_of("/\\");
    std::string folder = cut == std::string::npos ? std::string() : program.substr(0, cut + 1);
    return SetText(result, GameVariables_DirectoryText(folder).c_str());
}

bool GV_Fps(CInstance*, int32_t, RValue* result)
{
    return SetReal(result, FrameRate_Value());
}

bool GV_ApplicationSurface(CInstance*, int32_t, RValue* result)
{
    return SetReal(result, Surface_GetApplicationSurface());
}

// The multisample counts the display device supports, each count its own bit (0 when nothing does).
bool GV_DisplayAa(CInstance*, int32_t, RValue* result)
{
    return SetReal(result, GR_Display().multisampleSupport);
}

// EXPRESSION is pasted in after the local `now` is declared, so it can use that name. Each read
// takes its own clock sample, so a script reading the minute and then the second can straddle a
// change: 10:59 may come out as minute 10 and second 0.
#define CLOCK_FIELD(NAME, EXPRESSION)                                                                                  \
    bool GV_##NAME(CInstance*, int32_t, RValue* result)                                                                \
    {                                                                                                                  \
        const std::tm now = Date_CurrentTm();                                                                          \
        return SetReal(result, EXPRESSION);                                                                            \
    }

// std::tm counts years from 1900 and months from 0, hence the two offsets: tm_year 124 gives 2024
// and tm_mon 0 gives 1 for January. The other fields pass unchanged, so the weekday runs from 0
// for Sunday to 6 for Saturday.
CLOCK_FIELD(CurrentYear, now.tm_year + 1900)
CLOCK_FIELD(CurrentMonth, now.tm_mon + 1)
CLOCK_FIELD(CurrentDay, now.tm_mday)
CLOCK_FIELD(CurrentWeekday, now.tm_wday)
CLOCK_FIELD(CurrentHour, now.tm_hour)
CLOCK_FIELD(CurrentMinute, now.tm_min)
CLOCK_FIELD(CurrentSecond, now.tm_sec)

#define RW BUILTIN_VAR_RW
#define RO BUILTIN_VAR_RO

const Provision kProvisions[] = {
    RO("debug_mode", DebugMode),
    RW("transition_kind", TransitionKind),
    RW("score", Score),
    RW("lives", Lives),
    RW("health", Health),
    RO("game_id", GameId),
    RO("game_display_name", GameDisplayName),
    RO("game_project_name", GameProjectName),
    RO("game_save_id", GameSaveId),
    RO("working_directory", WorkingDirectory),
    RO("temp_directory", TempDirectory),
    RO("program_directory", ProgramDirectory),
    RW("cursor_sprite", CursorSprite),
    RW("show_score", ShowScore),
    RW("show_lives", ShowLives),
    RW("show_health", ShowHealth),
    RW("caption_score", CaptionScore),
    RW("caption_lives", CaptionLives),
    RW("caption_health", CaptionHealth),
    RO("fps", Fps),
    RO("current_year", CurrentYear),
    RO("current_month", CurrentMonth),
    RO("current_day", CurrentDay),
    RO("current_weekday", CurrentWeekday),
    RO("current_hour", CurrentHour),
    RO("current_minute", CurrentMinute),
    RO("current_second", CurrentSecond),
    RO("application_surface", ApplicationSurface),
    RO("display_aa", DisplayAa),
};

} // namespace

std::string GameVariables_DirectoryText(const std::string& path)
{
    // The empty test must come first, because back() on an empty string is undefined. "C:\save"
    // becomes "C:\save\", while "C:/save/" is returned unchanged.
    if (path.empty() || (path.back() != '/' && path.back() != '\\')) return path + "\\";
    return path;
}

// A routine written above stays unreachable from scripts until its name has a row in kProvisions.
// An RW row needs both a GV_ and an SV_ routine; the RO rows have only a getter here.
void GameVariables_Provide()
{
    ProvideAll(kProvisions);
}
