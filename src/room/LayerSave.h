// The save form of one layer (its settings and its background, tilemap, sprite and tile elements; instance,
// legacy tile, particle and sequence elements are not saved).
#pragma once

class CRoomLayer;
class IValueBuffer;
struct CRoomLayers;

void Layer_Serialise(const CRoomLayer* layer, IValueBuffer* buffer);

// Reads one layer into the room (linked by depth, elements with new ids; those of the current room prepared at
// once). Null, with nothing left behind, when the data is damaged or the room already has a layer of that id.
// The layer id counters are not changed.
CRoomLayer* Layer_ReadSaved(CRoomLayers* room, IValueBuffer* buffer, bool currentRoom);
