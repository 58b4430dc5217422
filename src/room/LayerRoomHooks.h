// Connects the layer system to the rooms: the rooms' layer routines (reading layer records, the run-time copy,
// placing, moving and removing instances, the per-step element update), which a room calls as its own
// (RoomOwnRoutines.h), the instance services' layer routines, and the current room and room templates as the
// layer built-ins see them.
#pragma once

#include <cstdint>

class CInstance;
class CRoom;
class CRoomLayer;

// Installs the instance services' layer routines and the layer scripts' self instance (start-up); the layer
// system itself starts with Layer_Init.
void Layer_InstallRoomServices();

// Once per step: layer offsets scroll by their speeds; background and sprite elements animate; tilemaps
// advance their animation frame. Stops on a layer at its first deactivated instance element.
void Layer_UpdateSpriteElements(CRoom* room, double fps);

// The rooms' layer routines; each is described with its slot in RoomOwnRoutines.
bool LayerRoom_LoadLayers(CRoom* room, uint32_t listOffset);
void LayerRoom_BuildLayers(CRoom* destination, const CRoom* source);
void LayerRoom_FreeLayers(CRoom* room);
void LayerRoom_PlaceInstance(CRoom* room, CInstance* instance);
void LayerRoom_AddInstanceToLayer(CRoom* room, CRoomLayer* layer, CInstance* instance);
void LayerRoom_PlaceRecordInstance(CRoom* room, CInstance* instance);
void LayerRoom_RemoveInstance(CRoom* room, CInstance* instance);
void LayerRoom_MoveInstanceElement(CRoom* room, CInstance* instance, bool toFront);
void LayerRoom_UpdateSpriteElements(CRoom* room);
float LayerRoom_Depth(CRoomLayer* layer);
