#include "core/RememberedSet.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "core/ZBObjectBase.h"

namespace {

// The free membership bits, oldest given back first: a bit given back keeps its stale marks on former members
// for a while, and reusing it last lets most of those objects be freed (or looked up once) before it is reused.
// The pool also knows which set holds each bit taken, so a set can tell whether another set's claim on an
// object's position still stands. Sets are made and deleted on the main thread only.
struct MembershipBitPool
{
    uint32_t bits[32];
    int32_t head = 0;
    int32_t count = 32;
    const CRememberedSet* owners[32] = {};
    MembershipBitPool()
    {
        for (int32_t i = 0; i < 32; ++i)
            bits[i] = 1u << i;
    }
    uint32_t Take(const CRememberedSet* owner)
    {
        if (count == 0) return 0;
        const uint32_t bit = bits[head];
        head = (head + 1) & 31;
        --count;
        owners[__builtin_ctz(bit)] = owner;
        return bit;
    }
    void GiveBack(uint32_t bit)
    {
        if (bit == 0) return;
        owners[__builtin_ctz(bit)] = nullptr;
        bits[(head + count) & 31] = bit;
        ++count;
    }
    // Whether a claim names a set that is alive now: the set holding the claim's bit has that very claim.
    bool ClaimAlive(uint64_t claim) const
    {
        const CRememberedSet* owner = owners[claim & 31];
        return claim != 0 && owner != nullptr && owner->Claim() == claim;
    }
};

MembershipBitPool& BitPool()
{
    static MembershipBitPool* pool = new MembershipBitPool();
    return *pool;
}

// A set's claim: its bit's index in the low five bits over a count of the claims handed out, so no two sets
// (nor one set before and after it is emptied) ever have the same one. 0 for a set without a bit.
uint64_t NewClaim(uint32_t bit)
{
    static uint64_t made = 0;
    return bit == 0 ? 0 : (++made << 5) | static_cast<uint64_t>(__builtin_ctz(bit));
}

} // namespace

CRememberedSet::CRememberedSet(int32_t capacity)
    : m_positions(capacity), m_bit(BitPool().Take(this)), m_claim(NewClaim(m_bit))
{
}

CRememberedSet::~CRememberedSet()
{
    BitPool().GiveBack(m_bit);
    delete m_draining;
    for (int32_t c = 0; c < m_chunkCount; ++c)
        MM_FREE(m_chunks[c]);
    MM_FREE(m_chunks);
}

void CRememberedSet::GrowItems()
{
    if (m_itemCapacity < kChunk) {
        const int32_t capacity = m_itemCapacity == 0 ? 16 : m_itemCapacity * 2;
        if (m_chunkCount == 0) {
            m_chunkRoom = 4;
            m_chunks = static_cast<ZBObjectBase***>(MM_ALLOC(sizeof(ZBObjectBase**) * m_chunkRoom, false));
            m_chunks[0] = nullptr;
            m_chunkCount = 1;
        }
        m_chunks[0] = static_cast<ZBObjectBase**>(
            MM_REALLOC(m_chunks[0], sizeof(ZBObjectBase*) * static_cast<size_t>(capacity)));
        m_itemCapacity = capacity;
        return;
    }
    if (m_chunkCount == m_chunkRoom) {
        m_chunkRoom *= 2;
        m_chunks = static_cast<ZBObjectBase***>(
            MM_REALLOC(m_chunks, sizeof(ZBObjectBase**) * static_cast<size_t>(m_chunkRoom)));
    }
    m_chunks[m_chunkCount++] = static_cast<ZBObjectBase**>(MM_ALLOC(sizeof(ZBObjectBase*) * kChunk, false));
    m_itemCapacity += kChunk;
}

bool CRememberedSet::MayHold(const ZBObjectBase* object) const
{
    return m_bit == 0 || (object->m_rememberedIn & m_bit) != 0;
}

int32_t* CRememberedSet::FindPosition(ZBObjectBase* object) const
{
    if (int32_t* found = m_positions.FindValue(object)) return found;
    return m_draining != nullptr ? m_draining->FindValue(object) : nullptr;
}

bool CRememberedSet::Contains(const ZBObjectBase* object) const
{
    // Asked by address alone (the object may be gone: whether a freed object left the set is a fair question), so
    // nothing that lives in the object is read here: a member at home is found in the dense array by a search.
    if (object == nullptr) return false;
    if (FindPosition(const_cast<ZBObjectBase*>(object)) != nullptr) return true;
    bool found = false;
    ForEach([&found, object](const ZBObjectBase* member) { found = found || member == object; });
    return found;
}

int32_t CRememberedSet::HomeOf(const ZBObjectBase* object) const
{
    if (m_claim == 0) return -1;
    for (int32_t k = 0; k < ZBObjectBase::kRememberedHomes; ++k)
        if (object->m_homes[k].claim == m_claim) {
            assert(object->m_homes[k].position < m_extent && Item(object->m_homes[k].position) == object);
            return k;
        }
    return -1;
}

// A free home of the object for this set: one whose claim names no live set. -1 when all are in use.
int32_t CRememberedSet::FreeHomeOf(const ZBObjectBase* object) const
{
    if (m_claim == 0) return -1;
    for (int32_t k = 0; k < ZBObjectBase::kRememberedHomes; ++k)
        if (!BitPool().ClaimAlive(object->m_homes[k].claim)) return k;
    return -1;
}

void CRememberedSet::BeginGrowth()
{
    // A growth still under way is finished first (it has had more insertions than members to move).
    if (m_draining != nullptr) MoveSome(m_draining->Capacity());
    auto* old = new HashMap<ZBObjectBase*, int32_t>(std::move(m_positions));
    m_positions = HashMap<ZBObjectBase*, int32_t>(old->Capacity() * 2);
    m_draining = old;
    m_drainSlot = 0;
}

void CRememberedSet::MoveSome(int32_t count)
{
    if (m_draining == nullptr) return;
    const auto* slots = m_draining->Slots();
    const int32_t capacity = m_draining->Capacity();
    while (count > 0 && m_drainSlot < capacity) {
        // Deleting shifts the following entries of a run back by one slot: the same slot is looked at again.
        const auto& entry = slots[m_drainSlot];
        if (entry.hash == 0) {
            ++m_drainSlot;
            continue;
        }
        ZBObjectBase* object = entry.key;
        m_positions.Insert(object, entry.value);
        m_draining->Delete(object);
        --count;
    }
    if (m_drainSlot >= capacity || m_draining->Count() == 0) {
        delete m_draining;
        m_draining = nullptr;
    }
}

void CRememberedSet::BeginRetire()
{
    BitPool().GiveBack(m_bit);
    m_bit = 0;
    m_claim = 0;
}

bool CRememberedSet::DiscardSome(size_t bytes)
{
    using Map = HashMap<ZBObjectBase*, int32_t>;
    struct Block
    {
        void* address;
        size_t size;
    };
    size_t start = 0;
    auto discard = [&](const Block& block) {
        const size_t end = start + block.size;
        if (bytes > 0 && m_discarded < end) {
            const size_t share = std::min(bytes, end - m_discarded);
            MemoryManager_DiscardPages(block.address, m_discarded - start, share);
            m_discarded += share;
            bytes -= share;
        }
        start = end;
    };
    discard({m_positions.Slots(), sizeof(Map::Element) * static_cast<size_t>(m_positions.Capacity())});
    if (m_draining != nullptr)
        discard({m_draining->Slots(), sizeof(Map::Element) * static_cast<size_t>(m_draining->Capacity())});
    for (int32_t c = 0; c < m_chunkCount; ++c)
        discard({m_chunks[c], sizeof(ZBObjectBase*) * static_cast<size_t>(std::min(m_itemCapacity, kChunk))});
    return m_discarded >= start;
}

int32_t CRememberedSet::TakePosition()
{
    if (m_freeHead >= 0) {
        const int32_t position = m_freeHead;
        m_freeHead = NextFree(Item(position));
        return position;
    }
    if (m_extent == m_itemCapacity) GrowItems();
    return m_extent++;
}

void CRememberedSet::Insert(ZBObjectBase* object)
{
    if (object == nullptr) return;
    object->m_flags |= OBJECT_FLAG_REMEMBERED;
    if (MayHold(object) && (HomeOf(object) >= 0 || FindPosition(object) != nullptr)) return;
    object->m_rememberedIn |= m_bit;
    // The object keeps its position itself while it has a home free: most objects are in one or two sets, which
    // then cost no map at all.
    const int32_t home = FreeHomeOf(object);
    if (home >= 0) {
        const int32_t position = TakePosition();
        object->m_homes[home].claim = m_claim;
        object->m_homes[home].position = position;
        Item(position) = object;
        ++m_count;
        return;
    }
    if (m_positions.Count() >= m_positions.GrowThreshold()) BeginGrowth();
    // The position is taken once the map holds the object (the map may refuse it; then nothing changes).
    const int32_t position = m_freeHead >= 0 ? m_freeHead : m_extent;
    if (m_positions.Insert(object, position) == nullptr) return;
    [[maybe_unused]] const int32_t taken = TakePosition();
    assert(taken == position);
    Item(position) = object;
    ++m_count;
    MoveSome(4);
}

void CRememberedSet::Remove(const ZBObjectBase* object)
{
    if (object == nullptr || !MayHold(object)) return;
    ZBObjectBase* key = const_cast<ZBObjectBase*>(object);
    key->m_rememberedIn &= ~m_bit;
    int32_t position;
    if (const int32_t home = HomeOf(key); home >= 0) {
        position = key->m_homes[home].position;
        key->m_homes[home] = ZBObjectBase::RememberedHome{};
    } else {
        int32_t* found = FindPosition(key);
        if (found == nullptr) return;
        position = *found;
        if (!m_positions.Delete(key)) m_draining->Delete(key);
    }
    // The position joins the free ones; every other member stays where it is.
    Item(position) = FreeLink(m_freeHead);
    m_freeHead = position;
    if (--m_count == 0) {
        // No member is left, so no object names a position here: the walk starts at nothing again.
        m_extent = 0;
        m_freeHead = -1;
    }
}

void CRememberedSet::Clear()
{
    // A fresh small map instead of wiping a large one: wiping costs as much as the room it had.
    m_positions = HashMap<ZBObjectBase*, int32_t>(16);
    delete m_draining;
    m_draining = nullptr;
    m_count = 0;
    m_extent = 0;
    m_freeHead = -1;
    // The former members keep the bit: the set takes a fresh one, so they do not read as possible members.
    BitPool().GiveBack(m_bit);
    m_bit = BitPool().Take(this);
    m_claim = NewClaim(m_bit);
}
