/*
 * Serialises a vector sprite's items, timeline and collision masks into one little-endian byte
 * stream. EncodeVectorStream walks the records in stream order and hands fills and meshes to
 * helpers that append to the same Words buffer. The stream version decides which words exist, so
 * it is passed down to those helpers. Masks are written as given; EncodeVectorMask produces their
 * coded form beforehand.
 */
#include "datapack/VectorSprites.h"

#include <cstring>

namespace datapack {

namespace {

struct Words
{
    std::vector<uint8_t> bytes;
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F32(float f)
    {
        // The float's bit pattern is copied, not its value converted: 1.0 goes out as the bytes 00
        // 00 80 3F.
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void Bytes(const std::vector<uint8_t>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    // Fills up with zeros to the next multiple of four, counted from the start of the stream: 5
    // bytes become 8, and 8 stay 8.
    void Pad() { bytes.resize((bytes.size() + 3) / 4 * 4, 0); }
};

void Transform(Words& w, const float m[6])
{
    for (int i = 0; i < 6; ++i)
        w.F32(m[i]);
}

void Fill(Words& w, const VectorFillRec& f, int32_t version)
{
    w.I32(f.type);
    if (f.type == 1) {
        w.U32(f.colour);
    } else if (f.type == 2) {
        w.I32(f.gradientKind);
        if (version >= 8) w.I32(f.entry);
        Transform(w, f.m);
        for (int i = 0; i < 3; ++i)
            w.U32(0);
        w.I32(static_cast<int32_t>(f.stops.size()));
        for (const auto& [ratio, colour] : f.stops) {
            w.I32(ratio);
            w.U32(colour);
        }
    } else if (f.type == 3) {
        w.I32(f.bitmapKind);
        w.I32(f.bitmapId);
        Transform(w, f.m);
        for (int i = 0; i < 3; ++i)
            w.U32(0);
    }
}

// All counts come before the arrays and count vertices, triangles or pairs: 8 floats in
// fillVertices give 4. The version tests around the fringe counts must match those around the
// fringe arrays, or counts and data part ways.
void Mesh(Words& w, const VectorMeshRec& m, int32_t version)
{
    w.U32(0);
    w.I32(m.fill);
    w.I32(m.line);
    w.I32(static_cast<int32_t>(m.fillVertices.size() / 2));
    w.I32(0); // pairs
    w.I32(static_cast<int32_t>(m.fillTriangles.size() / 3));
    w.I32(static_cast<int32_t>(m.lineVertices.size() / 2));
    w.I32(static_cast<int32_t>(m.lineTriangles.size() / 3));
    if (version >= 5) {
        w.I32(static_cast<int32_t>(m.fillFringeEdges.size() / 2));
        w.I32(static_cast<int32_t>(m.fillFringe.size() / 2));
    }
    if (version >= 6) {
        w.I32(static_cast<int32_t>(m.lineFringeEdges.size() / 2));
        w.I32(static_cast<int32_t>(m.lineFringe.size() / 2));
    }
    for (float f : m.fillVertices)
        w.F32(f);
    for (int32_t i : m.fillTriangles)
        w.I32(i);
    for (float f : m.lineVertices)
        w.F32(f);
    for (int32_t i : m.lineTriangles)
        w.I32(i);
    if (version >= 5) {
        for (int32_t i : m.fillFringeEdges)
            w.I32(i);
        for (float f : m.fillFringe)
            w.F32(f);
    }
    if (version >= 6) {
        for (int32_t i : m.lineFringeEdges)
            w.I32(i);
        for (float f : m.lineFringe)
            w.F32(f);
    }
}

} // namespace

std::vector<uint8_t> EncodeVectorStream(const VectorStreamRec& s)
{
    Words w;
    // Version 4 without shared tables starts with a zero word and no version. Otherwise the top
    // bit marks the longer form and the low bits hold the tables' unpadded size: 10 bytes give
    // 0x8000000A, the version, the bytes and 2 of padding.
    if (s.version == 4 && s.sharedTables.empty()) {
        w.U32(0);
    } else {
        w.U32(0x80000000u | static_cast<uint32_t>(s.sharedTables.size()));
        w.I32(s.version);
        w.Bytes(s.sharedTables);
        w.Pad();
    }
    w.I32(static_cast<int32_t>(s.items.size()));
    for (const VectorItemRec& item : s.items) {
        w.I32(item.kind);
        w.I32(item.id);
        if (item.kind == 1) {
            for (int i = 0; i < 4; ++i)
                w.U32(0);
            w.I32(static_cast<int32_t>(item.subShapes.size()));
            for (const VectorSubShapeRec& sub : item.subShapes) {
                w.I32(static_cast<int32_t>(sub.fills.size()));
                w.I32(static_cast<int32_t>(sub.lineColours.size()));
                w.I32(static_cast<int32_t>(sub.meshes.size()));
                for (const VectorFillRec& f : sub.fills)
                    Fill(w, f, s.version);
                for (uint32_t c : sub.lineColours)
                    w.U32(c);
                for (const VectorMeshRec& m : sub.meshes)
                    Mesh(w, m, s.version);
            }
        } else if (item.kind == 2) {
            w.I32(item.decoder);
            w.I32(item.width);
            w.I32(item.height);
            if (s.version >= 8) {
                w.I32(item.entry);
            } else {
                // The three lengths are exact, as the arrays follow back to back and only their
                // end is padded: lengths 5, 0 and 4 give 9 bytes and 3 of padding.
                w.I32(static_cast<int32_t>(item.image.size()));
                w.I32(static_cast<int32_t>(item.alpha.size()));
                w.I32(static_cast<int32_t>(item.palette.size()));
                w.Bytes(item.image);
                w.Bytes(item.alpha);
                w.Bytes(item.palette);
                w.Pad();
            }
        }
    }
    w.U32(0);
    w.I32(static_cast<int32_t>(s.frames.size()));
    for (float b : s.bounds)
        w.F32(b);
    // The mask count goes here, ahead of the frames, though the masks themselves come last.
    w.I32(static_cast<int32_t>(s.masks.size()));
    w.I32(s.width);
    w.I32(s.height);
    for (const VectorFrameRec& f : s.frames) {
        w.I32(static_cast<int32_t>(f.objects.size()));
        for (float b : f.bounds)
            w.F32(b);
        for (const VectorObjectRec& o : f.objects) {
            w.I32(o.drawn);
            w.I32(o.item);
            w.I32(o.depth);
            w.I32(o.clipDepth);
            for (int32_t v : o.multiply)
                w.I32(v);
            for (int32_t v : o.add)
                w.I32(v);
            for (int i = 0; i < 4; ++i)
                w.F32(0);
            Transform(w, o.m);
            for (int i = 0; i < 3; ++i)
                w.U32(0);
        }
    }
    for (const auto& mask : s.masks) {
        // The size word leaves out the padding, so the next mask starts at the following multiple
        // of four.
        w.I32(static_cast<int32_t>(mask.size()));
        w.Bytes(mask);
        w.Pad();
    }
    return w.bytes;
}

// Any non-zero byte counts as 1. A run stops at 128, as its length less one has to fit in seven
// bits: 200 ones become 0xFF (128) and 0xC7 (72). An empty mask gives no bytes.
std::vector<uint8_t> EncodeVectorMask(const std::vector<uint8_t>& mask)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < mask.size();) {
        const uint8_t value = mask[i] ? 1 : 0;
        size_t run = 1;
        while (i + run < mask.size() && run < 128 && (mask[i + run] ? 1 : 0) == value)
            ++run;
        out.push_back(static_cast<uint8_t>((value << 7) | (run - 1)));
        i += run;
    }
    return out;
}

} // namespace datapack
