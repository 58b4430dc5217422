// The layer and camera parts of room start and end, which the game loop's room flow calls: the layers of the
// current room as instances are carried between rooms (newer tool version), the room's run-time layers, and the
// cameras at room start and end.
#pragma once

#include <cstdint>

class CInstance;
class CRoom;

// The name of the instance's layer when that layer was not made automatically for a depth; null otherwise.
const char* Room_LayerNameOf(CRoom* room, CInstance* instance);
int32_t Room_LayerFindByName(CRoom* room, const char* name);          // -1 when none
int32_t Room_LayerCreate(CRoom* room, const char* name, float depth); // the new layer's id (-1 when none)
void Room_LayerPlaceInstance(CRoom* room, int32_t layerId, CInstance* instance);
void Room_LayerRemoveInstance(CRoom* room, CInstance* instance); // the instance keeps its layer id
float Room_LayerDepth(CRoom* room, int32_t layerId);
void Room_LayerBuildRoom(CRoom* room); // the room's run-time layers are ready (room start)
void Room_LayerEndRoom(CRoom* room);
// Cameras: room start and room end (after each view camera's kept flag was set).
void Room_CamerasStart(CRoom* room);
void Room_CameraSetKept(int32_t cameraId, bool kept);
void Room_CamerasEnd(CRoom* room);
