// A layer in a saved game: its settings and its background, tilemap, sprite and tile elements (instances,
// legacy tilemaps, particle systems and sequences are not part of the form).
#pragma once

class CRoomLayer;
struct CRoomLayers;
class IValueBuffer;

void Layer_Serialise(const CRoomLayer* layer, IValueBuffer* buffer);
// Reads one saved layer; with a room it is linked by depth and its elements take new ids (prepared at once when
// the room is the current room). False when the data is cut short or a count is damaged; what was read is kept
// in the room or released.
bool Layer_ReadSaved(CRoomLayers* room, IValueBuffer* buffer, bool currentRoom);
