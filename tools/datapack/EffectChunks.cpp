/*
 * Lays out effect descriptions as a count and a table of zeroed offset slots, then appends the
 * entries and patches each slot with its entry's position.
 */
#include "datapack/EffectChunks.h"

namespace datapack {

void WriteFEDS(FormWriter& form, const std::vector<std::optional<EffectDescriptionRecord>>& records)
{
    ChunkWriter& c = form.Chunk("FEDS");
    c.U32(1);
    c.I32(static_cast<int32_t>(records.size()));
    std::vector<uint32_t> table;
    for (size_t i = 0; i < records.size(); ++i) {
        table.push_back(static_cast<uint32_t>(c.Size()));
        c.U32(0);
    }
    for (size_t i = 0; i < records.size(); ++i) {
        // The skipped record's slot was already written, so later entries keep their index.
        if (!records[i]) continue;
        c.PatchLabel(table[i], c.Here());
        if (records[i]->name)
            c.StringRef(*records[i]->name);
        else
            c.NullRef();
        if (records[i]->json)
            c.StringRef(*records[i]->json);
        else
            c.NullRef();
    }
}

} // namespace datapack
