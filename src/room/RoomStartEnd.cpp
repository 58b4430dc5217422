/*
 * Lets the room flow work on layers and cameras through ids and names, without handling CRoomLayer
 * or CViewCamera itself. Lookups are made anew on each call; an id that finds nothing makes the
 * call do nothing or return null or 0. An instance leaving a room comes off its layer but keeps
 * the layer id, which can later be used to place it again.
 */
#include "room/RoomStartEnd.h"

#include "core/CInstance.h"
#include "room/Cameras.h"
#include "room/LayerDrawing.h"
#include "room/Layers.h"
#include "room/Room.h"

// The name of a layer that was not made automatically for a depth; null otherwise.
const char* Room_LayerNameOf(CRoom* room, CInstance* instance)
{
    CRoomLayer* layer = Layer_FindById(&room->m_layers, instance->m_layer);
    return layer != nullptr && !layer->m_automatic ? layer->m_name : nullptr;
}

int32_t Room_LayerFindByName(CRoom* room, const char* name)
{
    CRoomLayer* layer = Layer_FindByName(&room->m_layers, name);
    return layer != nullptr ? layer->m_id : -1;
}

int32_t Room_LayerCreate(CRoom* room, const char* name, float depth)
{
    // The cast cuts the depth toward zero: 99.9 gives 99 and -0.5 gives 0.
    CRoomLayer* layer = Layer_Create(&room->m_layers, static_cast<int32_t>(depth), name);
    return layer != nullptr ? layer->m_id : -1;
}

void Room_LayerPlaceInstance(CRoom* room, int32_t layerId, CInstance* instance)
{
    CRoomLayer* layer = Layer_FindById(&room->m_layers, layerId);
    if (layer != nullptr) Layer_AddInstance(&room->m_layers, layer, instance);
}

void Room_LayerRemoveInstance(CRoom* room, CInstance* instance)
{
    // Read before the removal, so that it can be put back whatever the removal does to the field.
    int32_t layer = instance->m_layer;
    Layer_RemoveInstance(&room->m_layers, instance);
    instance->m_layer = layer; // the instance keeps the id of the layer it comes back to
}

float Room_LayerDepth(CRoom* room, int32_t layerId)
{
    CRoomLayer* layer = Layer_FindById(&room->m_layers, layerId);
    return layer != nullptr ? static_cast<float>(layer->m_depth) : 0.0f;
}

void Room_LayerBuildRoom(CRoom* room)
{
    Layer_PrepareRoom(&room->m_layers);
}

void Room_LayerEndRoom(CRoom* room)
{
    // Both steps belong to room end: the layers' run-time parts go first, then the script
    // instance, which is not tied to a room argument.
    Layer_ReleaseRoomRuntime(&room->m_layers);
    Layer_ReleaseScriptInstance();
}

void Room_CamerasStart(CRoom*)
{
    g_CameraManager.RoomStart();
}

void Room_CameraSetKept(int32_t cameraId, bool kept)
{
    if (CViewCamera* camera = g_CameraManager.GetCamera(cameraId)) camera->m_ofPersistentRoom = kept ? 1 : 0;
}

void Room_CamerasEnd(CRoom*)
{
    g_CameraManager.RoomEnd();
}
