// CDS_Map: the hash map of script values behind the ds_map built-ins, the JSON reader and every asynchronous
// event. A chained hash with a fixed power-of-two bucket array (256 by default, never rehashed); keys hash by
// CRC-32 of their bytes (no final inversion) and match only keys of the same hash that compare equal with the
// containers' precision. Iteration runs buckets in ascending order, each bucket in insertion order.
#pragma once

#include <cstdint>

#include "core/RValue.h"

class DS_GCProxy;

struct DsMapEntry
{
    RValue key;
    RValue value;
};

struct DsMapNode
{
    DsMapNode* prev;
    DsMapNode* next;
    uint32_t hash;
    DsMapEntry entry;
};

struct DsMapBucket
{
    DsMapNode* first;
    DsMapNode* last;
};

struct DsHashTable
{
    DsMapBucket* buckets = nullptr;
    int32_t bucketCount = 0;
    int32_t mask = 0;
    int32_t count = 0;
};

class CDS_Map
{
public:
    // Largest bucket array a script may ask for; larger requests are cut to it.
    static constexpr int32_t kMaxBuckets = 1 << 22;

    CDS_Map();
    // A map with `buckets` buckets and mask buckets - 1 (below 1: one bucket).
    explicit CDS_Map(int32_t buckets);
    ~CDS_Map();
    CDS_Map(const CDS_Map&) = delete;
    CDS_Map& operator=(const CDS_Map&) = delete;

    // Adds the pair; false and no change when an equal key exists.
    bool Add(const RValue* key, const RValue* value);
    // Add with a string key and a string value (text not null) or a real value.
    bool AddEntry(const char* key, double real, const char* text);
    // Replaces the value of the equal entry (true), or adds the pair (false).
    bool Replace(const RValue* key, const RValue* value);
    // Raises "Illegal key type for ds_map" for vec3, vec4, vec44, accessor, null and kinds above bool. Otherwise
    // replaces key and value of an equal entry, or adds the pair; out (optional) receives the old value, or the new
    // one when the key was absent.
    void Set(const RValue* key, const RValue* value, RValue* out);
    void Delete(const RValue* key);
    DsMapEntry* Find(const RValue* key) const;
    bool Exists(const RValue* key) const { return Find(key) != nullptr; }
    int32_t Size() const { return m_table.count; }
    bool Empty() const { return m_table.count == 0; }

    const RValue* FindFirst() const;
    const RValue* FindLast() const;
    const RValue* FindNext(const RValue* key) const;
    const RValue* FindPrevious(const RValue* key) const;

    // Removes every entry, destroying the maps and lists that flagged values own; detaches the proxy.
    void Clear();
    // Makes this map a copy of the source (this map keeps its own bucket count).
    void Copy(const CDS_Map* source);

    static uint32_t HashKey(const RValue* key);

    // Calls fn(key, value) for every entry in iteration order.
    // The walk ends with the last entry: the buckets after it are not looked at (a small map in many buckets,
    // such as an event's, is walked in a few steps).
    template <typename Fn> void ForEachEntry(Fn&& fn) const
    {
        int32_t left = m_table.count;
        for (int32_t b = 0; b < m_table.bucketCount && left > 0; ++b)
            for (DsMapNode* n = m_table.buckets[b].first; n != nullptr; n = n->next, --left)
                fn(&n->entry.key, &n->entry.value);
    }

    // The text form (new memory-manager text, or null for nothing written) and its reader.
    char* WriteText() const;
    bool ReadText(const char* text);

    // Appends a pair with the given hash without looking for an equal key.
    void AppendEntry(uint32_t hash, const RValue* key, const RValue* value);

    DsHashTable m_table;
    uint32_t m_destroyStamp = 0; // non-zero while this map's clearing is under way
    DS_GCProxy* m_proxy = nullptr;

private:
    void Init(int32_t buckets);
    void FreeEntries(); // releases and frees every entry, count 0
    void Unlink(int32_t bucket, DsMapNode* node);
};

// Builds a map of n (key text, real, value text or null) triples and stores it in a new slot of the map table.
// The real of each triple must be passed as a double (write 1.0, not 1): it is read back as one.
int32_t DsMap_CreateWithPairs(int32_t n, ...);
// Add of a real (resp. bool) value under a key text to the map at index, under the lock; false for a null key or
// a missing map.
bool DsMap_TryAddReal(int32_t index, const char* key, double value);
bool DsMap_TryAddBool(int32_t index, const char* key, bool value);
// Destroys the map at index as ds_map_destroy does.
void DsMap_Destroy(int32_t index);
