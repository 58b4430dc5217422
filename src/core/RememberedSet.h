// The remembered set of a collector generation: a set of object pointers that keeps its members in a dense
// array in insertion order, with a hash map from each member to its position. A collection walks the array
// with a cursor over several steps: inserts append behind the cursor's way, and a removal moves the last member
// into the freed position, which the owner of the cursor is told about when that carries an unvisited member
// into the part already walked.
//
// Each set also owns one bit of its members' membership word (ZBObjectBase::m_rememberedIn), taken from a pool of
// 32 when the set is made and given back when it is deleted or emptied. A member always has its set's bit; an
// object without the bit is not a member, so removing or looking up an object that is not in the set costs no
// lookup. A bit may stay set after its object left (the set was emptied or deleted in one go): that costs one
// lookup, which clears it. With more than 32 sets alive a set has no bit and always looks up.
#pragma once

#include <cstdint>

#include "core/HashMap.h"

class ZBObjectBase;

// Object flag bit set when an object is first put in a remembered set (flags are reset when it is made or
// recycled): a freed object without it needs no lookups to leave the sets.
constexpr uint32_t OBJECT_FLAG_REMEMBERED = 0x20;

class CRememberedSet
{
public:
    explicit CRememberedSet(int32_t capacity);
    ~CRememberedSet();
    CRememberedSet(const CRememberedSet&) = delete;
    CRememberedSet& operator=(const CRememberedSet&) = delete;

    bool Contains(const ZBObjectBase* object) const;
    void Insert(ZBObjectBase* object);
    // Removes a member. When `cursor` is a walked position count and the removal moved a member not yet
    // walked (at or past the cursor) below it, that member is returned; otherwise null.
    ZBObjectBase* Remove(const ZBObjectBase* object, int32_t cursor = -1);
    void Clear(); // keeps the capacities
    // Rebuilds the position map with newCapacity slots (a power of two); the order is kept.
    void Rehash(int32_t newCapacity);

    int32_t Count() const { return m_count; }
    ZBObjectBase* At(int32_t position) const { return m_items[position]; }
    int32_t Capacity() const { return m_positions.Capacity(); }
    int32_t GrowThreshold() const { return m_positions.GrowThreshold(); }
    uint32_t MembershipBit() const { return m_bit; }

    template <typename Fn> void ForEach(Fn&& fn) const
    {
        for (int32_t i = 0; i < m_count; ++i)
            fn(m_items[i]);
    }

private:
    // Whether the object may be a member: false means it is not.
    bool MayHold(const ZBObjectBase* object) const;

    HashMap<ZBObjectBase*, int32_t> m_positions;
    uint32_t m_bit = 0;
    ZBObjectBase** m_items = nullptr;
    int32_t m_count = 0;
    int32_t m_itemCapacity = 0;
};
