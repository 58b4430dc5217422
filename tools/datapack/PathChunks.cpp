/*
 * Writes the paths as a counted offset table followed by the records, patching each table slot
 * when its path is reached. Absent paths keep offset 0, so indices stay stable. Control points sit
 * inline after their count, 12 bytes each, without offsets.
 */
#include "datapack/PathChunks.h"

namespace datapack {

void WritePATH(FormWriter& form, const std::vector<Path>& paths)
{
    ChunkWriter& c = form.Chunk("PATH");
    c.U32(static_cast<uint32_t>(paths.size()));
    const uint32_t table = static_cast<uint32_t>(c.Size());
    for (size_t i = 0; i < paths.size(); ++i)
        c.U32(0);
    for (size_t i = 0; i < paths.size(); ++i) {
        const Path& p = paths[i];
        if (!p.present) continue;
        c.PatchLabel(table + 4 * static_cast<uint32_t>(i), c.Here());
        c.StringRef(p.name);
        c.I32(p.kind);
        c.U32(p.closed ? 1u : 0u);
        c.I32(p.precision);
        c.U32(static_cast<uint32_t>(p.points.size()));
        for (const PathControlPoint& point : p.points) {
            c.F32(point.x);
            c.F32(point.y);
            c.F32(point.speed);
        }
    }
}

} // namespace datapack
