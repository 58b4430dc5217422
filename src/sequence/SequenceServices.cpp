/*
 * Passes the room's step phases on to the sequence routines, asking for the current room on each
 * call, so no room pointer is kept here. Installation lets each sequence module register its own
 * hooks, then adds the drawing hook.
 */
#include "sequence/SequenceServices.h"

#include "room/LayerServices.h"
#include "room/RoomDrawServices.h"
#include "sequence/SequenceDrawing.h"
#include "sequence/SequenceElementBuiltins.h"
#include "sequence/SequenceInstance.h"
#include "sequence/SequenceManager.h"
#include "sequence/SpriteSequences.h"

namespace {

CRoomLayers* CurrentSequenceRoom()
{
    return Layer_CurrentRoom();
}

} // namespace

void Sequence_RoomEvent(int32_t type, int32_t number)
{
    Sequence_PerformEventForRoom(CurrentSequenceRoom(), type, number);
}

void Sequence_RoomUpdate()
{
    Sequence_UpdateRoom(CurrentSequenceRoom());
}

void Sequence_RoomSpriteMessages()
{
    Sequence_DispatchSpriteMessages(CurrentSequenceRoom());
    Sequence_ClearSpriteMessages();
}

void Sequence_InstallServices()
{
    SequenceElements_InstallServices();
    SpriteSequences_InstallServices();
    SequenceManager_InstallServices();
    // Room drawing lies below this area: it reaches sequence elements through its services.
    RoomDrawServices draw = RoomDraw_Services();
    // Only this entry changes in the fetched copy, so setting it back leaves the other drawing
    // services as they were.
    draw.drawSequenceElement = Layer_DrawSequenceElement;
    RoomDraw_SetServices(draw);
}
