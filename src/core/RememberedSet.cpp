#include "core/RememberedSet.h"

#include <utility>

#include "core/ZBObjectBase.h"

namespace {

// The free membership bits, oldest given back first: a bit given back keeps its stale marks on former members
// for a while, and reusing it last lets most of those objects be freed (or looked up once) before it is reused.
// Sets are made and deleted on the main thread only.
struct MembershipBitPool
{
    uint32_t bits[32];
    int32_t head = 0;
    int32_t count = 32;
    MembershipBitPool()
    {
        for (int32_t i = 0; i < 32; ++i)
            bits[i] = 1u << i;
    }
    uint32_t Take()
    {
        if (count == 0) return 0;
        const uint32_t bit = bits[head];
        head = (head + 1) & 31;
        --count;
        return bit;
    }
    void GiveBack(uint32_t bit)
    {
        if (bit == 0) return;
        bits[(head + count) & 31] = bit;
        ++count;
    }
};

MembershipBitPool& BitPool()
{
    static MembershipBitPool* pool = new MembershipBitPool();
    return *pool;
}

} // namespace

CRememberedSet::CRememberedSet(int32_t capacity) : m_positions(capacity), m_bit(BitPool().Take()) {}

CRememberedSet::~CRememberedSet()
{
    BitPool().GiveBack(m_bit);
    MM_FREE(m_items);
}

bool CRememberedSet::MayHold(const ZBObjectBase* object) const
{
    return m_bit == 0 || (object->m_rememberedIn & m_bit) != 0;
}

bool CRememberedSet::Contains(const ZBObjectBase* object) const
{
    return object != nullptr && MayHold(object) && m_positions.Contains(const_cast<ZBObjectBase*>(object));
}

void CRememberedSet::Insert(ZBObjectBase* object)
{
    if (object == nullptr) return;
    object->m_flags |= OBJECT_FLAG_REMEMBERED;
    if (MayHold(object) && m_positions.Contains(object)) return;
    object->m_rememberedIn |= m_bit;
    if (m_count == m_itemCapacity) {
        int32_t capacity = m_itemCapacity == 0 ? 16 : m_itemCapacity * 2;
        m_items = static_cast<ZBObjectBase**>(MM_REALLOC(m_items, sizeof(ZBObjectBase*) * static_cast<size_t>(capacity)));
        m_itemCapacity = capacity;
    }
    if (m_positions.Insert(object, m_count) == nullptr) return;
    m_items[m_count++] = object;
}

ZBObjectBase* CRememberedSet::Remove(const ZBObjectBase* object, int32_t cursor)
{
    if (object == nullptr || !MayHold(object)) return nullptr;
    ZBObjectBase* key = const_cast<ZBObjectBase*>(object);
    key->m_rememberedIn &= ~m_bit;
    int32_t* found = m_positions.FindValue(key);
    if (found == nullptr) return nullptr;
    const int32_t position = *found;
    m_positions.Delete(key);
    const int32_t last = --m_count;
    if (position == last) return nullptr;
    ZBObjectBase* moved = m_items[last];
    m_items[position] = moved;
    *m_positions.FindValue(moved) = position;
    return (cursor >= 0 && position < cursor && last >= cursor) ? moved : nullptr;
}

void CRememberedSet::Clear()
{
    m_positions.Clear();
    m_count = 0;
    // The former members keep the bit: the set takes a fresh one, so they do not read as possible members.
    BitPool().GiveBack(m_bit);
    m_bit = BitPool().Take();
}

void CRememberedSet::Rehash(int32_t newCapacity)
{
    HashMap<ZBObjectBase*, int32_t> rebuilt(newCapacity);
    for (int32_t i = 0; i < m_count; ++i)
        rebuilt.Insert(m_items[i], i);
    m_positions = std::move(rebuilt);
}
