#include "runner/RoomFlow.h"
#include "audio/AudioSystem.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/CInstance.h"
#include "core/CommandLine.h"
#include "core/Console.h"
#include "core/FrameTimer.h"
#include "core/GCCollect.h"
#include "core/GCHeap.h"
#include "core/GCObjectContainer.h"
#include "core/MemoryManager.h"
#include "core/RunTimeError.h"
#include "core/Timing.h"
#include "datafile/GeneralInfo.h"
#include "extension/Extensions.h"
#include "graphics/PrimitiveDrawing.h"
#include "graphics/Text.h"
#include "input/InputState.h"
#include "input/VirtualKeys.h"
#include "io/GameOptions.h"
#include "particles/ParticleEffects.h"
#include "particles/Particles.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsServices.h"
#include "render/RenderStateManager.h"
#include "render/WindowOperations.h"
#include "room/CollisionTree.h"
#include "room/EventDispatch.h"
#include "room/EventLists.h"
#include "room/FrameDrawing.h"
#include "room/LayerEffects.h"
#include "room/ObjectTypes.h"
#include "room/Room.h"
#include "room/RoomStartEnd.h"
#include "room/RoomTable.h"
#include "runner/FrameLoop.h"
#include "runner/GameCounters.h"
#include "runner/GameStep.h"
#include "runner/Profiler.h"
#include "runner/RunState.h"
#include "script/CodeTable.h"

namespace {

int32_t g_roomIndex = -1;
bool g_roomStarted = false;

// A persistent instance on its way to the next room, with the name of the layer it was on (empty: none).
struct Carried
{
    CInstance* instance;
    std::string layerName;
    bool hasLayer;
};
std::vector<Carried> g_carried;

void RemoveDead()
{
    if (Run_Room != nullptr) Run_Room->RemoveDeadInstances();
}

void AddToType(CInstance* instance)
{
    CObjectDef* def = Object_FindByIndex(instance->m_objectIndex);
    if (def == nullptr) return;
    def->AddInstance(instance);
    instance->m_objectType = def;
}

void TreeAdd(CInstance* instance)
{
    CollisionTree_AddInstance(instance);
}

// The instance of that id in the room's lists (active first), other than `except`.
CInstance* FindInRoom(CRoom* room, int32_t id, CInstance* except)
{
    for (CInstance* i = room->ActiveHead(); i != nullptr; i = i->m_roomNext)
        if (i->m_id == id && i != except) return i;
    for (CInstance* i = room->DeactivatedHead(); i != nullptr; i = i->m_roomNext)
        if (i->m_id == id && i != except) return i;
    return nullptr;
}

// Files the instance into the active list after the last instance whose filed depth is not greater.
void InsertByDepth(CRoom* room, CInstance* instance)
{
    room->InsertByDepth(instance);
}

// The object type or an ancestor takes part in collisions: the type takes part too.
void InheritCollisionFlag(CInstance* instance)
{
    CObjectDef* def = Object_FindByIndex(instance->m_objectIndex);
    if (def == nullptr) return;
    int32_t steps = Object_Count() + 1;
    for (CObjectDef* t = def; t != nullptr && steps-- > 0; t = t->m_parent) {
        if (t->m_flags & (OBJECT_COLLISIONS | OBJECT_COLLISIONS_QUERY)) {
            def->m_flags |= OBJECT_COLLISIONS_QUERY;
            return;
        }
    }
}

void PlaceCarried(CRoom* room)
{
    std::vector<Carried> carried;
    carried.swap(g_carried);
    for (Carried& c : carried) {
        CInstance* instance = c.instance;
        int32_t layer = -1;
        if (c.hasLayer) {
            layer = Room_LayerFindByName(room, c.layerName.c_str());
            if (layer < 0) layer = Room_LayerCreate(room, c.layerName.c_str(), instance->m_depth);
        }
        CInstance* kept = FindInRoom(room, instance->m_id, instance);
        if (kept != nullptr) {
            // The room kept a copy of this instance from an earlier visit: the carried state goes into it.
            if (GeneralInfo_Get().newerTool) Room_LayerRemoveInstance(room, kept);
            kept->CopyFrom(instance, true);
            Physics_RebuildInstanceBody(kept, room);
            kept->m_instanceFlags &= ~INSTANCE_ON_LAYER;
            kept->m_instanceFlags |= INSTANCE_CARRIED_OVER;
            if (layer >= 0) {
                Room_LayerPlaceInstance(room, layer, kept);
                kept->m_depth = Room_LayerDepth(room, layer);
            }
            kept->m_instanceFlags &= ~INSTANCE_IN_TREE;
            CInstance_IdMapAdd(kept);
            // The carried object itself is no longer anyone's: the collector may take it.
            instance->m_instanceFlags |= INSTANCE_DOOMED;
            GCObjectContainer_Remove(instance);
            continue;
        }
        AddToType(instance);
        instance->m_instanceFlags |= INSTANCE_BBOX_DIRTY;
        instance->SetBBoxDirty();
        Physics_RebuildInstanceBody(instance, room);
        InsertByDepth(room, instance);
        CInstance_IdMapAdd(instance);
        instance->m_instanceFlags &= ~INSTANCE_ON_LAYER;
        if (layer >= 0) {
            Room_LayerPlaceInstance(room, layer, instance);
            instance->m_depth = Room_LayerDepth(room, layer);
        }
        instance->m_instanceFlags &= ~INSTANCE_IN_TREE;
        instance->m_instanceFlags |= INSTANCE_CARRIED_OVER;
        InheritCollisionFlag(instance);
        TreeAdd(instance);
    }
}

void RunCreatedInstances(CRoom* room)
{
    // Copy the ids: events may create instances and the room frees the list afterwards.
    std::vector<int32_t> ids(room->m_createdIds, room->m_createdIds + room->m_createdIdCount);
    room->FreeCreatedIds();
    for (int32_t id : ids) {
        CInstance* instance = CInstance_FindById(id);
        if (instance == nullptr) continue;
        if (instance->Has(INSTANCE_CARRIED_OVER)) {
            instance->m_instanceFlags &= ~INSTANCE_CARRIED_OVER;
            continue;
        }
        if (instance->Has(INSTANCE_DOOMED)) continue;
        PerformEvent(instance, instance, instance->m_objectIndex, EVENT_PRECREATE, 0);
        if (instance->m_preCreationCode != nullptr) {
            RValue result = RValue_MakeUndefined();
            Code_ExecuteChecked(instance, instance, instance->m_preCreationCode, &result, 0);
            RValue_Free(&result);
        }
        PerformEvent(instance, instance, instance->m_objectIndex, EVENT_CREATE, 0);
        if (instance->m_creationCode != nullptr) {
            RValue result = RValue_MakeUndefined();
            Code_ExecuteChecked(instance, instance, instance->m_creationCode, &result, 0);
            RValue_Free(&result);
        }
        instance->m_instanceFlags |= INSTANCE_CREATED;
    }
}

void RunRoomCreationCode(CRoom* room)
{
    EventVariablesScope eventScope(-1, ERROR_EVENT_ROOM_CREATION, -1);
    RValue result = RValue_MakeUndefined();
    if (GeneralInfo_Get().infoFlags & INFO_SCRIPT_OBJECTS) {
        ZBObjectBase* global = GC_GetGlobalObject();
        Code_ExecuteChecked(global, global, room->m_creationCode, &result, 0);
    } else {
        // A stand-in instance of the internal object type, in no room, runs the code; the collector takes it.
        CInstance* temporary = new CInstance(0.0f, 0.0f, 0, Object_InternalIndex(), false);
        GCOwnerScope owner(temporary);
        Code_ExecuteChecked(temporary, temporary, room->m_creationCode, &result, 0);
        temporary->m_objectType = nullptr; // it never joined its type's lists
    }
    RValue_Free(&result);
}

} // namespace

int32_t Run_CurrentRoomIndex()
{
    return g_roomIndex;
}

void Run_SetCurrentRoomIndex(int32_t index)
{
    g_roomIndex = index;
}

bool Run_RoomStarted()
{
    return g_roomStarted;
}

int32_t Run_CarriedCount()
{
    return static_cast<int32_t>(g_carried.size());
}

CInstance* Run_CarriedAt(int32_t index)
{
    return index >= 0 && static_cast<size_t>(index) < g_carried.size() ? g_carried[static_cast<size_t>(index)].instance
                                                                       : nullptr;
}

bool Run_IsCarriedOverId(int32_t id)
{
    for (const Carried& c : g_carried)
        if (c.instance->m_id == id) return true;
    return false;
}

void Run_SetCurrentRoom(CRoom* room)
{
    Run_Room = room;
}

void Run_Start()
{
    if (!g_RunState.running) {
        g_RunState.running = true;
        Run_GameStart();
    }
    g_RunState.debuggerPaused = false;
    Profiler::Init(g_CommandLine.profileDumpFile.c_str(), g_CommandLine.profileDumpSeconds);
    int64_t now = Timing_Time();
    Run_FrameStartReset(now);
    ProcessMessages();
    OutputConsole.Output("**********************************.\n");
    OutputConsole.Output("Entering main loop.\n");
    OutputConsole.Output("**********************************.\n");
    MemoryManager_LogEvent("Current Memory Stats");
    Run_Step().previousStepStart = Timing_Time();
}

void Run_GameStart()
{
    LayerEffects_GameStart();
    RenderStateManager::PopState();
    RenderStateManager::PushState();
    Object_RebuildEventLists();
    if (!Extension_CallInitFunctions(Object_InternalIndex())) return;
    // Instances carried out of the last room of an ended game belong to no room any more: they are let go
    // (left to the collector) instead of being kept alive for ever.
    for (Carried& c : g_carried) {
        c.instance->m_instanceFlags |= INSTANCE_DOOMED;
        GCObjectContainer_Remove(c.instance);
    }
    g_carried.clear();
    // A global-init piece that ended the game leaves the end request standing: the first room's start would
    // clear it and the main loop would then run for ever. No room starts; the main loop ends before its first
    // frame and the game end follows as for any other end.
    if (RoomChangeCode == -100) {
        g_RunState.running = false;
        return;
    }
    if (RoomChangeCode == -1 || RoomChangeCode == -200) RoomChangeCode = Room_First();
    Run_RoomStart(RoomChangeCode, true);
    if (RoomChangeCode >= 0) SwitchRoom(RoomChangeCode);
}

void SwitchRoom(int32_t index)
{
    MemoryManager_LogEvent("SwitchRoom to %s", Room_Name(index));
    Run_RoomEnd(false);
    Run_RoomStart(index, false);
}

void Run_RoomEnd(bool gameEnd)
{
    CRoom* room = Run_Room;
    if (room == nullptr) return;
    for (CRoomView* view : room->m_views) {
        if (view == nullptr || view->cameraId == -1) continue;
        Room_CameraSetKept(view->cameraId, room->m_persistent);
    }
    if (GeneralInfo_Get().newerTool) Room_CamerasEnd(room);
    UpdateActiveLists();
    RemoveDead();

    {
        // A request made by an end event does not change the room being entered: the code is kept aside.
        struct KeepCode
        {
            int32_t code = RoomChangeCode;
            ~KeepCode() { RoomChangeCode = code; }
        } keep;
        RoomChangeCode = -1;
        LayerEffects_CallRoomEvent("room_end", room, false);
        PerformEventAll(EVENT_OTHER, 5);
        UpdateActiveLists();
        RemoveDead();
        if (gameEnd) {
            // Every persistent instance gets CleanUp before anyone gets Game End.
            for (CInstance *instance = room->ActiveHead(), *next = nullptr; instance != nullptr; instance = next) {
                next = instance->m_roomNext;
                if (instance->Has(INSTANCE_PERSISTENT))
                    PerformEvent(instance, instance, instance->m_objectIndex, EVENT_CLEANUP, 0);
            }
            PerformEventAll(EVENT_OTHER, 3);
            UpdateActiveLists();
            RemoveDead();
        }
    }

    if (GeneralInfo_Get().newerTool) Particle_RoomEnd();
    VirtualKey_ClearAll();
    Run_ApplyActivations();

    g_carried.clear();
    g_carried.reserve(10);
    for (CInstance* instance = room->ActiveHead(); instance != nullptr; instance = instance->m_roomNext) {
        if (instance->m_physicsObject != nullptr) Physics_DestroyInstanceObject(instance);
        if ((instance->m_instanceFlags & (INSTANCE_PERSISTENT | INSTANCE_DOOMED | INSTANCE_DEACTIVATED)) !=
            INSTANCE_PERSISTENT)
            continue;
        Carried c{instance, std::string(), false};
        const char* name = Room_LayerNameOf(room, instance);
        if (name != nullptr) {
            c.layerName = name;
            c.hasLayer = true;
        }
        g_carried.push_back(std::move(c));
    }
    if (room->m_persistent) {
        for (Carried& c : g_carried)
            room->DetachPersistentInstance(c.instance);
    }
    UpdateActiveLists();
    RemoveDead();
    g_InstanceSnapshotDirty[0] = g_InstanceSnapshotDirty[1] = true;

    if (room->m_persistent) {
        for (CInstance* instance = room->ActiveHead(); instance != nullptr; instance = instance->m_roomNext) {
            if (instance->m_instanceFlags & (INSTANCE_DOOMED | INSTANCE_DEACTIVATED | INSTANCE_PERSISTENT)) continue;
            if (CObjectDef* def = Object_FindByIndex(instance->m_objectIndex)) def->RemoveInstance(instance);
            Room_LayerRemoveInstance(room, instance);
            CInstance_IdMapRemove(instance);
        }
        Room_LayerEndRoom(room);
        CollisionTree_Reset();
    } else {
        Room_LayerEndRoom(room);
        std::vector<CInstance*> carried;
        for (Carried& c : g_carried)
            carried.push_back(c.instance);
        room->Clear(carried.data(), static_cast<int32_t>(carried.size()));
        if (g_roomIndex >= 0 && Room_RunTime(g_roomIndex) == room) Room_SetRunTime(g_roomIndex, nullptr);
        delete room;
    }
    Run_Room = nullptr;
    g_roomStarted = false;
    Instance_ClearPendingActivations();
}

void Run_RoomStart(int32_t index, bool gameStart)
{
    RoomChangeCode = -1;
    if (gameStart) IO_Clear();
    Effect_ClearAll();
    g_roomIndex = index;
    g_roomStarted = false;
    CRoom* room = index >= 0 ? Room_RunTime(index) : nullptr;
    bool newRoom = room == nullptr;
    Run_SetCurrentRoom(room);
    if (!newRoom) {
        // A persistent room entered again.
        for (CInstance* instance = room->ActiveHead(); instance != nullptr; instance = instance->m_roomNext) {
            AddToType(instance);
            Physics_RebuildInstanceBody(instance, room);
            CInstance_IdMapAdd(instance);
            instance->m_instanceFlags &= ~INSTANCE_IN_TREE;
            TreeAdd(instance);
        }
        for (CInstance* instance = room->DeactivatedHead(); instance != nullptr; instance = instance->m_roomNext) {
            Physics_RebuildInstanceBody(instance, room);
            instance->m_instanceFlags &= ~INSTANCE_IN_TREE;
        }
        CollisionTree_Rebuild(true);
    } else if (index >= 0 && Room_Data(index) != nullptr) {
        room = new CRoom();
        Room_SetRunTime(index, room);
        Run_SetCurrentRoom(room);
        // The copy skips the instance records of carried instances: it finds them by id, flagged as carried.
        for (Carried& c : g_carried) {
            c.instance->m_instanceFlags |= INSTANCE_CARRIED_OVER;
            CInstance_IdMapAdd(c.instance);
        }
        room->CopyFrom(Room_Data(index), false, true);
    } else {
        // No such room: the game runs without a room.
        Run_SetCurrentRoom(nullptr);
        return;
    }
    if (CollisionTree_Get() == nullptr) CollisionTree_Rebuild(true);
    if (GeneralInfo_Get().newerTool) Room_CamerasStart(room);
    Room_LayerBuildRoom(room);
    if (GeneralInfo_Get().newerTool) Particle_RoomStart();
    Draw_SizeApplicationSurface();

    PlaceCarried(room);
    if (newRoom) RunCreatedInstances(room);
    UpdateActiveLists();
    RemoveDead();
    if (gameStart) {
        PerformEventAll(EVENT_OTHER, 2);
        UpdateActiveLists();
        RemoveDead();
    }
    if (newRoom && room->m_creationCode != nullptr && Run_Room == room) RunRoomCreationCode(room);
    PerformEventAll(EVENT_OTHER, 4);
    UpdateActiveLists();
    RemoveDead();
    LayerEffects_CallRoomEvent("room_start", room, false);
    g_roomStarted = true;
}

void Run_GameEnd()
{
    Profiler::FinalDump();
    VM_RunReportingUncaught([] {
        Run_RoomEnd(true);
        Room_FreeRunTimeRooms();
        Run_SetCurrentRoom(nullptr);
        g_roomIndex = -1;
        LayerEffects_GameEnd();
        if (Extension_CallFinalFunctions()) {
            Window_SetCursor(0);
            Audio_StopAll(true);
            // The draw state's font, colour and alpha.
            Text_ResetFont();
            Graphics_SetColour(0);
            Graphics_SetAlpha(1.0f);
            RenderStateManager::Init();
            CollisionTree_Reset();
            GC_Collect(4);
        }
    });
}

void Run_ResetTiming()
{
    if (GeneralInfo_Get().newerTool) {
        // The options carry no game speed of their own: the frame timer starts at the first room's speed.
        CRoom* first = Room_Data(Room_First());
        g_FrameTimer.SetFPS(first != nullptr && first->m_speed > 0 ? first->m_speed : 60);
        // The rooms' worlds were made while the rooms were read, before this speed was known.
        Physics_SetTemplateWorldSpeeds(static_cast<int32_t>(g_FrameTimer.GetFPS()));
    }
    GameCounters& counters = GameCounters_Get();
    counters.lives = -1;
    counters.score = 0;
    counters.transitionKind = 0;
    counters.cursorSprite = -1;
    Run_Step().stepCounter = 0;
    RenderStateManager::SetAllTextureFilters(false);
}

void Run_ForgetCarried()
{
    g_carried.clear();
}

void Run_ClearPersistentInstances()
{
    std::vector<Carried> carried;
    carried.swap(g_carried);
    for (Carried& c : carried) {
        if (c.instance->m_tableIndex < 0) continue; // already released by the collector
        GCObjectContainer_Remove(c.instance);
        GC_ForgetObject(c.instance); // no remembered set may keep it for the next game's collections
        c.instance->PreFree();
        delete c.instance;
    }
}
