// What instances need from the areas that own sprites, object types, the collision tree, room layers and the
// per-pixel mask tests. Those areas stand above core and install their routines here at start-up (the table
// breaks core's upward calls); a routine left null, as in core's own tests, means no sprite, no object type, no
// tree, no layer, and precise tests that pass.
#pragma once

#include <cstdint>

class CInstance;

// The collision-relevant facts of one sprite.
struct InstanceSpriteInfo
{
    int32_t frameCount = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t originX = 0;
    int32_t originY = 0;
    int32_t bboxLeft = 0; // the sprite's collision box in frame pixels (inclusive)
    int32_t bboxTop = 0;
    int32_t bboxRight = 0;
    int32_t bboxBottom = 0;
    bool precise = false;          // collision kind 1: per-pixel mask
    bool rotated = false;          // collision kind 2: rotated rectangle
    bool nineSliceEnabled = false; // extents come from scaledBBox
};

// An object type as instances see it.
struct InstanceObjectTypeInfo
{
    void* type = nullptr; // the area's object type record, handed back to addInstance / removeInstance
    const char* name = nullptr;
    int32_t spriteIndex = -1;
    int32_t maskIndex = -1;
    float depth = 0.0f;
    bool solid = false;
    bool visible = true;
    bool persistent = false;
    bool usesPhysics = false;
    uint32_t collisionFlags = 0; // flags 0x8 and 0x20 keep the instances in the collision tree
};

// One shape of a per-pixel test: 0 point (a, b), 1 rectangle (a, b)-(c, d), 2 line, 3 ellipse in (a, b)-(c, d).
struct PreciseShapeQuery
{
    int32_t sprite;
    int32_t frame;
    const int32_t* box; // the instance's bounding box: left, top, right, bottom
    int32_t x, y;       // the instance's position, nearest integers
    float xscale, yscale, angle;
    int32_t shape;
    int32_t a, b, c, d;
};

// Both sides of an instance-against-instance per-pixel test.
struct PreciseInstanceSide
{
    int32_t sprite;
    int32_t frame;
    const int32_t* box;
    float x, y, xscale, yscale, angle;
};

struct InstanceServices
{
    bool (*getSprite)(int32_t spriteIndex, InstanceSpriteInfo* out) = nullptr;
    // The nine-slice box scaled by xscale, yscale, relative to the origin, inclusive.
    void (*scaledBBox)(int32_t spriteIndex, float xscale, float yscale, int32_t* l, int32_t* t, int32_t* r,
                       int32_t* b) = nullptr;
    bool (*preciseShape)(const PreciseShapeQuery& query) = nullptr;
    bool (*preciseInstances)(const PreciseInstanceSide& a, const PreciseInstanceSide& b) = nullptr;

    // Frees the instance's skeleton instance (its sprite changed, or the instance ends).
    void (*freeSkeleton)(CInstance* instance) = nullptr;
    // The position of the first key of a sprite's frames track, when the sprite's frames are timed by a sequence
    // of its own whose frames track has keys; false otherwise.
    bool (*spriteSequenceStart)(int32_t spriteIndex, float* position) = nullptr;
    // Instances whose sprite is a skeleton sprite: the box of the posed skeleton's bounding polygons (false without
    // a skeleton or without polygons), and a shape test against those polygons: -1 without a skeleton, else 0 or
    // 1. Shapes as in PreciseShapeQuery: 0 point (a, b), 1 rectangle, 2 line, 3 ellipse in the rectangle
    // (a, b)-(c, d).
    bool (*skeletonBox)(CInstance* instance, int32_t box[4]) = nullptr;
    int32_t (*skeletonShape)(CInstance* instance, int32_t shape, float a, float b, float c, float d) = nullptr;
    // Whether the instance has a skeleton instance (made on first use while its sprite is a skeleton sprite).
    bool (*hasSkeleton)(CInstance* instance) = nullptr;
    // The precise test of an instance with a skeleton against another instance: the other's posed skeleton when it
    // has one, else the other's collision sprite placed by its transform.
    bool (*skeletonInstances)(CInstance* a, CInstance* b) = nullptr;
    // Replaces the instance's skeleton instance by a copy of the source's (same animation state and pose).
    void (*copySkeleton)(CInstance* instance, CInstance* source) = nullptr;

    bool (*getObjectType)(int32_t objectIndex, InstanceObjectTypeInfo* out) = nullptr;
    void (*typeAddInstance)(void* type, CInstance* instance) = nullptr;
    void (*typeRemoveInstance)(void* type, CInstance* instance) = nullptr;

    // Collision tree: whether it holds every instance, removal, the queued update after a box change, and the
    // update with the box the instance had before a recomputation.
    bool (*treeHoldsAll)() = nullptr;
    void (*treeRemove)(CInstance* instance) = nullptr;
    void (*treeQueueUpdate)(CInstance* instance) = nullptr;
    void (*treeUpdate)(CInstance* instance, const int32_t* oldBox) = nullptr;

    // Room layers of the current room: -1 when no layer has that id; *autoDepth tells a layer made for a depth.
    bool (*layerExists)(int32_t layerId, bool* autoDepth) = nullptr;
    void (*layerRemoveInstance)(CInstance* instance) = nullptr;
    void (*layerAddInstance)(int32_t layerId, CInstance* instance) = nullptr;

    // Physics: destroys the instance's physics object (its joints and body) and clears it.
    void (*destroyPhysicsObject)(CInstance* instance) = nullptr;
    // Physics: gives the instance its body in the current room's world when its type uses physics.
    void (*createPhysicsObject)(CInstance* instance) = nullptr;
};

// Installs the routines (copied); a null argument removes every routine.
void Instance_SetServices(const InstanceServices* services);
const InstanceServices& Instance_Services();
