/*
 * Keeps script values in one contiguous array of RValues that grows on demand, with m_count slots
 * in use out of m_capacity. Storing a value follows a fixed order: make room, obtain the list's
 * collector proxy, open an owner scope on it, then copy the value in. Shifts and sorting move raw
 * records, so a slot left holding a duplicate must be reset before it is written or counted out.
 * Clearing destroys nested structures first and releases the values afterwards.
 */
#include "library/DsList.h"

#include <algorithm>
#include <cstring>

#include "core/GCHeap.h"
#include "core/MemoryManager.h"
#include "core/Random.h"
#include "core/RunTimeError.h"
#include "library/DsGCProxy.h"
#include "library/DsTables.h"

void DS_DestroyOwnedStructure(const RValue* value);

CDS_List::~CDS_List()
{
    Clear();
    if (m_elements != nullptr) MM_FREE(m_elements);
    m_elements = nullptr;
    m_capacity = 0;
    DS_DetachProxy(m_proxy);
}

// Shrinking releases the cut-off values before the storage is reallocated, since they are out of
// reach afterwards. New slots are zeroed, which reads as real 0, and m_count is trimmed if it no
// longer fits.
void CDS_List::SetCapacity(int32_t capacity)
{
    if (capacity < 0) capacity = 0;
    if (capacity == m_capacity) return;
    for (int32_t i = capacity; i < m_capacity; ++i)
        RValue_Free(&m_elements[i]);
    if (capacity == 0) {
        if (m_elements != nullptr) MM_FREE(m_elements);
        m_elements = nullptr;
    } else {
        m_elements = static_cast<RValue*>(MM_REALLOC(m_elements, sizeof(RValue) * static_cast<size_t>(capacity)));
        if (capacity > m_capacity)
            std::memset(static_cast<void*>(m_elements + m_capacity), 0,
                        sizeof(RValue) * static_cast<size_t>(capacity - m_capacity));
    }
    m_capacity = capacity;
    if (m_count > m_capacity) m_count = m_capacity;
}

void CDS_List::Add(const RValue* value)
{
    if (m_count >= m_capacity) {
        // Growth is an eighth of the capacity but at least 16 slots: an empty list goes to 16, a
        // full list of 800 to 900.
        int32_t grow = std::max(16, m_capacity / 8);
        SetCapacity(m_count + grow);
    }
    DS_GCProxy* proxy = DS_EnsureProxy(m_proxy, DS_KIND_LIST, this, value);
    DsOwnerScope owner(proxy);
    m_elements[m_count] = RValue_MakeReal(0.0);
    RValue_Copy(&m_elements[m_count], value);
    ++m_count;
}

void CDS_List::Insert(int32_t index, const RValue* value)
{
    if (index < 0 || index > m_count) return;
    if (m_count >= m_capacity) SetCapacity(m_count + 16);
    // Inserting at 1 in a list of 4 moves three records up; inserting at m_count moves none and
    // appends.
    std::memmove(static_cast<void*>(m_elements + index + 1), m_elements + index,
                 sizeof(RValue) * static_cast<size_t>(m_count - index));
    // The slot still holds the same bytes as the element just moved up. Resetting it leaves that
    // value with one holder before the copy writes here.
    m_elements[index] = RValue_MakeUndefined();
    DS_GCProxy* proxy = DS_EnsureProxy(m_proxy, DS_KIND_LIST, this, value);
    DsOwnerScope owner(proxy);
    RValue_Copy(&m_elements[index], value);
    ++m_count;
}

void CDS_List::Delete(int32_t index)
{
    if (index < 0 || index >= m_count) return;
    RValue_Free(&m_elements[index]);
    std::memmove(static_cast<void*>(m_elements + index), m_elements + index + 1,
                 sizeof(RValue) * static_cast<size_t>(m_count - index - 1));
    // After the shift the last slot duplicates its neighbour, so it is overwritten without being
    // freed; freeing it would release a value still in the list.
    m_elements[m_count - 1] = RValue_MakeReal(0.0);
    --m_count;
}

void CDS_List::Replace(int32_t index, const RValue* value)
{
    if (index < 0 || index >= m_count) return;
    DS_GCProxy* proxy = DS_EnsureProxy(m_proxy, DS_KIND_LIST, this, value);
    DsOwnerScope owner(proxy);
    RValue_Copy(&m_elements[index], value);
}

void CDS_List::Set(int32_t index, const RValue* value, RValue* out)
{
    if (index < 0) {
        VM_ThrowError("DS_LIST index is negative (%d)\n", index);
        return;
    }
    if (index > kMaxIndex) {
        VM_ThrowError("DS_LIST index is too large (%d)\n", index);
        return;
    }
    // The count is raised first so that the growth is measured from the new end: index 100 in an
    // empty list gives count 101 and capacity 117.
    if (index >= m_count) m_count = index + 1;
    if (m_count >= m_capacity) SetCapacity(m_count + 16);
    if (out != nullptr) {
        // The old value goes to the caller, not to this list, so it is copied with no owner set
        // and before the slot is overwritten.
        GCOwnerScope local(nullptr);
        RValue_Copy(out, &m_elements[index]);
    }
    DS_GCProxy* proxy = DS_EnsureProxy(m_proxy, DS_KIND_LIST, this, value);
    DsOwnerScope owner(proxy);
    RValue_Copy(&m_elements[index], value);
}

int32_t CDS_List::FindIndex(const RValue* value) const
{
    for (int32_t i = 0; i < m_count; ++i)
        if (DS_Compare(&m_elements[i], value) == 0) return i;
    return -1;
}

void CDS_List::Sort(bool ascending)
{
    if (m_count < 2) return;
    const int32_t sign = ascending ? 1 : -1;
    // Values move as raw 16-byte records: nothing is copied or released.
    DS_MergeSort(m_elements, m_count,
                 [sign](const RValue& a, const RValue& b) { return DS_Compare(&a, &b) * sign < 0; });
}

void CDS_List::Shuffle()
{
    if (m_count <= 0) return;
    // Makes eight random swaps per element. The counter is 64-bit because a count of 300,000,000
    // already needs 2,400,000,000 rounds.
    for (int64_t n = static_cast<int64_t>(m_count) * 8; n > 0; --n) {
        uint32_t i = Random_Int(m_count);
        uint32_t j = Random_Int(m_count);
        std::swap(m_elements[i], m_elements[j]);
    }
}

void CDS_List::Clear()
{
    DS_Lock lock;
    uint32_t previousStamp = m_destroyStamp;
    // Marks the list as being cleared, so nested structures that lead back to it do not start
    // over. The earlier stamp is restored at the end, which keeps an outer clearing marked.
    m_destroyStamp = 1;
    // The count is read afresh each time: nested destruction never touches this list (it is under way).
    for (int32_t i = 0; i < m_count; ++i)
        DS_DestroyOwnedStructure(&m_elements[i]);
    for (int32_t i = 0; i < m_count; ++i)
        DS_ReleaseValue(&m_elements[i]);
    m_count = 0;
    m_destroyStamp = previousStamp;
    DS_DetachProxy(m_proxy);
}

void CDS_List::Copy(const CDS_List* source)
{
    if (source == this) return;
    if (source == nullptr) {
        Clear();
        return;
    }
    // Old values are released without calling DS_DestroyOwnedStructure, unlike in Clear, so maps
    // and lists marked in the old elements are not destroyed by this loop.
    for (int32_t i = 0; i < m_count; ++i)
        DS_ReleaseValue(&m_elements[i]);
    m_count = 0;
    SetCapacity(source->m_capacity);
    DS_GCProxy* proxy = DS_EnsureProxyLike(m_proxy, DS_KIND_LIST, this, source->m_proxy);
    DsOwnerScope owner(proxy);
    for (int32_t i = 0; i < m_capacity; ++i)
        RValue_Copy(&m_elements[i], &source->m_elements[i]);
    m_count = source->m_count;
}
