#include "datapack/RunnerChunks.h"

#include <stdexcept>

namespace datapack {

namespace {

void StringOrNull(ChunkWriter& c, const std::string& text)
{
    if (text.empty())
        c.NullRef();
    else
        c.StringRef(text);
}

// Where the words of the code entries landed in the CODE chunk, per CodeSet (set by WriteCODE).
struct CodeLayout
{
    const CodeSet* set = nullptr;
    int chunk = -1;
    std::vector<uint32_t> wordStart; // payload offset of each entry's first word
};
std::vector<CodeLayout> g_layouts;

const CodeLayout& LayoutOf(const CodeSet& set)
{
    for (const auto& l : g_layouts)
        if (l.set == &set) return l;
    throw std::logic_error("datapack: CODE must be written before FUNC and VARI");
}

uint32_t WordOffset(const CodeLayout& layout, const std::pair<int, int>& use)
{
    return layout.wordStart.at(static_cast<size_t>(use.first)) + 4 * static_cast<uint32_t>(use.second);
}

// Stores the chain links of every reference in the code words: each use holds the byte distance from its
// occurrence to the next one (0 for the last), in the low `bits` bits.
void LinkReferences(CodeSet& set, const std::vector<CodeReference>& refs, int bits, bool wholeWord)
{
    for (const auto& r : refs) {
        for (size_t i = 0; i < r.uses.size(); ++i) {
            int64_t here = 0, next = 0;
            // distances between uses in the same chunk do not depend on where the chunk lands
            auto position = [&set](const std::pair<int, int>& u) {
                int64_t at = 0;
                for (int e = 0; e < u.first; ++e)
                    at += 8 + 4 * int64_t(set.entries[size_t(e)].words.size()) + (set.newLayout ? 12 : 0);
                return at + (set.newLayout ? 20 : 8) + 4 * int64_t(u.second);
            };
            here = position(r.uses[i]);
            next = i + 1 < r.uses.size() ? position(r.uses[i + 1]) : here;
            uint32_t delta = static_cast<uint32_t>(next - here);
            uint32_t& word = set.entries.at(size_t(r.uses[i].first)).words.at(size_t(r.uses[i].second));
            if (wholeWord) {
                word = delta;
            } else {
                uint32_t mask = (1u << bits) - 1;
                word = (word & ~mask) | (delta & mask);
            }
        }
    }
}

} // namespace

// Where the room order starts in a GEN8 payload of a bytecode version: the header grew over the versions and the
// order follows the last field a version has.
uint32_t Gen8RoomOrderOffset(uint8_t version)
{
    if (version < 8) return 44;
    if (version <= 9) return 100;
    if (version == 10) return 104;
    if (version == 11) return 112;
    if (version == 12) return 120;
    if (version == 13) return 124;
    return 128;
}

void WriteGEN8(FormWriter& form, const Gen8& g, const std::string& tag)
{
    ChunkWriter& c = form.Chunk(tag);
    c.U8(g.debugDisabled);
    c.U8(g.bytecodeVersion);
    c.U16(0);
    StringOrNull(c, g.gameFileName);
    StringOrNull(c, g.configName);
    c.U32(g.lastInstanceId);
    c.U32(g.lastTileId);
    c.U32(g.gameId);
    c.Zeros(16);
    StringOrNull(c, g.projectName);
    c.U32(g.majorToolVersion);
    c.Zeros(12);
    c.U32(g.windowWidth);
    c.U32(g.windowHeight);
    c.U32(g.infoFlags);
    c.U32(0);
    c.Zeros(16);
    c.U64(0);
    // The display name exists from version 10; before it the room order may take its place.
    if (g.bytecodeVersion >= 10)
        StringOrNull(c, g.displayName);
    else
        c.U32(0);
    c.U64(0);
    c.U64(g.functionFlags);
    c.U32(g.steamAppId);
    c.U32(0);
    // The room order at its version's place: words that fall inside the fixed fields above overwrite them (an
    // older version has no such fields), the rest follow; the payload keeps its full fixed length.
    std::vector<uint32_t> words;
    words.push_back(static_cast<uint32_t>(g.roomOrder.size()));
    for (int32_t r : g.roomOrder)
        words.push_back(static_cast<uint32_t>(r));
    const uint32_t fixed = static_cast<uint32_t>(c.Size());
    const uint32_t at = Gen8RoomOrderOffset(g.bytecodeVersion);
    for (size_t k = 0; k < words.size(); ++k) {
        const uint32_t pos = at + 4 * static_cast<uint32_t>(k);
        if (pos < fixed)
            c.PatchU32(pos, words[k]);
        else
            c.U32(words[k]);
    }
    if (c.Size() < fixed + 4) c.Zeros(fixed + 4 - c.Size());
}

void WriteOPTN(FormWriter& form, const Options& o)
{
    ChunkWriter& c = form.Chunk("OPTN");
    auto bit = [&o](int n) { return static_cast<int32_t>((o.bits >> n) & 1); };
    if (o.newLayout) {
        c.I32(-1);
        c.I32(o.version);
        c.U64(o.bits);
        c.I32(o.scale);
        c.U32(o.windowColour);
        c.Zeros(12);
        c.I32(o.setting36);
        c.I32(o.setting40);
        c.Zeros(8);
        StringOrNull(c, o.name);
        c.I32(o.value56);
    } else {
        for (int b : {0, 1, 2, 3, 4})
            c.I32(bit(b));
        c.I32(o.scale);
        c.I32(bit(5));
        c.I32(bit(6));
        c.U32(o.windowColour);
        c.Zeros(12);
        c.I32(bit(8));
        c.I32(o.setting36);
        c.I32(bit(9));
        for (int b = 10; b <= 14; ++b)
            c.I32(bit(b));
        c.I32(o.setting40);
        c.I32(bit(15));
        c.I32(bit(16));
        c.I32(0);
        StringOrNull(c, o.name);
        c.I32(bit(17));
        c.I32(o.value56);
        c.I32(bit(18));
        c.I32(0);
        for (int b : {20, 21, 22})
            c.I32(bit(b));
        if (o.withBit23) c.I32(bit(23));
    }
    c.U32(static_cast<uint32_t>(o.constants.size()));
    for (const auto& [name, value] : o.constants) {
        c.StringRef(name);
        c.StringRef(value);
    }
}

void WriteCodeIndexList(FormWriter& form, const std::string& tag, const std::vector<int32_t>& codeIndices)
{
    ChunkWriter& c = form.Chunk(tag);
    c.U32(static_cast<uint32_t>(codeIndices.size()));
    for (int32_t i : codeIndices)
        c.I32(i);
}

void WriteTPAG(FormWriter& form, const std::vector<int16_t>& pageNumbers)
{
    ChunkWriter& c = form.Chunk("TPAG");
    c.U32(static_cast<uint32_t>(pageNumbers.size()));
    uint32_t first = static_cast<uint32_t>(c.Size() + 4 * pageNumbers.size());
    for (size_t i = 0; i < pageNumbers.size(); ++i)
        c.OffsetOf(Label{c.Here().chunk, first + 24 * uint32_t(i)});
    for (int16_t page : pageNumbers) {
        for (int f = 0; f < 10; ++f)
            c.I16(static_cast<int16_t>(f));
        c.I16(page);
        c.U16(0); // keeps the records four-byte aligned
    }
}

void WriteTXTR(FormWriter& form, const std::vector<TexturePage>& pages, bool threeWords)
{
    ChunkWriter& c = form.Chunk("TXTR");
    const uint32_t entrySize = threeWords ? 12 : 8;
    const uint32_t n = static_cast<uint32_t>(pages.size());
    c.U32(n);
    uint32_t entries = 4 + 4 * n;
    for (uint32_t i = 0; i < n; ++i)
        c.OffsetOf(Label{c.Here().chunk, entries + entrySize * i});
    uint32_t data = entries + entrySize * n;
    for (const auto& p : pages) {
        c.U32(p.flags);
        if (threeWords) c.U32(p.scaled);
        c.OffsetOf(Label{c.Here().chunk, data});
        data += static_cast<uint32_t>((p.data.size() + 3) / 4 * 4);
    }
    for (const auto& p : pages) {
        c.Bytes(p.data.data(), p.data.size());
        c.Zeros((4 - p.data.size() % 4) % 4);
    }
}

void WriteCODE(ChunkWriter& c, CodeSet& set)
{
    LinkReferences(set, set.functions, 32, true);
    LinkReferences(set, set.variables, set.newLayout ? 28 : 29, false);
    CodeLayout layout;
    layout.set = &set;
    layout.chunk = c.Here().chunk;
    const uint32_t n = static_cast<uint32_t>(set.entries.size());
    c.U32(n);
    uint32_t at = 4 + 4 * n;
    std::vector<uint32_t> entryAt;
    for (const auto& e : set.entries) {
        entryAt.push_back(at);
        at += (set.newLayout ? 20 : 8) + 4 * static_cast<uint32_t>(e.words.size());
    }
    for (uint32_t i = 0; i < n; ++i)
        c.OffsetOf(Label{layout.chunk, entryAt[i]});
    for (const auto& e : set.entries) {
        c.StringRef(e.name);
        c.U32(static_cast<uint32_t>(4 * e.words.size()));
        if (set.newLayout) {
            c.U16(e.locals);
            c.U16(e.arguments);
            c.I32(8); // the code follows this entry, 8 bytes after this field
            c.U32(0);
        }
        layout.wordStart.push_back(static_cast<uint32_t>(c.Size()));
        for (uint32_t w : e.words)
            c.U32(w);
    }
    // The link distances assumed one entry record per code block; check the layout agrees.
    for (size_t i = 0; i < set.entries.size(); ++i)
        if (layout.wordStart[i] != entryAt[i] + (set.newLayout ? 20 : 8))
            throw std::logic_error("datapack: unexpected CODE layout");
    for (auto& l : g_layouts)
        if (l.set == &set) {
            l = layout;
            return;
        }
    g_layouts.push_back(layout);
}

static void WriteReferences(ChunkWriter& c, const CodeLayout& layout, const CodeReference& r, bool newer,
                            bool withKindAndId)
{
    c.StringRef(r.name);
    if (withKindAndId) {
        c.I32(r.kind);
        c.I32(r.id);
    }
    c.U32(static_cast<uint32_t>(r.uses.size()));
    if (r.uses.empty()) {
        c.U32(0);
        return;
    }
    // The first occurrence: the patched word itself (newer FUNC), else the position 4 bytes before it.
    uint32_t word = WordOffset(layout, r.uses.front());
    c.OffsetOf(Label{layout.chunk, newer ? word : word - 4});
}

void WriteFUNC(ChunkWriter& c, const CodeSet& set)
{
    const CodeLayout& layout = LayoutOf(set);
    if (set.newLayout) c.U32(static_cast<uint32_t>(set.functions.size()));
    for (const auto& f : set.functions)
        WriteReferences(c, layout, f, set.newLayout, false);
    if (!set.newLayout) return;
    c.U32(static_cast<uint32_t>(set.locals.size()));
    for (const auto& t : set.locals) {
        c.U32(static_cast<uint32_t>(t.names.size()));
        c.StringRef(t.codeName);
        for (size_t i = 0; i < t.names.size(); ++i) {
            c.U32(static_cast<uint32_t>(i));
            c.StringRef(t.names[i]);
        }
    }
}

void WriteVARI(ChunkWriter& c, const CodeSet& set)
{
    const CodeLayout& layout = LayoutOf(set);
    if (set.newLayout) {
        c.U32(set.globalCount);
        c.U32(set.instanceCount);
        c.U32(set.maxLocals);
    }
    for (const auto& v : set.variables)
        WriteReferences(c, layout, v, false, set.newLayout);
}

} // namespace datapack
