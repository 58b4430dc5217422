// What scripts do to instances: create them at a depth or on a layer, copy, change their object type, destroy
// them one by one, by target or by position, count and find them, and deactivate or reactivate them. The
// instance built-ins and the direct entries of compiled code are thin shells over these operations.
#pragma once

#include <cstdint>

#include "core/RValue.h"

class CInstance;
class ZBObjectBase;

// Every instance that becomes doomed raises Room_RemovalCount (room/Room.h); the room removes it later.

// Create an instance, run its PreCreate and Create events and mark it created. Null when nothing was created:
// no current room (at a depth), a missing object type (a run-time error) or a missing layer.
CInstance* Instance_CreateAtDepth(int32_t objectIndex, float x, float y, float depth, ZBObjectBase* owner);
CInstance* Instance_CreateOnLayer(int32_t objectIndex, float x, float y, int32_t layerId, ZBObjectBase* owner);
CInstance* Instance_CreateOnLayerNamed(int32_t objectIndex, float x, float y, const char* layerName,
                                       ZBObjectBase* owner);
// instance_copy: the id of the copy, or -1 without a current room.
int32_t Instance_Copy(CInstance* self, bool performEvents);
void Instance_ChangeTo(CInstance* instance, int32_t objectIndex, bool performEvents);

// Destroys one instance with its Destroy and CleanUp events; an instance is destroyed once.
void Instance_Destroy(CInstance* instance);
void Instance_DestroyTarget(CInstance* self, CInstance* other, int32_t target, bool executeEvent);
void Position_DestroyAt(float x, float y);
void Position_ChangeAt(float x, float y, int32_t objectIndex, bool performEvents);

bool Instance_Exists(CInstance* self, CInstance* other, int32_t target);
int32_t Instance_Number(CInstance* self, CInstance* other, int32_t target);
// Live instances of a target other than self and other.
int32_t Instance_Count(int32_t target);
CInstance* Instance_Find(CInstance* self, CInstance* other, int32_t target, int32_t n);
CInstance* Instance_Nearest(float x, float y, int32_t objectIndex);
CInstance* Instance_Furthest(float x, float y, int32_t objectIndex);
// distance_to_object: the smallest gap between self's box and the box of a live instance of the target;
// 1000000 when there is none.
double Distance_ToObject(CInstance* self, CInstance* other, int32_t target);

// The snapshot arrays, rebuilt when dirty; *count receives their length.
CInstance* const* Instance_ActiveSnapshot(int32_t* count);
CInstance* const* Instance_DeactivatedSnapshot(int32_t* count);
void Instance_FreeSnapshots();

void Instance_DeactivateObject(CInstance* self, CInstance* other, int32_t target);
void Instance_DeactivateAll(CInstance* self, bool notMe);
void Instance_DeactivateRegion(CInstance* self, float left, float top, float width, float height, bool inside,
                               bool notMe);
void Instance_ActivateAll();
void Instance_ActivateObject(CInstance* self, CInstance* other, int32_t target);
void Instance_ActivateRegion(float left, float top, float width, float height, bool inside);

// Direct entries of compiled code; each behaves like the built-in of that name.
void Compiled_InstanceDestroy(CInstance* self, CInstance* other, int32_t argc, RValue* args);
bool Compiled_InstanceExists(CInstance* self, CInstance* other, int32_t target);
int32_t Compiled_InstanceNumber(CInstance* self, CInstance* other, int32_t target);
void Compiled_InstanceActivateObject(CInstance* self, CInstance* other, int32_t target);

// Installs the instance routine that the layer system calls (destroy with events).
void InstanceOperations_InstallServices();
