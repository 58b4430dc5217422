#include "datapack/GamePackage.h"

#include "datapack/FormWriter.h"
#include "datapack/GameManifest.h"
#include "datapack/RunnerChunks.h"
#include "datapack/ScriptChunks.h"

namespace datapack {

bool BuildGameDataFile(const std::string& manifestFolder, std::vector<uint8_t>* out, std::string* error,
                       const GameAssetData* assets)
{
    GameManifest manifest;
    if (!ReadGameManifest(manifestFolder, &manifest, error)) return false;
    FormWriter form;
    Gen8 gen8 = ManifestGen8(manifest);
    uint32_t lastInstanceId = 100000;
    std::vector<Room> rooms = ManifestRooms(manifest, &lastInstanceId);
    gen8.lastInstanceId = lastInstanceId;
    WriteGEN8(form, gen8);
    Options options;
    options.bits = (1ull << 2) | (1ull << 4); // audio on, cursor shown
    WriteOPTN(form, options);
    WriteSCPT(form, manifest.scripts);
    std::vector<std::string> names;
    for (const ManifestCode& c : manifest.code)
        names.push_back(c.frameName);
    WriteCODE(form, names);
    WriteGLOB(form, manifest.globalBodies);
    WriteOBJT(form, ManifestObjectTypes(manifest), gen8.bytecodeVersion);
    WriteROOM(form, rooms);
    if (assets != nullptr) {
        // One page (kGameTexturePages) holds every image. Trimmed page entries: a proportional sprite font
        // measures each glyph by its frame's entry.
        PackedPage page = PackImages(assets->images, 1024, 0, true);
        std::vector<Label> entries = WriteTPAGRecords(form, page.entries);
        WriteSPRT(form, assets->sprites, entries, gen8.majorToolVersion > 1);
        WriteTXTR(form, {{0, 0, EncodePNG(page.page)}}, gen8.majorToolVersion > 1);
        WriteSOND(form, assets->sounds);
        WriteAUDO(form, assets->audio);
        WriteSHDR(form, assets->shaders);
    }
    *out = form.Build();
    return true;
}

} // namespace datapack
