/*
 * Connects the runner's room flow to the layer system and the camera manager. Small adapters turn
 * the layer ids, names and depths the flow uses into calls on the room's m_layers, and
 * Room_InstallRunnerHooks places them in the flow's service table.
 */
#include "room/RoomRunnerHooks.h"

#include "core/CInstance.h"
#include "room/Cameras.h"
#include "room/FrameDrawing.h"
#include "room/LayerDrawing.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "runner/RoomFlow.h"

namespace {

// The name of a layer that was not made automatically for a depth; null otherwise.
const char* LayerNameOf(CRoom* room, CInstance* instance)
{
    // Null covers both an unknown layer and an automatic one.
    CRoomLayer* layer = Layer_FindById(&room->m_layers, instance->m_layer);
    return layer != nullptr && !layer->m_automatic ? layer->m_name : nullptr;
}

int32_t LayerFindByName(CRoom* room, const char* name)
{
    CRoomLayer* layer = Layer_FindByName(&room->m_layers, name);
    return layer != nullptr ? layer->m_id : -1;
}

int32_t LayerCreate(CRoom* room, const char* name, float depth)
{
    // The depth loses its fraction: 100.7 becomes 100.
    CRoomLayer* layer = Layer_Create(&room->m_layers, static_cast<int32_t>(depth), name);
    return layer != nullptr ? layer->m_id : -1;
}

void LayerPlaceInstance(CRoom* room, int32_t layerId, CInstance* instance)
{
    CRoomLayer* layer = Layer_FindById(&room->m_layers, layerId);
    // An unknown id leaves the instance unplaced, with no error to the caller.
    if (layer != nullptr) Layer_AddInstance(&room->m_layers, layer, instance);
}

void LayerRemoveInstance(CRoom* room, CInstance* instance)
{
    // Saved before the removal, which may change it.
    int32_t layer = instance->m_layer;
    Layer_RemoveInstance(&room->m_layers, instance);
    instance->m_layer = layer; // the instance keeps the id of the layer it comes back to
}

float LayerDepth(CRoom* room, int32_t layerId)
{
    CRoomLayer* layer = Layer_FindById(&room->m_layers, layerId);
    // An unknown layer gives 0, which looks the same as a real layer at depth 0.
    return layer != nullptr ? static_cast<float>(layer->m_depth) : 0.0f;
}

void LayerBuildRoom(CRoom* room)
{
    Layer_PrepareRoom(&room->m_layers);
}

void LayerEndRoom(CRoom* room)
{
    Layer_ReleaseRoomRuntime(&room->m_layers);
    Layer_ReleaseScriptInstance();
}

void CamerasRoomStart(CRoom*)
{
    g_CameraManager.RoomStart();
}

void CameraSetKept(int32_t cameraId, bool kept)
{
    // An id without a camera is ignored.
    if (CViewCamera* camera = g_CameraManager.GetCamera(cameraId)) camera->m_ofPersistentRoom = kept ? 1 : 0;
}

void CamerasRoomEnd(CRoom*)
{
    g_CameraManager.RoomEnd();
}

} // namespace

void Room_InstallRunnerHooks()
{
    // Starts from the table in force, so members not set here keep their routines.
    RoomFlowServices flow = Run_RoomFlowServices();
    flow.layerNameOf = LayerNameOf;
    flow.layerFindByName = LayerFindByName;
    flow.layerCreate = LayerCreate;
    flow.layerPlaceInstance = LayerPlaceInstance;
    flow.layerRemoveInstance = LayerRemoveInstance;
    flow.layerDepth = LayerDepth;
    flow.layerBuildRoom = LayerBuildRoom;
    flow.layerEndRoom = LayerEndRoom;
    flow.camerasRoomStart = CamerasRoomStart;
    flow.cameraSetKept = CameraSetKept;
    flow.camerasRoomEnd = CamerasRoomEnd;
    Run_SetRoomFlowServices(flow);
}
