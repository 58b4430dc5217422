// A run-time room in a saved game: settings, backgrounds, views, tiles, layers and both instance lists, written and
// read in one fixed order. The form carries no version or length, so the reader bounds every count by what is
// left in the buffer and refuses damaged data instead of trusting it.
#pragma once

class CRoom;
class IValueBuffer;

// Writes the room. A room that runs a physics world raises "ERROR: game_save unavailable for rooms using physics"
// (writing goes on only while errors are silenced).
void Room_Serialise(const CRoom* room, IValueBuffer* buffer);
// Reads a room written by Room_Serialise into a freshly constructed room. With currentRoom, the instances also go
// into the instance-id map and onto layers. False (with a console message) when the data is cut short or
// damaged; the room then holds what was read so far and can be deleted.
bool Room_ReadSaveState(CRoom* room, IValueBuffer* buffer, bool currentRoom);
