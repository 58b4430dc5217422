/*
 * Installs the room area's routines where other areas call them.
 */
#include "room/RoomInstall.h"

#include "room/CollisionTree.h"
#include "room/EventDispatch.h"
#include "room/FrameDrawing.h"
#include "room/InstanceOperations.h"
#include "room/LayerRoomHooks.h"
#include "room/RoomServices.h"
#include "script/Scripts.h"

void Room_InstallServices()
{
    CollisionTree_InstallServices();
    InstanceOperations_InstallServices();
    Draw_InstallServices();
    // Reads RoomChangeCode at each query, so later changes are seen.
    Script_SetGameEndingQuery([] { return RoomChangeCode == -100; });
    Layer_InstallRoomServices();
}
