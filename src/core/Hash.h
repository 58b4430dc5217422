// Hash: a chained hash map from int keys to owned objects, for id tables (instance ids,
// surfaces, vertex formats, physics fixtures, object types).
//
// - A power-of-two bucket array; the bucket of a key is key & mask, or its mixed hash & mask (HashMixedBuckets).
// - Each bucket links its nodes from first to last; an insert appends at the tail
//   without looking for an equal key, so a find returns the earliest node of a key.
// - Nodes are cleared memory-manager blocks.
// - The map owns its values: Clear and the destructor delete every value (through its
//   virtual destructor). Delete only unlinks and frees the node; the value goes back to
//   the caller.
#pragma once

#include "core/HashFunctions.h"
#include "core/MemoryManager.h"

#include <cstdint>

// The bucket of a key before the mask: the key itself (tables whose walk order is the order of their keys, such
// as the object types), or its mixed hash (id tables no script or file walks, so that strided ids spread).
struct HashKeyBuckets
{
    static uint32_t Of(int32_t key) { return static_cast<uint32_t>(key); }
};
struct HashMixedBuckets
{
    static uint32_t Of(int32_t key) { return Hash_MixInt(static_cast<uint32_t>(key)); }
};

template <typename T, typename BucketChoice = HashKeyBuckets> class Hash
{
public:
    struct Node
    {
        Node* prev;
        Node* next;
        int32_t key;
        T* value;
    };

    struct Bucket
    {
        Node* first;
        Node* last;
    };

    // `bucketCount` is rounded up to a power of two (at least 1).
    explicit Hash(int32_t bucketCount)
    {
        int32_t count = 1;
        while (count < bucketCount && count < (1 << 30))
            count <<= 1;
        m_buckets = static_cast<Bucket*>(MM_ALLOC(sizeof(Bucket) * static_cast<size_t>(count), true));
        m_mask = m_buckets ? count - 1 : -1;
    }

    ~Hash()
    {
        Clear();
        MM_FREE(m_buckets);
    }

    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;

    // Appends a node for the key at the tail of its bucket. Returns the node, or null
    // when it could not be allocated.
    Node* Insert(int32_t key, T* value)
    {
        if (!m_buckets) return nullptr;
        Node* node = static_cast<Node*>(MM_ALLOC(sizeof(Node), true));
        if (!node) return nullptr;
        node->key = key;
        node->value = value;
        Bucket& b = m_buckets[BucketOf(key)];
        node->prev = b.last;
        if (b.last)
            b.last->next = node;
        else
            b.first = node;
        b.last = node;
        ++m_count;
        return node;
    }

    // The first node of the key's bucket with that key, or null.
    Node* FindNode(int32_t key) const
    {
        if (!m_buckets) return nullptr;
        for (Node* n = m_buckets[BucketOf(key)].first; n; n = n->next) {
            if (n->key == key) return n;
        }
        return nullptr;
    }

    // The value of the first node with the key, or null.
    T* Find(int32_t key) const
    {
        Node* n = FindNode(key);
        return n ? n->value : nullptr;
    }

    // Unlinks and frees the first node with the key; its value is not deleted.
    // False when the key is absent.
    bool Delete(int32_t key)
    {
        Node* n = FindNode(key);
        if (!n) return false;
        Bucket& b = m_buckets[BucketOf(key)];
        if (n->prev)
            n->prev->next = n->next;
        else
            b.first = n->next;
        if (n->next)
            n->next->prev = n->prev;
        else
            b.last = n->prev;
        MM_FREE(n);
        --m_count;
        return true;
    }

    // Deletes every value and frees every node, buckets from the last to the first.
    // Each node is unlinked before its value is deleted, so a destructor that looks
    // into the map sees it consistent.
    void Clear()
    {
        if (!m_buckets) return;
        for (int32_t i = m_mask; i >= 0; --i) {
            Bucket& b = m_buckets[i];
            while (Node* n = b.first) {
                b.first = n->next;
                if (b.first)
                    b.first->prev = nullptr;
                else
                    b.last = nullptr;
                --m_count;
                T* value = n->value;
                MM_FREE(n);
                delete value;
            }
        }
    }

    int32_t Count() const { return m_count; }
    // The bucket index of a key.
    int32_t BucketOf(int32_t key) const { return static_cast<int32_t>(BucketChoice::Of(key) & static_cast<uint32_t>(m_mask)); }
    int32_t Mask() const { return m_mask; }
    int32_t BucketCount() const { return m_mask + 1; }
    Bucket* Buckets() const { return m_buckets; }

    // Walks the nodes: buckets in index order, nodes from first to last in each.
    // The map must not change during the walk.
    class Iterator
    {
    public:
        Iterator(const Hash* map, int32_t bucket, Node* node) : m_map(map), m_bucket(bucket), m_node(node)
        {
            if (!m_node) NextBucket();
        }
        Node& operator*() const { return *m_node; }
        Node* operator->() const { return m_node; }
        Iterator& operator++()
        {
            m_node = m_node->next;
            if (!m_node) {
                ++m_bucket;
                NextBucket();
            }
            return *this;
        }
        bool operator==(const Iterator& o) const { return m_node == o.m_node; }
        bool operator!=(const Iterator& o) const { return m_node != o.m_node; }

    private:
        void NextBucket()
        {
            while (m_bucket <= m_map->m_mask) {
                m_node = m_map->m_buckets[m_bucket].first;
                if (m_node) return;
                ++m_bucket;
            }
            m_node = nullptr;
        }
        const Hash* m_map;
        int32_t m_bucket;
        Node* m_node;
    };

    Iterator begin() const { return Iterator(this, 0, m_buckets ? m_buckets[0].first : nullptr); }
    Iterator end() const { return Iterator(this, m_mask + 1, nullptr); }

private:
    Bucket* m_buckets = nullptr;
    int32_t m_mask = -1;
    int32_t m_count = 0;
};
