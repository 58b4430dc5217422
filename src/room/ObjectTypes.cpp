/*
 * Keeps the table of object types: it reads them from the data chunk, links them into a parent
 * tree, spreads events through that tree and tracks the instances of each type. Object_Load reads
 * the types first, then links parents and inherits events, then adds the internal type and
 * rebuilds the event lists. The hash and the dense vector hold the same types and change together
 * through ObjectTable_Put and ObjectTable_Remove. An instance is listed with its own type and with
 * each ancestor, so a type that moves in the tree or is deleted must first leave the lists of its
 * ancestors.
 */
#include "room/ObjectTypes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/CInstance.h"
#include "core/CStringRoutines.h"
#include "core/Console.h"
#include "core/Hash.h"
#include "core/InstanceServices.h"
#include "core/MemoryManager.h"
#include "core/Timing.h"
#include "datafile/ChunkReading.h"
#include "datafile/GeneralInfo.h"
#include "room/EventLists.h"
#include "room/ObjectChunks.h"
#include "room/ObjectEvent.h"

namespace {

// Key buckets: the walk order is the order of the indices (the name search and the parent-cycle message follow
// it); lookups by index go to the dense table below.
Hash<CObjectDef>* g_objects = nullptr;
// The types by index beside the table (whose walk order the name search keeps): events find their type by
// index for every instance each frame.
std::vector<CObjectDef*> g_objectsByIndex;
// The next free index rather than the number of types present: entries skipped at load are
// counted, and a deletion does not lower it. Walks up the parent chain use it plus one as their
// step limit.
int32_t g_objectCount = 0;
int32_t g_internalIndex = 0;
// The top bit of the sprite values, ORed together over the types loaded; Object_Free sets it back
// to zero.
uint32_t g_overlayFlags = 0;

// Every event record read from the data file. Inherited events share the records of their ancestors, so a
// record is freed only with the whole table.
std::vector<CObjectEvent*>& EventRecords()
{
    static std::vector<CObjectEvent*> records;
    return records;
}

void ObjectTable_Put(int32_t index, CObjectDef* type)
{
    g_objects->Insert(index, type);
    if (index < 0) return;
    const auto at = static_cast<size_t>(index);
    // The gap is filled with null, so an index without a type is found as null. Index 5 put into
    // an empty vector gives six slots, of which 0 to 4 are null.
    if (at >= g_objectsByIndex.size()) g_objectsByIndex.resize(at + 1, nullptr);
    if (g_objectsByIndex[at] == nullptr) g_objectsByIndex[at] = type; // the table finds the first of a key
}

void ObjectTable_Remove(int32_t index)
{
    g_objects->Delete(index);
    // The slot is filled from the hash again, so it holds whatever the hash still finds under the
    // key, or null. The type itself is deleted by the callers, after this.
    if (index >= 0 && static_cast<size_t>(index) < g_objectsByIndex.size())
        g_objectsByIndex[static_cast<size_t>(index)] = g_objects->Find(index);
}

// Scratch pairs of InheritEvents: (record, other type), shared by all types.
struct InheritPair
{
    CObjectEvent* record;
    CObjectDef* other;
};

// Goes by m_parentIndex and not by m_parent, so it works before the links are set. An index that
// is negative, above the limit or without a type counts as no parent.
CObjectDef* ParentOf(const CObjectDef* type)
{
    if (type->m_parentIndex < 0 || type->m_parentIndex > OBJECT_MAX_PARENT_INDEX) return nullptr;
    return Object_FindByIndex(type->m_parentIndex);
}

// True when following parent indices from `start` comes back to a type already seen (a cycle). The walk is
// bounded by the number of types, so it ends whatever the links are.
bool ParentChainLoops(const CObjectDef* start)
{
    const CObjectDef* slow = start;
    const CObjectDef* fast = start;
    for (;;) {
        // fast takes two steps for each step of slow, so inside a cycle the gap closes until they
        // meet, while an open chain ends with fast at null. For A and B as each other's parent,
        // starting at A: after round one fast is A and slow is B, after round two both are A.
        fast = ParentOf(fast);
        if (fast == nullptr) return false;
        fast = ParentOf(fast);
        if (fast == nullptr) return false;
        slow = ParentOf(slow);
        if (slow == fast) return true;
    }
}

void AppendInstance(std::vector<CInstance*>& list, CInstance* instance)
{
    list.push_back(instance);
}

// Takes out one entry at most and keeps the order of the rest; an instance that is not listed
// changes nothing.
void RemoveFirst(std::vector<CInstance*>& list, CInstance* instance)
{
    auto it = std::find(list.begin(), list.end(), instance);
    if (it != list.end()) list.erase(it);
}

// Takes the instances of a type and of its descendants out of the lists of the type's ancestors (the type leaves
// its place in the tree).
void RemoveFromAncestorLists(const CObjectDef* type)
{
    // A sorted copy allows a binary search for each entry of the ancestors' lists, and the type's
    // own list keeps its order.
    std::vector<CInstance*> leaving = type->m_instancesWithDescendants;
    std::sort(leaving.begin(), leaving.end());
    int32_t steps = Object_Count() + 1;
    // Starts at the parent, so the type's own lists stay whole: Object_SetParent needs them
    // afterwards to fill the lists of the new ancestors.
    for (CObjectDef* a = type->m_parent; a != nullptr && steps-- > 0; a = a->m_parent) {
        auto& list = a->m_instancesWithDescendants;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](CInstance* i) { return std::binary_search(leaving.begin(), leaving.end(), i); }),
                   list.end());
    }
}

// Instance services ------------------------------------------------------------------------------------------
bool ServiceGetObjectType(int32_t objectIndex, InstanceObjectTypeInfo* out)
{
    // When the type does not exist, out stays untouched and only the false result tells the
    // caller.
    CObjectDef* type = Object_FindByIndex(objectIndex);
    if (type == nullptr) return false;
    out->type = type;
    out->name = type->m_name;
    out->spriteIndex = type->m_spriteIndex;
    out->maskIndex = type->m_maskIndex;
    out->depth = static_cast<float>(type->m_depth);
    out->solid = (type->m_flags & OBJECT_SOLID) != 0;
    out->visible = (type->m_flags & OBJECT_VISIBLE) != 0;
    out->persistent = (type->m_flags & OBJECT_PERSISTENT) != 0;
    out->usesPhysics = type->m_usesPhysics;
    out->collisionFlags = type->m_flags & (OBJECT_COLLISIONS | OBJECT_COLLISIONS_QUERY);
    return true;
}

void ServiceAddInstance(void* type, CInstance* instance)
{
    static_cast<CObjectDef*>(type)->AddInstance(instance);
}

void ServiceRemoveInstance(void* type, CInstance* instance)
{
    // An instance keeps the record of its type even when it never joined its lists, and may outlive the table
    // (instances freed after shut-down): only a record that the table still holds under one of the instance's
    // indices is touched.
    if (type == nullptr) return;
    if (Object_FindByIndex(instance->m_objectIndex) != type &&
        Object_FindByIndex(instance->m_previousObjectIndex) != type)
        return;
    static_cast<CObjectDef*>(type)->RemoveInstance(instance);
}

} // namespace

// ---------------------------------------------------------------- CObjectDef
CObjectDef::CObjectDef(int32_t index) : m_index(index) {}

CObjectDef::~CObjectDef()
{
    Clear();
    ClearInstanceLists();
}

void CObjectDef::Clear()
{
    m_spriteIndex = -1;
    m_depth = 0;
    m_parent = nullptr;
    // This also drops the OBJECT_EVENTS_INHERITED mark, so InheritEvents will work on the type
    // again.
    m_flags = OBJECT_VISIBLE | OBJECT_TREE_ALLOWED;
    m_parentIndex = -1;
    m_maskIndex = -1;
    SetName(nullptr);
    ClearInstanceLists();
    // Only the entries go. The records belong to EventRecords, as other types may share them.
    m_events.Clear();
}

// Null and empty text both leave the type without a name, stored as null. The old name is freed
// before the new one is copied, so the text must not point into the type's own m_name.
void CObjectDef::SetName(const char* text)
{
    MM_FREE(m_name);
    m_name = (text != nullptr && text[0] != '\0') ? VM_StrDup(text) : nullptr;
}

// Takes over the buffer without a copy. It must come from the allocator that MM_FREE serves, since
// the next name change or the destructor frees it there.
void CObjectDef::TakeName(char* allocated)
{
    MM_FREE(m_name);
    m_name = allocated;
}

bool CObjectDef::Load(uint32_t entryOffset, uint32_t bytecodeVersion)
{
    Clear();
    const uint8_t* image = GameData_Image();
    // The fixed part is eight u32 values, 32 bytes. The first one, the name offset, is left to
    // Object_Load.
    if (!GameData_RangeValid(entryOffset, 32)) {
        GameData_SetLoadError("OBJT: object %d lies outside the file", m_index);
        return false;
    }
    const uint8_t* p = image + entryOffset;
    uint32_t sprite = GameData_U32(p + 4);
    // Bit 31 is split off as a flag only when bits 28 to 30 are clear. 0x80000005 gives sprite 5
    // and sets the overlay bit, while 0xFFFFFFFF is kept whole and becomes -1.
    if ((sprite & 0x70000000u) == 0) {
        g_overlayFlags |= sprite & 0x80000000u;
        m_spriteIndex = static_cast<int32_t>(sprite & 0x7FFFFFFFu);
    } else {
        m_spriteIndex = static_cast<int32_t>(sprite);
    }
    // Clear has set the visible bit, so a zero must take it away; the solid and persistent bits
    // start clear and only need setting.
    if (GameData_U32(p + 8) != 0) m_flags |= OBJECT_VISIBLE;
    else m_flags &= ~OBJECT_VISIBLE;
    if (GameData_U32(p + 12) != 0) m_flags |= OBJECT_SOLID;
    m_depth = static_cast<int32_t>(GameData_U32(p + 16));
    if (GameData_U32(p + 20) != 0) m_flags |= OBJECT_PERSISTENT;
    m_parentIndex = static_cast<int32_t>(GameData_U32(p + 24));
    m_maskIndex = static_cast<int32_t>(GameData_U32(p + 28));
    uint64_t at = entryOffset + 32ull;

    auto f32 = [&](uint64_t offset) {
        float v;
        uint32_t bits = GameData_U32(image + offset);
        // Copying the bits turns the u32 into a float without reading it through a pointer of
        // another type, which the language does not allow.
        std::memcpy(&v, &bits, 4);
        return v;
    };
    if (bytecodeVersion >= 6) {
        // From version 9 on, three more u32 values follow the point count: friction, awake and
        // kinematic, so 36 + 12 = 48 bytes. Older data gets fixed values for them below.
        uint32_t fixed = bytecodeVersion >= 9 ? 48 : 36;
        if (!GameData_RangeValid(static_cast<uint32_t>(at), fixed)) {
            GameData_SetLoadError("OBJT: the physics settings of object %d lie outside the file", m_index);
            return false;
        }
        m_usesPhysics = GameData_U32(image + at) != 0;
        m_sensor = GameData_U32(image + at + 4) != 0;
        m_shape = static_cast<int32_t>(GameData_U32(image + at + 8));
        m_density = f32(at + 12);
        m_restitution = f32(at + 16);
        m_collisionGroup = static_cast<int32_t>(GameData_U32(image + at + 20));
        m_linearDamping = f32(at + 24);
        m_angularDamping = f32(at + 28);
        uint32_t points = GameData_U32(image + at + 32);
        if (bytecodeVersion >= 9) {
            m_friction = f32(at + 36);
            m_awake = GameData_U32(image + at + 40) != 0;
            m_kinematic = GameData_U32(image + at + 44) != 0;
        } else {
            m_friction = 0.2f;
            m_awake = true;
            m_kinematic = false;
        }
        at += fixed;
        // A point is two floats, 8 bytes, so 3 points take 24 bytes and become 6 floats. Checking
        // before the resize keeps a damaged count from asking for more memory than the image could
        // fill.
        if (!GameData_RangeValid(static_cast<uint32_t>(at), uint64_t(points) * 8)) {
            GameData_SetLoadError("OBJT: the physics shape of object %d lies outside the file", m_index);
            return false;
        }
        m_shapePointCount = static_cast<int32_t>(points);
        m_physicsShapePoints.resize(size_t(points) * 2);
        for (uint32_t i = 0; i < points * 2; ++i)
            m_physicsShapePoints[i] = f32(at + 4ull * i);
        at += uint64_t(points) * 8;
    }

    // Below version 6 there are no physics settings, and the event table starts right after the 32
    // fixed bytes.
    if (!GameData_RangeValid(static_cast<uint32_t>(at), 4)) {
        GameData_SetLoadError("OBJT: the event table of object %d lies outside the file", m_index);
        return false;
    }
    uint32_t typeCount = GameData_U32(image + at);
    if (!GameData_RangeValid(static_cast<uint32_t>(at + 4), uint64_t(typeCount) * 4)) {
        GameData_SetLoadError("OBJT: the event table of object %d lies outside the file", m_index);
        return false;
    }
    // The position in the outer table is the event type. Each slot leads to a list, a count
    // followed by entry offsets, and an entry is the event number followed by its action list: an
    // entry at 1000 has its number at 1000 and its actions at 1004.
    for (uint32_t type = 0; type < typeCount; ++type) {
        uint32_t list = GameData_U32(image + at + 4 + 4ull * type);
        // The count is read only when its own four bytes lie in the image; the next check then
        // covers the count and all the entry offsets.
        uint32_t count = GameData_RangeValid(list, 4) ? GameData_U32(image + list) : 0;
        if (!GameData_RangeValid(list, 4) || !GameData_RangeValid(list, 4 + uint64_t(count) * 4)) {
            GameData_SetLoadError("OBJT: an event list of object %d lies outside the file", m_index);
            return false;
        }
        for (uint32_t e = 0; e < count; ++e) {
            uint32_t entry = GameData_U32(image + list + 4 + 4ull * e);
            if (!GameData_RangeValid(entry, 8)) {
                GameData_SetLoadError("OBJT: an event of object %d lies outside the file", m_index);
                return false;
            }
            int32_t number = static_cast<int32_t>(GameData_U32(image + entry));
            auto* record = new CObjectEvent();
            // Listed before Load runs, so the record is freed with the table even when its actions
            // cannot be read.
            EventRecords().push_back(record);
            // The owner tells own events from inherited ones later: FindOwnEvent and
            // RemoveInheritedEvents compare it with the type's index.
            record->m_ownerIndex = m_index;
            if (!record->Load(entry + 4)) {
                GameData_SetLoadError("OBJT: the actions of an event of object %d lie outside the file", m_index);
                return false;
            }
            m_events.Insert(Event_MakeKey(static_cast<int32_t>(type), number), record);
        }
    }
    return true;
}

// Builds a bit table of the keys in the map, 64 event numbers to a word: number 70 is bit 6 of
// word 1. Keys outside the table's range stay in the map only. Storing m_version at the end marks
// the table as matching the map's present state.
void CObjectEventMap::Rebuild() const
{
    std::memset(m_table, 0, sizeof m_table);
    for (const auto& slot : m_map) {
        const int32_t type = Event_KeyType(slot.key), number = Event_KeyNumber(slot.key);
        if (InTable(type, number)) m_table[type][number >> 6] |= uint64_t{1} << (number & 63);
    }
    m_tableVersion = m_version;
}

CObjectEvent* CObjectDef::FindEvent(int32_t type, int32_t number) const
{
    CObjectEvent* const* v = m_events.FindValue(Event_MakeKey(type, number));
    return v != nullptr ? *v : nullptr;
}

// An inherited record keeps its ancestor's index as owner and gives null here. A type's own
// Collision record that was spread to children of the other type counts as own under those keys
// too.
CObjectEvent* CObjectDef::FindOwnEvent(int32_t type, int32_t number) const
{
    CObjectEvent* e = FindEvent(type, number);
    return (e != nullptr && e->m_ownerIndex == m_index) ? e : nullptr;
}

bool CObjectDef::HasEvent(int32_t type, int32_t number) const
{
    return m_events.Contains(Event_MakeKey(type, number));
}

bool CObjectDef::HasAncestor(int32_t index) const
{
    // Cycles are refused at load and by Object_SetParent; the bound keeps even a damaged chain finite.
    int32_t steps = Object_Count() + 1;
    const CObjectDef* type = this;
    while (steps-- > 0) {
        // The index is compared before it is looked up, so a parent index without a type still
        // matches. The type itself is not its own ancestor unless the chain leads back to it.
        int32_t parent = type->m_parentIndex;
        if (parent < 0) return false;
        if (parent == index) return true;
        type = Object_FindByIndex(parent);
        if (type == nullptr) return false;
    }
    return false;
}

// With C below B below A, an instance of C goes into m_instances of C and into
// m_instancesWithDescendants of C, B and A. There is no check for duplicates: adding an instance
// twice lists it twice.
void CObjectDef::AddInstance(CInstance* instance)
{
    AppendInstance(m_instances, instance);
    int32_t steps = Object_Count() + 1;
    for (CObjectDef* t = this; t != nullptr && steps-- > 0; t = t->m_parent)
        AppendInstance(t->m_instancesWithDescendants, instance);
}

// Walks the parents as they are now, so the tree must match the lists. That is why
// Object_SetParent and Object_Delete correct the ancestors' lists before they change any links.
void CObjectDef::RemoveInstance(CInstance* instance)
{
    RemoveFirst(m_instances, instance);
    int32_t steps = Object_Count() + 1;
    for (CObjectDef* t = this; t != nullptr && steps-- > 0; t = t->m_parent)
        RemoveFirst(t->m_instancesWithDescendants, instance);
}

void CObjectDef::ClearInstanceLists()
{
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    // The instances themselves are not deleted.
    std::vector<CInstance*>().swap(m_instances);
    std::vector<CInstance*>().swap(m_instancesWithDescendants);
}

// Goes from the nearest ancestor upwards and skips keys that are already there, so an own event
// wins over an inherited one and a near ancestor over a far one. The record is shared and not
// copied.
void CObjectDef::CopyAncestorEvents()
{
    int32_t steps = Object_Count() + 1;
    for (CObjectDef* a = ParentOf(this); a != nullptr && a != this && steps-- > 0; a = ParentOf(a)) {
        for (auto& slot : a->m_events)
            if (!m_events.Contains(slot.key)) m_events.Insert(slot.key, slot.value);
    }
}

namespace {
std::vector<InheritPair>& InheritScratch()
{
    static std::vector<InheritPair> pairs;
    return pairs;
}

// Spreads a Collision record to the descendants of `other`, stopping below a child the type already answers.
void SpreadToChildren(CObjectDef* type, CObjectEvent* record, CObjectDef* other, int32_t depth)
{
    if (depth > Object_Count()) return;
    std::vector<CObjectDef*> children;
    for (auto& slot : other->m_children)
        children.push_back(slot.value);
    for (CObjectDef* child : children) {
        EventKey key = Event_MakeKey(EVENT_TYPE_COLLISION, child->m_index);
        // Suppose the type has Collision events with 3 and with 5, and 4 and 5 are children of 3.
        // The record for 3 is added under 4, while 5 keeps its own record, and the children of 5
        // are served by the spread that starts from 5.
        if (type->m_events.Contains(key)) continue;
        type->m_events.Insert(key, record);
        SpreadToChildren(type, record, child, depth + 1);
    }
}
} // namespace

void CObjectDef::InheritEvents()
{
    if (m_flags & OBJECT_EVENTS_INHERITED) return;
    // Set before recursing so a damaged chain cannot recurse without end.
    m_flags |= OBJECT_EVENTS_INHERITED;
    // The parent must be finished first, because the last loop here copies the Collision keys that
    // the parent gained from its own spreading.
    if (m_parent != nullptr && !(m_parent->m_flags & OBJECT_EVENTS_INHERITED)) m_parent->InheritEvents();

    std::vector<InheritPair>& pairs = InheritScratch();
    pairs.clear();
    if (pairs.capacity() < 256) pairs.reserve(256);
    // The pairs are collected before anything is spread, since spreading inserts into the very map
    // this loop walks.
    for (auto& slot : m_events) {
        if (Event_KeyType(slot.key) != EVENT_TYPE_COLLISION) continue;
        CObjectDef* other = Object_FindByIndex(Event_KeyNumber(slot.key));
        if (other != nullptr && !other->m_children.Empty()) pairs.push_back({slot.value, other});
    }
    std::vector<InheritPair> work(pairs);
    for (const InheritPair& pair : work)
        SpreadToChildren(this, pair.record, pair.other, 0);

    if (m_parent == nullptr) return;
    // CopyAncestorEvents ran before the parent's records were spread, so those keys are fetched
    // here. Coming after the type's own spread, they fill only what is still empty, and the type's
    // own record wins for the children of its collision partner.
    for (auto& slot : m_parent->m_events) {
        if (Event_KeyType(slot.key) != EVENT_TYPE_COLLISION) continue;
        if (Object_FindByIndex(Event_KeyNumber(slot.key)) == nullptr) continue;
        if (!m_events.Contains(slot.key)) m_events.Insert(slot.key, slot.value);
    }
}

void CObjectDef::RemoveInheritedEvents()
{
    // The keys are gathered first so that the map does not change while it is walked.
    std::vector<EventKey> inherited;
    for (auto& slot : m_events)
        if (slot.value == nullptr || slot.value->m_ownerIndex != m_index) inherited.push_back(slot.key);
    for (EventKey key : inherited)
        m_events.Delete(key);
}

// Marks the type and its descendants for collision queries. The walk stops at a type that already
// has either collision bit, and as the bit is set before the children are visited, no type is
// handled twice.
void CObjectDef::FlagCollisionDerived()
{
    if (m_flags & (OBJECT_COLLISIONS | OBJECT_COLLISIONS_QUERY)) return;
    m_flags |= OBJECT_COLLISIONS_QUERY;
    for (auto& slot : m_children)
        slot.value->FlagCollisionDerived();
}

// ---------------------------------------------------------------- the object table
void Object_Init()
{
    // A second call starts over: the old table and its event records are freed first.
    if (g_objects != nullptr) Object_Free();
    g_objects = new Hash<CObjectDef>(512);
    g_objectsByIndex.clear();
    g_objectCount = 0;
    g_internalIndex = 0;
    Object_InstallInstanceServices();
}

namespace {
// Takes the index right after the loaded types: with 10 table entries it becomes index 10 and the
// count goes to 11.
void AddInternalType()
{
    int32_t index = g_objectCount;
    auto* type = new CObjectDef(index);
    char name[48];
    std::snprintf(name, sizeof name, "__ZBInternalObject__%d", index);
    type->SetName(name);
    ObjectTable_Put(index, type);
    g_internalIndex = index;
    ++g_objectCount;
}
} // namespace

bool Object_Load(const uint8_t* payload, uint32_t length, const uint8_t* image)
{
    if (g_objects == nullptr) Object_Init();
    uint32_t count = 0;
    if (!GameData_CheckCountedTable("OBJT", length, payload, 4, &count)) return false;
    // The highest index is count - 1, so this limit keeps every loaded type within the range that
    // ParentOf accepts.
    if (count > static_cast<uint32_t>(OBJECT_MAX_PARENT_INDEX) + 1) {
        GameData_SetLoadError("OBJT: %u objects are more than the runner supports", count);
        return false;
    }
    g_objectCount = static_cast<int32_t>(count);
    uint32_t bytecode = GeneralInfo_Get().bytecodeVersion;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = GameData_U32(payload + 4 + 4 * i);
        // An empty entry creates no type but keeps its index, so the types after it are still
        // found under their own numbers.
        if (offset == 0) continue;
        auto* type = new CObjectDef(static_cast<int32_t>(i));
        // Put into the table before Load, so that a type whose data is refused still belongs to
        // the table.
        ObjectTable_Put(static_cast<int32_t>(i), type);
        if (!type->Load(offset, bytecode)) return false;
        const char* name = nullptr;
        if (!GameData_ReadString(GameData_U32(image + offset), &name)) {
            GameData_SetLoadError("OBJT: the name of object %u lies outside the file", i);
            return false;
        }
        // The name has to come after Load, which begins with Clear and would drop it.
        type->SetName(name);
    }
    // Linking waits until all types are read, since a parent may stand later in the table than its
    // child.
    if (!Object_LinkParents()) return false;
    AddInternalType();
    Object_RebuildEventLists();
    return true;
}

bool Object_Prepare()
{
    DebugConsole->Output("Preparing %d objects:\n", g_objectCount);
    return true;
}

bool Object_LinkParents()
{
    if (g_objects == nullptr) return true;
    for (auto& node : *g_objects) {
        CObjectDef* type = node.value;
        type->m_parent = ParentOf(type);
        if (type->m_parent != nullptr) type->m_parent->m_children.Insert(type->m_index, type);
    }
    for (auto& node : *g_objects) {
        CObjectDef* type = node.value;
        if (!ParentChainLoops(type)) continue;
        GameData_SetLoadError("OBJT: the parents of object %s (%d) form a cycle", type->m_name ? type->m_name : "",
                              type->m_index);
        // All links are dropped, not just those of the cycle, so that no later walk over m_parent
        // or m_children can run in circles.
        for (auto& n : *g_objects) {
            n.value->m_parent = nullptr;
            n.value->m_children.Clear();
        }
        return false;
    }
    int64_t start = Timing_Time();
    // Two full passes: every type first gets the events its ancestors define, and only then are
    // Collision records spread. An ancestor's event for a certain child thus comes before one
    // spread from that child's parent.
    for (auto& node : *g_objects)
        node.value->CopyAncestorEvents();
    for (auto& node : *g_objects)
        node.value->InheritEvents();
    OutputConsole.Output("Collision Event time(microsecs)=%ld\n", static_cast<long>(Timing_Time() - start));
    return true;
}

// The index is the old count, and as Object_Delete never lowers the count, a deleted index is not
// handed out again by later calls.
int32_t Object_Add()
{
    if (g_objects == nullptr) Object_Init();
    int32_t index = g_objectCount++;
    auto* type = new CObjectDef(index);
    char name[48];
    std::snprintf(name, sizeof name, "__ZBInternalObject__%d", index);
    type->SetName(name);
    ObjectTable_Put(index, type);
    return index;
}

// A missing table or type counts as success, so deleting twice does no harm.
bool Object_Delete(int32_t index)
{
    if (g_objects == nullptr) return true;
    CObjectDef* type = g_objects->Find(index);
    if (type == nullptr) return true;
    // No ancestor may keep entries that the deleted type's instances could no longer take out when destroyed.
    RemoveFromAncestorLists(type);
    ObjectTable_Remove(index);
    // Other types may still point at this one as parent or child, so these links must go before
    // the delete.
    for (auto& node : *g_objects) {
        CObjectDef* other = node.value;
        if (other->m_parent == type) other->m_parent = nullptr;
        other->m_children.Delete(index);
    }
    // The event records outlive the type in EventRecords, so types that inherited them can go on
    // using them.
    delete type;
    return true;
}

CObjectDef* Object_FindByIndex(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= g_objectsByIndex.size()) return nullptr;
    return g_objectsByIndex[static_cast<size_t>(index)];
}

// Gives the index of the first match in the walk order of the hash, or -1. Types without a name
// are passed over, since strcmp needs real strings.
int32_t Object_FindByName(const char* name)
{
    if (g_objects == nullptr || name == nullptr) return -1;
    for (auto& node : *g_objects)
        if (node.value->m_name != nullptr && std::strcmp(node.value->m_name, name) == 0) return node.value->m_index;
    return -1;
}

// A type that exists without a name gives null here, not "<undefined>", so callers must be ready
// for both.
const char* Object_GetName(int32_t index)
{
    CObjectDef* type = Object_FindByIndex(index);
    if (type == nullptr) return "<undefined>";
    return type->m_name;
}

void Object_FreeInstanceLists()
{
    if (g_objects == nullptr) return;
    for (auto& node : *g_objects)
        node.value->ClearInstanceLists();
}

void Object_Free()
{
    if (g_objects != nullptr) {
        CObjectDef* internal = g_objects->Find(g_internalIndex);
        if (internal != nullptr && g_objectCount > 0) {
            ObjectTable_Remove(g_internalIndex);
            delete internal;
        }
        delete g_objects;
        g_objects = nullptr;
        std::vector<CObjectDef*>().swap(g_objectsByIndex);
    }
    g_internalIndex = 0;
    g_objectCount = 0;
    g_overlayFlags = 0;
    EventLists_Free();
    // The records go after the types whose event maps point at them, each freed once however many
    // types shared it.
    for (CObjectEvent* record : EventRecords())
        delete record;
    EventRecords().clear();
    std::vector<InheritPair>().swap(InheritScratch());
}

int32_t Object_Count()
{
    return g_objectCount;
}

int32_t Object_InternalIndex()
{
    return g_internalIndex;
}

uint32_t Object_OverlayFlags()
{
    return g_overlayFlags;
}

// A negative parentIndex makes the type a root. All refusals come before the first change, so a
// false result leaves the tree and the lists as they were.
bool Object_SetParent(int32_t index, int32_t parentIndex)
{
    CObjectDef* type = Object_FindByIndex(index);
    if (type == nullptr) return false;
    CObjectDef* parent = nullptr;
    if (parentIndex >= 0) {
        parent = Object_FindByIndex(parentIndex);
        if (parent == nullptr) return false;
        // The new parent must not be the type or one of its descendants.
        if (parent == type || parent->HasAncestor(index)) return false;
    }
    // The instances of the type and of its descendants leave the lists of the old ancestors and join those of
    // the new ones, so walks over an ancestor (with, instance_number) follow the new tree at once.
    RemoveFromAncestorLists(type);
    type->RemoveInheritedEvents();
    type->m_parentIndex = parent != nullptr ? parentIndex : -1;
    type->m_parent = parent;
    int32_t steps = Object_Count() + 1;
    // The type's own list already holds the instances of its whole branch, so each new ancestor
    // simply receives all of them.
    for (CObjectDef* a = parent; a != nullptr && steps-- > 0; a = a->m_parent)
        for (CInstance* i : type->m_instancesWithDescendants)
            AppendInstance(a->m_instancesWithDescendants, i);
    // Needs the new m_parentIndex, which this walk follows, and the old inherited events already
    // removed, as they would otherwise hide those of the new ancestors.
    type->CopyAncestorEvents();
    // Rebuilt after the copy, so the lists name the type for the events it now inherits.
    Object_RebuildEventLists();
    return true;
}

void Object_InstallInstanceServices()
{
    // Starts from the services in place, so that those not set here are kept.
    InstanceServices services = Instance_Services();
    services.getObjectType = ServiceGetObjectType;
    services.typeAddInstance = ServiceAddInstance;
    services.typeRemoveInstance = ServiceRemoveInstance;
    Instance_SetServices(&services);
}
