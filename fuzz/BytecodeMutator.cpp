// The mutator of the bytecode load target: the load and bounded run (GameDataRun.cpp) of games whose code is
// bytecode, where the chunk walk patches the VARI and FUNC chains into the code and verifies every code entry.
// Random bytes rarely make a chain or a record that still points somewhere plausible, so most mutations aim at
// the fields that steer the load through the file: chain counts, first occurrences and the links in the code
// words, CODE's count, entry offsets, lengths and code offsets, aimed at other such fields, chunk starts, code
// words and the file's end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

uint32_t Read32(const uint8_t* data, size_t size, uint64_t at)
{
    if (at + 4 > size) return 0;
    return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
           uint32_t(data[at + 3]) << 24;
}

void Write32(uint8_t* data, uint64_t at, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        data[at + static_cast<uint64_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
}

// A word the mutator may change: where it is, and how a file offset is written into it (absolute, less `bias`;
// or relative to `base`, in the bits of `mask`).
struct Field
{
    uint64_t at;
    bool relative;
    int64_t bias; // absolute: the value is target - bias
    int64_t base; // relative: the value is target - base
    uint32_t mask;
};

struct Layout
{
    std::vector<std::vector<Field>> chains; // per chain: its first occurrence and the links
    std::vector<uint64_t> names;            // the name fields of FUNC's and VARI's entries
    std::vector<uint32_t> nameValues;       // the names they and CODE's records give (a script's among them)
    std::vector<Field> records;             // CODE's entry offsets, lengths, code offsets and counts words
    std::vector<Field> counts;              // CODE's count, the chains' counts, VARI's header counts
    std::vector<uint64_t> targets;          // file offsets worth aiming at
    std::vector<uint64_t> critical;         // of those, CODE's entry offsets and the records' lengths and code offsets
};

int64_t SignExtended(uint32_t value, uint32_t mask)
{
    const uint32_t top = (mask >> 1) + 1;
    value &= mask;
    return static_cast<int64_t>(static_cast<int32_t>((value ^ top) - top));
}

// The fields of one reference chain: its count and first occurrence, then each link the code holds (as the loader
// follows them, a few dozen at most).
void ChainFields(const uint8_t* data, size_t size, uint64_t entryAt, uint64_t countAt, uint64_t firstAt,
                 uint32_t wordAt, uint32_t linkMask, Layout* l)
{
    l->names.push_back(entryAt);
    l->nameValues.push_back(Read32(data, size, entryAt));
    l->counts.push_back({countAt, false, 0, 0, 0xFFFFFFFFu});
    std::vector<Field>& chain = l->chains.emplace_back();
    chain.push_back({firstAt, false, int64_t{wordAt}, 0, 0xFFFFFFFFu});
    int64_t at = Read32(data, size, firstAt);
    const uint32_t count = std::min<uint32_t>(Read32(data, size, countAt), 48);
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t word = at + wordAt;
        if (word < 0 || static_cast<uint64_t>(word) + 4 > size) break;
        chain.push_back({static_cast<uint64_t>(word), true, 0, word, linkMask});
        l->targets.push_back(static_cast<uint64_t>(word));
        at += SignExtended(Read32(data, size, static_cast<uint64_t>(word)), linkMask);
    }
}

Layout Parse(const uint8_t* data, size_t size)
{
    Layout l;
    if (size < 16) return l;
    bool newer = true;
    uint64_t code = 0, codeLength = 0, func = 0, funcLength = 0, vari = 0, variLength = 0;
    for (uint64_t at = 8; at + 8 <= size;) {
        const uint64_t n = Read32(data, size, at + 4);
        const uint64_t payload = at + 8;
        if (payload + n > size) break;
        l.targets.push_back(payload);
        if (std::equal(data + at, data + at + 4, "GEN8") && n > 1) newer = data[payload + 1] >= 15;
        if (std::equal(data + at, data + at + 4, "CODE")) code = payload, codeLength = n;
        if (std::equal(data + at, data + at + 4, "FUNC")) func = payload, funcLength = n;
        if (std::equal(data + at, data + at + 4, "VARI")) vari = payload, variLength = n;
        at = payload + n;
    }
    l.targets.push_back(size);
    if (codeLength >= 4) {
        l.counts.push_back({code, false, 0, 0, 0xFFFFFFFFu});
        const uint32_t count = std::min<uint64_t>(Read32(data, size, code), (codeLength - 4) / 4);
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t entryAt = code + 4 + 4 * uint64_t{i};
            l.records.push_back({entryAt, false, 0, 0, 0xFFFFFFFFu});
            l.targets.push_back(entryAt);
            l.critical.push_back(entryAt);
            const uint64_t record = Read32(data, size, entryAt);
            if (record + (newer ? 20 : 8) > size) continue;
            l.targets.push_back(record);
            l.nameValues.push_back(Read32(data, size, record));
            l.targets.push_back(record + 4);
            l.critical.push_back(record + 4);
            l.records.push_back({record + 4, false, 0, 0, 0xFFFFFFFFu}); // the length
            if (newer) {
                l.targets.push_back(record + 12);
                l.critical.push_back(record + 12);
                l.records.push_back({record + 8, false, 0, 0, 0xFFFFFFFFu});
                l.records.push_back({record + 12, true, 0, int64_t(record + 12), 0xFFFFFFFFu}); // the code offset
                l.records.push_back({record + 16, false, 0, 0, 0xFFFFFFFFu});
                const int64_t start = int64_t(record + 12) + SignExtended(Read32(data, size, record + 12), ~0u);
                if (start >= 0) l.targets.push_back(static_cast<uint64_t>(start));
            } else {
                l.targets.push_back(record + 8);
            }
        }
    }
    // FUNC: newer {count, then 12-byte entries}, patched at the occurrence; older 12-byte entries, patched 4 on.
    if (funcLength >= 12) {
        const uint64_t first = newer ? func + 4 : func;
        if (newer) l.counts.push_back({func, false, 0, 0, 0xFFFFFFFFu});
        const uint64_t entries = std::min<uint64_t>(newer ? Read32(data, size, func) : funcLength / 12, 64);
        for (uint64_t e = first; e + 12 <= func + funcLength && e < first + 12 * entries; e += 12)
            ChainFields(data, size, e, e + 4, e + 8, newer ? 0 : 4, 0xFFFFFFFFu, &l);
    }
    // VARI: newer {3 counts, then 20-byte entries}, 28-bit links; older 12-byte entries, 29-bit links.
    if (variLength >= 12) {
        const uint64_t first = newer ? vari + 12 : vari;
        const uint64_t step = newer ? 20 : 12;
        for (uint64_t k = 0; newer && k < 3; ++k)
            l.counts.push_back({vari + 4 * k, false, 0, 0, 0xFFFFFFFFu});
        for (uint64_t e = first; e + step <= vari + variLength && e < first + step * 64; e += step)
            ChainFields(data, size, e, e + (newer ? 12 : 4), e + (newer ? 16 : 8), 4, newer ? 0x0FFFFFFFu : 0x1FFFFFFFu,
                        &l);
    }
    return l;
}

// A file offset for a field: aimed at one of the targets (half the time, or always with `critical`, at a record's
// length or code offset or at the CODE table), now and then a word off; or anywhere in the file; or a few words
// on; or an edge value.
uint32_t AimedValue(const Layout& l, const Field& f, uint32_t old, size_t size, bool critical, std::minstd_rand& rng)
{
    const uint32_t way = critical ? 0 : rng() % 6;
    if (way <= 3) {
        int64_t target = 0;
        if (way == 3) {
            target = static_cast<int64_t>(4 * (rng() % (size / 4 + 1)));
        } else {
            const bool toCritical = !l.critical.empty() && (critical || rng() % 2 == 0);
            const std::vector<uint64_t>& to = toCritical ? l.critical : l.targets;
            target = static_cast<int64_t>(to[rng() % to.size()]);
            if (!critical && rng() % 4 == 0) target += 4 * (static_cast<int64_t>(rng() % 5) - 2);
        }
        const int64_t v = f.relative ? target - f.base : target - f.bias;
        return (old & ~f.mask) | (static_cast<uint32_t>(v) & f.mask);
    }
    if (way == 4) return old + static_cast<uint32_t>(static_cast<int32_t>(rng() % 33) - 16);
    static const uint32_t kEdges[] = {0, 1, 2, 4, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFCu, 0x10000};
    return (old & ~f.mask) | (kEdges[rng() % (sizeof kEdges / sizeof kEdges[0])] & f.mask);
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand rng(seed);
    const Layout l = Parse(data, size);
    if (l.targets.size() < 3 || l.chains.empty()) return LLVMFuzzerMutate(data, size, maxSize);
    // A third of the mutations aim one chain (any chain as likely as any other), often renamed first (a function's
    // name for a script's changes the ids it patches), at a record or the CODE table; the rest rename an entry, aim
    // any chain field, a record field or a count anywhere, or flip a few bits. The size stays, so that every input
    // keeps the chunks whose fields the next mutation aims at.
    const uint32_t kind = rng() % 12;
    if (kind < 4) {
        const size_t chain = rng() % l.chains.size();
        if (rng() % 2 == 0) Write32(data, l.names[chain], l.nameValues[rng() % l.nameValues.size()]);
        const std::vector<Field>& fields = l.chains[chain];
        const Field& f = rng() % 2 == 0 ? fields.front() : fields[rng() % fields.size()];
        Write32(data, f.at, AimedValue(l, f, Read32(data, size, f.at), size, true, rng));
        return size;
    }
    if (kind == 4) {
        Write32(data, l.names[rng() % l.names.size()], l.nameValues[rng() % l.nameValues.size()]);
        return size;
    }
    if (kind == 11) {
        for (uint32_t k = 1 + rng() % 4; k > 0; --k)
            data[rng() % size] ^= static_cast<uint8_t>(1u << (rng() % 8));
        return size;
    }
    const std::vector<Field>& fields = kind < 7 ? l.chains[rng() % l.chains.size()] : kind < 9 ? l.records : l.counts;
    for (int c = 1 + static_cast<int>(rng() % 2); c > 0 && !fields.empty(); --c) {
        const Field& f = fields[rng() % fields.size()];
        Write32(data, f.at, AimedValue(l, f, Read32(data, size, f.at), size, false, rng));
    }
    return size;
}
