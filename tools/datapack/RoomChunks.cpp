/*
 * Writes the rooms as a counted offset table and one entry per present room. An entry is a fixed
 * 96-byte block whose list fields start as 0 and are patched as the lists are appended behind it.
 * Layer and sequence lists come from callbacks that write straight into the same chunk, and the
 * room's format decides whether they are written.
 */
#include "datapack/RoomChunks.h"

namespace datapack {

namespace {

// A list {count, count offsets} followed by its records, each written by `record`.
template <typename T, typename F> void WriteList(ChunkWriter& c, const std::vector<T>& items, F record)
{
    // An empty list still writes its zero count, so the field that points here gets a real offset
    // rather than 0.
    c.U32(static_cast<uint32_t>(items.size()));
    uint32_t table = static_cast<uint32_t>(c.Size());
    for (size_t i = 0; i < items.size(); ++i)
        c.U32(0);
    for (size_t i = 0; i < items.size(); ++i) {
        // Each slot is patched with the position actually reached, so the records may differ in
        // size.
        c.PatchLabel(table + 4 * static_cast<uint32_t>(i), c.Here());
        record(items[i]);
    }
}

void WriteEntry(ChunkWriter& c, const Room& r)
{
    // Start of the entry, to which the ROOM_ENTRY_ constants are added. Adding, removing or
    // resizing a field below shifts the later ones, and the constants must change with it or the
    // patches hit the wrong words.
    const uint32_t at = static_cast<uint32_t>(c.Size());
    c.StringRef(r.name);
    c.StringRef(r.caption);
    c.I32(r.width);
    c.I32(r.height);
    c.I32(r.speed);
    c.I32(r.persistent ? 1 : 0);
    c.U32(r.colour);
    c.I32(r.showColour ? 1 : 0);
    c.I32(r.creationCode);
    // Flags and format share one word at bytes 36 to 39, which puts the backgrounds field at 40.
    c.U16(r.flags);
    c.I16(r.format);
    c.U32(0); // backgrounds, views, instances, tiles: patched below
    c.U32(0);
    c.U32(0);
    c.U32(0);
    c.I32(r.physicsWorld ? 1 : 0);
    // These bytes span 60 to 75, so gravity starts at 76 and the layers field falls at 88.
    c.Zeros(16);
    c.F32(r.gravityX);
    c.F32(r.gravityY);
    c.F32(r.pixelsToMetres);
    c.U32(0); // layers
    c.U32(0); // sequences

    c.PatchLabel(at + ROOM_ENTRY_BACKGROUNDS, c.Here());
    WriteList(c, r.backgrounds, [&](const RoomBackground& b) {
        c.I32(b.visible ? 1 : 0);
        c.I32(b.foreground ? 1 : 0);
        c.I32(b.index);
        c.I32(b.x);
        c.I32(b.y);
        c.I32(b.tileHorizontally ? 1 : 0);
        c.I32(b.tileVertically ? 1 : 0);
        c.I32(b.hspeed);
        c.I32(b.vspeed);
        c.I32(b.stretch ? 1 : 0);
    });
    c.PatchLabel(at + ROOM_ENTRY_VIEWS, c.Here());
    WriteList(c, r.views, [&](const RoomView& v) {
        c.I32(v.visible ? 1 : 0);
        c.I32(v.viewX);
        c.I32(v.viewY);
        c.I32(v.viewWidth);
        c.I32(v.viewHeight);
        c.I32(v.portX);
        c.I32(v.portY);
        c.I32(v.portWidth);
        c.I32(v.portHeight);
        c.I32(v.borderX);
        c.I32(v.borderY);
        c.I32(v.speedX);
        c.I32(v.speedY);
        c.I32(v.followedObject);
    });
    c.PatchLabel(at + ROOM_ENTRY_INSTANCES, c.Here());
    WriteList(c, r.instances, [&](const RoomInstance& i) {
        c.I32(i.x);
        c.I32(i.y);
        c.I32(i.objectIndex);
        c.I32(i.id);
        c.I32(i.creationCode);
        c.F32(i.xscale);
        c.F32(i.yscale);
        c.F32(i.imageSpeed);
        c.I32(i.imageFrame);
        c.U32(i.colour);
        c.F32(i.rotation);
        c.I32(i.preCreateCode);
    });
    c.PatchLabel(at + ROOM_ENTRY_TILES, c.Here());
    WriteList(c, r.tiles, [&](const RoomTile& t) {
        c.I32(t.x);
        c.I32(t.y);
        c.I32(t.backgroundIndex);
        c.I32(t.sourceLeft);
        c.I32(t.sourceTop);
        c.I32(t.width);
        c.I32(t.height);
        c.I32(t.depth);
        c.I32(t.id);
        c.F32(t.xscale);
        c.F32(t.yscale);
        c.U32(t.colour);
    });
    // Below format 2 the field keeps its 0.
    if (r.format >= 2) {
        // The label is taken before the callback runs, so the callback must write its list, count
        // first, at the current position; WriteLayerList does so. Without a callback the field
        // points to a zero count.
        c.PatchLabel(at + ROOM_ENTRY_LAYERS, c.Here());
        if (r.layers)
            r.layers(c);
        else
            c.U32(0);
    }
    if (r.format >= 3) {
        // The sequences field is the word after the layers field, at byte 92 of the entry.
        c.PatchLabel(at + ROOM_ENTRY_LAYERS + 4, c.Here());
        if (r.sequences)
            r.sequences(c);
        else
            c.U32(0);
    }
}

} // namespace

void WriteROOM(FormWriter& form, const std::vector<Room>& rooms)
{
    ChunkWriter& c = form.Chunk("ROOM");
    c.U32(static_cast<uint32_t>(rooms.size()));
    uint32_t table = static_cast<uint32_t>(c.Size());
    for (size_t i = 0; i < rooms.size(); ++i)
        c.U32(0);
    for (size_t i = 0; i < rooms.size(); ++i) {
        // An absent room writes no entry, yet it is included in the count and keeps its zero slot.
        if (!rooms[i].present) continue;
        c.PatchLabel(table + 4 * static_cast<uint32_t>(i), c.Here());
        WriteEntry(c, rooms[i]);
    }
}

} // namespace datapack
