// Every piece of runner state back to its start (between passes of the runner tests and the fuzz targets): the
// command line, the general information, options, the loaded game and its tables, errors, high scores, the save
// area, scripts, code, variables, the rooms and the collector's heap.
#pragma once

#include "core/CommandLine.h"
#include "core/Console.h"
#include "core/GCHeap.h"
#include "core/SupportText.h"
#include "core/Timing.h"
#include "core/VariableNames.h"
#include "datafile/GeneralInfo.h"
#include "graphics/SpriteTable.h"
#include "input/GamepadMapping.h"
#include "io/Folders.h"
#include "io/GameOptions.h"
#include "io/HighScore.h"
#include "runner/ErrorReporting.h"
#include "runner/GameData.h"
#include "room/Cameras.h"
#include "room/RoomTable.h"
#include "runner/RunState.h"
#include "script/BuiltinFunctions.h"
#include "script/CodeTable.h"
#include "script/CompiledGame.h"
#include "script/Constants.h"
#include "script/Scripts.h"
#include "support/HeapReset.h"

inline void RunnerReset_All()
{
    g_CommandLine = CommandLineSwitches{};
    CommandLine_Parse(nullptr);
    GeneralInfo_Reset();
    // What a loaded header sets for the texts and the next pass's constants.
    Console_SetNewerDataFormat(true);
    Support_SetNewerDataFormat(true);
    Code_Constant_SetHeaderFlags(false, false);
    GeneralInfo_SetGameFilePath("");
    Option_SetDefaults();
    Runner_FreeGameData();
    GameData_ClearLoadError();
    Error_Reset();
    GamepadMapping_FreeDatabase(); // the built-ins' registration loads it
    HighScore_Clear();
    HighScore_Load(); // no file in the fresh folder: clears the changed flag
    SavePrePend_Reset();
    GameDirectory_Reset();
    Timing_SetSleepMargin(10);
    g_RunState = RunState{};
    Script_Free();
    Script_SetGlobalInitCodes(nullptr, 0);
    Code_ResetTable();
    CompiledGame_SetInfo(nullptr);
    Code_SetVariableCounts(0, 0);
    Code_Function_Free();
    Code_Variable_Init(0, 0, 0);
    // The rooms of the loaded game: the next load starts without them (one without a room chunk would keep
    // them, and publish their names).
    Room_Free();
    // The cameras the chunk walk made for the game (the program's shut-down frees them; a load alone does not).
    g_CameraManager.FreeAll();
    // Sprites hold objects of the heap (their own sequences): they go before the heap does.
    Sprite_FreeAll();
    if (GC_GetGlobalObject() != nullptr) GC_DropGlobalObjects();
    HeapFixture_FreeEverything();
    GC_ResetHeap();
}
