// Game and room start and end: Run_Start enters the main loop, Run_GameStart prepares the game and starts the
// first room, SwitchRoom ends one room and starts another, Run_GameEnd ends the current room with the game-end
// events and frees the rooms. Persistent rooms keep their run-time copy while the game is elsewhere; persistent
// instances move with the game from room to room (and merge into the kept copy of the same id on return).
#pragma once

#include <cstdint>

class CInstance;
class CRoom;

// The current room's index (-1 before the first room and after the game end).
int32_t Run_CurrentRoomIndex();
// A loaded saved game names the current room itself.
void Run_SetCurrentRoomIndex(int32_t index);
// True once the current room's start has finished.
bool Run_RoomStarted();

void Run_Start();
void Run_GameStart();
void Run_GameEnd();
void SwitchRoom(int32_t index);
void Run_RoomStart(int32_t index, bool gameStart);
void Run_RoomEnd(bool gameEnd);
void Run_SetCurrentRoom(CRoom* room);
// Shut-down: destroys the carried instances and empties the list.
void Run_ClearPersistentInstances();
// A loaded saved game replaced every instance: the carried list lets go of the old ones without touching them.
void Run_ForgetCarried();
void Run_ResetTiming();

// The persistent instances carried from the room being left to the next one (room end fills the list, room
// start empties it). Room copies skip instance records of these ids.
int32_t Run_CarriedCount();
CInstance* Run_CarriedAt(int32_t index);
bool Run_IsCarriedOverId(int32_t id);
