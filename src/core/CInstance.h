// An instance of an object type in the running game: a script object (kind 1) whose built-in properties
// (position, motion, sprite and image state, bounding box, alarms, path and timeline state, layer, depth) are
// native fields beside its script variables. The property operations keep the derived state consistent:
// speed and direction follow hspeed and vspeed and the other way round, and every change that moves the
// collision shape marks the bounding box dirty and queues the collision-tree update.
#pragma once

#include <cstdint>

#include "core/ZBObjectBase.h"

class IValueBuffer;
class CCode;

constexpr uint32_t INSTANCE_DOOMED = 0x1;
constexpr uint32_t INSTANCE_DEACTIVATED = 0x2;
constexpr uint32_t INSTANCE_CREATED = 0x4;
constexpr uint32_t INSTANCE_BBOX_DIRTY = 0x8;
constexpr uint32_t INSTANCE_VISIBLE = 0x10;
constexpr uint32_t INSTANCE_SOLID = 0x20;
constexpr uint32_t INSTANCE_PERSISTENT = 0x40;
constexpr uint32_t INSTANCE_DESTROY_STARTED = 0x80;
constexpr uint32_t INSTANCE_CARRIED_OVER = 0x100;
constexpr uint32_t INSTANCE_PRECISE = 0x200;
constexpr uint32_t INSTANCE_ON_LAYER = 0x400;
constexpr uint32_t INSTANCE_TIMELINE_RUNNING = 0x800;
constexpr uint32_t INSTANCE_TIMELINE_LOOP = 0x1000;
constexpr uint32_t INSTANCE_OUTSIDE_ROOM = 0x2000;
constexpr uint32_t INSTANCE_SIMPLE_DRAW = 0x4000;
constexpr uint32_t INSTANCE_IN_TREE = 0x8000;
constexpr uint32_t INSTANCE_BY_SEQUENCE = 0x10000;
constexpr uint32_t INSTANCE_IN_SEQUENCE = 0x20000;
constexpr uint32_t INSTANCE_CHANGE_PENDING = 0x40000;
constexpr uint32_t INSTANCE_DEACTIVATED_APPLIED = 0x80000;

constexpr int32_t INSTANCE_ALARM_COUNT = 12;

// Path and timeline state, made on first use.
struct CInstancePathTimeline
{
    int32_t pathIndex = -1;
    float pathPosition = 0.0f;
    float pathPositionPrevious = 0.0f;
    float pathSpeed = 0.0f;
    float pathScale = 0.0f;
    float pathOrientation = 0.0f;
    int32_t pathEndAction = 0;
    float pathXOrigin = 0.0f;
    float pathYOrigin = 0.0f;
    int32_t timelineIndex = -1;
    float timelinePositionPrevious = 0.0f;
    float timelinePosition = 0.0f;
    float timelineSpeed = 1.0f;
};

struct CInstanceListLink
{
    CInstanceListLink* next;
    CInstanceListLink* prev;
    void* owner;
};

class CInstance : public ZBObjectBase
{
public:
    int64_t m_creationStamp; // the event-dispatch pass counter at creation (dispatch passes skip newer ones)
    int64_t m_motionStamp;   // the motion pass counter at creation (the motion pass skips End Of Path of newer ones)
    void* m_objectType = nullptr; // the object type record of its area; null when the index names no type
    void* m_physicsObject = nullptr;
    void* m_skeleton = nullptr;
    ZBObjectBase* m_sequenceInstance = nullptr;
    uint32_t m_instanceFlags = 0;
    int32_t m_id;
    int32_t m_objectIndex = 0;
    int32_t m_spriteIndex = -1;
    float m_sequencePosition = 0.0f;
    float m_sequencePositionPrevious = 0.0f;
    float m_sequencePlaybackFactor = 1.0f;
    float m_imageIndex = 0.0f;
    float m_imageSpeed = 1.0f;
    float m_imageXScale = 1.0f;
    float m_imageYScale = 1.0f;
    float m_imageAngle = 0.0f;
    float m_imageAlpha = 1.0f;
    uint32_t m_imageBlend = 0xFFFFFF;
    float m_x, m_y;
    float m_xStart, m_yStart;
    float m_xPrevious, m_yPrevious;
    float m_direction = 0.0f;
    float m_speed = 0.0f;
    float m_friction = 0.0f;
    float m_gravityDirection = 270.0f;
    float m_gravity = 0.0f;
    float m_hspeed = 0.0f;
    float m_vspeed = 0.0f;
    int32_t m_bbox[4] = {0, 0, 0, 0}; // left, top, right, bottom (right and bottom inclusive)
    int32_t m_alarms[INSTANCE_ALARM_COUNT];
    CInstancePathTimeline* m_pathTimeline = nullptr;
    CCode* m_creationCode = nullptr;
    CCode* m_preCreationCode = nullptr;
    void* m_previousObjectType = nullptr;
    int32_t m_previousObjectIndex = -1;
    int32_t m_layer = -1;
    int32_t m_maskIndex = -1;
    uint16_t m_mouseState = 2;
    int64_t m_mouseStamp = -1; // the mouse enter/leave test pass that last tested it
    CInstance* m_roomNext = nullptr;
    CInstance* m_roomPrev = nullptr;
    CInstanceListLink m_links[3];
    float m_depth = 0.0f;
    float m_sortedDepth = 0.0f;
    float m_rememberedFrameCount = -1.0f;
    int32_t m_collisionPass = -1;
    bool m_detached = false; // PreFree ran: off every shared list

    CInstance(float x, float y, int32_t id, int32_t objectIndex, bool addToType);
    ~CInstance() override;

    bool Mark(uint32_t* liveBits, int32_t bitCount) override;
    void Free(bool recycle) override;
    void ThreadFree(bool recycle, GCReleaseRecord* record) override;
    void PreFree() override;

    bool Has(uint32_t flag) const { return (m_instanceFlags & flag) != 0; }
    bool IsLive() const { return (m_instanceFlags & (INSTANCE_DOOMED | INSTANCE_DEACTIVATED)) == 0; }

    void SetObjectIndex(int32_t objectIndex, bool addToType);
    void SetPosition(float x, float y);
    void SetHSpeed(float value);
    void SetVSpeed(float value);
    void SetSpeed(float value);
    void SetDirection(float degrees);
    void AddMotion(float degrees, float speed);
    void ApplyFrictionAndGravity();
    void SetImageAngle(float value);
    void SetImageXScale(float value);
    void SetImageYScale(float value);
    void UpdateSimpleDrawFlag();
    void SetSpriteIndex(int32_t spriteIndex);
    void SetMaskIndex(int32_t spriteIndex);
    float GetImageIndex();
    int32_t GetImageNumber() const;
    int32_t GetAlarm(int32_t index) const;
    void SetAlarm(int32_t index, int32_t value);
    // Marks the box as needing a recomputation and queues the collision-tree update.
    void SetBBoxDirty();
    // The collision sprite: the mask when set, else the sprite.
    int32_t CollisionSprite() const { return m_maskIndex >= 0 ? m_maskIndex : m_spriteIndex; }

    CInstancePathTimeline* PathTimeline(); // made on first use
    void SetPathPosition(float value);
    void SetPathPositionPrevious(float value);
    // Path following, with the paths (runner/PathFollowing.cpp). StartPath begins following (a negative index
    // stops it); AdvancePath moves the instance one step along its path and is true when an end was reached.
    void StartPath(int32_t pathIndex, float speed, float scale, float orientation, bool relative, int32_t endAction);
    bool AdvancePath();

    void SetDeactivated(bool deactivated);
    void Activate();
    void Deactivate();
    void ChangeObject(int32_t objectIndex);
    void ApplyPendingChange();
    void CopyFrom(CInstance* source, bool addToType);
    void Unlink();

    void SaveToBuffer(IValueBuffer* buffer);
    // Reads a record written by SaveToBuffer into this (new) instance; false when the record is damaged.
    bool LoadFromBuffer(IValueBuffer* buffer, bool addToType);

    // Collision tests of the instance's shape.
    bool CollidePoint(float x, float y, bool precise);
    bool CollideRectangle(float x1, float y1, float x2, float y2, bool precise);
    bool CollideLine(float x1, float y1, float x2, float y2, bool precise);
    bool CollideEllipse(float x1, float y1, float x2, float y2, bool precise);

private:
    void SpeedDirectionFromComponents();
    void ComponentsFromSpeedDirection();
    void TakeTypeProperties(bool setDepth);
    void Detach();
};

// Recomputes the instance's box from its collision sprite and transform; with updateTree, the collision tree is
// told the old box.
void Compute_BoundingBox(CInstance* instance, bool updateTree);
// An instance with a skeleton takes its box from its posed skeleton (the dirty bit cleared, the precise bit set);
// false, the box unchanged, without a skeleton or when the skeleton has no bounding polygons.
bool Instance_TakeSkeletonBox(CInstance* instance);
bool Collision_Instance(CInstance* a, CInstance* b, bool precise, bool refreshBoxes);
// Collision_Instance's road for an instance a with a skeleton and no mask.
bool Collision_SkeletonInstance(CInstance* a, CInstance* b, bool precise);

// The counter that event dispatch raises per pass; new instances record it.
extern int64_t g_EventPassCounter;
// The counter that the motion phase of the game step raises once per step; new instances record it.
extern int64_t g_MotionPassCounter;
// The two snapshot dirty flags raised when an instance's deactivation changes.
extern bool g_InstanceSnapshotDirty[2];

// Pending lists (each instance at most once).
int32_t Instance_PendingActivationCount();
CInstance* Instance_PendingActivation(int32_t index);
int32_t Instance_PendingChangeCount();
CInstance* Instance_PendingChange(int32_t index);
int32_t Instance_PendingDepthCount();
CInstance* Instance_PendingDepth(int32_t index);
void Instance_QueueDepthChange(CInstance* instance);
void Instance_RemoveFromPendingLists(CInstance* instance);
void Instance_ClearPendingActivations(); // after the room applied them
void Instance_ClearPendingLists();

// The instance-id map: creators add their instances; CInstance_DeleteAll deletes every one at the end of the run.
void CInstance_IdMapAdd(CInstance* instance);
void CInstance_IdMapRemove(CInstance* instance);
CInstance* CInstance_FindById(int32_t id);
// Visits every instance of the map in the map's order.
void CInstance_ForEachInIdMap(void (*visit)(CInstance* instance, void* context), void* context);
int32_t CInstance_Count();
void CInstance_DeleteAll();

// The shared "[[Instance]]" prototype (made on first use).
ZBObjectBase* CInstance_Prototype();
void CInstance_ResetPrototype();

// Nearest integer, halves to even.
int32_t Instance_Nearest(double value);
