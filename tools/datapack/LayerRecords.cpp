/*
 * Serialises a room's layers into a chunk as a list of offsets followed by variable-length layer
 * records. Offsets are resolved in two ways. The layer list is reserved as zero words and patched
 * as each layer is reached, while the asset lists of a layer are written ahead of it, so their
 * labels are already known when the layer record refers to them. The layer kind selects which tail
 * follows the common fields.
 */
#include "datapack/LayerRecords.h"

namespace datapack {

namespace {

void Text(ChunkWriter& c, const std::string& text);

// Writes a count and then one offset per label. The records must already be in the chunk, because
// the labels were taken with Here() just before each one was written.
void WriteCountedList(ChunkWriter& c, const std::vector<Label>& records)
{
    c.U32(static_cast<uint32_t>(records.size()));
    for (const Label& l : records)
        c.OffsetOf(l);
}

// Each non-empty list is written as records first, then its counted offset list, and the out label
// marks that offset list, not the first record. For an empty list the caller's label stays
// untouched, which later turns into a 0 offset.
Label WriteAssets(ChunkWriter& c, const LayerRec& layer, Label* tiles, Label* sprites, Label* sequences)
{
    std::vector<Label> records;
    if (!layer.tiles.empty()) {
        for (const LayerTileRec& t : layer.tiles) {
            records.push_back(c.Here());
            // The comma operator evaluates left to right, so the order here is the field order in
            // the file: twelve 4-byte words, 48 bytes per tile.
            c.I32(t.x), c.I32(t.y), c.I32(t.backgroundIndex), c.I32(t.sourceLeft), c.I32(t.sourceTop);
            c.I32(t.sourceWidth), c.I32(t.sourceHeight), c.I32(t.depth), c.I32(t.tileId);
            c.F32(t.xscale), c.F32(t.yscale), c.U32(t.colour);
        }
        *tiles = c.Here();
        WriteCountedList(c, records);
    }
    // The vector is shared by the three lists; without clearing it, the sprite list would also
    // count and point to the tiles.
    records.clear();
    if (!layer.sprites.empty()) {
        for (const LayerSpriteRec& s : layer.sprites) {
            records.push_back(c.Here());
            Text(c, s.name), c.I32(s.spriteIndex), c.I32(s.x), c.I32(s.y), c.F32(s.xscale), c.F32(s.yscale);
            c.U32(s.colour), c.F32(s.animationSpeed), c.I32(s.speedType), c.F32(s.imageIndex), c.F32(s.angle);
        }
        *sprites = c.Here();
        WriteCountedList(c, records);
    }
    records.clear();
    if (!layer.sequences.empty()) {
        for (const LayerSequenceRec& s : layer.sequences) {
            records.push_back(c.Here());
            Text(c, s.name), c.I32(s.sequenceIndex), c.I32(s.x), c.I32(s.y), c.F32(s.xscale), c.F32(s.yscale);
            c.U32(s.colour), c.F32(s.speedScale), c.U32(s.kept), c.F32(s.headPosition), c.F32(s.angle);
        }
        *sequences = c.Here();
        WriteCountedList(c, records);
    }
    return Label{};
}

// A text reference; an empty text writes 0 (none).
void Text(ChunkWriter& c, const std::string& text)
{
    if (text.empty())
        c.NullRef();
    else
        c.StringRef(text);
}

void RefOrZero(ChunkWriter& c, const Label& l)
{
    if (l.valid())
        c.OffsetOf(l);
    else
        c.U32(0);
}

} // namespace

LayerListLabels WriteLayerList(ChunkWriter& c, const std::vector<LayerRec>& layers)
{
    LayerListLabels out;
    // The list comes first, at the position the room entry points to; its offsets are patched as the records
    // follow.
    out.list = c.Here();
    // Taken before the count word, so slot i lies at listAt + 4 + 4 * i; with listAt 100, layer 2
    // is patched at 112.
    uint32_t listAt = static_cast<uint32_t>(c.Size());
    c.U32(static_cast<uint32_t>(layers.size()));
    for (size_t i = 0; i < layers.size(); ++i)
        c.U32(0);
    for (size_t i = 0; i < layers.size(); ++i) {
        const LayerRec& layer = layers[i];
        Label tiles, sprites, sequences;
        // Must run before the layer's label is taken below, otherwise the asset records would land
        // where the layer record is expected to start.
        if (layer.kind == 3) WriteAssets(c, layer, &tiles, &sprites, &sequences);
        out.layers.push_back(c.Here());
        c.PatchLabel(listAt + 4 + 4 * static_cast<uint32_t>(i), out.layers.back());
        Text(c, layer.name);
        c.I32(layer.id), c.I32(layer.kind), c.I32(layer.depth);
        c.F32(layer.x), c.F32(layer.y), c.F32(layer.hspeed), c.F32(layer.vspeed);
        c.I32(layer.visible);
        switch (layer.kind) {
        case 1:
            c.I32(layer.bgVisible), c.I32(layer.bgForeground), c.I32(layer.bgSprite), c.I32(layer.bgHtiled);
            c.I32(layer.bgVtiled), c.I32(layer.bgStretch), c.U32(layer.bgColour), c.F32(layer.bgImageIndex);
            c.F32(layer.bgSpeed), c.I32(layer.bgSpeedType);
            break;
        case 2:
            // Instance ids are stored inline after their count, with no offset table.
            c.I32(static_cast<int32_t>(layer.instances.size()));
            for (int32_t id : layer.instances)
                c.I32(id);
            break;
        case 3:
            RefOrZero(c, tiles), RefOrZero(c, sprites), RefOrZero(c, sequences);
            break;
        case 4:
            // No cell count is written, so cells must hold exactly width * height words for the
            // next record to start where the dimensions imply.
            c.I32(layer.tileset), c.I32(layer.width), c.I32(layer.height);
            for (uint32_t cell : layer.cells)
                c.U32(cell);
            break;
        case 6:
            Text(c, layer.effectType);
            c.I32(static_cast<int32_t>(layer.effectParams.size()));
            for (const LayerEffectEntry& e : layer.effectParams)
                c.I32(e.valueType), Text(c, e.name), Text(c, e.value);
            break;
        // Other kinds consist of the common fields alone.
        default:
            break;
        }
    }
    return out;
}

} // namespace datapack
