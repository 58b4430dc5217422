/*
 * Turns the running game's state into the reply fields the debugger reads: values, instances,
 * object members, globals, data structures, buffers, arrays and surface pixels. Nearly everything
 * ends in Debug_WriteValue, which sends structs and arrays as references that a later request can
 * hand back for Debug_WriteArray to resolve. Methods that take a DebugReader read their own
 * request fields, and in the same order as the debugger wrote them. Replies that may be large are
 * held to the writer's budget and fall back to a short "missing" form. Debug_SetDSElement is the
 * one method here that changes game data.
 */
#include "debug/DebugValues.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/BuiltinVariables.h"
#include "core/CInstance.h"
#include "core/Console.h"
#include "core/GCHeap.h"
#include "core/MemoryManager.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RefString.h"
#include "core/RunTimeError.h"
#include "core/VariableNames.h"
#include "core/ZBObjectBase.h"
#include "datafile/GeneralInfo.h"
#include "debug/DebugReferences.h"
#include "debug/DebugWire.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"
#include "io/Buffer.h"
#include "io/BufferTable.h"
#include "library/DsGrid.h"
#include "library/DsList.h"
#include "library/DsMap.h"
#include "library/DsPriority.h"
#include "library/DsQueue.h"
#include "library/DsStack.h"
#include "library/DsTables.h"
#include "objectmodel/Properties.h"
#include "render/GRDevice.h"
#include "render/PixelReadback.h"
#include "render/Surfaces.h"
#include "render/TextureTable.h"
#include "room/Room.h"

namespace {

// Stands in place of a body that cannot be sent, and for the path and timeline index of an
// instance without path data. Read as a signed number it is -1.
constexpr uint32_t kMissing = 0xFFFFFFFFu;

// Only a null or KIND_UNSET slot counts as absent. A variable that holds undefined is still
// listed.
bool IsSet(const RValue* v)
{
    return v != nullptr && RValue_Kind(v) != KIND_UNSET;
}

void WriteValues(DebugWriter& out, RValue* values, int32_t from, int32_t count)
{
    // The caller must already have limited from and count to the elements that exist.
    for (int32_t i = 0; i < count; ++i)
        Debug_WriteValue(out, &values[from + i]);
}

// A data-structure element the debugger may set: the slot, or null when the position is outside.
RValue* ElementSlot(uint32_t kind, int32_t index, int32_t position, int32_t row)
{
    // Positions mean the same here as in WriteDSBody, so the debugger can set an element by the
    // place at which it was listed. The row is used by grids alone. The result points into the
    // structure and may be used only while the caller keeps the structure from changing.
    switch (kind) {
    case DEBUG_DS_LIST: {
        CDS_List* list = DS_ListTable().Get(index);
        return list != nullptr ? list->Get(position) : nullptr;
    }
    case DEBUG_DS_MAP: {
        CDS_Map* map = DS_MapTable().Get(index);
        if (map == nullptr || position < 0 || position >= map->Size()) return nullptr;
        RValue* found = nullptr;
        int32_t at = 0;
        // A map has no positions of its own: the place in its walking order serves as one, and the
        // walk goes on to the end after the match. It names the same entry as in an earlier
        // listing only while the map's order is unchanged.
        map->ForEachEntry([&](const RValue*, const RValue* value) {
            if (at++ == position) found = const_cast<RValue*>(value);
        });
        return found;
    }
    case DEBUG_DS_STACK: {
        CDS_Stack* stack = DS_StackTable().Get(index);
        if (stack == nullptr || position < 0 || position >= stack->Size()) return nullptr;
        // Stack positions count down from the top: with 5 elements, position 0 is m_elements[4]
        // and position 4 is m_elements[0].
        return &stack->m_elements[stack->m_count - 1 - position];
    }
    case DEBUG_DS_QUEUE: {
        CDS_Queue* queue = DS_QueueTable().Get(index);
        if (queue == nullptr || position < 0 || position >= queue->Size()) return nullptr;
        return queue->Head() + position;
    }
    case DEBUG_DS_PRIORITY: {
        CDS_Priority* priority = DS_PriorityTable().Get(index);
        if (priority == nullptr || position < 0 || position >= priority->Size()) return nullptr;
        // Only the value can be set this way; its priority stays as it was.
        return &priority->m_values[position];
    }
    case DEBUG_DS_GRID: {
        CDS_Grid* grid = DS_GridTable().Get(index);
        // For a grid the position is the column.
        if (grid == nullptr || !grid->Inside(position, row)) return nullptr;
        return grid->Cell(position, row);
    }
    default:
        return nullptr;
    }
}

} // namespace

void Debug_WriteValue(DebugWriter& out, const RValue* value)
{
    // The kind goes out whole, but the switch looks at its low 28 bits only, so flags in the top
    // four bits do not change which payload follows. Kinds without a case send no payload, and the
    // reader must expect none.
    out.U32(value->kind);
    switch (value->kind & 0x0FFFFFFFu) {
    case KIND_REAL:
    case KIND_BOOL:
        out.F64(value->real);
        break;
    case KIND_STRING:
        out.NamedString(value->str != nullptr ? value->str->Text() : nullptr);
        break;
    case KIND_ARRAY:
        // The address never leaves the process; a null array gives reference 0.
        out.U64(Debug_ObjectReference(reinterpret_cast<ZBObjectBase*>(value->arr)));
        break;
    case KIND_PTR:
    case KIND_INT64:
        out.U64(static_cast<uint64_t>(value->v64));
        break;
    case KIND_OBJECT:
        out.U64(Debug_ObjectReference(value->obj));
        // The object's own kind follows its reference, so the debugger can tell arrays, structs
        // and other objects apart without a second request.
        out.S32(value->obj != nullptr ? value->obj->m_kind : 0);
        break;
    case KIND_INT32:
        out.S32(value->v32);
        break;
    default:
        break;
    }
}

namespace {

// Fields 57 to 74 of the instance record: the physics body's figures, read through the built-in instance
// variables of the same names so that the debugger sees what the game's code sees. Flags go as words, the rest
// as f32; all are 0 without a body, and a getter that fails or gives no number gives 0.
struct DebugPhysicsField
{
    // The key for the built-in variable lookup, so it must match the variable's name exactly.
    const char* name;
    bool word;
};
// The order of the table is the order on the wire. Its 18 entries fill fields 57 to 74, so adding,
// removing or moving one shifts what the debugger reads after it.
constexpr DebugPhysicsField kDebugPhysicsFields[] = {
    {"phy_active", true},         {"phy_fixed_rotation", true},    {"phy_angular_velocity", false},
    {"phy_linear_velocity_x", false}, {"phy_linear_velocity_y", false}, {"phy_speed_x", false},
    {"phy_speed_y", false},       {"phy_position_x", false},       {"phy_position_y", false},
    {"phy_rotation", false},      {"phy_bullet", true},            {"phy_com_x", false},
    {"phy_com_y", false},         {"phy_dynamic", true},           {"phy_kinematic", true},
    {"phy_inertia", false},       {"phy_mass", false},             {"phy_sleeping", true},
};

void WritePhysicsFields(DebugWriter& out, CInstance* inst)
{
    const bool body = inst->m_physicsObject != nullptr;
    for (const DebugPhysicsField& field : kDebugPhysicsFields) {
        double value = 0;
        // Without a body no getter is looked up or called, yet the loop still writes each field,
        // which keeps the record's length constant.
        const BuiltinVariableDef* entry = body ? Variable_BuiltIn_Entry(Variable_BuiltIn_Find(field.name)) : nullptr;
        if (entry != nullptr && entry->getter != nullptr) {
            // Starting as undefined gives RValue_Free below a valid value even when the getter
            // throws before storing one.
            RValue v = RValue_MakeUndefined();
            try {
                const uint32_t k = entry->getter(inst, ARRAY_INDEX_NONE, &v) ? RValue_Kind(&v) : KIND_UNDEFINED;
                // Other kinds are not converted and leave the field at 0.
                if (k == KIND_REAL || k == KIND_BOOL || k == KIND_INT32 || k == KIND_INT64) value = RValue_ToReal(&v);
            } catch (const ZBQILException&) {
                value = 0;
            }
            RValue_Free(&v);
        }
        if (field.word)
            out.U32(static_cast<uint32_t>(value > 0.5 ? 1 : 0));
        else
            out.F32(static_cast<float>(value));
    }
}

} // namespace

// The fields before the variables carry no names or tags, so their order and widths are the
// format. Up to the sprite's scaled origin there are 56 of them, which is why the physics fields
// begin at 57. Data the instance lacks is replaced by a filler word instead of being left out.
void Debug_WriteInstance(DebugWriter& out, CInstance* inst)
{
    const CInstancePathTimeline* pt = inst->m_pathTimeline;
    out.U32(static_cast<uint32_t>(inst->m_id));
    out.U32(static_cast<uint32_t>(inst->m_objectIndex));
    for (float f : {inst->m_x, inst->m_y, inst->m_direction, inst->m_friction, inst->m_gravity,
                    inst->m_gravityDirection, inst->m_hspeed, inst->m_vspeed, inst->m_speed, inst->m_xPrevious,
                    inst->m_yPrevious})
        out.F32(f);
    out.U32(static_cast<uint32_t>(inst->m_spriteIndex));
    out.F32(inst->m_imageAlpha);
    out.F32(inst->m_imageAngle);
    out.U32(inst->m_imageBlend);
    // A negative index or an unknown sprite gives null here, and the frame count, size and origin
    // below then go out as 0.
    const CSprite* sprite = inst->m_spriteIndex >= 0 ? Sprite_Get(inst->m_spriteIndex) : nullptr;
    out.F32(inst->GetImageIndex());
    out.U32(sprite != nullptr ? static_cast<uint32_t>(sprite->FrameCount()) : 0);
    out.F32(inst->m_imageSpeed);
    out.F32(inst->m_imageXScale);
    out.F32(inst->m_imageYScale);
    // Twelve alarm words are sent whatever INSTANCE_ALARM_COUNT is; places past the instance's own
    // alarms are -1.
    for (int32_t i = 0; i < 12; ++i)
        out.U32(static_cast<uint32_t>(i < INSTANCE_ALARM_COUNT ? inst->m_alarms[i] : -1));
    out.U32(pt != nullptr ? static_cast<uint32_t>(pt->pathIndex) : kMissing);
    out.F32(pt != nullptr ? pt->pathPosition : 0.0f);
    out.F32(pt != nullptr ? pt->pathPositionPrevious : 0.0f);
    out.U32(pt != nullptr ? static_cast<uint32_t>(pt->pathEndAction) : 0);
    out.F32(pt != nullptr ? pt->pathScale : 0.0f);
    out.F32(pt != nullptr ? pt->pathSpeed : 0.0f);
    out.F32(pt != nullptr ? pt->pathOrientation : 0.0f);
    out.F32(inst->m_xStart);
    out.F32(inst->m_yStart);
    out.U32(inst->Has(INSTANCE_PERSISTENT) ? 1 : 0);
    out.F32(inst->m_depth);
    out.U32(inst->Has(INSTANCE_VISIBLE) ? 1 : 0);
    out.S32(inst->m_maskIndex);
    out.U32(inst->Has(INSTANCE_SOLID) ? 1 : 0);
    // bbox_top, bbox_bottom, bbox_left, bbox_right.
    out.S32(inst->m_bbox[1]);
    out.S32(inst->m_bbox[3]);
    out.S32(inst->m_bbox[0]);
    out.S32(inst->m_bbox[2]);
    // The sprite's size and origin scaled by the instance (0 without a sprite).
    out.F32(sprite != nullptr ? static_cast<float>(sprite->m_width) * inst->m_imageXScale : 0.0f);
    out.F32(sprite != nullptr ? static_cast<float>(sprite->m_height) * inst->m_imageYScale : 0.0f);
    out.F32(sprite != nullptr ? static_cast<float>(sprite->m_xorigin) * inst->m_imageXScale : 0.0f);
    out.F32(sprite != nullptr ? static_cast<float>(sprite->m_yorigin) * inst->m_imageYScale : 0.0f);
    WritePhysicsFields(out, inst);
    out.U32(pt != nullptr ? static_cast<uint32_t>(pt->timelineIndex) : kMissing);
    out.U32(inst->Has(INSTANCE_TIMELINE_RUNNING) ? 1 : 0);
    out.F32(pt != nullptr ? pt->timelineSpeed : -1.0f);
    out.F32(pt != nullptr ? pt->timelinePosition : -1.0f);
    out.U32(inst->Has(INSTANCE_TIMELINE_LOOP) ? 1 : 0);
    // This field is present for newer games only, so the reader has to know the tool generation to
    // find where the variable list starts.
    if (GeneralInfo_Get().newerTool) out.F32(static_cast<float>(inst->m_layer));
    DebugCountedList vars(out);
    inst->ForEachVariable([&](int32_t id, RValue* v) {
        if (!IsSet(v)) return;
        out.S32(id);
        Debug_WriteValue(out, v);
        // Counted after the entry is written and only for entries not skipped above, so the count
        // matches what follows it.
        vars.Add();
    });
}

void Debug_WriteObjectMembers(DebugWriter& out, ZBObjectBase* object)
{
    DebugCountedList members(out);
    // Walks from the object up its prototype chain, so own members come first. A name that occurs
    // on several levels is listed once for each.
    for (ZBObjectBase* o = object; o != nullptr; o = o->m_prototype) {
        // Skipping a level moves on to its prototype; the shared base prototype is left out so
        // that its members do not appear under every struct.
        if (o->m_variables == nullptr || o == g_JSObjectPrototype) continue;
        if (o->m_className != nullptr && std::string(o->m_className) == "[[Method]]") continue;
        o->ForEachVariable([&](int32_t id, RValue* v) {
            if (!IsSet(v)) return;
            // Members go out by name here, while instance variables and globals go out by numeric
            // id.
            out.String(Code_Variable_GetName(nullptr, -1, id));
            Debug_WriteValue(out, v);
            members.Add();
        });
    }
}

void Debug_WriteVariables(DebugWriter& out, ZBObjectBase* object, bool all)
{
    DebugCountedList vars(out);
    // The list is opened before this test, so a request that wants no variables still gets a list,
    // with no entries in it.
    if (!all || object == nullptr) return;
    object->ForEachVariable([&](int32_t id, RValue* v) {
        if (!IsSet(v)) return;
        out.S32(id);
        Debug_WriteValue(out, v);
        vars.Add();
    });
}

void Debug_WriteGlobals(DebugWriter& out, bool all)
{
    DebugCountedList globals(out);
    ZBObjectBase* global = GC_GetGlobalObject();
    if (!all || global == nullptr) return;
    global->ForEachVariable([&](int32_t id, RValue* v) {
        // Ids below 100000 are left out, and the rest are sent relative to that base: 100005 goes
        // out as 5.
        if (!IsSet(v) || id < 100000) return;
        // Script references and containers are held as globals too, but are dropped from the
        // listing.
        if (RValue_Kind(v) == KIND_OBJECT && v->obj != nullptr &&
            (v->obj->m_kind == OBJECT_KIND_SCRIPTREF || v->obj->m_kind == OBJECT_KIND_CONTAINER))
            return;
        out.S32(id - 100000);
        Debug_WriteValue(out, v);
        globals.Add();
    });
}

void Debug_WriteInstanceList(DebugWriter& out, bool all)
{
    DebugCountedList list(out);
    if (!all || Run_Room == nullptr) return;
    // Only the id and object index are sent for each instance in the room's active list;
    // Debug_WriteInstance writes the full record of one.
    for (CInstance* inst = Run_Room->ActiveHead(); inst != nullptr; inst = inst->m_roomNext) {
        out.U32(static_cast<uint32_t>(inst->m_id));
        out.U32(static_cast<uint32_t>(inst->m_objectIndex));
        list.Add();
    }
}

// The words carry no labels, so their order alone says which table a count belongs to.
void Debug_WriteDSCounts(DebugWriter& out)
{
    out.U32(static_cast<uint32_t>(DS_ListTable().count));
    out.U32(static_cast<uint32_t>(DS_StackTable().count));
    out.U32(static_cast<uint32_t>(DS_MapTable().count));
    out.U32(static_cast<uint32_t>(DS_QueueTable().count));
    out.U32(static_cast<uint32_t>(DS_PriorityTable().count));
    out.U32(static_cast<uint32_t>(DS_GridTable().count));
}

int32_t Debug_WriteDSRange(DebugWriter& out, int32_t total, int32_t* start)
{
    // The full size is sent even when no elements follow, so the debugger knows which pages it can
    // ask for.
    out.U32(static_cast<uint32_t>(total));
    int32_t count;
    // A negative start asks for the whole structure, which is granted only if it fits in one page;
    // otherwise the count is 0 and the debugger must ask page by page. From 0 up, the count is
    // what remains, limited to a page: a total of 10 with start 7 leaves 3, and start 12 gives -2,
    // raised to 0. Start is changed in place so that the caller indexes from the same element.
    if (*start < 0) {
        *start = 0;
        count = total <= DEBUG_DS_PAGE ? total : 0;
    } else {
        count = total - *start;
        if (count < 0) count = 0;
        if (count > DEBUG_DS_PAGE) count = DEBUG_DS_PAGE;
    }
    out.U32(static_cast<uint32_t>(count));
    return count;
}

namespace {

void WriteDSBody(DebugWriter& out, uint32_t kind, int32_t index, int32_t start);

} // namespace

void Debug_WriteDSContents(DebugWriter& out, DebugReader& in)
{
    const uint32_t kind = in.U32();
    const int32_t index = static_cast<int32_t>(in.U32());
    int32_t start = in.S32();
    out.U32(kind);
    out.U32(static_cast<uint32_t>(index));
    // A negative start is echoed as 0, but WriteDSBody gets the original because the sign selects
    // its whole-structure case.
    out.U32(static_cast<uint32_t>(start < 0 ? 0 : start));
    // If the body would pass the budget, the missing word takes its place after the echoed header,
    // the same answer as for a structure that does not exist.
    Debug_WithinBudget(out, [&] { WriteDSBody(out, kind, index, start); }, [&] { out.U32(kMissing); });
}

namespace {

// The contents of one structure after the entry's header, or the missing word when there is none.
void WriteDSBody(DebugWriter& out, uint32_t kind, int32_t index, int32_t start)
{
    // A case that finds its structure returns after writing it; a break leads to the missing word
    // at the end.
    switch (kind) {
    case DEBUG_DS_LIST: {
        // Taken before the lookup and held until the elements are written, so the list pointer
        // stays usable throughout.
        DS_Lock lock;
        CDS_List* list = DS_ListTable().Get(index);
        if (list == nullptr) break;
        const int32_t n = Debug_WriteDSRange(out, list->Size(), &start);
        for (int32_t i = 0; i < n; ++i)
            Debug_WriteValue(out, list->Get(start + i));
        return;
    }
    case DEBUG_DS_MAP: {
        DS_Lock lock;
        CDS_Map* map = DS_MapTable().Get(index);
        if (map == nullptr) break;
        const int32_t size = map->Size();
        const int32_t n = Debug_WriteDSRange(out, size, &start);
        int32_t at = 0, sent = 0;
        map->ForEachEntry([&](const RValue* key, const RValue* value) {
            // Entries before start are counted but not sent, and those after the page are passed
            // over: start 2 with n 3 sends entries 2, 3 and 4 of the walk.
            if (at++ < start || sent >= n) return;
            Debug_WriteValue(out, key);
            Debug_WriteValue(out, value);
            ++sent;
        });
        for (int32_t i = sent; i < n; ++i)
            DiagnosticConsole.Output("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", size, start, n);
        return;
    }
    case DEBUG_DS_STACK: {
        CDS_Stack* stack = DS_StackTable().Get(index);
        if (stack == nullptr) break;
        const int32_t n = Debug_WriteDSRange(out, stack->Size(), &start);
        for (int32_t i = 0; i < n; ++i)
            Debug_WriteValue(out, &stack->m_elements[stack->m_count - 1 - start - i]);
        return;
    }
    case DEBUG_DS_QUEUE: {
        CDS_Queue* queue = DS_QueueTable().Get(index);
        if (queue == nullptr) break;
        const int32_t n = Debug_WriteDSRange(out, queue->Size(), &start);
        // The head is not asked for when there is nothing to send.
        if (n > 0) WriteValues(out, queue->Head(), start, n);
        return;
    }
    case DEBUG_DS_PRIORITY: {
        CDS_Priority* priority = DS_PriorityTable().Get(index);
        if (priority == nullptr) break;
        const int32_t n = Debug_WriteDSRange(out, priority->Size(), &start);
        for (int32_t i = 0; i < n; ++i) {
            Debug_WriteValue(out, &priority->m_values[start + i]);
            // Each value is followed at once by its priority, always as f64 and without a kind
            // word.
            out.F64(RValue_ToReal(&priority->m_priorities[start + i]));
        }
        return;
    }
    case DEBUG_DS_GRID: {
        CDS_Grid* grid = DS_GridTable().Get(index);
        if (grid == nullptr) break;
        const int32_t w = grid->m_width, h = grid->m_height;
        out.U32(static_cast<uint32_t>(w));
        out.U32(static_cast<uint32_t>(h));
        // Grids are paged by column, not by element: a start of 0 or more asks for that one
        // column, and a negative start for all of them.
        int32_t columns = 1;
        if (start < 0) {
            // The whole grid is sent up to 400 cells: 20 by 20 passes, 21 by 20 sends no columns.
            // The product is taken in 64 bits so that large sizes cannot overflow.
            columns = int64_t{w} * h <= 400 ? w : 0;
            start = 0;
        }
        // A start at or past the width leaves no columns instead of reading outside the grid.
        columns = std::max(0, std::min(columns, w - start));
        out.U32(static_cast<uint32_t>(columns));
        for (int32_t c = 0; c < columns; ++c)
            for (int32_t r = 0; r < h; ++r)
                Debug_WriteValue(out, grid->Cell(start + c, r));
        return;
    }
    default:
        break;
    }
    out.U32(kMissing);
}

} // namespace

// Reads the whole request before touching anything, then replaces one element and answers 1, or 0
// when nothing was changed.
void Debug_SetDSElement(DebugWriter& out, DebugReader& in)
{
    const uint32_t kind = in.U32();
    const int32_t index = static_cast<int32_t>(in.U32());
    const int32_t position = static_cast<int32_t>(in.U32());
    const int32_t row = static_cast<int32_t>(in.U32());
    const uint32_t valueKind = in.U32();
    std::string text;
    double number = 0.0;
    // Kind 1 carries a text with its length; any other kind is read as an f64.
    if (valueKind == 1) {
        uint32_t length = 0;
        const uint8_t* bytes = in.Piece(&length);
        if (bytes != nullptr) text.assign(reinterpret_cast<const char*>(bytes), length);
        // The text ends at its first NUL, whatever the length said.
        text.resize(std::strlen(text.c_str()));
    } else {
        number = in.F64();
    }
    // One test after the last field covers all the reads above, so a cut request changes nothing.
    if (in.Short()) {
        out.U32(0);
        return;
    }
    // Must span both the lookup and the write, since the slot points into the structure.
    DS_Lock lock;
    RValue* slot = ElementSlot(kind, index, position, row);
    if (slot == nullptr) {
        out.U32(0);
        return;
    }
    // Only texts and numbers arrive, which hold nothing the collector must see: no owner is needed.
    RValue_Free(slot);
    *slot = RValue_MakeReal(number);
    // By now the slot holds a plain number, so the old value is already released and nothing is
    // lost when the text takes its place.
    if (valueKind == 1) {
        *slot = RValue_MakeUndefined();
        RValue_SetString(slot, text.c_str());
    }
    out.U32(1);
}

void Debug_WriteBufferPage(DebugWriter& out, DebugReader& in)
{
    const int32_t id = in.S32();
    const uint32_t page = in.U32();
    out.U32(static_cast<uint32_t>(id));
    IBuffer* buffer = id >= 0 ? Buffer_Get(id) : nullptr;
    if (buffer == nullptr) {
        out.U32(kMissing);
        return;
    }
    const int64_t size = buffer->Size();
    // Widened before multiplying, so a large page number cannot wrap round to a small offset.
    int64_t offset = static_cast<int64_t>(page) * DEBUG_BUFFER_PAGE;
    // A page past the end gives the last page: with size 2 * DEBUG_BUFFER_PAGE + 10, page 5 moves
    // back to the third page and its 10 bytes. Taking size - 1 keeps an exact multiple from giving
    // an empty page. An empty buffer gives offset 0 and length 0.
    if (offset >= size) offset = size > 0 ? ((size - 1) / DEBUG_BUFFER_PAGE) * DEBUG_BUFFER_PAGE : 0;
    const int64_t length = std::min<int64_t>(DEBUG_BUFFER_PAGE, size - offset);
    // A page that would pass the reply's budget is answered as for a buffer that does not exist.
    if (!out.Room(6 * 4 + static_cast<size_t>(std::max<int64_t>(length, 0)))) {
        out.U32(kMissing);
        return;
    }
    // These are the six words counted in the budget test above. The offset tells the debugger
    // which page it really got.
    out.U32(static_cast<uint32_t>(size));
    out.U32(static_cast<uint32_t>(buffer->Kind()));
    out.U32(static_cast<uint32_t>(buffer->Alignment()));
    out.U32(static_cast<uint32_t>(buffer->Position()));
    out.U32(static_cast<uint32_t>(offset));
    out.U32(static_cast<uint32_t>(length));
    if (length > 0) out.Raw(buffer->Data() + offset, static_cast<size_t>(length));
}

void Debug_WriteArray(DebugWriter& out, DebugReader& in)
{
    const uint64_t reference = in.U64();
    // This field is not used, but it must be read to leave the reader at the end of the request.
    in.S32();
    out.U64(reference);
    RefDynamicArrayOfRValue* array = Debug_ResolveArray(reference);
    // An unknown or outdated reference resolves to null and so gets length 0, like an array
    // without storage; the element loop below then never touches the pointer.
    const uint32_t length = array != nullptr && array->m_elements != nullptr ? static_cast<uint32_t>(array->m_length) : 0;
    auto header = [&out](uint32_t n) {
        out.U32(n);
        out.U32(0);
        out.U32(n);
    };
    // An array whose elements would pass the reply's budget is answered as one without storage.
    Debug_WithinBudget(
        out,
        [&] {
            header(length);
            // Stops as soon as the budget is passed, since the entry is going to be replaced by
            // the empty header anyway.
            for (uint32_t i = 0; i < length && !out.Over(); ++i)
                Debug_WriteValue(out, &array->m_elements[i]);
        },
        [&] { header(0); });
}

void Debug_WriteSurfacePixels(DebugWriter& out, DebugReader& in)
{
    const int32_t id = static_cast<int32_t>(in.U32());
    const bool isTexture = in.U32() != 0;
    // The id is either a texture index or a surface id; a surface is turned into its texture here,
    // and one that does not exist becomes -1, which fails the test below.
    const int32_t textureIndex = isTexture ? id : (Surface_Exists(id) ? Surface_GetTexture(id) : -1);
    const CTexture* texture = textureIndex >= 0 ? Texture_Get(textureIndex) : nullptr;
    if (GR_D3D_Device() == nullptr || texture == nullptr || texture->texture == nullptr || texture->width <= 0 ||
        texture->height <= 0) {
        out.S32(-1);
        return;
    }
    const int32_t w = texture->width, h = texture->height;
    // Four bytes per pixel, so 64 by 32 takes 8192 bytes. The widening comes before the
    // multiplication to keep it out of 32-bit range.
    const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    // A page whose pixels would pass the reply's budget is answered as a missing one, before anything is read.
    if (!out.Room(5 * 4 + bytes)) {
        out.S32(-1);
        return;
    }
    uint32_t* pixels = GR_Texture_ReadPixels(texture->texture, 0, 0, w, h); // flushes the pending batch first
    if (pixels == nullptr) {
        out.S32(-1);
        return;
    }
    // The reply starts with the texture index, or with a lone -1 when there are no pixels, so the
    // reader must test this word before reading on.
    out.S32(textureIndex);
    out.S32(isTexture ? -1 : id);
    out.U32(static_cast<uint32_t>(w));
    out.U32(static_cast<uint32_t>(h));
    out.U32(static_cast<uint32_t>(bytes));
    out.Raw(pixels, bytes);
    // The block returned by the read belongs to this method and is released once its bytes are
    // written.
    MemoryManager_Free(pixels);
}
