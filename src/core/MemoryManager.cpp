// The memory manager.
//
// Header blocks: size + 32 bytes from the C heap; the 32-byte tracking header
// holds a link (0), the requested size (32-bit), two guard words and, in its
// unused tail, the full 64-bit size. Header blocks and aligned blocks are also
// entered in a sharded registry, so that the manager tells its own blocks from
// foreign ones without reading memory in front of a pointer it did not hand out.
//
// Pool blocks: eight size classes, each a CBucket behind its own lock, plus a
// per-thread cache of free blocks per class that is refilled from and flushed
// to the class in batches; a pooled allocation on a warm thread is a pop from
// the thread's list. The counts reported for a pool treat cached blocks as free.
// The page table that finds the pool of an address is a two-level radix map
// over 32 KB granules, read without a lock (pages are never removed).
#include "core/MemoryManager.h"

#include "platform/SeamRegistry.h"

#include "core/Bucket.h"
#include "core/Console.h"
#include "core/Mutex.h"
#include "core/ZBObjectBase.h"
#include "platform/Heap.h"
#include "platform/Threads.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

#ifndef TAVRINE_POOLS
#define TAVRINE_POOLS 1
#endif

namespace {

// ---------------------------------------------------------------------------
// Constants

constexpr uint32_t kGuard1 = 0xB10C6A7Du;
constexpr uint32_t kGuard2 = 0x5AFEB10Cu;
constexpr uint32_t kAlignedTag = 0xA119BED5u;
constexpr uint32_t kDistanceFlag = 0x80000000u;
constexpr size_t kHeader = 32;
// Larger requests fail without asking the C heap (no machine has that much).
constexpr size_t kMaxRequest = size_t{1} << 56;

struct BlockHeader
{
    uint64_t link;
    int32_t size;
    uint32_t guard1;
    uint32_t guard2;
    uint32_t unused;
    uint64_t fullSize;
};
static_assert(sizeof(BlockHeader) == kHeader);

BlockHeader* HeaderOf(const void* block)
{
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(block)) - kHeader);
}

// ---------------------------------------------------------------------------
// Diagnostics

// Reports ("Total memory used ...") go to the console of show_debug_message;
// fatal errors to the main console and, since the process is about to stop,
// straight to the standard error stream as well. A sink set by
// MemoryManager_SetLogSink takes both instead.
std::atomic<MemoryLogSink> g_logSink{nullptr};
SEAM_REGISTER(g_logSink);

void Log(const char* text)
{
    if (MemoryLogSink sink = g_logSink.load(std::memory_order_acquire)) sink(text);
    else OutputConsole.Output("%s", text);
}

[[noreturn]] void Fatal(const char* text)
{
    if (MemoryLogSink sink = g_logSink.load(std::memory_order_acquire)) {
        sink(text);
    } else {
        DiagnosticConsole.Output("%s", text);
        std::fflush(stdout);
    }
    std::fputs(text, stderr);
    std::abort();
}

Mutex& ManagerLock()
{
    // Built in place the first time it is needed, by whichever operation comes first.
    alignas(Mutex) static unsigned char storage[sizeof(Mutex)];
    static Mutex* lock = new (storage) Mutex("MemoryManagerMutex");
    return *lock;
}

std::atomic<bool> g_poolsEnabled{false};
std::atomic<MemoryFailureHook> g_failureHook{nullptr};
SEAM_REGISTER(g_failureHook);
std::atomic<uint64_t> g_hookThread{0};
std::atomic<long long> g_frames{0};

// ---------------------------------------------------------------------------
// Size classes

constexpr int kNumClasses = 8;
constexpr size_t kClassSizes[kNumClasses] = {8, 16, 32, 64, 128, 256, 512, 0x4000};
// Blocks moved between a thread's cache and its class at a time.
constexpr int kBatch[kNumClasses] = {64, 64, 64, 64, 64, 64, 32, 2};


// The class of a request of 1 to 512 bytes, by arithmetic (the classes are the powers of two from 8): one bit
// scan in place of a table read, which sits on the allocation's critical path.
[[gnu::always_inline]] constexpr size_t SmallClassIndex(size_t size)
{
    const unsigned bits = static_cast<unsigned>(size - 1) | 7u;
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
    // The bit scan itself: this compiler spells 31 - count-leading-zeros as a scan, a flip and a subtraction.
    if (!std::is_constant_evaluated())
        return static_cast<unsigned>(__builtin_ia32_bsrsi(static_cast<int>(bits))) - size_t{2};
#endif
    return static_cast<unsigned>(31 - __builtin_clz(bits)) - size_t{2};
}
[[gnu::always_inline]] constexpr int SmallClassOf(size_t size) { return static_cast<int>(SmallClassIndex(size)); }

constexpr bool SmallClassesFit()
{
    for (size_t size = 1; size <= 512; ++size) {
        int c = SmallClassOf(size);
        if (c < 0 || c > 6 || kClassSizes[c] < size || (c > 0 && kClassSizes[c - 1] >= size)) return false;
    }
    return true;
}
static_assert(SmallClassesFit(), "every request of 1 to 512 bytes goes to the smallest class that holds it");

[[gnu::always_inline]] inline int ClassOf(size_t size)
{
    if (size - 1 < 512) return SmallClassOf(size);
    return size == 0x4000 ? 7 : -1;
}

constinit CBucket<8, 0x20000, 1> g_pool8;
constinit CBucket<16, 0x40000, 1> g_pool16;
constinit CBucket<32, 0x40000, 1> g_pool32;
constinit CBucket<64, 0x80000, 1> g_pool64;
constinit CBucket<128, 0x80000, 1> g_pool128;
constinit CBucket<256, 0x100000, 1> g_pool256;
constinit CBucket<512, 0x200000, 1> g_pool512;
constinit CBucket<0x4000, 0x40000, 1> g_pool16K;

struct alignas(64) PoolClass
{
    std::mutex lock;
    CBucketBase* bucket;
    // Whole batches of free blocks (kBatch of them each) that full thread caches gave back, kept linked as they
    // came: a cache that runs dry takes one back in one step, where taking the blocks one by one from the bucket
    // reads each of them (a chain of dependent loads of blocks long out of the cache) and a full cache giving them
    // to the bucket writes each. A batch is linked to the next through the second word of its first block (the
    // first word links the batch's own blocks), so the 8-byte class keeps none. Counted as free in the stats.
    void* batches;
    int batchCount;
};
constinit PoolClass g_classes[kNumClasses] = {
    {{}, &g_pool8, nullptr, 0},   {{}, &g_pool16, nullptr, 0},  {{}, &g_pool32, nullptr, 0},
    {{}, &g_pool64, nullptr, 0},  {{}, &g_pool128, nullptr, 0}, {{}, &g_pool256, nullptr, 0},
    {{}, &g_pool512, nullptr, 0}, {{}, &g_pool16K, nullptr, 0}};

constexpr bool KeepsBatches(int c) { return kClassSizes[c] >= 2 * sizeof(void*); }

void*& BatchLink(void* first) { return static_cast<void**>(first)[1]; }


// ---------------------------------------------------------------------------
// Page table: address -> pool page, over 32 KB granules. A page is longer
// than a granule, so at most two pages touch one granule.

constexpr unsigned kGranuleShift = 15;
constexpr unsigned kLeafBits = 17;
constexpr unsigned kRootBits = 16; // covers the 48-bit user address space
constexpr uintptr_t kLeafMask = (uintptr_t{1} << kLeafBits) - 1;

// A slot holds up to two pages, each as two words: the page's first block, and the page's start with its size
// class plus one in the low bits (pages are 64-aligned; 0 marks an empty entry, whose class tables read as no
// blocks at all). A free finds its block's class from the slot alone: one subtraction and two compares against
// constants of the class, without touching page memory. A writer stores the first block, then the start (release);
// a reader loads the start (acquire), then the first block.
struct PageEntry
{
    std::atomic<uintptr_t> tagged; // page start | (class + 1); 0: empty
    std::atomic<uintptr_t> first;  // the page's first block
};
struct PageSlot
{
    PageEntry entry[2];
};
constinit std::atomic<PageSlot*> g_pageRoot[size_t{1} << kRootBits] = {};
constinit std::mutex g_pageTableLock;

constexpr size_t kClassPageSizes[kNumClasses] = {0x20000, 0x40000, 0x40000, 0x80000,
                                                 0x80000, 0x100000, 0x200000, 0x40000};
constexpr uintptr_t kTagBits = 15;

// Per tag (class + 1; tag 0 is an empty entry): the page's whole C-heap block, the bytes from its first block to
// the end of its last (0 for no class, so that no address lies in an empty entry's blocks) and the mask of a
// block's alignment.
struct ClassGeometry
{
    size_t pageBytes[kNumClasses + 1];
    size_t blockArea[kNumClasses + 1];
    uintptr_t alignMask[kNumClasses + 1];
    constexpr ClassGeometry() : pageBytes(), blockArea(), alignMask()
    {
        for (int c = 0; c < kNumClasses; ++c) {
            pageBytes[c + 1] = kClassPageSizes[c] + kClassSizes[c] + 16;
            blockArea[c + 1] = kClassSizes[c] * (kClassPageSizes[c] / kClassSizes[c] - 1);
            alignMask[c + 1] = kClassSizes[c] - 1;
        }
    }
};
constexpr ClassGeometry kGeometry;

// The page-table slot of the granule holding the address; null when no pool page was ever entered near it.
[[gnu::always_inline]] inline PageSlot* SlotOf(uintptr_t a)
{
    uintptr_t granule = a >> kGranuleShift;
    uintptr_t root = granule >> kLeafBits;
    if (root >= (uintptr_t{1} << kRootBits)) return nullptr;
    PageSlot* leaf = g_pageRoot[root].load(std::memory_order_acquire);
    return leaf ? leaf + (granule & kLeafMask) : nullptr;
}

// The size class plus one of the pool block that starts at the address, or 0 when the address is no such block
// (not in a pool page, or inside one but not at the start of one of its blocks).
[[gnu::always_inline]] inline size_t PoolTagOf(const void* address)
{
    auto a = reinterpret_cast<uintptr_t>(address);
    PageSlot* slot = SlotOf(a);
    if (!slot) return 0;
    auto inEntry = [a](const PageEntry& e, size_t& found) {
        const size_t tag = e.tagged.load(std::memory_order_acquire) & kTagBits;
        const uintptr_t offset = a - e.first.load(std::memory_order_relaxed); // wraps when below the first block
        if (offset >= kGeometry.blockArea[tag]) return false;
        if (tag == 0) __builtin_unreachable(); // an empty entry's block area is empty
        found = (a & kGeometry.alignMask[tag]) == 0 ? tag : 0;
        return true;
    };
    size_t found = 0;
    if (!inEntry(slot->entry[0], found)) inEntry(slot->entry[1], found);
    return found;
}

// The size class of the pool block that starts at the address, or -1 when the address is no such block.
int PoolClassOf(const void* address) { return static_cast<int>(PoolTagOf(address)) - 1; }

// True when the address lies anywhere in a pool page (its header, its blocks or the slack at its ends).
bool InPoolPage(const void* address)
{
    auto a = reinterpret_cast<uintptr_t>(address);
    PageSlot* slot = SlotOf(a);
    if (!slot) return false;
    for (PageEntry& e : slot->entry) {
        const uintptr_t tagged = e.tagged.load(std::memory_order_acquire);
        const uintptr_t start = tagged & ~kTagBits;
        if (tagged != 0 && a - start < kGeometry.pageBytes[tagged & kTagBits]) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Registry of header blocks and aligned blocks.

enum BlockKind : uint8_t
{
    kKindNone = 0,
    kKindHeader = 1,
    kKindAligned = 2,
};

constexpr uintptr_t kEmptyKey = 0;
constexpr uintptr_t kDeletedKey = 1;
// Shards are picked by the 1 MB region of the address: the C heap gives each
// thread its own arena, so a thread's blocks mostly share shards that no other
// thread touches, and their locks stay in that thread's cache.
constexpr unsigned kShardBits = 8;
constexpr unsigned kRegionShift = 20;

struct alignas(64) RegistryShard
{
    std::mutex lock;
    uintptr_t* keys = nullptr;
    uint8_t* kinds = nullptr;
    uint32_t capacity = 0; // a power of two
    uint32_t occupied = 0; // live and deleted entries
    uint32_t live = 0;
};
constinit RegistryShard g_registry[1u << kShardBits];

uint64_t HashAddress(uintptr_t a) { return (static_cast<uint64_t>(a) >> 4) * 0x9E3779B97F4A7C15ull; }
RegistryShard& ShardOf(uintptr_t a)
{
    uint64_t region = (static_cast<uint64_t>(a) >> kRegionShift) * 0x9E3779B97F4A7C15ull;
    return g_registry[region >> (64 - kShardBits)];
}

bool Rehash(RegistryShard& shard, uint32_t capacity)
{
    auto* keys = static_cast<uintptr_t*>(std::calloc(capacity, sizeof(uintptr_t)));
    auto* kinds = static_cast<uint8_t*>(std::calloc(capacity, 1));
    if (!keys || !kinds) {
        std::free(keys);
        std::free(kinds);
        return false;
    }
    for (uint32_t i = 0; i < shard.capacity; ++i) {
        uintptr_t key = shard.keys[i];
        if (key == kEmptyKey || key == kDeletedKey) continue;
        uint32_t j = static_cast<uint32_t>(HashAddress(key)) & (capacity - 1);
        while (keys[j] != kEmptyKey) j = (j + 1) & (capacity - 1);
        keys[j] = key;
        kinds[j] = shard.kinds[i];
    }
    std::free(shard.keys);
    std::free(shard.kinds);
    shard.keys = keys;
    shard.kinds = kinds;
    shard.capacity = capacity;
    shard.occupied = shard.live;
    return true;
}

bool RegistryInsert(uintptr_t key, BlockKind kind)
{
    uint64_t hash = HashAddress(key);
    RegistryShard& shard = ShardOf(key);
    std::lock_guard<std::mutex> guard(shard.lock);
    if ((shard.occupied + 1) * 4 > shard.capacity * 3) {
        uint32_t capacity = shard.capacity ? shard.capacity : 64;
        while ((shard.live + 1) * 2 > capacity) capacity *= 2;
        if (!Rehash(shard, capacity)) return false;
    }
    uint32_t mask = shard.capacity - 1;
    uint32_t j = static_cast<uint32_t>(hash) & mask;
    while (shard.keys[j] != kEmptyKey && shard.keys[j] != kDeletedKey) j = (j + 1) & mask;
    if (shard.keys[j] == kEmptyKey) ++shard.occupied;
    shard.keys[j] = key;
    shard.kinds[j] = kind;
    ++shard.live;
    return true;
}

BlockKind RegistryLookup(const void* block, bool remove)
{
    auto key = reinterpret_cast<uintptr_t>(block);
    if (key == kEmptyKey || key == kDeletedKey) return kKindNone;
    uint64_t hash = HashAddress(key);
    RegistryShard& shard = ShardOf(key);
    std::lock_guard<std::mutex> guard(shard.lock);
    if (shard.capacity == 0) return kKindNone;
    uint32_t mask = shard.capacity - 1;
    for (uint32_t j = static_cast<uint32_t>(hash) & mask;; j = (j + 1) & mask) {
        uintptr_t k = shard.keys[j];
        if (k == kEmptyKey) return kKindNone;
        if (k == key) {
            auto kind = static_cast<BlockKind>(shard.kinds[j]);
            if (remove) {
                shard.keys[j] = kDeletedKey;
                --shard.live;
            }
            return kind;
        }
    }
}

// ---------------------------------------------------------------------------
// Header blocks

void* HeaderAlloc(size_t size, bool clear)
{
    if (size > kMaxRequest) return nullptr;
    // A cleared block comes from calloc, which hands out large blocks as fresh zero pages without writing them
    // (a large zeroed table costs its page faults as it is filled, not all at once here).
    auto* header = static_cast<BlockHeader*>(clear ? std::calloc(1, size + kHeader) : std::malloc(size + kHeader));
    if (!header) return nullptr;
    header->link = 0;
    header->size = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(size);
    header->guard1 = kGuard1;
    header->guard2 = kGuard2;
    header->unused = 0;
    header->fullSize = size;
    void* block = reinterpret_cast<char*>(header) + kHeader;
    if (!RegistryInsert(reinterpret_cast<uintptr_t>(block), kKindHeader)) {
        std::free(header);
        return nullptr;
    }
    return block;
}

void HeaderFree(void* block)
{
    BlockHeader* header = HeaderOf(block);
    if (header->guard1 != kGuard1 || header->guard2 != kGuard2) {
        char text[160];
        std::snprintf(text, sizeof text, "Memory block %p: tracking header overwritten\n", block);
        Fatal(text);
    }
    std::free(header);
}

// ---------------------------------------------------------------------------
// Per-thread caches

// A thread's free blocks of one class, in two chains of at most kBatch blocks each: the chain it pops from and
// pushes onto, and, behind it, one whole batch (exactly kBatch blocks, or none). When the first chain is full, a
// free moves it behind whole and starts a new one; the batch already behind goes to the class first. When the
// first chain runs dry, an allocation takes the batch behind back. Neither step walks a chain: a batch moves as
// its first block, and the pop and the push see only the first chain.
struct alignas(32) CacheBin
{
    void* head;
    void* batch;   // a whole batch of kBatch blocks behind the first chain, or null
    int32_t count; // blocks in both chains; written by the owning thread only, others read it for the counts
    // Blocks the bin may hold before a free goes the slow way: kBatch while the second chain is empty, twice that
    // while it holds a batch; 0 before the thread's first pooled operation, after its cache went away and while
    // the allocator is held locked, so that every free then takes the slow path (which knows what to do in each
    // state).
    int32_t limit;
};

struct ThreadCache
{
    CacheBin bins[kNumClasses];
    ThreadCache* next;
    ThreadCache* prev;
};

enum : uint8_t
{
    kCacheNone = 0,
    kCacheLive = 1,
    kCacheGone = 2, // the thread is ending: go to the classes directly
};

// A bin's head is only ever non-null while its cache is live: the fast paths below test nothing else.
constinit thread_local ThreadCache t_cache = {};
constinit thread_local uint8_t t_cacheState = kCacheNone;
constinit std::mutex g_cacheListLock;
ThreadCache* g_cacheList = nullptr;

// The calling thread's bin of class c. The address goes through an empty asm statement so that the compiler keeps
// it in a register: it otherwise computes it again (the thread's base, the class's offset) for the atomic store
// of the count.
[[gnu::always_inline]] inline CacheBin& BinOf(size_t c)
{
    CacheBin* bin = &t_cache.bins[c];
    asm("" : "+r"(bin));
    return *bin;
}

// A relaxed atomic store (plain on this machine): other threads read the count for the statistics.
[[gnu::always_inline]] inline void SetCount(CacheBin& bin, int32_t count)
{
    __atomic_store_n(&bin.count, count, __ATOMIC_RELAXED);
}

// Every bin's limit for a live cache (its second chain as it stands), or 0.
void SetLimits(bool live)
{
    for (int c = 0; c < kNumClasses; ++c) {
        CacheBin& bin = t_cache.bins[c];
        bin.limit = live ? (bin.batch ? 2 : 1) * kBatch[c] : 0;
    }
}

// Both chains of the bin back to the class's bucket.
void FlushBin(int c)
{
    CacheBin& bin = t_cache.bins[c];
    PoolClass& pool = g_classes[c];
    std::lock_guard<std::mutex> guard(pool.lock);
    int given = pool.bucket->GiveChain(bin.count, &bin.head);
    given += pool.bucket->GiveChain(kBatch[c], &bin.batch);
    SetCount(bin, bin.count - given);
}

struct CacheReleaser
{
    bool armed = false;
    ~CacheReleaser()
    {
        if (!armed) return;
        SetLimits(false);
        for (int c = 0; c < kNumClasses; ++c) FlushBin(c);
        {
            std::lock_guard<std::mutex> guard(g_cacheListLock);
            if (t_cache.prev) t_cache.prev->next = t_cache.next;
            else g_cacheList = t_cache.next;
            if (t_cache.next) t_cache.next->prev = t_cache.prev;
        }
        t_cacheState = kCacheGone;
    }
};
thread_local CacheReleaser t_releaser;

bool CacheReady()
{
    if (t_cacheState == kCacheLive) return true;
    if (t_cacheState == kCacheGone) return false;
    t_cacheState = kCacheLive;
    t_releaser.armed = true; // makes the thread's exit flush the cache
    {
        std::lock_guard<std::mutex> guard(g_cacheListLock);
        t_cache.prev = nullptr;
        t_cache.next = g_cacheList;
        if (g_cacheList) g_cacheList->prev = &t_cache;
        g_cacheList = &t_cache;
    }
    SetLimits(true);
    return true;
}

int CachedBlocks(int c)
{
    int total = 0;
    std::lock_guard<std::mutex> guard(g_cacheListLock);
    for (ThreadCache* cache = g_cacheList; cache; cache = cache->next)
        total += std::atomic_ref<int32_t>(cache->bins[c].count).load(std::memory_order_relaxed);
    return total;
}

// ---------------------------------------------------------------------------
// Pool blocks

// The size is read from a table the compiler cannot see through, so that the call stays a call.
[[gnu::noinline]] void ClearLargePoolBlock(void* block, int c)
{
    std::memset(block, 0, kClassSizes[c]);
}

// The fast paths: a pop from or a push onto the first chain of the calling thread's bin; null / false when the
// slow path must run.
[[gnu::always_inline]] inline void* PopCached(size_t c)
{
    CacheBin& bin = BinOf(c);
    void* block = bin.head;
    if (block) {
        bin.head = *static_cast<void**>(block);
        SetCount(bin, bin.count - 1);
    }
    return block;
}

[[gnu::always_inline]] inline bool PushCached(size_t c, void* block)
{
    CacheBin& bin = BinOf(c);
    const int32_t count = bin.count;
    if (count >= bin.limit) return false;
    *static_cast<void**>(block) = bin.head;
    bin.head = block;
    SetCount(bin, count + 1);
    return true;
}

// The class's newest kept batch, taken out of it; null when it keeps none. Under the class lock.
void* TakeKeptBatch(PoolClass& pool)
{
    void* first = pool.batches;
    if (first) {
        pool.batches = BatchLink(first);
        --pool.batchCount;
    }
    return first;
}

[[gnu::noinline]] void* PoolAllocSlow(int c)
{
    if (CacheReady() && t_cache.bins[c].limit > 0) {
        CacheBin& bin = t_cache.bins[c];
        if (bin.batch) {
            // The first chain is empty: the batch behind it becomes the first chain.
            bin.head = bin.batch;
            bin.batch = nullptr;
            bin.limit = kBatch[c];
        } else {
            PoolClass& pool = g_classes[c];
            std::lock_guard<std::mutex> guard(pool.lock);
            if (void* batch = TakeKeptBatch(pool)) {
                bin.head = batch;
                SetCount(bin, bin.count + kBatch[c]);
            } else {
                const int got = pool.bucket->TakeChain(kBatch[c], &bin.head);
                SetCount(bin, bin.count + got);
                if (!bin.head) return nullptr;
            }
        }
        return PopCached(c);
    }
    PoolClass& pool = g_classes[c];
    std::lock_guard<std::mutex> guard(pool.lock);
    // Without a cache, blocks come from the bucket alone: a kept batch goes into it first, so that its blocks are
    // used before the bucket makes a page.
    if (void* batch = TakeKeptBatch(pool)) pool.bucket->GiveChain(kBatch[c], &batch);
    return pool.bucket->Alloc();
}

// The bin's first chain is full (kBatch blocks): it moves behind whole, after the batch that was there goes to the
// class, kept linked as one batch (the 8-byte class, which keeps none, gives its blocks to the bucket).
void MoveFullChainBehind(int c)
{
    CacheBin& bin = t_cache.bins[c];
    if (void* behind = bin.batch) {
        PoolClass& pool = g_classes[c];
        std::lock_guard<std::mutex> guard(pool.lock);
        if (KeepsBatches(c)) {
            BatchLink(behind) = pool.batches;
            pool.batches = behind;
            ++pool.batchCount;
        } else {
            pool.bucket->GiveChain(kBatch[c], &behind);
        }
        SetCount(bin, bin.count - kBatch[c]);
    }
    bin.batch = bin.head;
    bin.head = nullptr;
    bin.limit = 2 * kBatch[c];
}

[[gnu::noinline]] void PoolFreeSlow(int c, void* block)
{
    if (CacheReady() && t_cache.bins[c].limit > 0) {
        if (t_cache.bins[c].count >= t_cache.bins[c].limit) MoveFullChainBehind(c);
        if (PushCached(c, block)) return;
    }
    PoolClass& pool = g_classes[c];
    std::lock_guard<std::mutex> guard(pool.lock);
    pool.bucket->Free(block);
}

[[gnu::always_inline]] inline void* PoolAlloc(int c)
{
    void* block = PopCached(c);
    return block ? block : PoolAllocSlow(c);
}

[[gnu::always_inline]] inline void PoolFree(size_t c, void* block)
{
    if (!PushCached(c, block)) PoolFreeSlow(static_cast<int>(c), block);
}

// The first 16-byte chunk of a block to zero for a request of size bytes: the one that holds the request's last
// byte without the clear flag.
[[gnu::always_inline]] inline size_t FirstChunkToClear(size_t size, bool clear) { return clear ? 0 : (size - 1) >> 4; }

// Zeroing of more than two 16-byte chunks, from the request's last chunk (the block's first with the clear flag)
// to the block's end, out of line so that the allocation's fast path keeps no registers for the call; gives back
// the block.
[[gnu::noinline]] void* ClearMidPoolBlock(void* block, int c, size_t size, bool clear)
{
    const size_t first = FirstChunkToClear(size, clear);
    std::memset(static_cast<char*>(block) + 16 * first, 0, kClassSizes[c] - 16 * first);
    return block;
}

// Zeroes a block of the classes of up to 512 bytes (class c) for a request of size bytes, as PoolAllocSized
// describes, and gives it back. What is zeroed is the block's end from the request's last 16-byte chunk (the
// whole block with the clear flag); when that is one or two chunks, which it is for most requests, two 16-byte
// stores at its start and at the block's last chunk zero it without a call. The test for that length is the
// only branch, so that requests of mixed sizes mispredict no more than a memset's own test of the length would.
// The 8-byte class is a case of its own.
[[gnu::always_inline]] inline void* ClearSmallPoolBlock(void* block, size_t c, size_t size, bool clear)
{
    using Chunk [[gnu::vector_size(16)]] = long long;
    auto* bytes = static_cast<char*>(block);
    if (c == 0) [[unlikely]] {
        std::memset(block, 0, 8);
        return block;
    }
    const size_t end = size_t{8} << c;
    const size_t start = clear ? 0 : (size - 1) & ~size_t{15};
    if (end - start > 32) return ClearMidPoolBlock(block, static_cast<int>(c), size, clear);
    *reinterpret_cast<Chunk*>(bytes + start) = Chunk{};
    *reinterpret_cast<Chunk*>(bytes + end - 16) = Chunk{};
    return block;
}

// The same for every class.
[[gnu::always_inline]] inline void* ClearPoolBlock(void* block, int c, size_t size, bool clear)
{
    if (c == 7) {
        ClearLargePoolBlock(block, c);
        return block;
    }
    return ClearSmallPoolBlock(block, static_cast<size_t>(c), size, clear);
}

// A pool block for a request of size bytes (class c): zeroed whole with the clear flag, else zeroed past the
// request. The slack is kept zero even without the clear flag: a resize copies whole pool blocks and must not
// carry stale bytes. Without the flag the zeroing starts at the 16-byte chunk that holds the request's last byte
// (the bytes of the request are the caller's to fill).

[[gnu::always_inline]] inline void* PoolAllocSized(size_t size, int c, bool clear)
{
    void* block = PoolAlloc(c);
    return block ? ClearPoolBlock(block, c, size, clear) : nullptr;
}

// The fast path of every allocation: with the pools on, a request of 1 to 512 bytes is a pop from the first chain
// of the thread's bin and the zeroing; any other way is a tail call (Unpooled with the pools off, else NotCached),
// so that the fast path saves no registers for it.
template <void* (*Unpooled)(size_t, bool), void* (*NotCached)(size_t, bool)>
[[gnu::always_inline]] inline void* AllocCachedOr(size_t size, bool clear)
{
    if (!g_poolsEnabled.load(std::memory_order_relaxed)) return Unpooled(size, clear);
    if (size - 1 < 512) {
        const size_t c = SmallClassIndex(size);
        if (void* block = PopCached(c)) return ClearSmallPoolBlock(block, c, size, clear);
    }
    return NotCached(size, clear);
}

// ---------------------------------------------------------------------------
// Allocation without the failure path

[[gnu::always_inline]] inline void* AllocQuiet(size_t size, bool clear)
{
    if (g_poolsEnabled.load(std::memory_order_relaxed)) {
        int c = ClassOf(size);
        if (c >= 0) return PoolAllocSized(size, c, clear);
    }
    return HeaderAlloc(size, clear);
}

void* AllocFailed(size_t size)
{
    MemoryFailureHook hook = g_failureHook.load(std::memory_order_acquire);
    if (!hook) return nullptr;
    char text[1024];
    std::snprintf(text, sizeof text, "Memory allocation failed: Attempting to allocate %llu bytes\n",
                  static_cast<unsigned long long>(size));
    if (platform::CurrentThreadId() != g_hookThread.load(std::memory_order_acquire)) {
        // The hook raises a script error, which only the thread that runs scripts
        // can take; anywhere else the failure ends the process with its message.
        Fatal(text);
    }
    long long inUse = 0, held = 0;
    MemoryManager_MeasureHeap(&inUse, &held);
    char total[128];
    std::snprintf(total, sizeof total, "Total memory used = %lld(0x%08llx) bytes\n", inUse,
                  static_cast<unsigned long long>(inUse));
    Log(total);
    hook(text, true);
    return nullptr;
}

struct AlignedWords
{
    uint32_t tag;
    uint32_t distance;
};

AlignedWords* WordsBefore(const void* aligned)
{
    return reinterpret_cast<AlignedWords*>(const_cast<char*>(static_cast<const char*>(aligned)) -
                                           sizeof(AlignedWords));
}

size_t NextPowerOfTwoSize(size_t n)
{
    size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// An aligned block, or null (no failure hook) when none can be had.
void* AllocAlignedQuiet(size_t size, size_t alignment, bool clear)
{
    alignment = NextPowerOfTwoSize(alignment);
    if (alignment > kDistanceFlag || size > kMaxRequest) return nullptr;
    void* underlying = AllocQuiet(size + alignment - 1, false);
    if (!underlying) return nullptr;
    auto start = reinterpret_cast<uintptr_t>(underlying);
    uintptr_t aligned = (start + alignment - 1) & ~(static_cast<uintptr_t>(alignment) - 1);
    auto* block = reinterpret_cast<char*>(aligned);
    if (aligned != start) {
        // The distance is at least 16: every underlying block is 16-aligned when alignment > 16.
        AlignedWords* words = WordsBefore(block);
        words->tag = kAlignedTag;
        words->distance = static_cast<uint32_t>(aligned - start) | kDistanceFlag;
        if (!RegistryInsert(aligned, kKindAligned)) {
            MemoryManager_Free(underlying);
            return nullptr;
        }
    }
    if (clear) std::memset(block, 0, size);
    // Zero the tail past the request, which a resize would copy along.
    long long usable = MemoryManager_UsableSize(underlying);
    char* end = static_cast<char*>(underlying) + (usable > 0 ? usable : 0);
    if (end > block + size) std::memset(block + size, 0, static_cast<size_t>(end - (block + size)));
    return block;
}

} // namespace

// ---------------------------------------------------------------------------
// Pool pages. The pools' blocks end up spread over every page they ever made, so a heap of many small objects
// touches pages at random: with ordinary pages almost every access needs an address translation that is not at
// hand (on a virtual machine each one several memory reads). The pages are carved out of regions backed by
// large pages instead. They count as heap in use, as C-heap pages would.
// The first region, which holds the pool pages a start-up and a small heap make, is backed by ordinary pages: a
// new pool page is touched only at its header and at the blocks handed out so far (from its top down), and with
// large pages each of those touches would have the system find 2 MB (compacting memory first when it is
// fragmented) and clear them: for the start-up's few megabytes of pool pages, up to about 80 ms before the first
// frame on a busy machine. A heap that grows past the first region goes on large pages.

namespace {

struct PageArena
{
    std::mutex lock;
    char* next = nullptr;
    char* end = nullptr;
    std::atomic<long long> bytes{0};
};

// Constant-initialised: pools make pages before main, and from inside operator new.
constinit PageArena g_arena;

constexpr size_t kArenaRegionBytes = size_t{32} << 20;
constexpr size_t kFirstArenaRegionBytes = size_t{8} << 20;

} // namespace

void* MemoryManager_AllocPoolPage(size_t bytes)
{
    bytes = (bytes + 63) & ~size_t{63};
    PageArena& arena = g_arena;
    std::lock_guard<std::mutex> guard(arena.lock);
    if (arena.next == nullptr || static_cast<size_t>(arena.end - arena.next) < bytes) {
        // What is left of the current region (less than a page) stays unused.
        const size_t large = platform::LargePageBytes;
        const bool first = arena.next == nullptr;
        const size_t least = first ? kFirstArenaRegionBytes : kArenaRegionBytes;
        const size_t region = std::max(least, (bytes + large - 1) & ~(large - 1));
        auto* start = static_cast<char*>(platform::ReservePageRegion(region, !first));
        if (start == nullptr) return nullptr;
        arena.next = start;
        arena.end = start + region;
    }
    char* page = arena.next;
    arena.next += bytes;
    arena.bytes.fetch_add(static_cast<long long>(bytes), std::memory_order_relaxed);
    return page;
}

// ---------------------------------------------------------------------------
// Page table entry point for the pools

bool MemoryManager_AddPoolPage(void* page, size_t bytes)
{
    auto start = reinterpret_cast<uintptr_t>(page);
    const CBucketBase* bucket = *reinterpret_cast<CBucketBase**>(static_cast<char*>(page) + 8);
    int c = ClassOf(bucket->BlockBytes());
    if (c < 0 || (start & kTagBits) != 0 || bytes != kGeometry.pageBytes[c + 1]) return false;
    uintptr_t firstGranule = start >> kGranuleShift;
    uintptr_t lastGranule = (start + bytes - 1) >> kGranuleShift;
    if ((lastGranule >> kLeafBits) >= (uintptr_t{1} << kRootBits)) return false;
    const uintptr_t tagged = start | static_cast<uintptr_t>(c + 1);
    const auto firstBlock = reinterpret_cast<uintptr_t>(bucket->FirstBlock(static_cast<char*>(page)));
    std::lock_guard<std::mutex> guard(g_pageTableLock);
    for (uintptr_t granule = firstGranule; granule <= lastGranule; ++granule) {
        std::atomic<PageSlot*>& root = g_pageRoot[granule >> kLeafBits];
        PageSlot* leaf = root.load(std::memory_order_acquire);
        if (!leaf) {
            leaf = static_cast<PageSlot*>(std::calloc(size_t{1} << kLeafBits, sizeof(PageSlot)));
            if (!leaf) return false; // entries made so far are harmless: they point at an unused page
            root.store(leaf, std::memory_order_release);
        }
        PageSlot& slot = leaf[granule & kLeafMask];
        PageEntry* free = nullptr;
        for (PageEntry& e : slot.entry) {
            if (e.tagged.load(std::memory_order_relaxed) == 0) {
                free = &e;
                break;
            }
        }
        if (!free) Fatal("Memory manager: page table slot overflow\n");
        free->first.store(firstBlock, std::memory_order_relaxed);
        free->tagged.store(tagged, std::memory_order_release);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Public interface

void MemoryManager_Init()
{
    ManagerLock();
    if (g_hookThread.load(std::memory_order_relaxed) == 0) g_hookThread.store(platform::CurrentThreadId());
    if (TAVRINE_POOLS) g_poolsEnabled.store(true, std::memory_order_release);
}

bool MemoryManager_PoolsEnabled() { return g_poolsEnabled.load(std::memory_order_acquire); }

void MemoryManager_EnablePools(bool enabled)
{
    if (enabled) MemoryManager_Init();
    else g_poolsEnabled.store(false, std::memory_order_release);
}

void MemoryManager_SetFailureHook(MemoryFailureHook hook)
{
    g_hookThread.store(platform::CurrentThreadId(), std::memory_order_release);
    g_failureHook.store(hook, std::memory_order_release);
}

void MemoryManager_SetLogSink(MemoryLogSink sink) { g_logSink.store(sink, std::memory_order_release); }

namespace {

// The end of an allocation's slow ways: null for zero bytes, else the block that make gives, or the failure path.
template <typename Make>
[[gnu::always_inline]] inline void* AllocOrFail(size_t size, Make make)
{
    if (size == 0) return nullptr;
    void* block = make();
    return block ? block : AllocFailed(size);
}

// MemoryManager_Alloc with the pools off: the C heap's way, with no pooled code in front of it.
[[gnu::noinline]] void* AllocUnpooled(size_t size, bool clear)
{
    return AllocOrFail(size, [=] { return HeaderAlloc(size, clear); });
}

// Everything MemoryManager_Alloc does with the pools on but a pop from a warm bin of the thread's cache.
[[gnu::noinline]] void* AllocNotCached(size_t size, bool clear)
{
    return AllocOrFail(size, [=] { return AllocQuiet(size, clear); });
}

} // namespace

// The pooled fast path is a pop and the zeroing (short texts, value blocks and object parts are made here by the
// thousand a frame).
void* MemoryManager_Alloc(size_t size, const char*, int, bool clear)
{
    return AllocCachedOr<AllocUnpooled, AllocNotCached>(size, clear);
}

void* MemoryManager_AllocAligned(size_t size, size_t alignment, const char* file, int line, bool clear)
{
    if (size == 0) return nullptr;
    if (alignment <= 1) return MemoryManager_Alloc(size, file, line, clear);
    void* block = AllocAlignedQuiet(size, alignment, clear);
    return block ? block : AllocFailed(size + NextPowerOfTwoSize(alignment) - 1);
}

namespace {

// Everything but a pool block: header blocks, aligned blocks and foreign blocks.
[[gnu::noinline]] void FreeNotPooled(void* block)
{
    switch (RegistryLookup(block, true)) {
    case kKindHeader:
        HeaderFree(block);
        return;
    case kKindAligned: {
        AlignedWords* words = WordsBefore(block);
        if (words->tag != kAlignedTag || !(words->distance & kDistanceFlag)) Fatal("Aligned memory block damaged\n");
        MemoryManager_Free(static_cast<char*>(block) - (words->distance & ~kDistanceFlag));
        return;
    }
    default:
        if (InPoolPage(block)) Fatal("Freeing an address inside a memory pool block\n");
        std::free(block); // not ours: back to the C heap unchanged
        return;
    }
}

// The whole free; a pool block goes back to the thread's cache in place.
[[gnu::always_inline]] inline void FreeBlock(const void* constBlock)
{
    if (!constBlock) return;
    void* block = const_cast<void*>(constBlock);
    if (const size_t tag = PoolTagOf(block)) PoolFree(tag - 1, block);
    else FreeNotPooled(block);
}

} // namespace

void MemoryManager_Free(const void* block) { FreeBlock(block); }

long long MemoryManager_UsableSize(const void* block)
{
    if (!block) return -1;
    const int c = PoolClassOf(block);
    if (c >= 0) return static_cast<long long>(kClassSizes[c]);
    switch (RegistryLookup(block, false)) {
    case kKindHeader:
        return static_cast<long long>(HeaderOf(block)->fullSize);
    case kKindAligned: {
        uint32_t distance = WordsBefore(block)->distance & ~kDistanceFlag;
        long long underlying = MemoryManager_UsableSize(static_cast<const char*>(block) - distance);
        return underlying < 0 ? -1 : underlying - distance;
    }
    default:
        return -1;
    }
}

void MemoryManager_DiscardPages(void* block, size_t offset, size_t bytes)
{
    constexpr uintptr_t kPage = 4096;
    const auto begin = reinterpret_cast<uintptr_t>(block) + offset;
    const uintptr_t first = (begin + kPage - 1) & ~(kPage - 1);
    const uintptr_t last = (begin + bytes) & ~(kPage - 1);
    if (block == nullptr || last <= first) return;
    platform::DiscardPages(reinterpret_cast<void*>(first), last - first);
}

size_t MemoryManager_PoolBlockSize(const void* block)
{
    if (!block) return 0;
    const int c = PoolClassOf(block);
    return c >= 0 ? kClassSizes[c] : 0;
}

bool MemoryManager_IsOwnBlock(const void* block)
{
    if (!block || MemoryManager_PoolBlockSize(block) != 0) return false;
    return RegistryLookup(block, false) != kKindNone;
}

void* MemoryManager_Realloc(void* block, size_t size, const char* file, int line)
{
    if (!block) return MemoryManager_Alloc(size, file, line, true);
    long long old = MemoryManager_UsableSize(block);
    if (old < 0) Fatal("Why are we reallocing a block that we didn't alloc?!\n");
    if (static_cast<unsigned long long>(old) == size) return block;
    if (size == 0) {
        MemoryManager_Free(block);
        return nullptr;
    }
    void* fresh = MemoryManager_Alloc(size, file, line, true);
    if (!fresh) return nullptr; // the old block stays valid
    std::memcpy(fresh, block, static_cast<size_t>(old) < size ? static_cast<size_t>(old) : size);
    MemoryManager_Free(block);
    return fresh;
}

// ---------------------------------------------------------------------------
// Counts and reporting

namespace {

struct RegisteredBucket
{
    CBucketBase* bucket;
    bool inPoolBytes;
};
RegisteredBucket g_buckets[16];
int g_numBuckets = 0;

long long RegisteredFreeBytes(bool inPoolBytes)
{
    long long bytes = 0;
    for (int i = 0; i < g_numBuckets; ++i) {
        if (g_buckets[i].inPoolBytes == inPoolBytes)
            bytes += static_cast<long long>(g_buckets[i].bucket->BlocksFree()) * g_buckets[i].bucket->BlockSize();
    }
    return bytes;
}

} // namespace

bool MemoryManager_GetPoolStats(size_t requestSize, MemoryPoolStats* stats)
{
    int c = requestSize == 0 ? -1 : ClassOf(requestSize);
    if (c < 0 || !stats) return false;
    PoolClass& pool = g_classes[c];
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        stats->blockSize = pool.bucket->BlockSize();
        // The bucket counts the blocks of kept batches as handed out.
        const int kept = pool.batchCount * kBatch[c];
        stats->blocksInUse = pool.bucket->BlocksInUse() - kept;
        stats->blocksFree = pool.bucket->BlocksFree() + kept;
        stats->pages = pool.bucket->PageCount();
    }
    int cached = CachedBlocks(c);
    stats->blocksInUse -= cached;
    stats->blocksFree += cached;
    return true;
}

void MemoryManager_RunWithAllocatorLocked(void (*routine)(void*), void* user)
{
    // This thread's cached blocks go back first, so that its next allocation needs a class lock.
    // Its frees take the slow way too, which waits for the class lock.
    const bool live = t_cacheState == kCacheLive;
    if (live) {
        SetLimits(false);
        for (int c = 0; c < kNumClasses; ++c) FlushBin(c);
    }
    // The locks are taken in the order the allocation path takes them: a class makes its pages under its own lock
    // and enters them in the page table, so the table's lock comes after every class's.
    MutexLock manager(ManagerLock());
    std::lock_guard<std::mutex> caches(g_cacheListLock);
    for (PoolClass& pool : g_classes) pool.lock.lock();
    g_pageTableLock.lock();
    for (RegistryShard& shard : g_registry) shard.lock.lock();
    routine(user);
    for (RegistryShard& shard : g_registry) shard.lock.unlock();
    g_pageTableLock.unlock();
    for (PoolClass& pool : g_classes) pool.lock.unlock();
    if (live) SetLimits(true);
}

void MemoryManager_RegisterBucket(CBucketBase* bucket, bool inPoolBytes)
{
    MutexLock hold(ManagerLock());
    for (int i = 0; i < g_numBuckets; ++i)
        if (g_buckets[i].bucket == bucket) return;
    if (g_numBuckets < static_cast<int>(sizeof g_buckets / sizeof g_buckets[0]))
        g_buckets[g_numBuckets++] = {bucket, inPoolBytes};
}

long long MemoryManager_PoolBytes()
{
    long long bytes = 0;
    MemoryPoolStats stats;
    for (int c = 0; c < kNumClasses; ++c) {
        MemoryManager_GetPoolStats(kClassSizes[c], &stats);
        bytes += static_cast<long long>(stats.blocksFree) * stats.blockSize;
    }
    MutexLock hold(ManagerLock());
    return bytes + RegisteredFreeBytes(true);
}

void MemoryManager_MeasureHeap(long long* inUse, long long* held)
{
    long long pooled = MemoryManager_PoolBytes();
    MutexLock hold(ManagerLock());
    platform::HeapUsage usage = platform::QueryHeapUsage();
    long long moved = pooled + RegisteredFreeBytes(false) + static_cast<long long>(VarSlotPool_FreeBytes());
    usage.inUse += g_arena.bytes.load(std::memory_order_relaxed);
    if (inUse) *inUse = usage.inUse - moved;
    if (held) *held = usage.held + moved;
}

void MemoryManager_ReportTotal(MemoryReportCallback callback, void* user)
{
    long long inUse = 0;
    MemoryManager_MeasureHeap(&inUse, nullptr);
    if (callback) callback(user, "totalUsed", inUse);
    char text[128];
    std::snprintf(text, sizeof text, "Total memory used = %lld(0x%08llx) bytes\n", inUse,
                  static_cast<unsigned long long>(inUse));
    Log(text);
}

// ---------------------------------------------------------------------------
// Event log

namespace {

char* g_eventLogPath = nullptr;
char* g_eventBuffer = nullptr;
size_t g_eventCapacity = 0;
size_t g_eventUsed = 0;

void AppendToEventFile(const void* data, size_t bytes)
{
    if (bytes == 0) return;
    if (FILE* file = std::fopen(g_eventLogPath, "ab")) {
        std::fwrite(data, 1, bytes, file);
        std::fclose(file);
    }
}

} // namespace

bool MemoryManager_OpenEventLog(const char* path, size_t bufferSize)
{
    MemoryManager_CloseEventLog();
    if (!path) return false;
    MutexLock hold(ManagerLock());
    size_t length = std::strlen(path);
    g_eventLogPath = static_cast<char*>(std::malloc(length + 1));
    g_eventBuffer = bufferSize ? static_cast<char*>(std::malloc(bufferSize)) : nullptr;
    if (!g_eventLogPath || (bufferSize && !g_eventBuffer)) {
        std::free(g_eventLogPath);
        std::free(g_eventBuffer);
        g_eventLogPath = g_eventBuffer = nullptr;
        return false;
    }
    std::memcpy(g_eventLogPath, path, length + 1);
    g_eventCapacity = bufferSize;
    g_eventUsed = 0;
    return true;
}

void MemoryManager_CloseEventLog()
{
    MutexLock hold(ManagerLock());
    if (!g_eventLogPath) return;
    AppendToEventFile(g_eventBuffer, g_eventUsed);
    std::free(g_eventLogPath);
    std::free(g_eventBuffer);
    g_eventLogPath = g_eventBuffer = nullptr;
    g_eventCapacity = g_eventUsed = 0;
}

void MemoryManager_LogEvent(const char* format, ...)
{
    MutexLock hold(ManagerLock());
    if (!g_eventLogPath) return;
    char record[8 + 512];
    va_list args;
    va_start(args, format);
    int written = std::vsnprintf(record + 8, 512, format, args);
    va_end(args);
    uint32_t length = written < 0 ? 0u : static_cast<uint32_t>(written > 511 ? 511 : written);
    std::memcpy(record, "EVNT", 4);
    for (int i = 0; i < 4; ++i) record[4 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    size_t bytes = 8 + length;
    if (g_eventCapacity == 0) {
        AppendToEventFile(record, bytes);
        return;
    }
    if (g_eventUsed + bytes > g_eventCapacity) {
        AppendToEventFile(g_eventBuffer, g_eventUsed);
        g_eventUsed = 0;
    }
    if (bytes > g_eventCapacity) {
        AppendToEventFile(record, bytes);
        return;
    }
    std::memcpy(g_eventBuffer + g_eventUsed, record, bytes);
    g_eventUsed += bytes;
}

void MemoryManager_PushContext(const char*) {}
void MemoryManager_PopContext() {}
void MemoryManager_OnMainLoopStart() {}
void MemoryManager_NextFrame() { g_frames.fetch_add(1, std::memory_order_relaxed); }
long long MemoryManager_FrameCount() { return g_frames.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------------------
// Global operator new and delete. Every object made with new starts
// zero-filled. A request of 0 bytes gets a block of its own (1 byte).

#if TAVRINE_REPLACES_NEW

namespace {

[[gnu::noinline]] void* NewBlockSlow(size_t size, bool)
{
    void* block = MemoryManager_Alloc(size ? size : 1, __FILE__, __LINE__, true);
    if (!block) throw std::bad_alloc();
    return block;
}

// A request of 1 to 512 bytes with the pools on is a pop from the thread's cache and the zeroing of the block;
// everything else goes the manager's whole way.
[[gnu::always_inline]] inline void* NewBlock(size_t size)
{
    return AllocCachedOr<NewBlockSlow, NewBlockSlow>(size, true);
}

void* NewBlockAligned(size_t size, std::align_val_t alignment)
{
    void* block =
        MemoryManager_AllocAligned(size ? size : 1, static_cast<size_t>(alignment), __FILE__, __LINE__, true);
    if (!block) throw std::bad_alloc();
    return block;
}

void* NewBlockNoThrow(size_t size) noexcept { return AllocQuiet(size ? size : 1, true); }

void* NewBlockAlignedNoThrow(size_t size, std::align_val_t alignment) noexcept
{
    return AllocAlignedQuiet(size ? size : 1, static_cast<size_t>(alignment), true);
}

} // namespace

void* operator new(size_t size) { return NewBlock(size); }
void* operator new[](size_t size) { return NewBlock(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return NewBlockNoThrow(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return NewBlockNoThrow(size); }
void* operator new(size_t size, std::align_val_t alignment) { return NewBlockAligned(size, alignment); }
void* operator new[](size_t size, std::align_val_t alignment) { return NewBlockAligned(size, alignment); }
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return NewBlockAlignedNoThrow(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return NewBlockAlignedNoThrow(size, alignment);
}

void operator delete(void* block) noexcept { FreeBlock(block); }
void operator delete[](void* block) noexcept { FreeBlock(block); }
void operator delete(void* block, size_t) noexcept { FreeBlock(block); }
void operator delete[](void* block, size_t) noexcept { FreeBlock(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { MemoryManager_Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { MemoryManager_Free(block); }
void operator delete(void* block, std::align_val_t) noexcept { MemoryManager_Free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { MemoryManager_Free(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { MemoryManager_Free(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { MemoryManager_Free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { MemoryManager_Free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { MemoryManager_Free(block); }

#endif
