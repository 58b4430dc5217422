#include "core/Bucket.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if TAVRINE_ASAN
#include <sanitizer/asan_interface.h>
#define BUCKET_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define BUCKET_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define BUCKET_POISON(p, n) ((void)(p), (void)(n))
#define BUCKET_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr size_t kPageHeader = 16;
int g_poolCorrupt = 0;

void** NextOf(void* block) { return static_cast<void**>(block); }

} // namespace

bool CBucketBase::AddPage()
{
    size_t bytes = PageBytes();
    // The manager's pages come from its large-page regions and are never freed; other pools' pages are C-heap
    // blocks that Reset gives back.
    auto* page = static_cast<char*>(m_pooled ? MemoryManager_AllocPoolPage(bytes) : std::malloc(bytes));
    if (!page) return false;
    *reinterpret_cast<void**>(page) = m_pPages;
    *reinterpret_cast<CBucketBase**>(page + 8) = this;
    // A page the page table cannot take stays unused (region memory is not given back).
    if (m_pooled && !MemoryManager_AddPoolPage(page, bytes)) return false;
    m_pPages = page;
    // The blocks are handed out from the highest address down, each filled with 'x' as it goes: a page's memory
    // is touched only as far as it is used.
    char* first = FirstBlock(page);
    int count = BlocksPerPage();
    BUCKET_POISON(first, static_cast<size_t>(count) * m_blockSize);
    m_pFresh = first + static_cast<size_t>(count - 1) * m_blockSize;
    m_numFresh = count;
    m_numFree += count;
    return true;
}

// The next block to hand out: the last one given back, else the highest block of the newest page not yet handed
// out (a new page when there is none); null when no page can be made. The free count is the caller's.
void* CBucketBase::PopBlock()
{
    if (m_pFreeList) {
        void* block = m_pFreeList;
        BUCKET_UNPOISON(block, m_blockSize);
        m_pFreeList = *NextOf(block);
        return block;
    }
    if (m_numFresh == 0 && !AddPage()) return nullptr;
    char* block = m_pFresh;
    BUCKET_UNPOISON(block, m_blockSize);
    std::memset(block, 'x', m_blockSize);
    m_pFresh -= m_blockSize;
    --m_numFresh;
    return block;
}

void* CBucketBase::Alloc()
{
    void* block = PopBlock();
    if (!block) return nullptr;
    ++m_numUsed;
    --m_numFree;
    return block;
}

int CBucketBase::TakeChain(int n, void** chain)
{
    int got = 0;
    while (got < n) {
        void* block = PopBlock();
        if (!block) break;
        *NextOf(block) = *chain;
        *chain = block;
        ++got;
    }
    m_numUsed += got;
    m_numFree -= got;
    return got;
}

int CBucketBase::GiveChain(int n, void** chain)
{
    int given = 0;
    while (given < n && *chain) {
        void* block = *chain;
        *chain = *NextOf(block);
        *NextOf(block) = m_pFreeList;
        m_pFreeList = block;
        BUCKET_POISON(block, m_blockSize);
        ++given;
    }
    m_numFree += given;
    m_numUsed -= given;
    return given;
}

void CBucketBase::PushFree(void* block)
{
    *NextOf(block) = m_pFreeList;
    m_pFreeList = block;
    ++m_numFree;
    --m_numUsed;
    BUCKET_POISON(block, m_blockSize);
}

bool CBucketBase::OwnsAddress(const void* address) const
{
    auto a = reinterpret_cast<uintptr_t>(address);
    for (void* page = m_pPages; page; page = *static_cast<void**>(page)) {
        auto start = reinterpret_cast<uintptr_t>(page) + kPageHeader;
        if (a >= start && a < start + m_pageSize) return true;
    }
    return false;
}

int CBucketBase::PageCount() const
{
    int count = 0;
    for (void* page = m_pPages; page; page = *static_cast<void**>(page)) ++count;
    return count;
}

bool CBucketBase::Free(void* block)
{
    if (!block) return false;
    if (!m_pooled) {
        // Only whole blocks of one of our pages may come back.
        if (!OwnsAddress(block)) return false;
        bool onBlock = false;
        for (void* page = m_pPages; page; page = *static_cast<void**>(page)) {
            char* first = FirstBlock(static_cast<char*>(page));
            auto offset = static_cast<char*>(block) - first;
            if (offset >= 0 && offset < static_cast<ptrdiff_t>(m_blockSize) * BlocksPerPage()) {
                onBlock = offset % static_cast<ptrdiff_t>(m_blockSize) == 0;
                break;
            }
        }
        if (!onBlock) return false;
    }
    PushFree(block);
    return true;
}

int CBucketBase::Check()
{
    int checked = 0;
    for (void* block = m_pFreeList; block;) {
        if (!OwnsAddress(block)) {
            if (g_poolCorrupt == 0) g_poolCorrupt = 1;
            std::fprintf(stderr, "Memory pool corrupted: free block %p of a %zu-byte pool lies outside its pages\n",
                         block, m_blockSize);
            std::abort();
        }
        ++checked;
        BUCKET_UNPOISON(block, sizeof(void*));
        void* next = *NextOf(block);
        BUCKET_POISON(block, sizeof(void*));
        block = next;
    }
    // The blocks of the newest page not yet handed out lie in it by construction.
    return checked + m_numFresh;
}

void CBucketBase::Reset()
{
    if (!m_pooled) {
        for (void* page = m_pPages; page;) {
            void* next = *static_cast<void**>(page);
            BUCKET_UNPOISON(page, PageBytes());
            std::free(page);
            page = next;
        }
        m_pPages = nullptr;
        m_pFreeList = nullptr;
        m_pFresh = nullptr;
        m_numFresh = 0;
        m_numUsed = 0;
        m_numFree = 0;
    }
    // The manager's pools keep their pages: the page table still points at them.
}
