#include "sequence/SequenceServices.h"

#include "room/LayerServices.h"
#include "runner/GameStep.h"
#include "sequence/SequenceElementBuiltins.h"
#include "sequence/SequenceInstance.h"

namespace {

CRoomLayers* CurrentSequenceRoom()
{
    return Layer_Services().currentRoom != nullptr ? Layer_Services().currentRoom() : nullptr;
}

void SequenceRoomEvent(int32_t type, int32_t number)
{
    Sequence_PerformEventForRoom(CurrentSequenceRoom(), type, number);
}

void SequenceRoomUpdate()
{
    Sequence_UpdateRoom(CurrentSequenceRoom());
}

} // namespace

void Sequence_InstallServices()
{
    SequenceElements_InstallServices();
    StepPhases phases = Run_StepPhases();
    phases.sequenceEvent = SequenceRoomEvent;
    phases.sequenceUpdate = SequenceRoomUpdate;
    Run_SetStepPhases(phases);
}
