#include "room/LayerServices.h"

#include "platform/SeamRegistry.h"

#include "room/Layers.h"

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

CRoomLayers* Layer_GetTargetRoom()
{
    if (g_targetRoom != -1 && g_services.roomTemplate != nullptr) {
        CRoomLayers* room = g_services.roomTemplate(g_targetRoom);
        if (room != nullptr) return room;
    }
    return g_services.currentRoom != nullptr ? g_services.currentRoom() : nullptr;
}

bool Layer_TargetIsCurrentRoom(const CRoomLayers* room)
{
    return room != nullptr && g_services.currentRoom != nullptr && g_services.currentRoom() == room &&
           (g_targetRoom == -1 || g_services.roomTemplate == nullptr || g_services.roomTemplate(g_targetRoom) != room);
}

void Layer_SetTargetRoom(int32_t roomIndex)
{
    g_targetRoom = roomIndex;
}

int32_t Layer_GetTargetRoomIndex()
{
    return g_targetRoom;
}
