// The collision tree: an R-tree of the instances' integer bounding boxes, refreshed lazily from the tree-update
// list, with the collision-check list of instances that moved or were created, and the collision pass of the
// game step that performs the Collision events of the pairs it finds.
#pragma once

#include <cstdint>

#include "room/RTree.h"

class CInstance;

// The tree, or null before its first use.
RTree* CollisionTree_Get();
// Creates the tree when missing.
RTree* CollisionTree_Ensure();

// Deletes the tree, creates a new empty one and empties both lists (room end, game end).
void CollisionTree_Reset();
// Deletes the tree, empties both lists and frees the pair arrays (shut-down).
void CollisionTree_Free();
// Rebuilds the tree for the current room; with clearDerivedFlags the query-derived type flag is cleared first.
void CollisionTree_Rebuild(bool clearDerivedFlags);
// Recomputes the box of a new instance (which inserts it when it takes part) and queues its collision check.
void CollisionTree_AddInstance(CInstance* instance);
// Takes the instance out of the tree (searching the whole tree when its box is stale) and off both lists.
void CollisionTree_RemoveInstance(CInstance* instance);
// Refreshes the instance's entry after its box changed from oldBox.
void CollisionTree_UpdateInstance(CInstance* instance, const int32_t* oldBox);
// Refreshes every instance of the tree-update list; run before every tree search.
void CollisionTree_ApplyUpdates();
// The box-dirty hook: queues the tree update and the collision check of an instance that takes part.
void CollisionTree_QueueUpdate(CInstance* instance);
// Queues the instance's collision check when its type takes part in collisions.
void CollisionTree_QueueCollisionCheck(CInstance* instance);
// True when the instance's type puts its instances into the tree.
bool CollisionTree_TakesPart(const CInstance* instance);

// Searches of the tree (nothing without one): the number of leaf entries visited.
int32_t CollisionTree_Search(const RTreeRect& rect, RTreeVisitor visit, void* context);
int32_t CollisionTree_SearchLine(double x0, double y0, double w, double dy, RTreeVisitor visit, void* context);

// The normalised rectangle of an instance's box (min <= max on each axis).
RTreeRect CollisionTree_BoxRect(const int32_t* box);

// Set by the collision queries once every type's instances are in the tree.
extern bool g_CollisionAllTypesInTree;

// The collision pass number (raised at the end of every HandleCollision). It starts at 0 so that it never equals
// the -1 that an instance's collision-checked stamp holds before its first check.
int32_t CollisionTree_PassNumber();
// Sets the pass number; a number outside 0 .. INT32_MAX - 1 becomes 0, the number after the wrap.
void CollisionTree_SetPassNumber(int32_t pass);
bool CollisionTree_OnUpdateList(const CInstance* instance);
bool CollisionTree_OnCheckList(const CInstance* instance);
int32_t CollisionTree_CheckListCount();

// Moves an instance along its path by one step; installed by the path area. Without it instances have no path
// to follow.
using CollisionPathAdvance = void (*)(CInstance* instance);
void CollisionTree_SetPathAdvance(CollisionPathAdvance advance);

// The collision phase of the game step (only when the room has no physics world).
void HandleCollision();

// Installs the tree routines into the instance services (after the object types installed theirs).
void CollisionTree_InstallServices();
