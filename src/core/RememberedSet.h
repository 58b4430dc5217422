// The remembered set of a collector generation: a set of object pointers that keeps its members in an array of
// positions (made of fixed-size chunks past the first, so that growing never copies the members already there: a
// set can hold hundreds of thousands, and the write barrier or a collector step that adds one must not move them
// all), with each member's position kept in the member itself (for up to three sets at a time) or in a hash map
// from member to position (for any further set). A member keeps its position for as long as it stays: a removal
// leaves a free position behind (linked into a list of free positions through the array itself, the one freed
// last taken first by the next insertion) and writes nothing but the array and the leaving object, so freeing an
// object costs no write into another one. A collection walks the positions with a cursor over several steps;
// a member present when the walk began stays where the walk will find it until it leaves.
//
// Each set also owns one bit of its members' membership word (ZBObjectBase::m_rememberedIn), taken from a pool of
// 32 when the set is made and given back when it is deleted or emptied. A member always has its set's bit; an
// object without the bit is not a member, so removing or inserting an object that is not in the set costs no
// lookup (Contains looks up by address alone: it may be asked about a freed object). A bit may stay set after its
// object left (the set was emptied or deleted in one go): that costs one lookup, which clears it. With more than
// 32 sets alive a set has no bit and always looks up.
#pragma once

#include <algorithm>
#include <cstddef>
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
    // Removes a member; its position becomes free. Nothing for an object that is not one.
    void Remove(const ZBObjectBase* object);
    void Clear(); // back to the room of a new set
    // Moves up to `count` members from the position map being outgrown to the new one; nothing when none is.
    void MoveSome(int32_t count);
    // For a set about to be deleted on another thread: gives its membership bit back (bits are handed out on
    // the main thread only); the set is not used again.
    void BeginRetire();
    // Gives up to `bytes` more of the retired set's memory back to the system; true once all of it is (the set
    // then costs little to delete).
    bool DiscardSome(size_t bytes);

    int32_t Count() const { return m_count; } // members
    // Positions in use or free below the highest one taken: a walk covers [0, Extent()). Back to 0 whenever the
    // set has no members.
    int32_t Extent() const { return m_extent; }
    // The member at a position below Extent(), or null for a free position.
    ZBObjectBase* At(int32_t position) const
    {
        ZBObjectBase* item = Item(position);
        return IsFree(item) ? nullptr : item;
    }
    int32_t Capacity() const { return m_positions.Capacity(); }
    bool Growing() const { return m_draining != nullptr; }
    uint32_t MembershipBit() const { return m_bit; }
    // What the members keeping their position here name the set by: new whenever the set takes a bit, 0 while
    // it has none.
    uint64_t Claim() const { return m_claim; }

    template <typename Fn> void ForEach(Fn&& fn) const
    {
        for (int32_t c = 0, first = 0; first < m_extent; ++c, first += kChunk) {
            ZBObjectBase* const* chunk = m_chunks[c];
            const int32_t end = std::min(m_extent - first, kChunk);
            for (int32_t i = 0; i < end; ++i)
                if (!IsFree(chunk[i])) fn(chunk[i]);
        }
    }

private:
    // Members per chunk: 32 KB. The first chunk starts small and doubles up to this size (a copy of at most
    // one chunk); every later chunk is allocated whole and filled a page at a time.
    static constexpr int32_t kChunkShift = 12;
    static constexpr int32_t kChunk = 1 << kChunkShift;

    ZBObjectBase*& Item(int32_t position) const { return m_chunks[position >> kChunkShift][position & (kChunk - 1)]; }
    // A free position holds the next free position (or -1) as an odd value, which no object address is.
    static bool IsFree(const ZBObjectBase* item) { return (reinterpret_cast<uintptr_t>(item) & 1u) != 0; }
    static ZBObjectBase* FreeLink(int32_t next)
    {
        return reinterpret_cast<ZBObjectBase*>((static_cast<uintptr_t>(static_cast<uint32_t>(next + 1)) << 1) | 1u);
    }
    static int32_t NextFree(const ZBObjectBase* item)
    {
        return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(item) >> 1)) - 1;
    }
    int32_t TakePosition(); // a free position, else a new one at the end
    void GrowItems();

    // Whether the object may be a member: false means it is not.
    bool MayHold(const ZBObjectBase* object) const;
    // Which of the object's homes (ZBObjectBase::m_homes) keeps its position in this set; -1 for none.
    int32_t HomeOf(const ZBObjectBase* object) const;
    int32_t FreeHomeOf(const ZBObjectBase* object) const;

    int32_t* FindPosition(ZBObjectBase* object) const;
    void BeginGrowth();

    HashMap<ZBObjectBase*, int32_t> m_positions;
    // A full position map is not rebuilt at once (a set can hold hundreds of thousands of members): a map of
    // twice the room takes the new members, and the members of the old one move over a few at every insertion
    // and at every collector step, in slot order from m_drainSlot. Lookups search both meanwhile.
    HashMap<ZBObjectBase*, int32_t>* m_draining = nullptr;
    int32_t m_drainSlot = 0;
    size_t m_discarded = 0; // bytes given back by DiscardSome, counted over the maps' slots and then the items
    uint32_t m_bit = 0;
    uint64_t m_claim = 0;
    ZBObjectBase*** m_chunks = nullptr; // the dense array's chunks, in order
    int32_t m_chunkCount = 0;
    int32_t m_chunkRoom = 0; // room of m_chunks
    int32_t m_count = 0;        // members
    int32_t m_extent = 0;       // positions below the highest taken, free ones included
    int32_t m_freeHead = -1;    // the free position taken next, -1 for none
    int32_t m_itemCapacity = 0; // positions the chunks hold
};
