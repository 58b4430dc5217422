/*
 * Turns a manifest folder into the bytes of a game data file, in two forms: one whose CODE chunk
 * is written from the entry names alone, and one whose code is assembled from code.asm. Both read
 * the manifest, write the head chunks, which also yields the room list, and later hand that list
 * to the world chunks. The manifest's code order ties the result together, as objects and rooms
 * refer to code by index. Output vectors are assigned after the last failure check, so a failed
 * build leaves them untouched.
 */
#include "datapack/GamePackage.h"

#include <fstream>
#include <iterator>

#include "datapack/CodeAssembly.h"
#include "datapack/FormWriter.h"
#include "datapack/GameManifest.h"
#include "datapack/RunnerChunks.h"
#include "datapack/ScriptChunks.h"

namespace datapack {

namespace {

void WriteAssets(FormWriter& form, const GameAssetData& assets, const Gen8& gen8)
{
    // One page (kGameTexturePages) holds every image. Trimmed page entries: a proportional sprite font
    // measures each glyph by its frame's entry.
    PackedPage page = PackImages(assets.images, 1024, 0, true);
    // The page entries go first because the sprite records point at them through the labels
    // returned here; label i belongs to image i.
    std::vector<Label> entries = WriteTPAGRecords(form, page.entries);
    WriteSPRT(form, assets.sprites, entries, gen8.majorToolVersion > 1);
    WriteTXTR(form, {{0, 0, EncodePNG(page.page)}}, gen8.majorToolVersion > 1);
    WriteSOND(form, assets.sounds);
    WriteAUDO(form, assets.audio);
    WriteSHDR(form, assets.shaders);
}

} // namespace

namespace {

// The chunks every game file from a manifest begins with: the general information (its last instance id taken
// from the rooms), the options and the scripts.
Gen8 WriteManifestHead(FormWriter& form, const GameManifest& manifest, uint64_t optionBits, std::vector<Room>* rooms)
{
    Gen8 gen8 = ManifestGen8(manifest);
    // The rooms have to be made before GEN8 is written, since making them supplies the last
    // instance id; the caller keeps the list for the ROOM chunk.
    uint32_t lastInstanceId = 100000;
    *rooms = ManifestRooms(manifest, &lastInstanceId);
    gen8.lastInstanceId = lastInstanceId;
    WriteGEN8(form, gen8);
    Options options;
    options.bits = optionBits;
    WriteOPTN(form, options);
    WriteSCPT(form, manifest.scripts);
    return gen8;
}

// The global-init pieces, object types, rooms and assets of a manifest's game.
void WriteManifestWorld(FormWriter& form, const GameManifest& manifest, const Gen8& gen8,
                        const std::vector<Room>& rooms, const GameAssetData* assets)
{
    WriteGLOB(form, manifest.globalBodies);
    WriteOBJT(form, ManifestObjectTypes(manifest), gen8.bytecodeVersion);
    WriteROOM(form, rooms);
    if (assets != nullptr) WriteAssets(form, *assets, gen8);
}

// Position in this list is the code index, so the manifest's order must be kept.
std::vector<std::string> ManifestCodeNames(const GameManifest& manifest)
{
    std::vector<std::string> names;
    for (const ManifestCode& c : manifest.code)
        names.push_back(c.frameName);
    return names;
}

} // namespace

bool BuildGameDataFile(const std::string& manifestFolder, std::vector<uint8_t>* out, std::string* error,
                       const GameAssetData* assets)
{
    GameManifest manifest;
    if (!ReadGameManifest(manifestFolder, &manifest, error)) return false;
    FormWriter form;
    std::vector<Room> rooms;
    const Gen8 gen8 = WriteManifestHead(form, manifest, (1ull << 2) | (1ull << 4), &rooms); // audio on, cursor shown
    WriteCODE(form, ManifestCodeNames(manifest));
    WriteManifestWorld(form, manifest, gen8, rooms, assets);
    *out = form.Build();
    return true;
}

bool BuildBytecodeGameFile(const std::string& manifestFolder, std::vector<uint8_t>* out,
                           std::vector<uint8_t>* debugOut, std::string* error, const GameAssetData* assets,
                           AssembledCode* codeOut)
{
    GameManifest manifest;
    if (!ReadGameManifest(manifestFolder, &manifest, error)) return false;
    const std::string asmPath = manifestFolder + "/code.asm";
    std::ifstream in(asmPath, std::ios::binary);
    if (!in) {
        *error = asmPath + ": cannot be read";
        return false;
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    FormWriter form;
    std::vector<Room> rooms;
    const Gen8 gen8 = WriteManifestHead(form, manifest, 1ull << 4, &rooms); // cursor shown
    WriteManifestWorld(form, manifest, gen8, rooms, assets);
    AssembledCode code;
    std::string why;
    if (!AssembleCode(text, form, &code, &why, "code.asm")) {
        *error = asmPath + ": " + why;
        return false;
    }
    // OBJT and ROOM already hold code indices from the manifest, so the assembled entries must be
    // put in the manifest's order before CODE is written.
    if (!OrderCodeEntries(&code, ManifestCodeNames(manifest), &why)) {
        *error = asmPath + ": " + why;
        return false;
    }
    code.set.newLayout = gen8.bytecodeVersion >= 15;
    // Entries and debug records are matched by position, so debug must not be longer than entries.
    for (size_t i = 0; i < code.debug.size(); ++i)
        code.set.locals.push_back({code.set.entries[i].name, code.debug[i].localNames});
    WriteCODE(form.Chunk("CODE"), code.set);
    WriteVARI(form.Chunk("VARI"), code.set);
    WriteFUNC(form.Chunk("FUNC"), code.set);
    *out = form.Build();
    *debugOut = BuildDebugInformation(code);
    // The move comes last because the chunks and the debug information are still built from code
    // above.
    if (codeOut != nullptr) *codeOut = std::move(code);
    return true;
}

} // namespace datapack
