#include "runner/GameServices.h"

#include "core/CInstance.h"
#include "sequence/TimeLine.h"
#include "runner/MotionGrid.h"
#include "room/RoomTable.h"
#include "room/Room.h"
#include "render/Surfaces.h"
#include "io/BufferTable.h"
#include "graphics/SpriteTable.h"
#include "graphics/Path.h"
#include "graphics/Font.h"
#include "audio/AudioSystem.h"
#include "core/FrameTimer.h"
#include "core/GCCollect.h"
#include "core/InstanceWorld.h"
#include "io/AsyncRequests.h"
#include "library/DsTables.h"
#include "library/LibraryServices.h"
#include "overlay/DebugOverlay.h"
#include "render/DisplayTiming.h"
#include "room/EventDispatch.h"
#include "room/InstanceVariables.h"
#include "room/ObjectTypes.h"
#include "runner/FrameLoop.h"
#include "runner/RoomFlow.h"
#include "runner/RunState.h"
#include "runner/RunnerInstanceWorld.h"

namespace {

bool RunningEvent(int32_t* objectIndex, int32_t* eventType, int32_t* eventNumber)
{
    if (g_EventDepth <= 0) return false;
    *objectIndex = Current_Event_Object;
    *eventType = Current_Event_Type;
    *eventNumber = Current_Event_Number;
    return true;
}

int32_t ObjectParent(int32_t objectIndex)
{
    CObjectDef* def = Object_FindByIndex(objectIndex);
    return def != nullptr && def->m_parent != nullptr ? def->m_parentIndex : -1;
}

int32_t GetAlarm(CInstance* instance, int32_t index)
{
    return instance->GetAlarm(index);
}

void SetAlarm(CInstance* instance, int32_t index, int32_t value)
{
    instance->SetAlarm(index, value);
}

double TimerGetFPS()
{
    return g_FrameTimer.m_setSpeed;
}

void TimerSetFPS(double fps)
{
    g_FrameTimer.SetFPS(fps);
}

void FrameRoutine()
{
    Run_Frame();
}

// The switches of debug_event that this runner owns: the collector's multithreading. The interpreter's trace
// and bad-reference switches and the error dialog's break-on-error have no owner in a compiled game here.
bool SetSwitch(LibrarySwitch which, bool on)
{
    switch (which) {
    case LIBRARY_SWITCH_MULTITHREAD_GC:
        GC_SetMultithreaded(on);
        return true;
    case LIBRARY_SWITCH_DEBUG_OVERLAY:
        DebugOverlay_ShowTimings(on);
        return true;
    default:
        return false;
    }
}

// The resource report of debug_event: the live entries of each kind and the slots its table handed out (the
// particle kinds are the particle area's, which answers them before it asks here).
bool ResourceCount(ResourceKind kind, int32_t* count, int32_t* maxIndex)
{
    int32_t slots = 0;
    switch (kind) {
    case RESOURCE_DS_LISTS: *count = DS_CountLiveLists(&slots); break;
    case RESOURCE_DS_MAPS: *count = DS_CountLiveMaps(&slots); break;
    case RESOURCE_DS_QUEUES: *count = DS_CountLiveQueues(&slots); break;
    case RESOURCE_DS_GRIDS: *count = DS_CountLiveGrids(&slots); break;
    case RESOURCE_DS_PRIORITIES: *count = DS_CountLivePriorities(&slots); break;
    case RESOURCE_DS_STACKS: *count = DS_CountLiveStacks(&slots); break;
    case RESOURCE_MP_GRIDS:
        *count = MotionGrid_CountUsed();
        slots = MotionGrid_SlotCount();
        break;
    case RESOURCE_INSTANCES:
        if (Run_Room == nullptr) return false; // only while a room exists
        *count = slots = Run_Room->ActiveCount();
        break;
    case RESOURCE_SPRITES: *count = slots = Sprite_GetCount(); break;
    case RESOURCE_SURFACES: *count = slots = Surface_Count(); break;
    case RESOURCE_PATHS: *count = slots = Path_Count(); break;
    case RESOURCE_BUFFERS: *count = Buffer_CountLive(&slots); break;
    case RESOURCE_FONTS: *count = slots = Font_Count(); break;
    case RESOURCE_ROOMS: *count = slots = Room_Count(); break;
    case RESOURCE_TIMELINES: *count = slots = TimeLine_Count(); break;
    case RESOURCE_AUDIO_EMITTERS: *count = slots = Audio_GetEmitterCount(); break;
    default: return false;
    }
    *maxIndex = slots;
    return true;
}

void ResetAsyncLoad()
{
    InstanceVariables_SetAsyncLoad(-1);
}

} // namespace

void Runner_InstallGameLoop()
{
    MainLoopRoutines loop;
    loop.frame = FrameRoutine;
    loop.gameEnd = Run_GameEnd;
    Runner_SetMainLoopRoutines(loop);
    Runner_InstallInstanceWorld();
    GameLoop_ProvideVariables();
    LibraryServices s = Library_Services();
    s.Async_QueueEvent = Async_QueueEvent;
    s.SetSwitch = SetSwitch;
    Library_SetServices(s);
    DS_SetAsyncLoadResetHook(ResetAsyncLoad);
    Display_SetRecycleDrain(Run_DrainRecycledObjects);
}

void Runner_InstallLibraryServices()
{
    LibraryServices s = Library_Services();
    s.PerformEvent = PerformEvent;
    s.PerformEventSafe = PerformEventSafe;
    s.RunningEvent = RunningEvent;
    s.ObjectParent = ObjectParent;
    s.GetAlarm = GetAlarm;
    s.SetAlarm = SetAlarm;
    s.FrameTimer_GetFPS = TimerGetFPS;
    s.FrameTimer_SetFPS = TimerSetFPS;
    // Before the particle area's, which answers its own kinds and hands the others on to it.
    s.ResourceCount = ResourceCount;
    Library_SetServices(s);
}
