#include "runner/GameServices.h"

#include "audio/AudioSystem.h"
#include "core/CInstance.h"
#include "core/FrameTimer.h"
#include "core/GCCollect.h"
#include "core/InstanceWorld.h"
#include "core/RunTimeError.h"
#include "core/WindowMessages.h"
#include "graphics/Font.h"
#include "graphics/Path.h"
#include "graphics/SpriteTable.h"
#include "io/AsyncRequests.h"
#include "io/BufferTable.h"
#include "library/DsTables.h"
#include "library/LibraryServices.h"
#include "overlay/DebugOverlay.h"
#include "render/DisplayTiming.h"
#include "render/Shaders.h"
#include "render/Surfaces.h"
#include "room/CollisionTree.h"
#include "room/EventDispatch.h"
#include "room/EventNames.h"
#include "room/InstanceVariables.h"
#include "room/ObjectTypes.h"
#include "room/Room.h"
#include "room/RoomTable.h"
#include "runner/ErrorReporting.h"
#include "runner/FrameLoop.h"
#include "runner/GameData.h"
#include "runner/GameSaveLoad.h"
#include "runner/MotionGrid.h"
#include "runner/Profiler.h"
#include "runner/RoomFlow.h"
#include "runner/RunState.h"
#include "runner/RunnerInstanceWorld.h"
#include "script/BuiltinFunctions.h"
#include "script/CodeTable.h"
#include "script/Interpreter.h"
#include "script/Scripts.h"
#include "sequence/TimeLine.h"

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

void ShowFatalReport(const char* text)
{
    Error_Show(text, true);
}

// Where an error header says it happened: the current room's name and the interpreter's code with its line.
const char* CurrentRoomName()
{
    if (Run_Room != nullptr && Run_Room->m_name != nullptr) return Run_Room->m_name;
    return Room_Exists(Run_CurrentRoomIndex()) ? Room_Name(Run_CurrentRoomIndex()) : nullptr;
}

bool InterpreterPosition(const char** codeName, bool* hasLine, int32_t* line, const char** sourceLine)
{
    const VMExec* exec = VM_CurrentExec();
    if (exec == nullptr) return false;
    *codeName = exec->codeName;
    *hasLine = false;
    const DebuggerRoutines& debugger = Runner_DebuggerRoutines();
    if (exec->lineTable != nullptr && debugger.interpreterLine != nullptr)
        *hasLine = debugger.interpreterLine(line, sourceLine);
    return true;
}

const char* ProfiledCodeName(int32_t index)
{
    const CCode* code = CodeEntry_FindByCodeIndex(index);
    return code != nullptr ? code->m_name : nullptr;
}

const char* ProfiledBuiltinName(int32_t index)
{
    const BuiltinFunctionDef* entry = Code_Function_Entry(index);
    return entry != nullptr ? entry->name : nullptr;
}

} // namespace

void Runner_InstallServices()
{
    // The window is runner's: every area below pumps its messages through core's one pump.
    WindowMessages_SetPump(ProcessMessages);
    Runner_InstallLibraryServices();
    Runner_InstallGameLoop();
    GameSaveLoad_Install();
    // Fatal reports go to the error display, and error headers name the room, the event, the object, the shader,
    // the timeline and the interpreter's position: runner is the one area that stands on all of them.
    Error_SetFatalReportSink(ShowFatalReport);
    ErrorNameProviders names;
    names.eventName = Event_GetName;
    names.objectName = Object_GetName;
    names.shaderName = Shader_ErrorName;
    names.roomName = CurrentRoomName;
    names.timelineName = TimeLine_Name;
    names.interpreterPosition = InterpreterPosition;
    Error_SetNameProviders(names);
    // The collision step moves solid instances back along their paths (path following is runner's).
    CollisionTree_SetPathAdvance([](CInstance* instance) { instance->AdvancePath(); });
    // The interpreter reads the data file's strings from the loaded game (runner's).
    VM_SetStringTable(GameData_StringAt);
    Profiler::SetNameLookups(ProfiledCodeName, ProfiledBuiltinName);
}

void Runner_InstallGameLoop()
{
    Runner_InstallInstanceWorld();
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
