// CDS_List: the growable list of script values behind the ds_list built-ins and the JSON reader.
#pragma once

#include <cstdint>

#include "core/RValue.h"

class DS_GCProxy;

class CDS_List
{
public:
    // Largest index Set accepts: a script index may grow a list to 16M elements (256 MB), not further, so a
    // huge index cannot ask for storage without limit or overflow the count.
    static constexpr int32_t kMaxIndex = 0x00FFFFFF;

    CDS_List() = default;
    virtual ~CDS_List();
    CDS_List(const CDS_List&) = delete;
    CDS_List& operator=(const CDS_List&) = delete;

    void Add(const RValue* value);
    // Inserts before index (0..count); other indices do nothing.
    void Insert(int32_t index, const RValue* value);
    void Delete(int32_t index);
    void Replace(int32_t index, const RValue* value);
    // Stores at any index >= 0, growing the list; out (optional) receives the slot's old content. A negative
    // index raises "DS_LIST index is negative (%d)\n"; an index above kMaxIndex raises
    // "DS_LIST index is too large (%d)\n". Both store nothing.
    void Set(int32_t index, const RValue* value, RValue* out);
    RValue* Get(int32_t index) const { return (index >= 0 && index < m_count) ? &m_elements[index] : nullptr; }
    int32_t FindIndex(const RValue* value) const;
    int32_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    void Sort(bool ascending);
    void Shuffle();
    // Removes every element, destroying the maps and lists that flagged elements own; the storage stays.
    void Clear();
    // A null source clears; otherwise count, capacity and every slot up to the capacity are copied.
    void Copy(const CDS_List* source);

    char* WriteText() const;
    bool ReadText(const char* text, bool legacy);

    // Sets the storage to exactly `capacity` slots (new slots real 0); used by the text reader and Copy.
    void SetCapacity(int32_t capacity);

    int32_t m_count = 0;
    int32_t m_capacity = 0;
    RValue* m_elements = nullptr;
    uint32_t m_destroyStamp = 0; // non-zero while this list's clearing is under way
    DS_GCProxy* m_proxy = nullptr;
};
