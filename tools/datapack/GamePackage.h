// The game's data file, built from its manifest folder: general record, options, scripts, code names, the
// script-file bodies, objects and rooms from the manifest; sprites, sounds and the shader from the generated
// assets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datapack/AudioChunks.h"
#include "datapack/GraphicsChunks.h"
#include "datapack/ShaderChunks.h"

namespace datapack {

struct AssembledCode;

// The generated assets (tools/gameassets makes them from the same folder): sprite frames, packed here onto one
// texture page with their transparent borders trimmed, the sprite records naming them by position, the sounds with
// their audio entries, and the shaders.
struct GameAssetData
{
    std::vector<Image> images;
    std::vector<std::optional<SpriteRecord>> sprites;
    std::vector<Sound> sounds;
    std::vector<std::vector<uint8_t>> audio;
    std::vector<ShaderEntry> shaders;
};

bool BuildGameDataFile(const std::string& manifestFolder, std::vector<uint8_t>* out, std::string* error,
                       const GameAssetData* assets = nullptr);

// A game whose code is bytecode: the manifest's rooms, objects and scripts as above, and the code of every code
// entry from the folder's assembly text (code.asm, one block per entry, CodeAssembly.h), written as the CODE,
// VARI and FUNC chunks; debugOut gets the matching debug-information file. Assets as above (the command adds the
// sprites of the folder's sprites.json when it has one). codeOut, when given, gets the assembled entries in code
// index order (their lines in the assembly text among them).
bool BuildBytecodeGameFile(const std::string& manifestFolder, std::vector<uint8_t>* out,
                           std::vector<uint8_t>* debugOut, std::string* error,
                           const GameAssetData* assets = nullptr, AssembledCode* codeOut = nullptr);

} // namespace datapack
