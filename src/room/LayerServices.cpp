/*
 * Holds the state that the layer code shares: the table of routines installed by other areas and
 * the index of the target room. Layer_GetTargetRoom tries that target first and falls back to the
 * running room.
 */
#include "room/LayerServices.h"

#include "platform/SeamRegistry.h"

#include "room/Layers.h"
#include "room/Room.h"
#include "room/RoomTable.h"

namespace {

LayerServices g_services;
SEAM_REGISTER(g_services);
int32_t g_targetRoom = -1;

} // namespace

void Layer_SetServices(const LayerServices* services)
{
    g_services = services != nullptr ? *services : LayerServices{};
}

const LayerServices& Layer_Services()
{
    return g_services;
}

CRoomLayers* Layer_CurrentRoom()
{
    return Run_Room != nullptr ? &Run_Room->m_layers : nullptr;
}

CRoomLayers* Layer_RoomTemplate(int32_t roomIndex)
{
    CRoom* room = Room_Data(roomIndex);
    return room != nullptr ? &room->m_layers : nullptr;
}

CRoomLayers* Layer_GetTargetRoom()
{
    if (g_targetRoom != -1) {
        CRoomLayers* room = Layer_RoomTemplate(g_targetRoom);
        // An index that names no room falls through to the current room.
        if (room != nullptr) return room;
    }
    return Layer_CurrentRoom();
}

bool Layer_TargetIsCurrentRoom(const CRoomLayers* room)
{
    // When the target index leads to this very room the answer is false, even while the room is
    // running.
    return room != nullptr && Layer_CurrentRoom() == room &&
           (g_targetRoom == -1 || Layer_RoomTemplate(g_targetRoom) != room);
}

void Layer_SetTargetRoom(int32_t roomIndex)
{
    g_targetRoom = roomIndex;
}

int32_t Layer_GetTargetRoomIndex()
{
    return g_targetRoom;
}
