// Which indices of a table are taken, kept so that the lowest free one is found without walking the table: one bit
// an index, and one bit a word of 64 indices that is full. A table that hands out its indices lowest first (and
// reuses freed ones so) asks it instead of looking at its entries one by one.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

class IndexBitmap
{
public:
    // Indices below `capacity` exist from now on; the new ones are free.
    void Grow(size_t capacity)
    {
        if (capacity <= m_capacity) return;
        const size_t words = (capacity + 63) / 64;
        if (m_capacity % 64 != 0) {
            // The old last word's bits past the old capacity read as taken: they are free now, up to the new one.
            const size_t word = m_capacity / 64;
            const size_t end = std::min<size_t>(capacity, (word + 1) * 64);
            for (size_t i = m_capacity; i < end; ++i)
                m_taken[word] &= ~Bit(i);
            m_full[word / 64] &= ~Bit(word);
        }
        m_taken.resize(words, 0);
        m_full.resize((words + 63) / 64, 0);
        m_capacity = capacity;
        // Bits past the capacity in the last word read as taken, so that word is full once its real indices are.
        if (capacity % 64 != 0) m_taken[words - 1] |= ~uint64_t{0} << (capacity % 64);
    }
    void Take(size_t index)
    {
        const size_t word = index / 64;
        m_taken[word] |= Bit(index);
        if (m_taken[word] == ~uint64_t{0}) m_full[word / 64] |= Bit(word);
    }
    void Free(size_t index)
    {
        const size_t word = index / 64;
        m_taken[word] &= ~Bit(index);
        m_full[word / 64] &= ~Bit(word);
    }
    bool Taken(size_t index) const { return (m_taken[index / 64] & Bit(index)) != 0; }
    // The lowest free index below the capacity, or -1 when every one is taken.
    int64_t LowestFree() const
    {
        for (size_t summary = 0; summary < m_full.size(); ++summary) {
            const uint64_t notFull = ~m_full[summary];
            if (notFull == 0) continue;
            const size_t word = summary * 64 + static_cast<size_t>(std::countr_zero(notFull));
            if (word >= m_taken.size()) return -1;
            return static_cast<int64_t>(word * 64 + static_cast<size_t>(std::countr_one(m_taken[word])));
        }
        return -1;
    }

private:
    static uint64_t Bit(size_t i) { return uint64_t{1} << (i % 64); }
    std::vector<uint64_t> m_taken;
    std::vector<uint64_t> m_full;
    size_t m_capacity = 0;
};
