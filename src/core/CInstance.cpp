/*
 * Holds the state of an instance and keeps it in step with what refers to it: object types, the
 * collision tree, the id map and the pending lists. Setters that move or reshape an instance mark
 * its bounding box stale, and Compute_BoundingBox rebuilds the box. Changes of object, depth and
 * activation are queued here for a later pass. Work owned by other areas goes through the
 * callbacks in g_services, tested for null before use. An instance is detached from the shared
 * structures before its memory goes, in PreFree or else in the destructor.
 */
#include "core/CInstance.h"

#include "platform/SeamRegistry.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/Console.h"
#include "core/GCHeap.h"
#include "core/InstanceServices.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/ValueSave.h"
#include "core/ZBObjectBase.h"
#include "datafile/GeneralInfo.h"

// The constructor stamps each new instance with the current values of both counters, which lets a
// pass tell instances made during it from older ones.
int64_t g_EventPassCounter = 0;
int64_t g_MotionPassCounter = 0;
bool g_InstanceSnapshotDirty[2] = {false, false};

namespace {

// Pi to seven decimals, so a quarter turn gives a cosine near -0.00000002 instead of zero; Snap
// removes such residue from derived speeds and directions.
constexpr double kPi = 3.1415927;

InstanceServices g_services;
SEAM_REGISTER(g_services);

// A growable array of instance pointers, doubling, each instance at most once.
struct InstanceList
{
    // The storage grows from initialCapacity by doubling: 1, 2, 4, 8 by default, or 32, 64, 128
    // for the depth list. Clearing a list sets only count to zero and keeps the storage for reuse.
    CInstance** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t initialCapacity = 1;

    int32_t IndexOf(const CInstance* instance) const
    {
        for (int32_t i = 0; i < count; ++i)
            if (items[i] == instance) return i;
        return -1;
    }
    // Does not search for duplicates; AppendOnce does that, at the cost of a linear scan.
    void Append(CInstance* instance)
    {
        if (count == capacity) {
            capacity = capacity == 0 ? initialCapacity : capacity * 2;
            items = static_cast<CInstance**>(MM_REALLOC(items, sizeof(CInstance*) * static_cast<size_t>(capacity)));
        }
        items[count++] = instance;
    }
    bool AppendOnce(CInstance* instance)
    {
        if (IndexOf(instance) >= 0) return false;
        Append(instance);
        return true;
    }
    bool Remove(const CInstance* instance)
    {
        int32_t i = IndexOf(instance);
        if (i < 0) return false;
        // Closing the gap keeps the remaining instances in the order they were queued. Later
        // indices drop by one, so a caller walking by index must allow for a removal.
        std::memmove(items + i, items + i + 1, sizeof(CInstance*) * static_cast<size_t>(count - i - 1));
        --count;
        return true;
    }
};

InstanceList g_pendingActivation;
InstanceList g_pendingChange;
InstanceList g_pendingDepth{nullptr, 0, 0, 32};

std::unordered_map<int32_t, CInstance*>& IdMap()
{
    // Allocated once and not destroyed at exit, so an instance destroyed during static destruction
    // can still look itself up here.
    static auto* map = new std::unordered_map<int32_t, CInstance*>();
    return *map;
}

ZBObjectBase* g_instancePrototype = nullptr;

// Rounds to a whole number only when the value lies within 0.0001 of it: 2.99995 becomes 3, while
// 2.9998 is kept. This stops trigonometric error from building up in values that should be whole.
float Snap(double value)
{
    double n = std::nearbyint(value);
    if (std::fabs(value - n) < 0.0001) value = n;
    return static_cast<float>(value);
}

bool LegacyGameData()
{
    return !GeneralInfo_Get().newerTool;
}

// Answers false for a negative index or when no sprite service is installed. Callers must then
// leave info alone, as nothing has filled it.
bool GetSprite(int32_t index, InstanceSpriteInfo* info)
{
    return index >= 0 && g_services.getSprite != nullptr && g_services.getSprite(index, info);
}

} // namespace

// The table is copied, so the caller's structure need not outlive the call. Passing null restores
// a default table.
void Instance_SetServices(const InstanceServices* services)
{
    g_services = services != nullptr ? *services : InstanceServices{};
}

const InstanceServices& Instance_Services()
{
    return g_services;
}

int32_t Instance_Nearest(double value)
{
    // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    return Real_ToInt32(std::nearbyint(value));
}

// ---------------------------------------------------------------- construction and destruction

CInstance::CInstance(float x, float y, int32_t id, int32_t objectIndex, bool addToType)
    : ZBObjectBase(0, KIND_UNSET), m_creationStamp(g_EventPassCounter), m_motionStamp(g_MotionPassCounter), m_id(id),
      m_x(x), m_y(y), m_xStart(x), m_yStart(y), m_xPrevious(x), m_yPrevious(y)
{
    m_kind = OBJECT_KIND_INSTANCE;
    for (int32_t& alarm : m_alarms)
        alarm = -1;
    // Each link starts as a ring of one, pointing to itself in both directions, with no owner set.
    for (CInstanceListLink& link : m_links)
        link = CInstanceListLink{&link, &link, nullptr};
    // This may already add the instance to its type's list and queue it for the tree. The id map
    // is not touched by the constructor; CInstance_IdMapAdd is a separate step.
    SetObjectIndex(objectIndex, addToType);
    GC_RegisterObject(this);
    m_prototype = CInstance_Prototype();
    // The instance is already registered with the collector at this point, so the new reference to
    // the prototype has to be reported to it.
    GC_WriteBarrier(this, m_prototype);
    m_className = "instance";
}

CInstance::~CInstance()
{
    // After PreFree (the collector's case, which may delete the instance on its own thread) nothing shared is
    // left to detach, and nothing shared may be touched here.
    if (!m_detached) {
        CInstance_IdMapRemove(this);
        Detach();
    }
    MM_FREE(m_pathTimeline);
    m_pathTimeline = nullptr;
    // Only the pointer is dropped. The sequence instance is handed to the collector in Mark, so
    // its lifetime is not decided here.
    m_sequenceInstance = nullptr;
    if (m_tableIndex >= 0) GC_UnregisterObject(this);
}

// Leaves the id map alone; the destructor and PreFree remove that entry themselves. Each pointer
// is cleared after its release callback, so a second call does not release the same type, physics
// object or skeleton twice.
void CInstance::Detach()
{
    Instance_RemoveFromPendingLists(this);
    if (m_physicsObject != nullptr && g_services.destroyPhysicsObject != nullptr) g_services.destroyPhysicsObject(this);
    m_physicsObject = nullptr;
    // Also when the instance is not in the tree: it may still be queued on the tree's update or check list.
    if (g_services.treeRemove != nullptr) g_services.treeRemove(this);
    if (m_objectType != nullptr && g_services.typeRemoveInstance != nullptr)
        g_services.typeRemoveInstance(m_objectType, this);
    m_objectType = nullptr;
    // During a pending object change the instance is still listed under its previous type, so that
    // list has to let go of it as well.
    if (m_previousObjectType != nullptr && g_services.typeRemoveInstance != nullptr)
        g_services.typeRemoveInstance(m_previousObjectType, this);
    m_previousObjectType = nullptr;
    if (m_skeleton != nullptr && g_services.freeSkeleton != nullptr) g_services.freeSkeleton(this);
    m_skeleton = nullptr;
}

bool CInstance::Mark(uint32_t* liveBits, int32_t bitCount)
{
    if (!ZBObjectBase::Mark(liveBits, bitCount)) return false;
    // The sequence instance hangs on a field of this class, so it is pushed here; otherwise one
    // reachable only through this field could be collected while still in use.
    GC_PushGrey(m_sequenceInstance, false);
    return true;
}

// Ends in delete this, so the instance must come from new and the caller must not use it
// afterwards. ThreadFree follows the same path but passes on the release record.
void CInstance::Free(bool recycle)
{
    FreeVariables(recycle, nullptr);
    delete this;
}

void CInstance::ThreadFree(bool recycle, GCReleaseRecord* record)
{
    FreeVariables(recycle, record);
    delete this;
}

// Does the shared part of destruction ahead of time, where the id map, type lists and tree may be
// changed. Setting m_detached makes the destructor skip that part, which allows the delete to
// happen on another thread.
void CInstance::PreFree()
{
    CInstance_IdMapRemove(this);
    Detach();
    m_detached = true;
    ZBObjectBase::PreFree();
}

ZBObjectBase* CInstance_Prototype()
{
    // A negative table index means the cached prototype is no longer registered with the
    // collector, so a new one is made instead of handing out the old pointer.
    if (g_instancePrototype == nullptr || g_instancePrototype->m_tableIndex < 0) {
        g_instancePrototype = ZBObjectBase_NewPrototype();
        g_instancePrototype->m_className = "[[Instance]]";
    }
    return g_instancePrototype;
}

void CInstance_ResetPrototype()
{
    // Forgets the pointer without deleting the object; the next request creates a new prototype.
    g_instancePrototype = nullptr;
}

// ---------------------------------------------------------------- object type

void CInstance::TakeTypeProperties(bool setDepth)
{
    InstanceObjectTypeInfo info;
    if (g_services.getObjectType == nullptr || !g_services.getObjectType(m_objectIndex, &info)) {
        m_objectType = nullptr;
        return;
    }
    m_objectType = info.type;
    m_maskIndex = info.maskIndex;
    if (setDepth) m_depth = info.depth;
    if (info.solid) {
        m_instanceFlags |= INSTANCE_SOLID | INSTANCE_BBOX_DIRTY;
        SetBBoxDirty();
    } else {
        m_instanceFlags &= ~INSTANCE_SOLID;
        bool treeHoldsAll = g_services.treeHoldsAll != nullptr && g_services.treeHoldsAll();
        // A non-solid instance leaves the tree only if the tree does not hold everything, its type
        // has neither of the two tested collision bits, and it is in the tree now.
        if (!treeHoldsAll && (info.collisionFlags & (0x8 | 0x20)) == 0 && g_services.treeRemove != nullptr &&
            (m_instanceFlags & INSTANCE_IN_TREE))
            g_services.treeRemove(this);
    }
    m_instanceFlags = info.visible ? (m_instanceFlags | INSTANCE_VISIBLE) : (m_instanceFlags & ~INSTANCE_VISIBLE);
    m_instanceFlags =
        info.persistent ? (m_instanceFlags | INSTANCE_PERSISTENT) : (m_instanceFlags & ~INSTANCE_PERSISTENT);
    SetSpriteIndex(info.spriteIndex);
    // Marked again here because SetSpriteIndex returns early for an unchanged sprite, while the
    // mask was written directly above and may have altered the box.
    m_instanceFlags |= INSTANCE_BBOX_DIRTY;
    SetBBoxDirty();
}

void CInstance::SetObjectIndex(int32_t objectIndex, bool addToType)
{
    if (m_objectType != nullptr && g_services.typeRemoveInstance != nullptr)
        g_services.typeRemoveInstance(m_objectType, this);
    m_objectType = nullptr;
    // An index of -1 is stored as 0, but the lookup below uses the argument as given. If that
    // fails, the instance keeps its index with a null type and takes no type properties.
    m_objectIndex = objectIndex == -1 ? 0 : objectIndex;
    InstanceObjectTypeInfo info;
    if (g_services.getObjectType == nullptr || !g_services.getObjectType(objectIndex, &info)) return;
    if (addToType && g_services.typeAddInstance != nullptr) g_services.typeAddInstance(info.type, this);
    TakeTypeProperties(true);
}

// Switches the index, type and properties at once but leaves the type lists as they are until
// ApplyPendingChange. This keeps a walk over a type's instances from being disturbed by a change
// made during it.
void CInstance::ChangeObject(int32_t objectIndex)
{
    g_pendingChange.AppendOnce(this);
    m_instanceFlags |= INSTANCE_CHANGE_PENDING;
    // Only the first change of a series records the previous type. Going from type A to B and then
    // C before the change is applied leaves A here, so the instance is taken from A's list and
    // added to C's, and never enters B's.
    if (m_previousObjectType == nullptr) {
        m_previousObjectType = m_objectType;
        m_previousObjectIndex = m_objectIndex;
    }
    m_objectIndex = objectIndex;
    m_objectType = nullptr;
    InstanceObjectTypeInfo info;
    if (g_services.getObjectType == nullptr || !g_services.getObjectType(objectIndex, &info)) return;
    // Only older game data takes the depth of the new object; with newer data the instance keeps
    // its depth and is not queued for a depth change.
    bool legacy = LegacyGameData();
    TakeTypeProperties(legacy);
    if (legacy) Instance_QueueDepthChange(this);
    // The physics object belongs to the old type, so it is destroyed first and a new one is
    // created only if the new type uses physics.
    if (m_physicsObject != nullptr && g_services.destroyPhysicsObject != nullptr) g_services.destroyPhysicsObject(this);
    m_physicsObject = nullptr;
    if (info.usesPhysics && g_services.createPhysicsObject != nullptr) g_services.createPhysicsObject(this);
    m_instanceFlags |= INSTANCE_BBOX_DIRTY;
    SetBBoxDirty();
}

// Second half of ChangeObject: moves the instance from the previous type's list to the current
// one's. Clearing the previous type lets the next ChangeObject record a fresh starting point.
void CInstance::ApplyPendingChange()
{
    if (m_previousObjectType != nullptr && g_services.typeRemoveInstance != nullptr)
        g_services.typeRemoveInstance(m_previousObjectType, this);
    m_previousObjectType = nullptr;
    m_previousObjectIndex = -1;
    if (m_objectType != nullptr && g_services.typeAddInstance != nullptr) g_services.typeAddInstance(m_objectType, this);
    m_instanceFlags &= ~INSTANCE_CHANGE_PENDING;
    g_pendingChange.Remove(this);
    // The reinsertion by depth into the room's active list is done by the list update that calls this.
}

// Detaches without removing the id map entry or setting m_detached, so the instance can still be
// found by id and its destructor detaches again.
void CInstance::Unlink()
{
    Detach();
}

// ---------------------------------------------------------------- motion

void CInstance::SetPosition(float x, float y)
{
    // An instance with a skeleton is marked stale even when its position has not changed.
    if (m_skeleton == nullptr && x == m_x && y == m_y) return;
    m_x = x;
    m_y = y;
    m_instanceFlags |= INSTANCE_BBOX_DIRTY;
    SetBBoxDirty();
}

// Derives direction and speed from the components. Angles grow counter-clockwise while y grows
// downwards, so the sign is turned: h 3 and v -4 give atan2 -53.13, hence direction 53.13 and
// speed 5. With v 4 the result is 360 - 53.13 = 306.87. No motion at all gives direction 0.
void CInstance::SpeedDirectionFromComponents()
{
    double h = m_hspeed, v = m_vspeed;
    double direction;
    if (h == 0.0 && v > 0.0)
        direction = 270.0;
    else if (h == 0.0 && v < 0.0)
        direction = 90.0;
    else if (h == 0.0 && v == 0.0)
        direction = 0.0;
    else {
        double a = std::atan2(v, h) * 180.0 / kPi;
        direction = a <= 0.0 ? -a : 360.0 - a;
    }
    // Snapping can raise 359.99995 to 360, so the remainder is taken afterwards and turns it into
    // 0.
    direction = std::fmod(static_cast<double>(Snap(direction)), 360.0);
    m_direction = static_cast<float>(direction);
    m_speed = Snap(std::sqrt(h * h + v * v));
    m_instanceFlags |= INSTANCE_BBOX_DIRTY;
    SetBBoxDirty();
}

// The inverse derivation leaves m_direction untouched, so an instance stopped through SetSpeed(0)
// remembers where it was heading. A negative speed is allowed and yields components pointing the
// opposite way.
void CInstance::ComponentsFromSpeedDirection()
{
    double radians = static_cast<double>(m_direction) * kPi / 180.0;
    m_hspeed = Snap(std::cos(radians) * m_speed);
    m_vspeed = Snap(-std::sin(radians) * m_speed);
    m_instanceFlags |= INSTANCE_BBOX_DIRTY;
    SetBBoxDirty();
}

// Changing one component recomputes both speed and direction, keeping the two descriptions of the
// motion equal. Code that writes the field directly has to do this itself.
void CInstance::SetHSpeed(float value)
{
    if (value == m_hspeed) return;
    m_hspeed = value;
    SpeedDirectionFromComponents();
}

void CInstance::SetVSpeed(float value)
{
    if (value == m_vspeed) return;
    m_vspeed = value;
    SpeedDirectionFromComponents();
}

void CInstance::SetSpeed(float value)
{
    if (value == m_speed) return;
    m_speed = value;
    ComponentsFromSpeedDirection();
}

void CInstance::SetDirection(float degrees)
{
    double d = std::fmod(static_cast<double>(degrees), 360.0);
    // fmod keeps the sign of its argument, so -90 stays -90 and needs a full turn added to become
    // 270. The stored direction is thereby kept in the 0 to 360 range.
    if (d < 0.0) d += 360.0;
    m_direction = static_cast<float>(d);
    ComponentsFromSpeedDirection();
}

// Adds a vector to the current motion in component form, then derives speed and direction from the
// sum. The subtraction for v turns an upward angle into a negative y speed.
void CInstance::AddMotion(float degrees, float speed)
{
    double radians = static_cast<double>(degrees) * kPi / 180.0;
    m_hspeed = static_cast<float>(m_hspeed + std::cos(radians) * speed);
    m_vspeed = static_cast<float>(m_vspeed - std::sin(radians) * speed);
    SpeedDirectionFromComponents();
}

// Friction comes first and works on the speed along the current direction; gravity is then added
// to the resulting components. Reversing the two would apply friction to the gravity just gained.
void CInstance::ApplyFrictionAndGravity()
{
    if (m_friction != 0.0f) {
        float s = m_speed;
        float n = s > 0.0f ? s - m_friction : s + m_friction;
        // Friction that would carry the speed past zero stops the instance instead: speed 0.3 with
        // friction 0.5 would give -0.2, so it becomes 0. A speed of -2 with the same friction
        // moves towards zero, to -1.5.
        if ((s > 0.0f && n < 0.0f) || (s < 0.0f && n > 0.0f)) {
            m_speed = 0.0f;
            ComponentsFromSpeedDirection();
        } else if (s != 0.0f && n != s) {
            m_speed = n;
            ComponentsFromSpeedDirection();
        }
    }
    if (m_gravity != 0.0f) {
        // With gravity 0.5 in direction 270, the sine is about -1, so v grows by 0.5 and the
        // instance accelerates downwards.
        double radians = static_cast<double>(m_gravityDirection) * kPi / 180.0;
        m_hspeed = static_cast<float>(m_hspeed + std::cos(radians) * m_gravity);
        m_vspeed = static_cast<float>(m_vspeed - std::sin(radians) * m_gravity);
        SpeedDirectionFromComponents();
    }
}

// ---------------------------------------------------------------- image

void CInstance::UpdateSimpleDrawFlag()
{
    // The flag holds only while scale, angle, blend and alpha are all exactly neutral. Blend and
    // alpha count as well, so code that changes those fields must call this too.
    bool simple = m_imageXScale == 1.0f && m_imageYScale == 1.0f && m_imageAngle == 0.0f &&
                  m_imageBlend == 0xFFFFFF && m_imageAlpha == 1.0f;
    m_instanceFlags = simple ? (m_instanceFlags | INSTANCE_SIMPLE_DRAW) : (m_instanceFlags & ~INSTANCE_SIMPLE_DRAW);
}

void CInstance::SetImageAngle(float value)
{
    if (value == m_imageAngle) return;
    m_imageAngle = value;
    UpdateSimpleDrawFlag();
    m_instanceFlags |= INSTANCE_BBOX_DIRTY;
    SetBBoxDirty();
}

void CInstance::SetImageXScale(float value)
{
    if (value == m_imageXScale) return;
    m_imageXScale = value;
    UpdateSimpleDrawFlag();
    m_instanceFlags |= INSTANCE_BBOX_DIRTY;
    SetBBoxDirty();
}

void CInstance::SetImageYScale(float value)
{
    if (value == m_imageYScale) return;
    m_imageYScale = value;
    UpdateSimpleDrawFlag();
    m_instanceFlags |= INSTANCE_BBOX_DIRTY;
    SetBBoxDirty();
}

void CInstance::SetSpriteIndex(int32_t spriteIndex)
{
    if (spriteIndex == m_spriteIndex) return;
    // The remembered count belongs to the old sprite; -1 marks it as unknown.
    m_rememberedFrameCount = -1.0f;
    m_spriteIndex = spriteIndex;
    InstanceSpriteInfo info;
    // An index without a sprite is stored all the same, but the skeleton and the image index are
    // then left as they were.
    if (GetSprite(spriteIndex, &info)) {
        if (m_skeleton != nullptr && g_services.freeSkeleton != nullptr) g_services.freeSkeleton(this);
        m_skeleton = nullptr;
        // The image index is kept when the new sprite has that frame. Index 7 on a sprite of 4
        // frames restarts at 0, while 3.9 truncates to 3 and stays. On a restart the sequence
        // position also moves to the start given by the service, if there is one.
        if (static_cast<int32_t>(m_imageIndex) >= info.frameCount) {
            float start = 0.0f;
            if (g_services.spriteSequenceStart != nullptr && g_services.spriteSequenceStart(spriteIndex, &start))
                m_sequencePosition = start;
            m_imageIndex = 0.0f;
        }
    }
    m_instanceFlags |= INSTANCE_BBOX_DIRTY;
    SetBBoxDirty();
}

void CInstance::SetMaskIndex(int32_t spriteIndex)
{
    if (spriteIndex == m_maskIndex) return;
    m_maskIndex = spriteIndex;
    m_instanceFlags |= INSTANCE_BBOX_DIRTY;
    SetBBoxDirty();
}

float CInstance::GetImageIndex()
{
    // Frame-count rescaling applies to skeleton animations only, which need the skeleton area.
    return m_imageIndex;
}

int32_t CInstance::GetImageNumber() const
{
    InstanceSpriteInfo info;
    return GetSprite(m_spriteIndex, &info) ? info.frameCount : 0;
}

int32_t CInstance::GetAlarm(int32_t index) const
{
    // The unsigned cast covers both bounds in one comparison: -1 becomes 4294967295 and fails it.
    // Reading out of range gives -1, the value of an alarm that is not set, and SetAlarm ignores
    // such an index.
    return static_cast<uint32_t>(index) < INSTANCE_ALARM_COUNT ? m_alarms[index] : -1;
}

void CInstance::SetAlarm(int32_t index, int32_t value)
{
    if (static_cast<uint32_t>(index) < INSTANCE_ALARM_COUNT) m_alarms[index] = value;
}

// Only queues the instance for a tree update. INSTANCE_BBOX_DIRTY is set separately by the
// callers, and both are needed: the flag makes a reader recompute the box, the queue keeps the
// tree current.
void CInstance::SetBBoxDirty()
{
    if (g_services.treeQueueUpdate != nullptr) g_services.treeQueueUpdate(this);
}

// ---------------------------------------------------------------- path and timeline record

CInstancePathTimeline* CInstance::PathTimeline()
{
    if (m_pathTimeline == nullptr) {
        m_pathTimeline = static_cast<CInstancePathTimeline*>(MM_ALLOC(sizeof(CInstancePathTimeline), true));
        // Constructing in place gives the fields their defaults. The destructor releases the
        // memory with MM_FREE and runs no destructor on the record, so it must not gain members
        // that need one.
        new (m_pathTimeline) CInstancePathTimeline();
    }
    return m_pathTimeline;
}

static float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

void CInstance::SetPathPosition(float value)
{
    // Positions are fractions of the path, so 1.2 is stored as 1 and -0.1 as 0.
    PathTimeline()->pathPosition = Clamp01(value);
}

void CInstance::SetPathPositionPrevious(float value)
{
    PathTimeline()->pathPositionPrevious = Clamp01(value);
}

// ---------------------------------------------------------------- activation

void CInstance::SetDeactivated(bool deactivated)
{
    bool was = (m_instanceFlags & INSTANCE_DEACTIVATED) != 0;
    // An instance coming back is queued for the tree again; one being deactivated is not.
    if (!deactivated && was) SetBBoxDirty();
    m_instanceFlags = deactivated ? (m_instanceFlags | INSTANCE_DEACTIVATED) : (m_instanceFlags & ~INSTANCE_DEACTIVATED);
    // Both snapshot flags are raised only on a real change, so repeating the current state does
    // not force a rebuild.
    if (was != deactivated) g_InstanceSnapshotDirty[0] = g_InstanceSnapshotDirty[1] = true;
}

void CInstance::Activate()
{
    // INSTANCE_DEACTIVATED_APPLIED tells what the last applied pass did. If the deactivation was
    // applied, an activation has to be queued. If it is still waiting, removing the entry cancels
    // it and nothing is left to apply; finding no entry means the two records disagree, and this
    // is reported. Deactivate mirrors this.
    if (m_instanceFlags & INSTANCE_DEACTIVATED_APPLIED)
        g_pendingActivation.Append(this);
    else if (!g_pendingActivation.Remove(this))
        DebugConsole->Output("Error re-activating instance %d\n", m_id);
    SetDeactivated(false);
}

void CInstance::Deactivate()
{
    if ((m_instanceFlags & INSTANCE_DEACTIVATED_APPLIED) == 0)
        g_pendingActivation.Append(this);
    else if (!g_pendingActivation.Remove(this))
        DebugConsole->Output("Error re-deactivating instance %d\n", m_id);
    SetDeactivated(true);
}

// ---------------------------------------------------------------- copy

void CInstance::CopyFrom(CInstance* source, bool addToType)
{
    if (m_objectType != nullptr && g_services.typeRemoveInstance != nullptr)
        g_services.typeRemoveInstance(m_objectType, this);
    // The old type was asked to let go of this instance above, while m_objectType still named it;
    // the source's type is taken over further down.
    m_objectType = nullptr;
    m_rememberedFrameCount = -1.0f;
    m_id = source->m_id;
    m_spriteIndex = source->m_spriteIndex;
    m_sequencePosition = source->m_sequencePosition;
    m_sequencePositionPrevious = source->m_sequencePositionPrevious;
    m_sequencePlaybackFactor = source->m_sequencePlaybackFactor;
    m_imageIndex = source->m_imageIndex;
    m_imageSpeed = source->m_imageSpeed;
    m_imageXScale = source->m_imageXScale;
    m_imageYScale = source->m_imageYScale;
    m_imageAngle = source->m_imageAngle;
    m_imageAlpha = source->m_imageAlpha;
    m_imageBlend = source->m_imageBlend;
    m_maskIndex = source->m_maskIndex;
    m_depth = source->m_depth;
    m_x = source->m_x;
    m_y = source->m_y;
    m_xStart = source->m_xStart;
    m_yStart = source->m_yStart;
    m_xPrevious = source->m_xPrevious;
    m_yPrevious = source->m_yPrevious;
    m_direction = source->m_direction;
    m_speed = source->m_speed;
    m_friction = source->m_friction;
    m_gravityDirection = source->m_gravityDirection;
    m_gravity = source->m_gravity;
    m_hspeed = source->m_hspeed;
    m_vspeed = source->m_vspeed;
    std::memcpy(m_bbox, source->m_bbox, sizeof(m_bbox));
    // The copied box is only as current as the source's. A stale one makes this instance queue its
    // own update.
    if (source->m_instanceFlags & INSTANCE_BBOX_DIRTY) {
        m_instanceFlags |= INSTANCE_BBOX_DIRTY;
        SetBBoxDirty();
    } else {
        m_instanceFlags &= ~INSTANCE_BBOX_DIRTY;
    }
    m_objectIndex = source->m_objectIndex;
    m_objectType = source->m_objectType;
    // With addToType false the copy knows its type without appearing in the type's list.
    if (addToType && m_objectType != nullptr && g_services.typeAddInstance != nullptr)
        g_services.typeAddInstance(m_objectType, this);
    std::memcpy(m_alarms, source->m_alarms, sizeof(m_alarms));
    if (source->m_variables != nullptr) CopyVariablesFrom(source);
    m_instanceFlags = source->m_instanceFlags;
    if (source->m_pathTimeline != nullptr) {
        CInstancePathTimeline* record = PathTimeline();
        *record = *source->m_pathTimeline;
        record->pathPosition = Clamp01(record->pathPosition);
        record->pathPositionPrevious = Clamp01(record->pathPositionPrevious);
    }
    m_creationCode = source->m_creationCode;
    m_preCreationCode = source->m_preCreationCode;
    if (source->m_skeleton != nullptr && g_services.copySkeleton != nullptr) g_services.copySkeleton(this, source);
    m_layer = source->m_layer;
}

// ---------------------------------------------------------------- bounding box

void Compute_BoundingBox(CInstance* instance, bool updateTree)
{
    int32_t oldBox[4];
    // Saved before it is overwritten, because the tree update receives the previous box along with
    // the instance.
    std::memcpy(oldBox, instance->m_bbox, sizeof(oldBox));
    int32_t* box = instance->m_bbox;
    int32_t spriteIndex = instance->CollisionSprite();
    InstanceSpriteInfo sprite;
    if (!GetSprite(spriteIndex, &sprite)) {
        // Without a sprite the box shrinks to the single point at the instance's position, and
        // precise checking is switched off.
        box[0] = box[2] = Real_ToInt32(instance->m_x);
        box[1] = box[3] = Real_ToInt32(instance->m_y);
        instance->m_instanceFlags &= ~(INSTANCE_BBOX_DIRTY | INSTANCE_PRECISE);
        if (updateTree && g_services.treeUpdate != nullptr) g_services.treeUpdate(instance, oldBox);
        return;
    }
    const double x = instance->m_x, y = instance->m_y;
    const double xs = instance->m_imageXScale, ys = instance->m_imageYScale;
    bool nineSlice = sprite.nineSliceEnabled && g_services.scaledBBox != nullptr;
    int32_t nl = 0, nt = 0, nr = 0, nb = 0;
    if (nineSlice)
        g_services.scaledBBox(spriteIndex, instance->m_imageXScale, instance->m_imageYScale, &nl, &nt, &nr, &nb);
    if (instance->m_imageAngle != 0.0f) {
        double l, r, t, b;
        if (nineSlice) {
            // The service's right and bottom edges are inclusive, so one is added to get the outer
            // edge before rotating; the -1 further down turns the result back.
            l = nl, t = nt, r = nr + 1.0, b = nb + 1.0;
        } else {
            l = (std::min(sprite.bboxLeft, sprite.bboxRight) - sprite.originX) * xs;
            r = (std::max(sprite.bboxLeft, sprite.bboxRight) - sprite.originX + 1) * xs;
            t = (std::min(sprite.bboxTop, sprite.bboxBottom) - sprite.originY) * ys;
            b = (std::max(sprite.bboxTop, sprite.bboxBottom) - sprite.originY + 1) * ys;
        }
        double a = instance->m_imageAngle * kPi / 180.0;
        double c = std::cos(a), s = std::sin(a);
        // Each term takes its own extreme, which finds the outermost corner without computing all
        // four. With l -8, r 8, t -2, b 2 at (100, 50) and angle 90, x runs from 98 to 101 and y
        // from 42 to 57: the 16 by 4 box has become 4 by 16.
        box[0] = Instance_Nearest(x + std::min(c * l, c * r) + std::min(s * t, s * b));
        box[2] = Instance_Nearest(x + std::max(c * l, c * r) + std::max(s * t, s * b)) - 1;
        box[1] = Instance_Nearest(y + std::min(c * t, c * b) - std::max(s * l, s * r));
        box[3] = Instance_Nearest(y + std::max(c * t, c * b) - std::min(s * l, s * r)) - 1;
    } else if (nineSlice) {
        box[0] = Real_ToInt32(nl + x);
        box[1] = Real_ToInt32(nt + y);
        box[2] = Real_ToInt32(nr + x);
        box[3] = Real_ToInt32(nb + y);
    } else {
        // The right edge is measured from the already rounded left one. With sprite edges 0 and
        // 15, origin 8, x 100 and scale 1, left is 92 and right 108, stored as 92 to 107.
        int32_t left = Instance_Nearest((sprite.bboxLeft - sprite.originX) * xs + x);
        int32_t right = Instance_Nearest((sprite.bboxRight - sprite.bboxLeft + 1) * xs + left);
        // A negative scale puts the edges in reverse order: scale -1 in the same case gives 108
        // and 92, and the swap leads to the same 92 to 107.
        if (right < left) std::swap(left, right);
        box[0] = left;
        box[2] = right - 1;
        int32_t top = Instance_Nearest((sprite.bboxTop - sprite.originY) * ys + y);
        int32_t bottom = Instance_Nearest((sprite.bboxBottom - sprite.bboxTop + 1) * ys + top);
        if (bottom < top) std::swap(top, bottom);
        box[1] = top;
        box[3] = bottom - 1;
    }
    instance->m_instanceFlags =
        sprite.precise ? (instance->m_instanceFlags | INSTANCE_PRECISE) : (instance->m_instanceFlags & ~INSTANCE_PRECISE);
    instance->m_instanceFlags &= ~INSTANCE_BBOX_DIRTY;
    if (updateTree && g_services.treeUpdate != nullptr) g_services.treeUpdate(instance, oldBox);
}

// ---------------------------------------------------------------- save record

void CInstance::SaveToBuffer(IValueBuffer* buffer)
{
    // Recomputed first so that the saved box is current and the saved flags no longer carry the
    // stale bit.
    if (m_instanceFlags & INSTANCE_BBOX_DIRTY) Compute_BoundingBox(this, true);
    buffer->WriteS32(m_id);
    buffer->WriteU32(m_instanceFlags);
    buffer->WriteS32(m_objectIndex);
    buffer->WriteS32(m_spriteIndex);
    const float floats1[] = {m_imageIndex, m_imageSpeed, m_imageXScale, m_imageYScale, m_imageAngle, m_imageAlpha};
    for (float f : floats1)
        ValueBuffer_WriteF32(buffer, f);
    buffer->WriteU32(m_imageBlend);
    buffer->WriteS32(m_maskIndex);
    const float floats2[] = {m_depth,     m_x,     m_y,        m_xStart,          m_yStart,  m_xPrevious, m_yPrevious,
                             m_direction, m_speed, m_friction, m_gravityDirection, m_gravity, m_hspeed,    m_vspeed};
    for (float f : floats2)
        ValueBuffer_WriteF32(buffer, f);
    // Written as left, right, top, bottom, which differs from the order in memory; the loader maps
    // them back.
    buffer->WriteS32(m_bbox[0]);
    buffer->WriteS32(m_bbox[2]);
    buffer->WriteS32(m_bbox[1]);
    buffer->WriteS32(m_bbox[3]);
    buffer->WriteS32((m_instanceFlags & INSTANCE_PERSISTENT) ? 1 : 0);
    for (int32_t alarm : m_alarms)
        buffer->WriteS32(alarm);
    // Tells the loader whether the path and timeline fields follow.
    buffer->WriteS32(m_pathTimeline != nullptr ? 1 : 0);
    if (m_pathTimeline != nullptr) {
        const CInstancePathTimeline& p = *m_pathTimeline;
        buffer->WriteS32(p.pathIndex);
        for (float f : {p.pathPosition, p.pathPositionPrevious, p.pathSpeed, p.pathScale, p.pathOrientation})
            ValueBuffer_WriteF32(buffer, f);
        buffer->WriteS32(p.pathEndAction);
        ValueBuffer_WriteF32(buffer, p.pathXOrigin);
        ValueBuffer_WriteF32(buffer, p.pathYOrigin);
        buffer->WriteS32(p.timelineIndex);
        for (float f : {p.timelinePositionPrevious, p.timelinePosition, p.timelineSpeed})
            ValueBuffer_WriteF32(buffer, f);
    }
    buffer->WriteS32(m_layer);
    // The loader reads exactly this many id and value pairs, so the walk below must visit the same
    // number of variables.
    buffer->WriteS32(VariableCount());
    ForEachVariable([buffer](int32_t id, RValue* cell) {
        buffer->WriteS32(id);
        RValue_WriteToBuffer(cell, buffer);
    });
}

// Reads the fixed part into locals before changing anything, so a short buffer or a negative
// variable count returns false with the instance untouched. A failure among the variables comes
// later and leaves the fixed fields already replaced.
bool CInstance::LoadFromBuffer(IValueBuffer* buffer, bool addToType)
{
    int32_t id, objectIndex, spriteIndex, maskIndex, persistent, hasRecord, layer, count;
    int32_t flagsBits, blendBits;
    float f1[6], f2[14];
    int32_t box[4], alarms[INSTANCE_ALARM_COUNT];
    bool ok = buffer->ReadS32(&id) && buffer->ReadS32(&flagsBits) && buffer->ReadS32(&objectIndex) &&
              buffer->ReadS32(&spriteIndex);
    // Once a read has failed, the test of ok stops further reads, so the remaining loops run
    // through without effect.
    for (float& f : f1)
        ok = ok && ValueBuffer_ReadF32(buffer, &f);
    ok = ok && buffer->ReadS32(&blendBits) && buffer->ReadS32(&maskIndex);
    for (float& f : f2)
        ok = ok && ValueBuffer_ReadF32(buffer, &f);
    for (int32_t& b : box)
        ok = ok && buffer->ReadS32(&b);
    ok = ok && buffer->ReadS32(&persistent);
    for (int32_t& a : alarms)
        ok = ok && buffer->ReadS32(&a);
    ok = ok && buffer->ReadS32(&hasRecord);
    CInstancePathTimeline record;
    if (ok && hasRecord != 0) {
        ok = buffer->ReadS32(&record.pathIndex) && ValueBuffer_ReadF32(buffer, &record.pathPosition) &&
             ValueBuffer_ReadF32(buffer, &record.pathPositionPrevious) && ValueBuffer_ReadF32(buffer, &record.pathSpeed) &&
             ValueBuffer_ReadF32(buffer, &record.pathScale) && ValueBuffer_ReadF32(buffer, &record.pathOrientation) &&
             buffer->ReadS32(&record.pathEndAction) && ValueBuffer_ReadF32(buffer, &record.pathXOrigin) &&
             ValueBuffer_ReadF32(buffer, &record.pathYOrigin) && buffer->ReadS32(&record.timelineIndex) &&
             ValueBuffer_ReadF32(buffer, &record.timelinePositionPrevious) && ValueBuffer_ReadF32(buffer, &record.timelinePosition) &&
             ValueBuffer_ReadF32(buffer, &record.timelineSpeed);
    }
    ok = ok && buffer->ReadS32(&layer) && buffer->ReadS32(&count);
    if (!ok || count < 0) return false;

    m_id = id;
    uint32_t flags = static_cast<uint32_t>(flagsBits);
    // Membership of a layer describes this instance's present place, not the saved one, so that
    // bit is kept while the others come from the buffer.
    m_instanceFlags = (flags & ~INSTANCE_ON_LAYER) | (m_instanceFlags & INSTANCE_ON_LAYER);
    // A deactivated instance is not added to its type's list, even if the caller asks for it.
    SetObjectIndex(objectIndex, addToType && (flags & INSTANCE_DEACTIVATED) == 0);
    // Set a second time because SetObjectIndex has just replaced the solid, visible and persistent
    // bits with those of the type. For the same reason sprite, mask and depth are written after
    // it.
    m_instanceFlags = (flags & ~INSTANCE_ON_LAYER) | (m_instanceFlags & INSTANCE_ON_LAYER);
    m_rememberedFrameCount = -1.0f;
    // Assigned directly: SetSpriteIndex could reset the image index and sequence position.
    m_spriteIndex = spriteIndex;
    m_imageIndex = f1[0];
    m_imageSpeed = f1[1];
    m_imageXScale = f1[2];
    m_imageYScale = f1[3];
    m_imageAngle = f1[4];
    m_imageAlpha = f1[5];
    m_imageBlend = static_cast<uint32_t>(blendBits);
    m_maskIndex = maskIndex;
    float* targets[] = {&m_depth,    &m_x,        &m_y,       &m_xStart, &m_yStart, &m_xPrevious, &m_yPrevious,
                        &m_direction, &m_speed, &m_friction, &m_gravityDirection, &m_gravity, &m_hspeed, &m_vspeed};
    for (int i = 0; i < 14; ++i)
        *targets[i] = f2[i];
    m_bbox[0] = box[0];
    m_bbox[2] = box[1];
    m_bbox[1] = box[2];
    m_bbox[3] = box[3];
    // The separately saved value decides, overriding the persistent bit in the saved flags.
    m_instanceFlags = persistent ? (m_instanceFlags | INSTANCE_PERSISTENT) : (m_instanceFlags & ~INSTANCE_PERSISTENT);
    std::memcpy(m_alarms, alarms, sizeof(m_alarms));
    if (hasRecord != 0) {
        CInstancePathTimeline* p = PathTimeline();
        p->pathIndex = record.pathIndex;
        // Goes through the setter so that a saved position outside 0 to 1 is clamped.
        SetPathPosition(record.pathPosition);
        SetPathPositionPrevious(record.pathPositionPrevious);
        p->pathSpeed = record.pathSpeed;
        p->pathScale = record.pathScale;
        p->pathOrientation = record.pathOrientation;
        p->pathEndAction = record.pathEndAction;
        p->pathXOrigin = record.pathXOrigin;
        p->pathYOrigin = record.pathYOrigin;
        p->timelineIndex = record.timelineIndex;
        p->timelinePositionPrevious = record.timelinePositionPrevious;
        p->timelinePosition = record.timelinePosition;
        p->timelineSpeed = record.timelineSpeed;
    }
    m_layer = layer;
    for (int32_t i = 0; i < count; ++i) {
        int32_t variableId;
        if (!buffer->ReadS32(&variableId)) return false;
        RValue* cell = FindOrAllocVar(variableId);
        // The value is read into a temporary, so a failed read does not disturb the variable's
        // present content.
        RValue value = RValue_MakeUndefined();
        if (!RValue_ReadFromBuffer(&value, buffer)) return false;
        // The assignment runs with this instance as the collector's owner, so references it stores
        // are credited to it. The owner is cleared before the temporary is freed.
        GCOwnerScope owner(this);
        RValue_Assign(cell, &value);
        GCOwnerScope none(nullptr);
        RValue_Free(&value);
    }
    return true;
}

// ---------------------------------------------------------------- pending lists

int32_t Instance_PendingActivationCount()
{
    return g_pendingActivation.count;
}
CInstance* Instance_PendingActivation(int32_t index)
{
    // An index out of range gives null; the count may shrink during a walk when an instance is
    // removed.
    return index >= 0 && index < g_pendingActivation.count ? g_pendingActivation.items[index] : nullptr;
}
int32_t Instance_PendingChangeCount()
{
    return g_pendingChange.count;
}
CInstance* Instance_PendingChange(int32_t index)
{
    return index >= 0 && index < g_pendingChange.count ? g_pendingChange.items[index] : nullptr;
}
int32_t Instance_PendingDepthCount()
{
    return g_pendingDepth.count;
}
CInstance* Instance_PendingDepth(int32_t index)
{
    return index >= 0 && index < g_pendingDepth.count ? g_pendingDepth.items[index] : nullptr;
}

void Instance_QueueDepthChange(CInstance* instance)
{
    g_pendingDepth.AppendOnce(instance);
}

// Must happen before an instance is deleted, as the lists hold plain pointers and would otherwise
// keep one to freed memory.
void Instance_RemoveFromPendingLists(CInstance* instance)
{
    g_pendingActivation.Remove(instance);
    g_pendingChange.Remove(instance);
    g_pendingDepth.Remove(instance);
}

// Drops the entries without changing the instances' flags, so it belongs after the pass that has
// applied them.
void Instance_ClearPendingActivations()
{
    g_pendingActivation.count = 0;
}

void Instance_ClearPendingLists()
{
    g_pendingActivation.count = 0;
    g_pendingChange.count = 0;
    g_pendingDepth.count = 0;
}

// ---------------------------------------------------------------- instance-id map

void CInstance_IdMapAdd(CInstance* instance)
{
    // A second instance with the same id takes over the entry; the earlier one is not deleted.
    IdMap()[instance->m_id] = instance;
}

void CInstance_IdMapRemove(CInstance* instance)
{
    auto it = IdMap().find(instance->m_id);
    // The pointer is compared too, so an instance whose id has been taken over does not remove its
    // successor's entry. The search uses the current m_id, so an instance has to be removed before
    // its id changes.
    if (it != IdMap().end() && it->second == instance) IdMap().erase(it);
}

CInstance* CInstance_FindById(int32_t id)
{
    auto it = IdMap().find(id);
    return it != IdMap().end() ? it->second : nullptr;
}

void CInstance_ForEachInIdMap(void (*visit)(CInstance* instance, void* context), void* context)
{
    // A snapshot, so that the visitor may add or remove instances.
    std::vector<CInstance*> all;
    all.reserve(IdMap().size());
    for (auto& entry : IdMap()) all.push_back(entry.second);
    // Instances added during the walk are not visited. Those removed from the map still are, so
    // their memory has to outlast the walk.
    for (CInstance* instance : all) visit(instance, context);
}

int32_t CInstance_Count()
{
    // Counts entries in the id map, which leaves out instances constructed but not added.
    return static_cast<int32_t>(IdMap().size());
}

void CInstance_DeleteAll()
{
    auto& map = IdMap();
    // Takes the first entry afresh each round because destroying an instance may change the map
    // and invalidate an iterator.
    while (!map.empty()) {
        CInstance* instance = map.begin()->second;
        // Erased before destruction, so the loop moves on even when the entry's key no longer
        // matches the instance's id. PreFree then detaches it, and the destructor has no shared
        // work left.
        map.erase(map.begin());
        GC_ForgetObject(instance);
        instance->PreFree();
        delete instance;
    }
}
