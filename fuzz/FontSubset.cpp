/*
 * Cuts a TrueType font down to the glyphs of a few characters and builds a new file from them.
 * FontSubset reads the font through Source, whose number reads give 0 past the end, and settles
 * which glyphs are kept and their new numbers before it writes a table, because composites,
 * metrics, character map and kerning pairs are all rewritten through that one numbering. The
 * finished tables gather in a map sorted by tag, from which the directory and then the data are
 * written, in big-endian order.
 */
#include "FontSubset.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace {

struct Source
{
    const std::vector<uint8_t>& bytes;
    std::map<std::string, std::pair<uint32_t, uint32_t>> tables; // tag: offset, length

    // Compares n with what is left after `at` instead of adding the two, so a huge offset from a
    // damaged file cannot wrap round and pass.
    bool Has(size_t at, size_t n) const { return at <= bytes.size() && n <= bytes.size() - at; }
    uint16_t U16(size_t at) const { return Has(at, 2) ? uint16_t(bytes[at] << 8 | bytes[at + 1]) : 0; }
    uint32_t U32(size_t at) const { return uint32_t(U16(at)) << 16 | U16(at + 2); }
    // The table's bytes; empty when it is missing or runs past the file.
    std::vector<uint8_t> Table(const char* tag) const
    {
        auto t = tables.find(tag);
        if (t == tables.end() || !Has(t->second.first, t->second.second)) return {};
        return {bytes.begin() + t->second.first, bytes.begin() + t->second.first + t->second.second};
    }
    uint32_t Offset(const char* tag) const
    {
        // 0 can stand for a missing table, since the file's own header sits there.
        auto t = tables.find(tag);
        return t == tables.end() ? 0 : t->second.first;
    }
};

void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v >> 16);
    Put16(out, v & 0xFFFF);
}
void Set16(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    out[at] = uint8_t(v >> 8);
    out[at + 1] = uint8_t(v);
}
// The search fields that follow the count of a sorted table of `count` entries of `unit` bytes each: the largest
// power of two not above the count (in bytes), its logarithm, and the bytes of the entries beyond it.
void PutSearchFields(std::vector<uint8_t>& out, uint32_t count, uint32_t unit)
{
    // Ten entries of 16 bytes give power 8 and log 3, so the fields are 128, 3 and 32.
    uint32_t power = 1, log = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++log;
    }
    Put16(out, unit * power);
    Put16(out, log);
    Put16(out, unit * count - unit * power);
}

// The glyph of `c` in the first Unicode BMP (format 4) subtable of the character map; 0 when unmapped.
uint16_t GlyphOf(const Source& s, uint32_t c)
{
    const uint32_t cmap = s.Offset("cmap");
    if (cmap == 0 || c > 0xFFFF) return 0;
    const uint16_t count = s.U16(cmap + 2);
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t platform = s.U16(cmap + 4 + 8 * i), encoding = s.U16(cmap + 6 + 8 * i);
        const uint32_t sub = cmap + s.U32(cmap + 8 + 8 * i);
        if (platform != 3 || encoding != 1 || s.U16(sub) != 4) continue;
        // The segment count is stored doubled. Four parallel arrays of 16-bit values follow, with
        // two bytes of padding after the ends, hence the + 2 in `starts`.
        const uint32_t segments = s.U16(sub + 6) / 2;
        const uint32_t ends = sub + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
                       ranges = deltas + 2 * segments;
        for (uint32_t k = 0; k < segments; ++k) {
            // Segments are sorted by their ends, so the first one ending at or after c is the only
            // one that can hold it; if it starts later, c falls in a gap.
            if (s.U16(ends + 2 * k) < c) continue;
            const uint16_t start = s.U16(starts + 2 * k);
            if (start > c) return 0;
            const uint16_t delta = s.U16(deltas + 2 * k), range = s.U16(ranges + 2 * k);
            // The sum wraps at 65536: character 65 with delta 65474 gives 65539, which is kept as
            // glyph 3.
            if (range == 0) return uint16_t(c + delta);
            // A non-zero range is a byte distance from its own slot in the ranges array to the
            // segment's glyph numbers. The delta is not added to an entry of 0, which means
            // unmapped.
            const uint16_t g = s.U16(ranges + 2 * k + range + 2 * (c - start));
            return g == 0 ? 0 : uint16_t(g + delta);
        }
    }
    return 0;
}

// Start and end of glyph `g` in the glyf table.
std::pair<uint32_t, uint32_t> GlyphRange(const Source& s, uint16_t g, bool longOffsets)
{
    // Entry g + 1 is where glyph g ends. The short form stores half the offset: 50 means byte 100.
    const uint32_t loca = s.Offset("loca");
    if (longOffsets) return {s.U32(loca + 4 * g), s.U32(loca + 4 * g + 4)};
    return {2u * s.U16(loca + 2 * g), 2u * s.U16(loca + 2 * g + 2)};
}

// Calls `fn` with the position (in `glyph`) of every component index of a composite glyph.
template <typename Fn> void ForEachComponent(const std::vector<uint8_t>& glyph, Fn&& fn)
{
    if (glyph.size() < 10 || int16_t(glyph[0] << 8 | glyph[1]) >= 0) return;
    size_t at = 10;
    for (;;) {
        if (at + 4 > glyph.size()) return;
        const uint16_t flags = uint16_t(glyph[at] << 8 | glyph[at + 1]);
        // Passes the position, not the number, so that one caller can read the index and another
        // overwrite it in place.
        fn(at + 2);
        // Flags and index take four bytes, the arguments two or four, and an optional scale two,
        // four or eight. With flags 0x0021 at 10, the index is at 12 and the next component at 18.
        at += 4 + ((flags & 0x0001) ? 4 : 2);
        if (flags & 0x0008) at += 2;
        else if (flags & 0x0040) at += 4;
        else if (flags & 0x0080) at += 8;
        if (!(flags & 0x0020)) return;
    }
}

uint32_t Checksum(const std::vector<uint8_t>& t)
{
    uint32_t sum = 0;
    // Sums big-endian 32-bit words modulo 2^32; a short last word is filled with zeros, like the
    // padding in the file.
    for (size_t i = 0; i < t.size(); i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k)
            word = word << 8 | (i + k < t.size() ? t[i + k] : 0);
        sum += word;
    }
    return sum;
}

} // namespace

std::vector<uint8_t> FontSubset(const std::vector<uint8_t>& font, const std::vector<uint32_t>& characters,
                                bool hinting, bool kerning)
{
    Source s{font, {}};
    if (s.U32(0) != 0x00010000) return {};
    const uint16_t tableCount = s.U16(4);
    for (uint16_t i = 0; i < tableCount; ++i) {
        const size_t at = 12 + 16 * size_t(i);
        if (!s.Has(at, 16)) return {};
        s.tables[std::string(reinterpret_cast<const char*>(&font[at]), 4)] = {s.U32(at + 8), s.U32(at + 12)};
    }
    std::vector<uint8_t> head = s.Table("head"), hhea = s.Table("hhea"), maxp = s.Table("maxp");
    // The minimum sizes also keep the later Set16 calls on the copies of head, hhea and maxp
    // inside them.
    if (head.size() < 54 || hhea.size() < 36 || maxp.size() < 6 || s.Table("glyf").empty() ||
        s.Table("hmtx").empty() || s.Table("loca").empty())
        return {};
    const bool longOffsets = s.U16(s.Offset("head") + 50) == 1;
    const uint16_t glyphCount = s.U16(s.Offset("maxp") + 4);
    const uint16_t metricCount = s.U16(s.Offset("hhea") + 34);
    if (metricCount == 0) return {};

    // The glyphs kept, in their new order: .notdef, those of the characters, then the components they use.
    std::vector<uint16_t> kept{0};
    std::map<uint16_t, uint16_t> renumbered{{0, 0}};
    auto keep = [&](uint16_t g) {
        if (g >= glyphCount || renumbered.count(g)) return;
        renumbered[g] = uint16_t(kept.size());
        kept.push_back(g);
    };
    // Ordered by character with repeats merged, because the segments of the new character map must
    // ascend.
    std::map<uint32_t, uint16_t> mapped;
    for (uint32_t c : characters) {
        const uint16_t g = GlyphOf(s, c);
        if (g == 0 || g >= glyphCount) continue;
        keep(g);
        mapped[c] = renumbered[g];
    }
    const uint32_t glyf = s.Offset("glyf");
    auto glyphBytes = [&](uint16_t g) {
        const auto [from, to] = GlyphRange(s, g, longOffsets);
        if (to <= from || !s.Has(glyf + size_t(from), to - from)) return std::vector<uint8_t>{};
        return std::vector<uint8_t>(font.begin() + glyf + from, font.begin() + glyf + to);
    };
    // `kept` grows while it is walked, so components of components are found too. It is indexed
    // because keep can reallocate it, and the loop ends because no glyph is added twice.
    for (size_t i = 0; i < kept.size(); ++i) {
        const std::vector<uint8_t> glyph = glyphBytes(kept[i]);
        ForEachComponent(glyph, [&](size_t at) { keep(uint16_t(glyph[at] << 8 | glyph[at + 1])); });
    }

    std::vector<uint8_t> glyfOut, locaOut, hmtxOut;
    const uint32_t hmtx = s.Offset("hmtx");
    for (uint16_t g : kept) {
        Put32(locaOut, uint32_t(glyfOut.size()));
        std::vector<uint8_t> glyph = glyphBytes(g);
        ForEachComponent(glyph, [&](size_t at) {
            // A component number outside the font was never kept, and operator[] then gives 0, the
            // .notdef glyph.
            Set16(glyph, at, renumbered[uint16_t(glyph[at] << 8 | glyph[at + 1])]);
        });
        glyfOut.insert(glyfOut.end(), glyph.begin(), glyph.end());
        while (glyfOut.size() % 4)
            glyfOut.push_back(0);
        // Glyphs from metricCount on share the last advance and store only a bearing, after the
        // full entries. With metricCount 3, glyph 5 takes its advance from entry 2 and its bearing
        // from byte 12 + 2 * 2 = 16. The output gives every glyph a full pair.
        const uint32_t metric = std::min<uint32_t>(g, metricCount - 1u);
        Put16(hmtxOut, s.U16(hmtx + 4 * metric));
        Put16(hmtxOut, g < metricCount ? s.U16(hmtx + 4 * g + 2) : s.U16(hmtx + 4 * metricCount + 2 * (g - metricCount)));
    }
    Put32(locaOut, uint32_t(glyfOut.size()));

    // One segment per character, then the closing one.
    std::vector<uint8_t> cmapOut;
    Put16(cmapOut, 0);
    Put16(cmapOut, 1);
    Put16(cmapOut, 3);
    Put16(cmapOut, 1);
    Put32(cmapOut, 12);
    const uint32_t segments = uint32_t(mapped.size()) + 1;
    Put16(cmapOut, 4);
    // Header 14 bytes, padding 2, and four arrays of two bytes per segment: two characters make
    // three segments and 40 bytes.
    Put16(cmapOut, 16 + 8 * segments);
    Put16(cmapOut, 0);
    Put16(cmapOut, 2 * segments);
    PutSearchFields(cmapOut, segments, 2);
    for (const auto& m : mapped)
        Put16(cmapOut, m.first);
    Put16(cmapOut, 0xFFFF);
    Put16(cmapOut, 0);
    for (const auto& m : mapped)
        Put16(cmapOut, m.first);
    Put16(cmapOut, 0xFFFF);
    // Character plus delta must give the new glyph modulo 65536: character 65 for glyph 1 stores
    // 65472.
    for (const auto& m : mapped)
        Put16(cmapOut, uint16_t(m.second - m.first));
    // For the closing segment, 0xFFFF plus 1 wraps to 0, so it maps to no glyph.
    Put16(cmapOut, 1);
    for (uint32_t i = 0; i < segments; ++i)
        Put16(cmapOut, 0);

    // The glyph offsets were written with Put32, so head must say long whatever the source font
    // used.
    Set16(head, 50, 1);        // long glyph offsets
    std::memset(&head[8], 0, 4); // the whole-file checksum is not kept
    Set16(hhea, 34, uint32_t(kept.size()));
    Set16(maxp, 4, uint32_t(kept.size()));
    std::vector<uint8_t> post = s.Table("post");
    // Glyph names go by the old numbers, so only the 32-byte header is kept.
    if (post.size() >= 32) {
        post.resize(32);
        post[0] = 0;
        post[1] = 3; // no glyph names
        post[2] = post[3] = 0;
    }

    std::map<std::string, std::vector<uint8_t>> out{{"cmap", cmapOut}, {"glyf", glyfOut}, {"head", head},
                                                    {"hhea", hhea},    {"hmtx", hmtxOut}, {"loca", locaOut},
                                                    {"maxp", maxp}};
    if (!post.empty()) out["post"] = post;
    if (!s.Table("OS/2").empty()) out["OS/2"] = s.Table("OS/2");
    if (hinting)
        for (const char* tag : {"cvt ", "fpgm", "prep", "gasp"})
            if (!s.Table(tag).empty()) out[tag] = s.Table(tag);
    // The pairs of the first kerning subtable (version 0, format 0) among the kept glyphs.
    const uint32_t kern = s.Offset("kern");
    if (kerning && kern != 0 && s.U16(kern) == 0 && s.U16(kern + 2) >= 1 && (s.U16(kern + 8) >> 8) == 0) {
        const uint16_t pairCount = s.U16(kern + 10);
        std::vector<std::pair<uint32_t, uint16_t>> pairs;
        for (uint32_t i = 0; i < pairCount; ++i) {
            const uint32_t at = kern + 18 + 6 * i;
            auto left = renumbered.find(s.U16(at)), right = renumbered.find(s.U16(at + 2));
            if (left != renumbered.end() && right != renumbered.end())
                pairs.push_back({uint32_t(left->second) << 16 | right->second, s.U16(at + 4)});
        }
        // New numbers need not follow the old order, and the pairs must be sorted by left, then
        // right glyph, which the combined key does.
        std::sort(pairs.begin(), pairs.end());
        std::vector<uint8_t> k;
        Put16(k, 0);
        Put16(k, 1);
        Put16(k, 0);
        Put16(k, 14 + 6 * uint32_t(pairs.size()));
        Put16(k, 0x0001);
        Put16(k, uint32_t(pairs.size()));
        PutSearchFields(k, uint32_t(pairs.size()), 6);
        for (const auto& pair : pairs) {
            Put32(k, pair.first);
            Put16(k, pair.second);
        }
        if (!pairs.empty()) out["kern"] = k;
    }

    // The table directory, sorted by tag, each table on a four-byte boundary.
    std::vector<uint8_t> file;
    Put32(file, 0x00010000);
    const uint32_t n = uint32_t(out.size());
    Put16(file, n);
    PutSearchFields(file, n, 16);
    // Offsets are worked out ahead of the data, so this rounding must agree with the padding in
    // the second loop, and both loops must walk `out` in the same order. A 54-byte table moves the
    // next offset by 56.
    uint32_t offset = 12 + 16 * n;
    for (const auto& [tag, bytes] : out) {
        file.insert(file.end(), tag.begin(), tag.end());
        Put32(file, Checksum(bytes));
        Put32(file, offset);
        Put32(file, uint32_t(bytes.size()));
        offset += (uint32_t(bytes.size()) + 3) & ~3u;
    }
    for (const auto& entry : out) {
        file.insert(file.end(), entry.second.begin(), entry.second.end());
        while (file.size() % 4)
            file.push_back(0);
    }
    return file;
}
