// Walks the instances that a target number names: -1 self, -2 other, -3 all active instances of the current
// room, -5 the global object, an instance id (100000 and up), or an object index with its descendant types,
// followed by the instances waiting for an object change or an activation change to that exact type and, on
// request, the deactivated instances of the type and its descendants. Doomed instances are not filtered out.
//
// A walk: Init; while Current gives an instance, take it, Next, then use it (so the caller may destroy or change
// the instance without disturbing the walk).
#pragma once

#include <cstddef>
#include <cstdint>

class CInstance;
class CObjectDef;
class ZBObjectBase;

class CInstanceIterator
{
public:
    void Init(int32_t target, ZBObjectBase* self, ZBObjectBase* other, bool includeDeactivated);
    // The current matching entry (an instance, or the global object for -5); null when the walk is over.
    ZBObjectBase* Current();
    void Next();

    int32_t Stage() const { return m_stage; }

private:
    size_t m_node = 0;                  // position in the type's with-descendants list (stage 0)
    CInstance* m_all = nullptr;         // stage -2
    CInstance* m_deactivated = nullptr; // stage 3
    CObjectDef* m_type = nullptr;
    ZBObjectBase* m_single = nullptr; // stage -1
    int32_t m_target = 0;
    int32_t m_stage = -1;
    int32_t m_index = 0; // stages 1 and 2
    bool m_includeDeactivated = false;
};

// The first entry a walk over the target yields, deactivated instances left out: -1 self, -2 other, -3 the first
// active instance of the room, -5 the global object, an instance id, or an object index with its descendant types.
// Null when there is none. Compiled code reads and calls members of an object index through it.
ZBObjectBase* Instance_FirstOfTarget(ZBObjectBase* self, ZBObjectBase* other, int32_t target);
