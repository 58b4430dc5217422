/*
 * Gives scripts their functions for reading and changing object types and rooms by index. Each
 * function fetches its arguments, looks up the type or room and works on that record directly;
 * most setters do nothing when the index names none, while parent changes, deletion and room
 * assignment raise script errors. View functions share one lookup that also checks the view
 * number. InitRoomObjectResourceFunctions registers the tables at the end, two of them depending
 * on the general info of the game.
 */
#include "sequence/RoomObjectBuiltins.h"

#include <cstring>

#include "core/ArgumentFetch.h"
#include "core/CInstance.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "datafile/GeneralInfo.h"
#include "room/Cameras.h"
#include "room/EventLists.h"
#include "room/ObjectTypes.h"
#include "room/Room.h"
#include "room/RoomTable.h"
#include "script/BuiltinFunctions.h"
#include "script/BuiltinResults.h"
#include "script/BuiltinTable.h"

namespace {

constexpr int32_t kViewCount = 8;

// ---------------------------------------------------------------- object types

CObjectDef* TypeArg(RValue* args, int index)
{
    return Object_FindByIndex(Arg_GetInt32(args, index));
}

// Getters: a field of the type as a real, or the default when the index names no type.
template <typename Fn> void TypeQuery(RValue& result, RValue* args, double missing, Fn&& get)
{
    // The callback runs on an existing type and so needs no null check. Callers pass -1 as the
    // default for indices and 0 for flags, which makes a missing type read like one without a
    // sprite or parent, or with the flag off.
    const CObjectDef* type = TypeArg(args, 0);
    Builtin_SetReal(result, type != nullptr ? static_cast<double>(get(*type)) : missing);
}

// Changes the one bit passed and leaves the type's other flags alone.
void SetFlag(RValue* args, uint32_t flag)
{
    CObjectDef* type = TypeArg(args, 0);
    if (type == nullptr) return;
    if (Arg_GetBool(args, 1))
        type->m_flags |= flag;
    else
        type->m_flags &= ~flag;
}

void F_ObjectExists(BUILTIN_ARGS)
{
    Builtin_SetReal(result, TypeArg(args, 0) != nullptr ? 1.0 : 0.0);
}
void F_ObjectGetName(BUILTIN_ARGS)
{
    const char* name = Object_GetName(Arg_GetInt32(args, 0));
    RValue_Free(&result);
    // A missing name is turned into an empty string, so scripts always get a string back.
    RValue_SetString(&result, name != nullptr ? name : "");
}
void F_ObjectGetSprite(BUILTIN_ARGS)
{
    TypeQuery(result, args, -1.0, [](const CObjectDef& t) { return t.m_spriteIndex; });
}
void F_ObjectGetMask(BUILTIN_ARGS)
{
    TypeQuery(result, args, -1.0, [](const CObjectDef& t) { return t.m_maskIndex; });
}
void F_ObjectGetParent(BUILTIN_ARGS)
{
    TypeQuery(result, args, -1.0, [](const CObjectDef& t) { return t.m_parentIndex; });
}
void F_ObjectGetSolid(BUILTIN_ARGS)
{
    TypeQuery(result, args, 0.0, [](const CObjectDef& t) { return (t.m_flags & OBJECT_SOLID) != 0 ? 1 : 0; });
}
void F_ObjectGetVisible(BUILTIN_ARGS)
{
    TypeQuery(result, args, 0.0, [](const CObjectDef& t) { return (t.m_flags & OBJECT_VISIBLE) != 0 ? 1 : 0; });
}
void F_ObjectGetPersistent(BUILTIN_ARGS)
{
    TypeQuery(result, args, 0.0, [](const CObjectDef& t) { return (t.m_flags & OBJECT_PERSISTENT) != 0 ? 1 : 0; });
}
void F_ObjectGetPhysics(BUILTIN_ARGS)
{
    TypeQuery(result, args, 0.0, [](const CObjectDef& t) { return t.m_usesPhysics ? 1 : 0; });
}
void F_ObjectIsAncestor(BUILTIN_ARGS)
{
    const CObjectDef* type = TypeArg(args, 0);
    // The second argument is fetched after the type is known to exist; a missing type simply
    // answers 0.
    Builtin_SetReal(result, type != nullptr && type->HasAncestor(Arg_GetInt32(args, 1)) ? 1.0 : 0.0);
}
void F_ObjectSetSprite(BUILTIN_ARGS)
{
    if (CObjectDef* type = TypeArg(args, 0)) type->m_spriteIndex = Arg_GetInt32(args, 1);
}
void F_ObjectSetMask(BUILTIN_ARGS)
{
    if (CObjectDef* type = TypeArg(args, 0)) type->m_maskIndex = Arg_GetInt32(args, 1);
}
void F_ObjectSetSolid(BUILTIN_ARGS)
{
    SetFlag(args, OBJECT_SOLID);
}
void F_ObjectSetVisible(BUILTIN_ARGS)
{
    SetFlag(args, OBJECT_VISIBLE);
}
void F_ObjectSetPersistent(BUILTIN_ARGS)
{
    SetFlag(args, OBJECT_PERSISTENT);
}
// Making a type its own parent or naming a missing type is ignored, while a missing parent or a
// cycle is an error. The checks come before Object_SetParent, so a refused call changes nothing.
void F_ObjectSetParent(BUILTIN_ARGS)
{
    const int32_t index = Arg_GetInt32(args, 0);
    const int32_t parent = Arg_GetInt32(args, 1);
    if (index == parent) return;
    if (Object_FindByIndex(index) == nullptr) return;
    // Any negative number means no parent and is passed on as -1.
    if (parent < 0) {
        Object_SetParent(index, -1);
        return;
    }
    const CObjectDef* parentType = Object_FindByIndex(parent);
    // Both refusals leave the type with its old parent and inherited events.
    if (parentType == nullptr) VM_ThrowErrorText("Setting a non-existing parent.");
    // If type 2 descends from type 1, giving type 1 the parent 2 is caught here, because 2 already
    // has 1 as an ancestor. A loop would leave walks up the parent chain without an end.
    if (parentType->HasAncestor(index)) VM_ThrowErrorText("Creating a cycle in the parent relation.");
    Object_SetParent(index, parent);
}
void F_ObjectAdd(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Object_Add());
}
void F_ObjectDelete(BUILTIN_ARGS)
{
    // Set first so that the result already holds 0 if the error below is raised.
    Builtin_SetReal(result, 0.0);
    const int32_t index = Arg_GetInt32(args, 0);
    if (Object_FindByIndex(index) == nullptr) VM_ThrowErrorText("Trying to delete non-existing object.");
    Builtin_SetReal(result, Object_Delete(index) ? 1.0 : 0.0);
}
void F_ObjectEventAdd(BUILTIN_ARGS)
{
    DiagnosticConsole.Output("object_event_add :: deprecated function\n");
}
void F_ObjectEventClear(BUILTIN_ARGS)
{
    CObjectDef* type = TypeArg(args, 0);
    if (type == nullptr) return;
    // Only an event the type defines itself is cleared; the event map keeps it, the per-event lists are rebuilt.
    if (type->FindOwnEvent(Arg_GetInt32(args, 1), Arg_GetInt32(args, 2)) == nullptr) return;
    Object_RebuildEventLists();
}

// ---------------------------------------------------------------- rooms

CRoom* RoomArg(RValue* args, int index)
{
    return Room_Data(Arg_GetInt32(args, index));
}

// The view record of a room; null for a missing room, a view index outside 0..7 or an empty view slot.
CRoomView* ViewArg(RValue* args)
{
    CRoom* room = RoomArg(args, 0);
    // The unsigned cast lets one comparison refuse both ends of the range: -1 becomes 4294967295,
    // which is not below 8.
    const uint32_t view = static_cast<uint32_t>(Arg_GetInt32(args, 1));
    if (room == nullptr || view >= static_cast<uint32_t>(kViewCount)) return nullptr;
    return room->m_views[view];
}

void F_RoomExists(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Room_Exists(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}
void F_RoomGetName(BUILTIN_ARGS)
{
    RValue_Free(&result);
    RValue_SetString(&result, Room_Name(Arg_GetInt32(args, 0)));
}
void F_RoomSetWidth(BUILTIN_ARGS)
{
    if (CRoom* room = RoomArg(args, 0)) room->m_width = Arg_GetInt32(args, 1);
}
void F_RoomSetHeight(BUILTIN_ARGS)
{
    if (CRoom* room = RoomArg(args, 0)) room->m_height = Arg_GetInt32(args, 1);
}
void F_RoomSetCaption(BUILTIN_ARGS)
{
    CRoom* room = RoomArg(args, 0);
    if (room == nullptr) return;
    const char* text = Arg_GetString(args, 1);
    if (text == nullptr) text = "";
    // Counts the terminating zero too, so "Hall" takes 5 bytes and memcpy brings the end of the
    // string along.
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(MM_ALLOC(n, false));
    std::memcpy(copy, text, n);
    // The old caption is freed after the copy is made, so a text that points at that very caption
    // is still readable while it is copied. The copy comes from MM_ALLOC because the next call
    // releases it with MM_FREE.
    MM_FREE(room->m_caption);
    room->m_caption = copy;
}
void F_RoomSetPersistent(BUILTIN_ARGS)
{
    if (CRoom* room = RoomArg(args, 0)) room->m_persistent = Arg_GetBool(args, 1);
}
void F_RoomSetBackgroundColour(BUILTIN_ARGS)
{
    CRoom* room = RoomArg(args, 0);
    if (room == nullptr) return;
    // The cast keeps the bit pattern, so a negative argument still ends up as the same 32 colour
    // bits.
    room->m_colour = static_cast<uint32_t>(Arg_GetInt32(args, 1));
    room->m_showColour = Arg_GetBool(args, 2);
}
void F_RoomSetViewport(BUILTIN_ARGS)
{
    CRoomView* view = ViewArg(args);
    // Leaving here means a missing room or view is ignored without an error and the remaining
    // arguments are not fetched.
    if (view == nullptr) return;
    view->visible = Arg_GetBool(args, 2);
    view->portX = Arg_GetInt32(args, 3);
    view->portY = Arg_GetInt32(args, 4);
    view->portWidth = Arg_GetInt32(args, 5);
    view->portHeight = Arg_GetInt32(args, 6);
}
void F_RoomGetViewport(BUILTIN_ARGS)
{
    const CRoomView* view = ViewArg(args);
    // The order is visible, x, y, width, height, the same as arguments 2 to 6 of
    // F_RoomSetViewport. A missing view gives five zeros, so scripts can index the array without
    // testing it first.
    const double values[5] = {view != nullptr && view->visible ? 1.0 : 0.0,
                              view != nullptr ? static_cast<double>(view->portX) : 0.0,
                              view != nullptr ? static_cast<double>(view->portY) : 0.0,
                              view != nullptr ? static_cast<double>(view->portWidth) : 0.0,
                              view != nullptr ? static_cast<double>(view->portHeight) : 0.0};
    RValue_Free(&result);
    RValue_MakeNewArray(&result);
    for (int i = 0; i < 5; ++i) {
        RValue r = RValue_MakeReal(values[i]);
        RValue_SetArrayElement(&result, &r, nullptr, i);
    }
}
void F_RoomSetViewEnabled(BUILTIN_ARGS)
{
    if (CRoom* room = RoomArg(args, 0)) room->m_viewsEnabled = Arg_GetBool(args, 1);
}
void F_RoomAdd(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Room_Add());
}
void F_RoomDuplicate(BUILTIN_ARGS)
{
    const int32_t copy = Room_Duplicate(Arg_GetInt32(args, 0));
    // The script gets the new room's index before the cameras are handled; if that index names no
    // room there is nothing more to do.
    Builtin_SetReal(result, copy);
    CRoom* room = Room_Data(copy);
    if (room == nullptr) return;
    // The copy's cameras belong to a room of the table now: the clean-up of cloned cameras at a room change must
    // leave them alone.
    for (CRoomView* view : room->m_views) {
        // Skips empty view slots and views without a camera, for which the id is -1.
        if (view == nullptr || view->cameraId == -1) continue;
        if (CViewCamera* camera = g_CameraManager.GetCamera(view->cameraId)) camera->m_madeByRoomCopy = 0;
    }
}
void F_RoomAssign(BUILTIN_ARGS)
{
    if (!Room_Assign(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1))) VM_ThrowErrorText("Error assigning a room.");
}
void F_RoomInstanceAdd(BUILTIN_ARGS)
{
    // Stays as the answer when the room doesn't exist; otherwise the value from AddInstanceRecord
    // replaces it.
    Builtin_SetReal(result, -1.0);
    CRoom* room = RoomArg(args, 0);
    if (room == nullptr) return;
    Builtin_SetReal(result,
                    room->AddInstanceRecord(Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), Arg_GetInt32(args, 3)));
}
void F_RoomInstanceClear(BUILTIN_ARGS)
{
    // The stored instances of the room record are kept: clearing them would leave the run-time copies that share
    // the record's list pointing at nothing.
    (void)RoomArg(args, 0);
}
void F_RoomGetCamera(BUILTIN_ARGS)
{
    const CRoomView* view = ViewArg(args);
    // A missing view and a view without a camera both answer -1, so a script can't tell them
    // apart.
    Builtin_SetReal(result, view != nullptr ? view->cameraId : -1);
}
void F_RoomSetCamera(BUILTIN_ARGS)
{
    CRoom* room = RoomArg(args, 0);
    CRoomView* view = ViewArg(args);
    // The id is stored without checking that such a camera exists, and F_RoomGetCamera returns the
    // same number.
    if (room != nullptr && view != nullptr) view->cameraId = Arg_GetInt32(args, 2);
}

// The number in each row is the argument count. It has to cover the highest index the function
// fetches: F_ObjectEventClear reads arguments 0 to 2 and so is listed with 3.
const BuiltinTableEntry kObjectFunctions[] = {
    {"object_exists", F_ObjectExists, 1},
    {"object_get_name", F_ObjectGetName, 1},
    {"object_get_sprite", F_ObjectGetSprite, 1},
    {"object_get_mask", F_ObjectGetMask, 1},
    {"object_get_parent", F_ObjectGetParent, 1},
    {"object_get_solid", F_ObjectGetSolid, 1},
    {"object_get_visible", F_ObjectGetVisible, 1},
    {"object_get_persistent", F_ObjectGetPersistent, 1},
    {"object_get_physics", F_ObjectGetPhysics, 1},
    {"object_is_ancestor", F_ObjectIsAncestor, 2},
    {"object_set_sprite", F_ObjectSetSprite, 2},
    {"object_set_mask", F_ObjectSetMask, 2},
    {"object_set_solid", F_ObjectSetSolid, 2},
    {"object_set_visible", F_ObjectSetVisible, 2},
    {"object_set_persistent", F_ObjectSetPersistent, 2},
    {"object_set_parent", F_ObjectSetParent, 2},
    {"object_add", F_ObjectAdd, 0},
    {"object_delete", F_ObjectDelete, 1},
    {"object_event_add", F_ObjectEventAdd, 4},
    {"object_event_clear", F_ObjectEventClear, 3},
};

// The two spellings of the background colour function share one implementation; a change there
// affects both.
const BuiltinTableEntry kRoomSettings[] = {
    {"room_exists", F_RoomExists, 1},
    {"room_get_name", F_RoomGetName, 1},
    {"room_set_width", F_RoomSetWidth, 2},
    {"room_set_height", F_RoomSetHeight, 2},
    {"room_set_caption", F_RoomSetCaption, 2},
    {"room_set_persistent", F_RoomSetPersistent, 2},
    {"room_set_background_color", F_RoomSetBackgroundColour, 3},
    {"room_set_background_colour", F_RoomSetBackgroundColour, 3},
};
// Kept apart from the other room tables because it is registered on a condition; a function added
// here is absent from games without the newerTool flag.
const BuiltinTableEntry kRoomViewports[] = {
    {"room_set_viewport", F_RoomSetViewport, 7},
    {"room_get_viewport", F_RoomGetViewport, 2},
};
const BuiltinTableEntry kRoomRecords[] = {
    {"room_set_view_enabled", F_RoomSetViewEnabled, 2},
    {"room_add", F_RoomAdd, 0},
    {"room_duplicate", F_RoomDuplicate, 1},
    {"room_assign", F_RoomAssign, 2},
    {"room_instance_add", F_RoomInstanceAdd, 4},
    {"room_instance_clear", F_RoomInstanceClear, 1},
};
// A separate table for the same reason as the viewports, although both are tested on their own
// below.
const BuiltinTableEntry kRoomCameras[] = {
    {"room_get_camera", F_RoomGetCamera, 2},
    {"room_set_camera", F_RoomSetCamera, 3},
};

// Taking the array by reference keeps its length in the type; a pointer parameter would lose it
// before the call below.
template <size_t N> void Register(const BuiltinTableEntry (&table)[N])
{
    Code_Function_AddTable(table);
}

} // namespace

void InitRoomObjectResourceFunctions()
{
    // Read once, here, so the general info must be loaded before this function is called; a later
    // change of the flag adds or removes no functions.
    const bool newerTool = GeneralInfo_Get().newerTool;
    Register(kObjectFunctions);
    Register(kRoomSettings);
    if (newerTool) Register(kRoomViewports);
    Register(kRoomRecords);
    if (newerTool) Register(kRoomCameras);
}
