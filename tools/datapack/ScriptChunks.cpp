/*
 * Fills the three chunks through the ChunkWriter that the FormWriter hands out for each tag. SCPT
 * and CODE reserve one zero word per entry after the count, then patch in the entry positions as
 * these become known; GLOB is a plain counted list.
 */
#include "datapack/ScriptChunks.h"

namespace datapack {

void WriteSCPT(FormWriter& writer, const std::vector<ScriptRecord>& scripts)
{
    ChunkWriter& c = writer.Chunk("SCPT");
    c.U32(static_cast<uint32_t>(scripts.size()));
    uint32_t tableAt = static_cast<uint32_t>(c.Size());
    for (size_t i = 0; i < scripts.size(); ++i)
        c.U32(0);
    std::vector<Label> records;
    for (const ScriptRecord& s : scripts) {
        records.push_back(c.Here());
        // The label is already pushed, so records[i] still lines up with scripts[i]; the table
        // word of an absent script stays 0.
        if (!s.present) continue;
        if (s.name)
            c.StringRef(*s.name);
        else
            c.NullRef();
        c.U32(s.codeIndex);
    }
    // The table holds the absolute offsets of the records.
    for (size_t i = 0; i < scripts.size(); ++i)
        if (scripts[i].present) c.PatchLabel(tableAt + static_cast<uint32_t>(4 * i), records[i]);
}

void WriteCODE(FormWriter& writer, const std::vector<std::string>& names)
{
    ChunkWriter& c = writer.Chunk("CODE");
    c.U32(static_cast<uint32_t>(names.size()));
    uint32_t tableAt = static_cast<uint32_t>(c.Size());
    for (size_t i = 0; i < names.size(); ++i)
        c.U32(0);
    for (size_t i = 0; i < names.size(); ++i) {
        // Table word i lies 4 * i bytes into the table, so the entry at index 2 is patched in at
        // byte 8.
        c.PatchLabel(tableAt + static_cast<uint32_t>(4 * i), c.Here());
        c.StringRef(names[i]);
        c.U32(0);
        c.U16(0);
        c.U16(0);
        c.I32(0);
        c.U32(0);
    }
}

void WriteGLOB(FormWriter& writer, const std::vector<int32_t>& codeIndices)
{
    ChunkWriter& c = writer.Chunk("GLOB");
    c.U32(static_cast<uint32_t>(codeIndices.size()));
    for (int32_t index : codeIndices)
        c.I32(index);
}

} // namespace datapack
