// CBucket: a pool of equal-sized blocks carved out of large pages.
//
// A page is one block of page size + block size + 16 bytes (from the C heap,
// or for the manager's pools from its large-page regions): its first
// 8 bytes link to the page made before it, the next 8 point to the pool, and
// each of its blocks is filled with 'x' when it is first handed out. The blocks
// start at (page + 16 + block size) rounded down to a multiple of the block
// size, so each block is aligned to its size; a page holds page size / block
// size - 1 of them. Free blocks are linked through their first 8 bytes and are
// handed out before the blocks of the newest page that were never used, which
// go from the highest address down (the order a new page pushing its blocks in
// address order gives, without touching the whole page when it is made). Pages
// are never returned while the pool is in use.
//
// The memory manager's own pools (Pooled = 1) are served under its locks and
// registered in its page table. Other code may own unpooled instances
// (Pooled = 0, e.g. the interpreter's 32 KB frame blocks, the 16-byte value
// cells of script objects); they take no lock and belong to one thread.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define TAVRINE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRINE_ASAN 1
#endif
#endif

class CBucketBase
{
public:
    // Empties the free list, the page list and both counts. An unpooled pool
    // gives its pages back to the C heap; the manager's pools never drop pages.
    virtual void Reset();
    // Walks the free list and checks that every free block lies in one of the
    // pool's pages; a stray block is a fatal internal error. Returns the number
    // of blocks checked.
    virtual int Check();
    virtual int BlockSize() const { return static_cast<int>(m_blockSize); }
    // Puts a block back on the free list. An unpooled pool first finds the page
    // that holds the block and returns false when none does.
    virtual bool Free(void* block);

    // A free block (a new page is made when none is left), or null when the C
    // heap has no room for a page. Not zeroed.
    void* Alloc();
    // Many blocks at a time, for the memory manager's thread caches (no
    // other checks than Alloc and Free make): up to n free blocks pushed onto
    // the chain at *chain (linked through their first 8 bytes); the number
    // taken, fewer when no page could be made.
    int TakeChain(int n, void** chain);
    // Up to n blocks popped from the chain at *chain back onto the free list;
    // the number given back.
    int GiveChain(int n, void** chain);
    int BlocksInUse() const { return m_numUsed; }
    int BlocksFree() const { return m_numFree; }
    int BlocksPerPage() const { return m_blocksPerPage; }
    size_t PageBytes() const { return m_pageSize + m_blockSize + 16; }
    size_t BlockBytes() const { return m_blockSize; }
    // Bytes from the first block of a page to the end of its last block.
    size_t BlockAreaBytes() const { return m_blockSize * static_cast<size_t>(m_blocksPerPage); }
    bool IsPooled() const { return m_pooled; }
    int PageCount() const;
    // The first block of a page.
    char* FirstBlock(char* page) const
    {
        auto start = reinterpret_cast<uintptr_t>(page) + 16 + m_blockSize;
        return reinterpret_cast<char*>(start & ~(static_cast<uintptr_t>(m_blockSize) - 1));
    }
    // True when the address lies in the block area of one of the pool's pages.
    bool OwnsAddress(const void* address) const;

protected:
    constexpr CBucketBase(size_t blockSize, size_t pageSize, bool pooled)
        : m_blockSize(blockSize), m_pageSize(pageSize), m_blocksPerPage(static_cast<int>(pageSize / blockSize) - 1),
          m_pooled(pooled)
    {
    }
    CBucketBase(const CBucketBase&) = delete;
    CBucketBase& operator=(const CBucketBase&) = delete;
    bool AddPage();
    void* PopBlock();
    void PushFree(void* block);

    void* m_pPages = nullptr;    // newest page first
    void* m_pFreeList = nullptr; // free blocks linked through their first 8 bytes
    char* m_pFresh = nullptr;    // the highest block of the newest page not yet handed out
    int m_numFresh = 0;          // blocks of the newest page not yet handed out (counted in m_numFree)
    int m_numUsed = 0;
    int m_numFree = 0;
    size_t m_blockSize;
    size_t m_pageSize;
    int m_blocksPerPage;
    bool m_pooled;
};

template <int BlockSizeT, int PageSizeT, int PooledT>
class CBucket final : public CBucketBase
{
    static_assert(BlockSizeT >= 8 && (BlockSizeT & (BlockSizeT - 1)) == 0, "block size: a power of two, at least 8");
    static_assert(PageSizeT / BlockSizeT >= 2, "a page holds at least one block");

public:
    constexpr CBucket() : CBucketBase(BlockSizeT, PageSizeT, PooledT != 0) {}
};

// Called by the manager's pools for each page they make: enters it in the
// page table. False when the page cannot be entered (it is then not used).
bool MemoryManager_AddPoolPage(void* page, size_t bytes);
// Memory for a page of the manager's pools (64-byte aligned, never freed),
// carved from regions backed by large pages; null when the system has no room.
void* MemoryManager_AllocPoolPage(size_t bytes);
