// Room and game control: scripts never switch rooms or end the game directly; they leave a request in the
// pending room-change code, and the frame acts on it after the step. The game-end routine runs the game's end
// scripts once per load of the game data.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

void Room_Goto(int32_t index);
void Room_GotoNext();
void Room_GotoPrevious();
void Game_Restart();
// Runs the end scripts (once per load), then requests the end of the game.
void Game_End();
// game_end with its optional exit code.
void Game_EndWithCode(int32_t argc, const RValue* args);
// Forgets that the end scripts ran (a new load of the game data).
void Game_ResetEndScripts();
bool Game_Ending();

// Direct entries of compiled code, each exactly like its built-in.
void Compiled_GameEnd(int32_t argc, RValue* args);
void Compiled_GameRestart();
void Compiled_RoomGotoNext();

// The room and game control built-ins are registered with the rest of their group by InitGameFunctions
// (RoomControlBuiltins_Table in runner/GameBuiltins.h).
