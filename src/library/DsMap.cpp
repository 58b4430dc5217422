/*
 * Stores script keys and values in a chained hash table whose bucket is picked by the low bits of
 * a CRC32 of the key. Lookups compare the stored hash first and then the key itself; new entries
 * go to the tail of their bucket. Stepping through the keys follows bucket order, so it does not
 * reflect the order of insertion across the map. Writers open an owner scope on the map's
 * collector proxy before copying values in. The functions at the end let native code build a map
 * and add to it by index.
 */
#include "library/DsMap.h"

#include <cstdarg>
#include <cstring>

#include "core/Crc32.h"
#include "core/GCHeap.h"
#include "core/MemoryManager.h"
#include "core/RunTimeError.h"
#include "library/DsGCProxy.h"
#include "library/DsTables.h"

CDS_Map::CDS_Map()
{
    // The CRC table must be ready before the first key is hashed.
    CRC32_InitTable();
    Init(256);
}

CDS_Map::CDS_Map(int32_t buckets)
{
    CRC32_InitTable();
    Init(buckets);
}

void CDS_Map::Init(int32_t buckets)
{
    if (buckets < 1) buckets = 1;
    if (buckets > kMaxBuckets) buckets = kMaxBuckets;
    m_table.bucketCount = buckets;
    // Masking reaches all buckets only if their number is a power of two: 256 gives mask 255, so
    // hash 0x1234 lands in bucket 0x34.
    m_table.mask = buckets - 1;
    m_table.count = 0;
    // The bucket ends are not set here, so the allocation has to come back zeroed for each chain
    // to start empty.
    m_table.buckets = static_cast<DsMapBucket*>(MM_ALLOC(sizeof(DsMapBucket) * static_cast<size_t>(buckets), true));
}

CDS_Map::~CDS_Map()
{
    Clear();
    MM_FREE(m_table.buckets);
    m_table.buckets = nullptr;
    m_table.bucketCount = 0;
    DS_DetachProxy(m_proxy);
}

// Equal keys must hash alike or Find will miss them, so int32 and int64 keys are turned into a
// double first: integer 5 and real 5.0 share a hash. Strings hash by their text, while arrays,
// pointers and objects hash by their 8-byte payload, which is their identity and not their
// content.
uint32_t CDS_Map::HashKey(const RValue* key)
{
    double real;
    switch (key->kind & RVALUE_KIND_MASK) {
    case KIND_REAL:
        return CRC32_Buffer(&key->real, 8);
    case KIND_STRING:
        return CRC32_String(key->str != nullptr ? key->str->m_text : nullptr);
    case KIND_ARRAY:
    case KIND_PTR:
    case KIND_VEC3:
    case KIND_OBJECT:
    case KIND_VEC4:
    case KIND_VEC44:
    case KIND_ACCESSOR:
        return CRC32_Buffer(&key->v64, 8);
    case KIND_UNDEFINED:
    case KIND_UNSET:
        return 0;
    case KIND_INT32:
        real = key->v32;
        break;
    case KIND_INT64:
        // Above 2^53 neighbouring integers can round to the same double and share a hash; the key
        // comparison in Find then has to tell them apart.
        real = static_cast<double>(key->v64);
        break;
    case KIND_BOOL:
        real = key->real;
        break;
    default:
        // null, iterator and unknown kinds have no number: they hash as 0.
        real = 0.0;
        break;
    }
    return CRC32_Buffer(&real, 8);
}

DsMapEntry* CDS_Map::Find(const RValue* key) const
{
    uint32_t h = HashKey(key);
    for (DsMapNode* n = m_table.buckets[h & static_cast<uint32_t>(m_table.mask)].first; n != nullptr; n = n->next)
        if (n->hash == h && DS_Compare(&n->entry.key, key) == 0) return &n->entry;
    return nullptr;
}

// Does not look for an existing key, so callers must have done that, and they must have the owner
// scope open. The table is not enlarged here: a full map just gets longer chains.
void CDS_Map::AppendEntry(uint32_t hash, const RValue* key, const RValue* value)
{
    DsMapNode* node = static_cast<DsMapNode*>(MM_ALLOC(sizeof(DsMapNode), true));
    node->hash = hash;
    // Key and value are given a defined kind before RValue_Copy writes over them.
    node->entry.key = RValue_MakeUndefined();
    node->entry.value = RValue_MakeUndefined();
    RValue_Copy(&node->entry.key, key);
    RValue_Copy(&node->entry.value, value);
    DsMapBucket& bucket = m_table.buckets[hash & static_cast<uint32_t>(m_table.mask)];
    node->prev = bucket.last;
    node->next = nullptr;
    if (bucket.last != nullptr)
        bucket.last->next = node;
    else
        bucket.first = node;
    bucket.last = node;
    ++m_table.count;
}

// An existing key keeps its old value and the answer is false; Replace and Set are the ways to
// overwrite.
bool CDS_Map::Add(const RValue* key, const RValue* value)
{
    uint32_t h = HashKey(key);
    if (Find(key) != nullptr) return false;
    DS_GCProxy* proxy = DS_EnsureProxy(m_proxy, DS_KIND_MAP, this, key, value);
    DsOwnerScope owner(proxy);
    AppendEntry(h, key, value);
    return true;
}

bool CDS_Map::AddEntry(const char* key, double real, const char* text)
{
    RValue k = RValue_MakeUndefined();
    RValue_SetString(&k, key);
    // The number is the default, and a non-null text takes its place: ("a", 1.0, null) stores 1.0,
    // while ("a", 1.0, "x") stores "x".
    RValue v = RValue_MakeReal(real);
    if (text != nullptr) RValue_SetString(&v, text);
    bool added = Add(&k, &v);
    // Add made its own copies, so the temporaries are released whether or not the entry was added.
    RValue_Free(&k);
    RValue_Free(&v);
    return added;
}

// True means an old value was overwritten, false that the key was new and has been added. Unlike
// Set, it leaves the stored key as it is.
bool CDS_Map::Replace(const RValue* key, const RValue* value)
{
    DsMapEntry* e = Find(key);
    if (e == nullptr) {
        Add(key, value);
        return false;
    }
    DS_GCProxy* proxy = DS_EnsureProxy(m_proxy, DS_KIND_MAP, this, value);
    DsOwnerScope owner(proxy);
    RValue_Copy(&e->value, value);
    return true;
}

void CDS_Map::Set(const RValue* key, const RValue* value, RValue* out)
{
    uint32_t k = key->kind & RVALUE_KIND_MASK;
    // These kinds are refused as keys, along with those numbered above KIND_BOOL; the map and out
    // are then left alone.
    if (k == KIND_VEC3 || k == KIND_VEC4 || k == KIND_VEC44 || k == KIND_ACCESSOR || k == KIND_NULL || k > KIND_BOOL) {
        VM_ThrowError("Illegal key type for ds_map");
        return;
    }
    DS_GCProxy* proxy = DS_EnsureProxy(m_proxy, DS_KIND_MAP, this, key, value);
    DsMapEntry* e = Find(key);
    if (e != nullptr) {
        if (out != nullptr) {
            // The old value is copied out before it is overwritten and with no owner set, because
            // it belongs to the caller and not to this map.
            GCOwnerScope local(nullptr);
            RValue_Copy(out, &e->value);
        }
        DsOwnerScope owner(proxy);
        // The entry keeps its bucket and stored hash; a key of another kind that compared equal takes the place.
        RValue_Copy(&e->key, key);
        RValue_Copy(&e->value, value);
        return;
    }
    if (out != nullptr) {
        GCOwnerScope local(nullptr);
        // A new key has no old value, so out receives the value being stored.
        RValue_Copy(out, value);
    }
    DsOwnerScope owner(proxy);
    AppendEntry(HashKey(key), key, value);
}

// Takes the node out of its chain and repairs the bucket's ends. Freeing the node and lowering the
// count are left to the caller.
void CDS_Map::Unlink(int32_t bucket, DsMapNode* node)
{
    DsMapBucket& b = m_table.buckets[bucket];
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else
        b.first = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    else
        b.last = node->prev;
}

void CDS_Map::Delete(const RValue* key)
{
    uint32_t h = HashKey(key);
    int32_t bucket = static_cast<int32_t>(h & static_cast<uint32_t>(m_table.mask));
    for (DsMapNode* n = m_table.buckets[bucket].first; n != nullptr; n = n->next) {
        if (n->hash == h && DS_Compare(&n->entry.key, key) == 0) {
            Unlink(bucket, n);
            RValue_Free(&n->entry.key);
            RValue_Free(&n->entry.value);
            MM_FREE(n);
            --m_table.count;
            // Returning at once matters: the loop step would read n->next from the node just
            // freed.
            return;
        }
    }
}

// The pointer leads into the entry itself, so it is valid until that entry is deleted or the map
// is cleared.
const RValue* CDS_Map::FindFirst() const
{
    for (int32_t b = 0; b < m_table.bucketCount; ++b)
        if (m_table.buckets[b].first != nullptr) return &m_table.buckets[b].first->entry.key;
    return nullptr;
}

const RValue* CDS_Map::FindLast() const
{
    for (int32_t b = m_table.bucketCount - 1; b >= 0; --b)
        if (m_table.buckets[b].last != nullptr) return &m_table.buckets[b].last->entry.key;
    return nullptr;
}

// Searches from the first bucket on every call, so stepping through n keys takes on the order of n
// squared comparisons. Null means either that the key was the last one or that it is not in the
// map.
const RValue* CDS_Map::FindNext(const RValue* key) const
{
    bool found = false;
    for (int32_t b = 0; b < m_table.bucketCount; ++b) {
        for (DsMapNode* n = m_table.buckets[b].first; n != nullptr; n = n->next) {
            if (found) return &n->entry.key;
            if (DS_Compare(&n->entry.key, key) == 0) found = true;
        }
    }
    return nullptr;
}

// Remembers the key seen just before the match. The first key and an unknown key both answer null.
const RValue* CDS_Map::FindPrevious(const RValue* key) const
{
    const RValue* previous = nullptr;
    for (int32_t b = 0; b < m_table.bucketCount; ++b) {
        for (DsMapNode* n = m_table.buckets[b].first; n != nullptr; n = n->next) {
            if (DS_Compare(&n->entry.key, key) == 0) return previous;
            previous = &n->entry.key;
        }
    }
    return nullptr;
}

void CDS_Map::FreeEntries()
{
    // The walk ends with the last entry: the buckets after it are empty already (a small map, such as an event's,
    // does not look at all its buckets).
    int32_t left = m_table.count;
    for (int32_t b = 0; b < m_table.bucketCount && left > 0; ++b) {
        DsMapNode* n = m_table.buckets[b].first;
        while (n != nullptr) {
            // The link has to be read before the node is freed.
            DsMapNode* next = n->next;
            RValue_Free(&n->entry.key);
            RValue_Free(&n->entry.value);
            MM_FREE(n);
            n = next;
            --left;
        }
        m_table.buckets[b].first = m_table.buckets[b].last = nullptr;
    }
    m_table.count = 0;
}

void DS_DestroyOwnedStructure(const RValue* value);

void CDS_Map::Clear()
{
    DS_Lock lock;
    uint32_t previousStamp = m_destroyStamp;
    m_destroyStamp = 1;
    // Nested structures are destroyed while the entries still exist, since their values are what
    // identifies them. The stamp set above marks this map as under way for structures that refer
    // back to it.
    ForEachEntry([](RValue*, RValue* value) { DS_DestroyOwnedStructure(value); });
    FreeEntries();
    m_destroyStamp = previousStamp;
    DS_DetachProxy(m_proxy);
}

void CDS_Map::Copy(const CDS_Map* source)
{
    // Copying onto itself must stop here, as FreeEntries would empty the source before it is read.
    // Source must not be null, unlike in CDS_List::Copy.
    if (source == this) return;
    FreeEntries();
    DS_GCProxy* proxy = DS_EnsureProxyLike(m_proxy, DS_KIND_MAP, this, source->m_proxy);
    DsOwnerScope owner(proxy);
    // Keys are placed using this map's own mask, so the two maps may have different bucket counts;
    // stepping through the copy can then give another order.
    source->ForEachEntry([this](RValue* key, RValue* value) { AppendEntry(HashKey(key), key, value); });
}

// Expects n groups of three arguments: key, double, text or null. For n = 2 that makes six. The
// number must be written as a double, 1.0 and not 1, because variable arguments are not converted
// to the type being read.
int32_t DsMap_CreateWithPairs(int32_t n, ...)
{
    CDS_Map* map = new CDS_Map();
    va_list args;
    va_start(args, n);
    for (int32_t i = 0; i < n; ++i) {
        const char* key = va_arg(args, const char*);
        double real = va_arg(args, double);
        const char* text = va_arg(args, const char*);
        map->AddEntry(key, real, text); // a repeated key keeps the first triple
    }
    va_end(args);
    // Until it is in the table no other thread can reach the map, so the lock is needed just for
    // reserving and filling the slot.
    DS_Lock lock;
    int32_t index = DsMap_AllocIndex();
    DS_MapTable().Set(index, map);
    return index;
}

// True means the map was found. If the key already exists its value stays and the answer is still
// true, because AddEntry's result is not passed on.
bool DsMap_TryAddReal(int32_t index, const char* key, double value)
{
    if (key == nullptr) return false;
    DS_Lock lock;
    CDS_Map* map = DS_MapTable().Get(index);
    if (map == nullptr) return false;
    map->AddEntry(key, value, nullptr);
    return true;
}

bool DsMap_TryAddBool(int32_t index, const char* key, bool value)
{
    if (key == nullptr) return false;
    DS_Lock lock;
    CDS_Map* map = DS_MapTable().Get(index);
    if (map == nullptr) return false;
    RValue k = RValue_MakeUndefined();
    RValue_SetString(&k, key);
    // AddEntry can store just numbers and text, so the pair is built by hand to keep the bool
    // kind. A bool holds no storage, which is why only the key is freed.
    RValue v = RValue_MakeBool(value);
    map->Add(&k, &v);
    RValue_Free(&k);
    return true;
}
