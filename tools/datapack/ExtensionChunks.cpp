/*
 * Writes extension packages as a nested tree in one forward pass. Each level puts down its count
 * and a table of zeroed slots, then patches a slot just before writing the record it points to. A
 * package's files follow its own fields, and a file's functions follow that file's fields.
 */
#include "datapack/ExtensionChunks.h"

namespace datapack {

namespace {

// A table of `count` offsets to be patched once the records are written.
uint32_t Table(ChunkWriter& c, size_t count)
{
    // Slot i of the table lies 4 * i bytes past the returned position, so slot 2 of a table at 4
    // is at 12.
    uint32_t at = static_cast<uint32_t>(c.Size());
    for (size_t i = 0; i < count; ++i)
        c.U32(0);
    return at;
}

// An empty text writes no string (offset 0).
void OptionalText(ChunkWriter& c, const std::string& text)
{
    if (text.empty())
        c.NullRef();
    else
        c.StringRef(text);
}

} // namespace

void WriteEXTN(FormWriter& form, const std::vector<ExtensionPackage>& packages)
{
    ChunkWriter& c = form.Chunk("EXTN");
    c.U32(static_cast<uint32_t>(packages.size()));
    uint32_t packageTable = Table(c, packages.size());
    for (size_t i = 0; i < packages.size(); ++i) {
        const ExtensionPackage& p = packages[i];
        // The count above includes absent packages, so skipping one leaves its slot zero without
        // shifting the indices of the others. Absent files are handled in the same way below.
        if (!p.present) continue;
        c.PatchLabel(packageTable + 4 * static_cast<uint32_t>(i), c.Here());
        c.StringRef(p.name);
        c.StringRef(p.secondText);
        c.StringRef(p.thirdText);
        c.U32(static_cast<uint32_t>(p.files.size()));
        uint32_t fileTable = Table(c, p.files.size());
        for (size_t j = 0; j < p.files.size(); ++j) {
            const ExtensionFile& f = p.files[j];
            if (!f.present) continue;
            c.PatchLabel(fileTable + 4 * static_cast<uint32_t>(j), c.Here());
            c.StringRef(f.fileName);
            OptionalText(c, f.finalFunction);
            OptionalText(c, f.initFunction);
            c.U32(f.kind);
            c.U32(static_cast<uint32_t>(f.functions.size()));
            uint32_t functionTable = Table(c, f.functions.size());
            for (size_t k = 0; k < f.functions.size(); ++k) {
                const ExtensionFunction& fn = f.functions[k];
                c.PatchLabel(functionTable + 4 * static_cast<uint32_t>(k), c.Here());
                c.StringRef(fn.name);
                c.U32(fn.id);
                c.U32(fn.callKind);
                c.U32(fn.resultKind);
                c.StringRef(fn.externalName);
                c.U32(static_cast<uint32_t>(fn.argumentKinds.size()));
                for (uint32_t kind : fn.argumentKinds)
                    c.U32(kind);
            }
        }
    }
}

} // namespace datapack
