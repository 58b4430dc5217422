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
    HashMap<int32_t, CObjectDef*> m_children{4};
    HashMap<EventKey, CObjectEvent*> m_events{8};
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
