#include "core/RememberedSet.h"

#include <utility>

#include "core/ZBObjectBase.h"

CRememberedSet::~CRememberedSet()
{
    MM_FREE(m_items);
}

bool CRememberedSet::Contains(const ZBObjectBase* object) const
{
    return object != nullptr && m_positions.Contains(const_cast<ZBObjectBase*>(object));
}

void CRememberedSet::Insert(ZBObjectBase* object)
{
    if (object == nullptr) return;
    object->m_flags |= OBJECT_FLAG_REMEMBERED;
    if (m_positions.Contains(object)) return;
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
    if (object == nullptr) return nullptr;
    ZBObjectBase* key = const_cast<ZBObjectBase*>(object);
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
}

void CRememberedSet::Rehash(int32_t newCapacity)
{
    HashMap<ZBObjectBase*, int32_t> rebuilt(newCapacity);
    for (int32_t i = 0; i < m_count; ++i)
        rebuilt.Insert(m_items[i], i);
    m_positions = std::move(rebuilt);
}
