// Saving the whole running game (game-level values, globals, cameras, every room with its instances and the
// virtual keys) into a binary buffer at once, and loading it back at the start of the next step. A load is
// checked whole before anything changes: a save of another game, or one damaged anywhere, loads nothing.
#pragma once

#include <cstdint>

class IBuffer;

constexpr int32_t GAME_SAVE_TAG = 852;

// Writes the saved game at the buffer's position.
void Game_WriteSavedGame(IBuffer* buffer);
// Writes the saved game into a file of the save area.
void Game_SaveToFile(const char* name);
// False when the buffer does not exist.
bool Game_SaveToBuffer(int32_t bufferIndex);
// Reads the file into a buffer of its own and queues it (a second request in one step is ignored).
void Game_LoadFromFile(const char* name);
// Queues the script's buffer; true when queued.
bool Game_LoadFromBuffer(int32_t bufferIndex);
// The first phase of a step: performs the queued load; true when it loaded.
bool Game_ProcessQueuedLoad();
// Whether the buffer holds a whole, undamaged saved game of this game (read from offset 0; only its position
// changes).
bool Game_CheckSavedGame(IBuffer* buffer);
// Forgets a queued load (freeing the buffer it owns); game end and tests.
void Game_ClearQueuedLoad();

// Installs the step's load phase and registers the four built-ins with the game group.
void GameSaveLoad_Install();

// The saved game a pending room change of -300 loads: its name is remembered here, and the frame loop, acting on
// that room change, queues the load of the remembered file (nothing when none is remembered).
void Game_SetRequestedSave(const char* name);
void Game_LoadRequestedSave();
