// The instances a target number names for the library's built-ins: self (-1), other (-2), all (-3),
// noone (-4), global (-5, the global object), an instance id (100000 and above) or an object index (the
// active instances of that object type and its descendants). Destroyed and deactivated instances are skipped.
#pragma once

#include <cstdint>
#include <functional>

class CInstance;
class ZBObjectBase;

constexpr int32_t TARGET_SELF = -1;
constexpr int32_t TARGET_OTHER = -2;
constexpr int32_t TARGET_ALL = -3;
constexpr int32_t TARGET_NOONE = -4;
constexpr int32_t TARGET_GLOBAL = -5;

// Calls visit for every object the target names until it returns false.
void Target_ForEach(int32_t target, CInstance* self, CInstance* other, const std::function<bool(ZBObjectBase*)>& visit);
// The first object the target names, or null.
ZBObjectBase* Target_First(int32_t target, CInstance* self, CInstance* other);
