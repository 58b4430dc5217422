// Object types: the defaults new instances take, the single-inheritance tree of types, the map of the events
// each type answers (its own and, after loading, the inherited ones) and the lists of each type's instances.
#pragma once

#include <cstdint>
#include <vector>

#include "core/HashMap.h"

class CInstance;
class CObjectEvent;

// An event key: the event type in the high 32 bits, the event number in the low 32 bits. A Collision event's
// number is the object index of the other type.
using EventKey = uint64_t;
inline EventKey Event_MakeKey(int32_t type, int32_t number)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(type)) << 32) | static_cast<uint32_t>(number);
}
inline int32_t Event_KeyType(EventKey key)
{
    return static_cast<int32_t>(key >> 32);
}
inline int32_t Event_KeyNumber(EventKey key)
{
    return static_cast<int32_t>(static_cast<uint32_t>(key));
}

constexpr int32_t EVENT_TYPE_COLLISION = 4;

// Type flags.
constexpr uint32_t OBJECT_SOLID = 0x1;
constexpr uint32_t OBJECT_VISIBLE = 0x2;
constexpr uint32_t OBJECT_PERSISTENT = 0x4;
constexpr uint32_t OBJECT_COLLISIONS = 0x8;        // takes part in collisions (collision pairs)
constexpr uint32_t OBJECT_TREE_ALLOWED = 0x10;     // may enter the collision tree
constexpr uint32_t OBJECT_COLLISIONS_QUERY = 0x20; // takes part because a collision query needed it
constexpr uint32_t OBJECT_EVENTS_INHERITED = 0x40;

// The events a type answers (its own and the inherited ones), keyed by EventKey, with a presence table of the
// events whose type is below 16 and whose number is below 256. Every instance asks its type for its Step and
// Draw events each frame, and most of the answers are "no": the table answers those with one bit test, and is
// made again from the map on the first question after the map changed.
class CObjectEventMap {
public:
    using Map = HashMap<EventKey, CObjectEvent*>;

    explicit CObjectEventMap(int32_t capacity) : m_map(capacity) {}

    Map::Element* Insert(EventKey key, CObjectEvent* record)
    {
        ++m_version;
        const int32_t type = Event_KeyType(key), number = Event_KeyNumber(key);
        if (InTable(type, number)) s_everAnswered[type][number >> 6] |= uint64_t{1} << (number & 63);
        return m_map.Insert(key, record);
    }
    bool Delete(EventKey key)
    {
        ++m_version;
        return m_map.Delete(key);
    }
    void Clear()
    {
        ++m_version;
        m_map.Clear();
    }

    bool Contains(EventKey key) const
    {
        const int32_t type = Event_KeyType(key), number = Event_KeyNumber(key);
        if (!InTable(type, number)) return m_map.Contains(key);
        return Present(type, number);
    }
    CObjectEvent* const* FindValue(EventKey key) const
    {
        const int32_t type = Event_KeyType(key), number = Event_KeyNumber(key);
        if (InTable(type, number) && !Present(type, number)) return nullptr;
        return m_map.FindValue(key);
    }
    // False only when no event map ever held the event (a number outside the table always may): a pass over
    // every instance for that event can be left out, whatever types the instances have.
    static bool MayAnyAnswer(int32_t type, int32_t number)
    {
        if (!InTable(type, number)) return true;
        return ((s_everAnswered[type][number >> 6] >> (number & 63)) & 1u) != 0;
    }

    int32_t Count() const { return m_map.Count(); }
    bool Empty() const { return m_map.Empty(); }
    Map::Iterator begin() const { return m_map.begin(); }
    Map::Iterator end() const { return m_map.end(); }

private:
    static constexpr int32_t kTableTypes = 16;
    static constexpr int32_t kTableNumbers = 256;

    static bool InTable(int32_t type, int32_t number)
    {
        return static_cast<uint32_t>(type) < static_cast<uint32_t>(kTableTypes) &&
               static_cast<uint32_t>(number) < static_cast<uint32_t>(kTableNumbers);
    }
    bool Present(int32_t type, int32_t number) const
    {
        if (m_tableVersion != m_version) Rebuild();
        return ((m_table[type][number >> 6] >> (number & 63)) & 1u) != 0;
    }
    void Rebuild() const;

    Map m_map;
    uint32_t m_version = 0;
    mutable uint32_t m_tableVersion = ~0u;
    mutable uint64_t m_table[kTableTypes][kTableNumbers / 64] = {};
    // The events of the table's range that any map was ever given.
    static inline uint64_t s_everAnswered[kTableTypes][kTableNumbers / 64] = {};
};

// Parent indices outside 0..OBJECT_MAX_PARENT_INDEX mean "no parent".
constexpr int32_t OBJECT_MAX_PARENT_INDEX = 99999;

class CObjectDef {
public:
    explicit CObjectDef(int32_t index);
    ~CObjectDef();
    CObjectDef(const CObjectDef&) = delete;
    CObjectDef& operator=(const CObjectDef&) = delete;

    void Clear();
    // Fills the type from an OBJT object entry at an absolute image offset (the name is set by the caller).
    // False, with a load error, when the entry reaches outside the image.
    bool Load(uint32_t entryOffset, uint32_t bytecodeVersion);
    void SetName(const char* text);
    void TakeName(char* allocated); // takes over a name made with MM_ALLOC

    CObjectEvent* FindEvent(int32_t type, int32_t number) const;
    CObjectEvent* FindOwnEvent(int32_t type, int32_t number) const;
    bool HasEvent(int32_t type, int32_t number) const;
    bool HasAncestor(int32_t index) const;

    void AddInstance(CInstance* instance);
    void RemoveInstance(CInstance* instance);
    void ClearInstanceLists();

    void CopyAncestorEvents();
    void InheritEvents();
    void RemoveInheritedEvents();
    void FlagCollisionDerived();

    char* m_name = nullptr;
    CObjectDef* m_parent = nullptr;
    HashMap<int32_t, CObjectDef*, HashMapMixedKeyOps<int32_t>> m_children{4};
    CObjectEventMap m_events{8};
    std::vector<float> m_physicsShapePoints; // x, y pairs
    bool m_usesPhysics = false;
    bool m_sensor = false;
    bool m_awake = true;
    bool m_kinematic = false;
    int32_t m_shape = 0;
    int32_t m_collisionGroup = 0;
    float m_density = 0.5f;
    float m_restitution = 0.1f;
    float m_linearDamping = 0.1f;
    float m_angularDamping = 0.1f;
    float m_friction = 0.2f;
    int32_t m_shapePointCount = 0;
    std::vector<CInstance*> m_instances;
    std::vector<CInstance*> m_instancesWithDescendants;
    uint32_t m_flags = OBJECT_VISIBLE | OBJECT_TREE_ALLOWED;
    int32_t m_spriteIndex = -1;
    int32_t m_depth = 0;
    int32_t m_parentIndex = -1;
    int32_t m_maskIndex = -1;
    int32_t m_index;

private:
    void ReleaseOwnEvents();
};

// ---------------------------------------------------------------- the object table
void Object_Init();
// "OBJT": reads the types, links parents (a parent cycle fails the load with a message naming the type), then
// appends the internal object type.
bool Object_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
bool Object_Prepare();
// Links parent references and child maps, then copies inherited events. False (with a load error) when the
// parent links form a cycle; the links are then undone.
bool Object_LinkParents();
int32_t Object_Add();
bool Object_Delete(int32_t index);
// Object_Exists (script/VariableAccess.h) answers through the instance world; this table answers directly.
CObjectDef* Object_FindByIndex(int32_t index);
int32_t Object_FindByName(const char* name);
const char* Object_GetName(int32_t index);
void Object_FreeInstanceLists();
void Object_Free();

int32_t Object_Count();
int32_t Object_InternalIndex();
// Bit 31 of stored sprite values, gathered for the debug overlay.
uint32_t Object_OverlayFlags();

// Changes a type's parent at run time (object_set_parent). Refuses, returning false, when the new parent is the
// type itself or one of its descendants (that would make a cycle) or names no type (other than -1 for none).
bool Object_SetParent(int32_t index, int32_t parentIndex);

// Installs the object-type routines of the instance services (type facts and the instance lists).
void Object_InstallInstanceServices();
