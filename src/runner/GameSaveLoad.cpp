#include "runner/GameSaveLoad.h"

#include <memory>
#include <string>
#include <vector>

#include "core/ArgumentFetch.h"
#include "core/CInstance.h"
#include "core/CScriptRef.h"
#include "core/Console.h"
#include "core/GCObjectContainer.h"
#include "core/RValue.h"
#include "core/RefString.h"
#include "core/RunTimeError.h"
#include "core/ValueSave.h"
#include "datafile/GeneralInfo.h"
#include "input/VirtualKeys.h"
#include "io/Buffer.h"
#include "io/BufferTable.h"
#include "io/BufferValueStream.h"
#include "io/LoadSave.h"
#include "library/LibraryServices.h"
#include "library/TypeFunctions.h"
#include "render/DrawingFlags.h"
#include "room/Cameras.h"
#include "room/CollisionTree.h"
#include "room/EventDispatch.h"
#include "room/FrameDrawing.h"
#include "room/Layers.h"
#include "room/ObjectTypes.h"
#include "room/Room.h"
#include "room/RoomSaveState.h"
#include "room/RoomStartEnd.h"
#include "room/RoomTable.h"
#include "room/SavedDataReader.h"
#include "runner/GameBuiltins.h"
#include "runner/GameCounters.h"
#include "runner/GameStep.h"
#include "runner/RoomFlow.h"
#include "script/BuiltinFunctions.h"
#include "script/BuiltinResults.h"
#include "script/CompiledGame.h"
#include "script/EntryPoints.h"
#include "script/GlobalVariables.h"
#include "script/Scripts.h"

namespace {

constexpr int32_t kSaveFileInitialSize = 131072;

std::string g_requestedSave; // the name a room change of -300 loads
IBuffer* g_queued = nullptr;   // the buffer of the queued load, or none
int32_t g_ownedBuffer = -1;    // a buffer made for the queued load and freed after it

// The game-level values of a save, in their saved order.
struct SavedGameValues
{
    int32_t tag = 0;
    int32_t gameId = 0;
    int32_t room = -1;
    int32_t roomChange = -1;
    int32_t transitionKind = 0;
    int32_t score = 0;
    bool showScore = false;
    bool showScoreSet = false;
    std::string captionScore;
    int32_t lives = 0;
    bool showLives = false;
    std::string captionLives;
    double health = 0.0;
    bool showHealth = false;
    std::string captionHealth;
    int32_t cursorSprite = -1;
    int32_t stepCounter = 0;
    bool drawEvents = true;
};

const char* CaptionText(const RefString* text)
{
    return text != nullptr && text->Text() != nullptr ? text->Text() : "";
}

void WriteValues(IValueBuffer* out)
{
    const GameCounters& c = GameCounters_Get();
    out->WriteS32(GAME_SAVE_TAG);
    out->WriteS32(static_cast<int32_t>(GeneralInfo_Get().gameId));
    out->WriteS32(Run_CurrentRoomIndex());
    out->WriteS32(RoomChangeCode);
    out->WriteS32(c.transitionKind);
    out->WriteS32(c.score);
    out->WriteS32(c.showScore ? 1 : 0);
    out->WriteS32(c.showScoreSet ? 1 : 0);
    out->WriteString(CaptionText(c.captionScore));
    out->WriteS32(c.lives);
    out->WriteS32(c.showLives ? 1 : 0);
    out->WriteString(CaptionText(c.captionLives));
    out->WriteF64(c.health);
    out->WriteS32(c.showHealth ? 1 : 0);
    out->WriteString(CaptionText(c.captionHealth));
    out->WriteS32(c.cursorSprite);
    out->WriteS32(static_cast<int32_t>(Run_Step().stepCounter));
    out->WriteS32(Graphics_Flags().drawEvents ? 1 : 0);
}

// Reads the game-level values; false when the data is cut short or not a saved game (no tag).
bool ReadValues(IValueBuffer* in, SavedGameValues& v)
{
    SavedDataReader r(in);
    v.tag = r.S32();
    if (!r.Ok() || v.tag != GAME_SAVE_TAG) return false;
    v.gameId = r.S32();
    v.room = r.S32();
    v.roomChange = r.S32();
    v.transitionKind = r.S32();
    v.score = r.S32();
    v.showScore = r.Flag();
    v.showScoreSet = r.Flag();
    v.captionScore = r.Text();
    v.lives = r.S32();
    v.showLives = r.Flag();
    v.captionLives = r.Text();
    if (r.Ok() && !in->ReadF64(&v.health)) r.Fail();
    v.showHealth = r.Flag();
    v.captionHealth = r.Text();
    v.cursorSprite = r.S32();
    v.stepCounter = r.S32();
    v.drawEvents = r.Flag();
    return r.Ok();
}

void SetCaption(RefString** slot, const std::string& text)
{
    RefString* made = RefString::Create(text.c_str(), static_cast<int32_t>(text.size()));
    GameCounters_SetCaption(slot, made);
    made->Release(); // the slot holds the one reference
}

void ApplyValues(const SavedGameValues& v)
{
    GameCounters& c = GameCounters_Get();
    RoomChangeCode = v.roomChange;
    c.transitionKind = v.transitionKind;
    c.score = v.score;
    c.showScore = v.showScore;
    c.showScoreSet = v.showScoreSet;
    SetCaption(&c.captionScore, v.captionScore);
    c.lives = v.lives;
    c.showLives = v.showLives;
    SetCaption(&c.captionLives, v.captionLives);
    c.health = v.health;
    c.showHealth = v.showHealth;
    SetCaption(&c.captionHealth, v.captionHealth);
    c.cursorSprite = v.cursorSprite;
    Run_Step().stepCounter = v.stepCounter;
    Graphics_Flags().drawEvents = v.drawEvents;
}

bool Refuse(const char* why)
{
    DiagnosticConsole.Output("WARNING: Game load failed, %s\n", why);
    return false;
}

// The rooms part: count, last ids, then each room behind its presence value. With a null target the rooms are
// read into scratch rooms and dropped again (the check); otherwise `read` receives each room read.
struct RoomsHeader
{
    int32_t count = 0;
    int32_t lastInstanceId = 0;
    int32_t lastTileId = 0;
};

bool ReadRoomsHeader(IValueBuffer* in, RoomsHeader& h)
{
    SavedDataReader r(in);
    h.count = r.Count(4); // every room takes at least its presence value
    h.lastInstanceId = r.S32();
    h.lastTileId = r.S32();
    return r.Ok();
}

bool CheckRooms(IValueBuffer* in)
{
    RoomsHeader h;
    if (!ReadRoomsHeader(in, h)) return Refuse("the saved rooms are damaged");
    for (int32_t i = 0; i < h.count; ++i) {
        int32_t present = 0;
        if (!in->ReadS32(&present)) return Refuse("the saved rooms are cut short");
        if (present == 0) continue;
        // The scratch room's destructor drops what was read without running any event. A value of the record
        // that the value reader refuses with an error is damage like any other: the save is refused, and the
        // scratch room goes either way.
        auto scratch = std::make_unique<CRoom>();
        bool ok = false;
        try {
            ErrorSilenceScope quiet;
            ok = Room_ReadSaveState(scratch.get(), in, false);
        } catch (const ZBQILException&) {
            ok = false;
        }
        if (!ok) return Refuse("a saved room is damaged");
    }
    return true;
}

void FreeRunTimeRoom(int32_t index)
{
    CRoom* old = Room_RunTime(index);
    if (old == nullptr) return;
    // The cameras were replaced by the save's: the room's views must not release them.
    if (GeneralInfo_Get().newerTool)
        for (CRoomView* view : old->m_views)
            if (view != nullptr) view->cameraId = -1;
    Room_SetRunTime(index, nullptr);
    if (Run_Room == old) Run_SetCurrentRoom(nullptr);
    old->Clear();
    delete old;
}

bool ReadRooms(IValueBuffer* in, int32_t savedRoom)
{
    CRoom* previous = Run_Room;
    if (previous != nullptr) {
        // As at a room end: the room's layers let go of their elements before the room is released.
        Room_LayerEndRoom(previous);
        previous->DestroyActiveInstances();
        previous->DestroyDeactivatedInstances();
    }
    Instance_ClearPendingLists();
    Run_ForgetCarried();
    Object_FreeInstanceLists();
    CInstance_DeleteAll();
    CollisionTree_Reset();
    g_InstanceSnapshotDirty[0] = g_InstanceSnapshotDirty[1] = true;

    RoomsHeader h;
    if (!ReadRoomsHeader(in, h)) return false;
    Room_LastInstanceId = h.lastInstanceId;
    Room_LastTileId = h.lastTileId;
    int32_t before = Room_Number();
    for (int32_t i = 0; i < (before > h.count ? before : h.count); ++i)
        FreeRunTimeRoom(i);
    if (Run_Room == previous && previous != nullptr) {
        // A current room outside the run-time table is released here.
        Run_SetCurrentRoom(nullptr);
        previous->Clear();
        delete previous;
    }
    Room_FreeRunTimeRooms();
    for (int32_t i = 0; i < h.count; ++i) {
        int32_t present = 0;
        if (!in->ReadS32(&present)) return false;
        if (present == 0) continue;
        CRoom* room = new CRoom();
        Room_SetRunTime(i, room);
        if (!Room_ReadSaveState(room, in, i == savedRoom)) return false;
        // The collector keeps the read instances alive as it keeps every instance of a room.
        for (CInstance* instance = room->ActiveHead(); instance != nullptr; instance = instance->m_roomNext)
            GCObjectContainer_Add(instance);
        for (CInstance* instance = room->DeactivatedHead(); instance != nullptr; instance = instance->m_roomNext)
            GCObjectContainer_Add(instance);
    }

    CRoom* current = savedRoom >= 0 && savedRoom < h.count ? Room_RunTime(savedRoom) : nullptr;
    Run_SetCurrentRoom(current);
    Run_SetCurrentRoomIndex(current != nullptr ? savedRoom : -1);
    Draw_SizeApplicationSurface();
    if (current != nullptr) {
        for (CInstance* instance = current->ActiveHead(); instance != nullptr; instance = instance->m_roomNext) {
            if (CInstance_FindById(instance->m_id) == nullptr) CInstance_IdMapAdd(instance);
            CollisionTree_AddInstance(instance);
            Layer_PlaceInstance(&current->m_layers, instance);
        }
    }
    CollisionTree_Rebuild(true);
    return true;
}

// Methods are saved by the name of their function: an interpreted or compiled script's name, else the frame
// name of the compiled function (the functions a script declares inside an event have no script record).
const char* SavedMethodName(const CScriptRef* method)
{
    if (method->m_script != nullptr) return method->m_script->m_name;
    if (method->m_compiledRoutine == nullptr) return nullptr; // a native function
    if (CScript* script = Script_FindByFunction(method->m_compiledRoutine)) return script->m_name;
    const CompiledCodeEntry* entry = CompiledGame_FindScriptEntry(method->m_compiledRoutine);
    return entry != nullptr ? entry->frameName : nullptr;
}

// A saved method made again from its function's name, unbound.
bool MakeSavedMethod(const char* name, RValue* out)
{
    int32_t index = Script_FindByName(name);
    if (CScript* script = index >= 0 ? Script_Get(index) : nullptr) {
        if (script->GetCode() == nullptr && script->m_compiledEntry != nullptr &&
            script->m_compiledEntry->scriptRoutine != nullptr)
            VM_MakeMethod(out, script->m_compiledEntry->scriptRoutine, nullptr);
        else
            Method_MakeForScript(out, script, nullptr);
        return true;
    }
    const CompiledCodeEntry* entry = CompiledGame_FindScriptEntry(name);
    if (entry == nullptr) return false;
    VM_MakeMethod(out, entry->scriptRoutine, nullptr);
    return true;
}

// A new struct of a saved class: a struct of one of the game's constructors (struct literals included) gets
// its class name and the constructor's static object as prototype again, as the constructor gave them.
bool MakeSavedStruct(const char* className, RValue* out)
{
    RValue_InitNewObject(out);
    ZBObjectBase* made = out->obj;
    if (made == nullptr || className == nullptr || className[0] == 0) return true;
    if (const CompiledCodeEntry* entry = CompiledGame_FindScriptEntry(className)) {
        VM_SetClassName(made, entry->frameName);
        if (CScript* script = Script_FindByFunction(entry->scriptRoutine))
            VM_SetPrototype(made, script->GetStaticObject());
    }
    return true;
}

// The loaded instance of an id: registered ones first, then those of every run-time room (a persistent room
// other than the current one keeps its instances out of the id table).
ZBObjectBase* LoadedInstance(int32_t id)
{
    if (CInstance* found = CInstance_FindById(id)) return found;
    for (int32_t r = 0; r < Room_Number(); ++r) {
        const CRoom* room = Room_RunTime(r);
        if (room == nullptr) continue;
        for (CInstance* i = room->ActiveHead(); i != nullptr; i = i->m_roomNext)
            if (i->m_id == id) return i;
        for (CInstance* i = room->DeactivatedHead(); i != nullptr; i = i->m_roomNext)
            if (i->m_id == id) return i;
    }
    return nullptr;
}

// "Save game" and "Load game" for the debugger, for data of the newer tool version that is not quiet.
void DebuggerNote(const char* text)
{
    const LibraryDataFlags& flags = Library_DataFlags();
    const LibraryServices& s = Library_Services();
    if (flags.newerTool && !flags.quiet && s.Debug_AddMessage != nullptr) s.Debug_AddMessage(2, text);
}

void FreeOwnedBuffer()
{
    if (g_ownedBuffer != -1) Buffer_Free(g_ownedBuffer);
    g_ownedBuffer = -1;
}

bool Queue(IBuffer* buffer)
{
    if (g_ownedBuffer != -1) {
        DiagnosticConsole.Output("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    g_queued = buffer;
    return true;
}

// ---- built-ins

void F_GameSave(BUILTIN_ARGS)
{
    Game_SaveToFile(Arg_GetString(args, 0));
}

void F_GameSaveBuffer(BUILTIN_ARGS)
{
    Game_SaveToBuffer(Arg_GetInt32(args, 0));
}

void F_GameLoad(BUILTIN_ARGS)
{
    Game_LoadFromFile(Arg_GetString(args, 0));
}

void F_GameLoadBuffer(BUILTIN_ARGS)
{
    Game_LoadFromBuffer(Arg_GetInt32(args, 0));
}

const BuiltinTableEntry kGameSaveLoadEntries[] = {
    {"game_load", F_GameLoad, 1, 0},
    {"game_save", F_GameSave, 1, 0},
    {"game_save_buffer", F_GameSaveBuffer, 1, 0},
    {"game_load_buffer", F_GameLoadBuffer, 1, 0},
};

} // namespace

void Game_WriteSavedGame(IBuffer* buffer)
{
    CBufferValueStream out(buffer);
    WriteValues(&out);
    Variable_SaveGlobals(&out);
    g_CameraManager.Serialise(&out);
    int32_t count = Room_Number();
    out.WriteS32(count);
    out.WriteS32(Room_LastInstanceId);
    out.WriteS32(Room_LastTileId);
    for (int32_t i = 0; i < count; ++i) {
        const CRoom* room = Room_RunTime(i);
        out.WriteS32(room != nullptr ? 1 : 0);
        if (room != nullptr) Room_Serialise(room, &out);
    }
    IO_SaveVirtualKeys(buffer);
}

void Game_SaveToFile(const char* name)
{
    int32_t index = Buffer_Create(kSaveFileInitialSize, BUFFER_GROW, 1);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) return;
    Game_WriteSavedGame(buffer);
    DebuggerNote("Save game");
    if (!LoadSave_WriteSaveFile(name, buffer->Data(), static_cast<size_t>(buffer->UsedSize())))
        DiagnosticConsole.Output("WARNING: Game save failed, %s cannot be written\n", name != nullptr ? name : "");
    Buffer_Free(index);
}

bool Game_SaveToBuffer(int32_t bufferIndex)
{
    IBuffer* buffer = Buffer_Get(bufferIndex);
    if (buffer == nullptr) return false;
    Game_WriteSavedGame(buffer);
    DebuggerNote("Save game");
    return true;
}

void Game_LoadFromFile(const char* name)
{
    if (name == nullptr) {
        DiagnosticConsole.Output("WARNING: Game load failed, null filename passed\n");
        return;
    }
    std::string path;
    if (LoadSave_ExistsInSaveArea(name)) {
        LoadSave_TranslateSavePath(path, name);
    } else if (LoadSave_ExistsInBundle(name)) {
        LoadSave_TranslateBundlePath(path, name);
    }
    std::vector<uint8_t> bytes;
    if (path.empty() || !LoadSave_ReadWholeFile(path, bytes) || bytes.size() > static_cast<size_t>(BUFFER_MAX_SIZE)) {
        DiagnosticConsole.Output("WARNING: Game load failed, %s not found\n", path.empty() ? name : path.c_str());
        return;
    }
    int32_t index = Buffer_Create(bytes.empty() ? 1 : static_cast<int32_t>(bytes.size()), BUFFER_GROW, 1);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        DiagnosticConsole.Output("WARNING: No buffer available for %d\n", index);
        return;
    }
    if (!bytes.empty()) buffer->WriteBytes(bytes.data(), 1, static_cast<int32_t>(bytes.size()));
    buffer->Seek(BUFFER_SEEK_START, 0);
    if (!Queue(buffer)) {
        Buffer_Free(index);
        return;
    }
    g_ownedBuffer = index;
    DebuggerNote("Load game");
}

bool Game_LoadFromBuffer(int32_t bufferIndex)
{
    if (g_ownedBuffer != -1) {
        DiagnosticConsole.Output("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    IBuffer* buffer = Buffer_Get(bufferIndex);
    if (buffer == nullptr) {
        DiagnosticConsole.Output("WARNING: No buffer available for %d\n", bufferIndex);
        return false;
    }
    if (!Queue(buffer)) return false;
    DebuggerNote("Load game");
    return true;
}

bool Game_CheckSavedGame(IBuffer* buffer)
{
    buffer->Seek(BUFFER_SEEK_START, 0);
    CBufferValueStream in(buffer);
    SavedGameValues v;
    if (!ReadValues(&in, v)) {
        // A buffer that does not start with the tag is no saved game: it loads nothing, quietly.
        if (v.tag == GAME_SAVE_TAG) Refuse("the saved game values are cut short");
        return false;
    }
    if (static_cast<uint32_t>(v.gameId) != GeneralInfo_Get().gameId)
        return Refuse("the save belongs to another game");
    {
        // The globals' reader raises an error for damage; the check reports it as a refused load instead.
        ErrorSilenceScope quiet;
        if (!Variable_CheckGlobals(&in)) return Refuse("the saved globals are damaged or of another version");
    }
    {
        // The set's destructor keeps its cameras (the program's own set outlives the heap): the cameras read
        // for the check go with it here, whether the record was whole or not.
        CViewCameraSet scratch;
        const bool cameras = scratch.ReadSaveState(&in);
        scratch.FreeAll();
        if (!cameras) return Refuse("the saved cameras are damaged");
    }
    if (!CheckRooms(&in)) return false;
    if (!IO_CheckVirtualKeys(buffer)) return Refuse("the saved virtual keys are damaged");
    return true;
}

bool Game_ProcessQueuedLoad()
{
    IBuffer* buffer = g_queued;
    g_queued = nullptr;
    if (buffer == nullptr) return false;
    // Everything is read once without changing anything; only a save that reads whole is loaded, so a damaged
    // one (or another game's) leaves the running game as it was.
    ValueSave_BeginMethodBinding();
    bool ok = Game_CheckSavedGame(buffer);
    ValueSave_EndMethodBinding(nullptr); // what the check read is thrown away
    if (ok) {
        buffer->Seek(BUFFER_SEEK_START, 0);
        CBufferValueStream in(buffer);
        SavedGameValues v;
        ok = ReadValues(&in, v);
        if (ok) ApplyValues(v);
        // Methods of the globals and of the instances are bound once every instance has been read.
        ValueSave_BeginMethodBinding();
        ok = ok && Variable_LoadGlobals(&in);
        ok = ok && g_CameraManager.ReadSaveState(&in);
        ok = ok && ReadRooms(&in, v.room);
        ValueSave_EndMethodBinding(LoadedInstance);
        ok = ok && IO_LoadVirtualKeys(buffer);
        if (!ok) DiagnosticConsole.Output("WARNING: Game load failed halfway, the game may be damaged\n");
    }
    FreeOwnedBuffer();
    return ok;
}

void Game_SetRequestedSave(const char* name)
{
    g_requestedSave = name != nullptr ? name : "";
}

void Game_LoadRequestedSave()
{
    if (!g_requestedSave.empty()) Game_LoadFromFile(g_requestedSave.c_str());
}

void Game_ClearQueuedLoad()
{
    g_requestedSave.clear();
    g_queued = nullptr;
    FreeOwnedBuffer();
}

void GameSaveLoad_Install()
{
    Game_ClearQueuedLoad();
    ValueSaveHooks hooks;
    hooks.nameOf = SavedMethodName;
    hooks.make = MakeSavedMethod;
    hooks.makeStruct = MakeSavedStruct;
    ValueSave_SetHooks(hooks);
}

const BuiltinTableEntry* GameSaveLoadBuiltins_Table(size_t* count)
{
    *count = sizeof(kGameSaveLoadEntries) / sizeof(kGameSaveLoadEntries[0]);
    return kGameSaveLoadEntries;
}
