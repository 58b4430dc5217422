// The game's assets, made at build time from the readable descriptions under game/assets: the sprites (glyph strips
// rendered with FreeType, vector pictures drawn by our own anti-aliased rasteriser, collision masks), the sounds
// (synthesised and encoded to Ogg Vorbis) and the distortion shader. Every function reads its description from
// assetsDir and reports a failure with a message that names the file and the entry at fault.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datapack/AudioChunks.h"
#include "datapack/GraphicsChunks.h"
#include "datapack/ShaderChunks.h"

namespace gameassets {

struct SpriteSet
{
    std::vector<datapack::Image> images;                        // every frame image, packed later by the caller
    std::vector<std::optional<datapack::SpriteRecord>> sprites; // at the game's fixed sprite indices; gaps empty
    std::vector<std::string> names;                             // sprite names, same indices ("" for gaps)
};
// The records' frames name images by their position in `images`. The glyph strips need their frames packed with
// transparent borders trimmed (datapack::PackImages with trim), since a proportional sprite font takes each
// glyph's width from its frame's page entry.
bool BuildSprites(const std::string& assetsDir, SpriteSet* out, std::string* error);

struct SoundSet
{
    std::vector<datapack::Sound> sounds;     // sound records 0..17 in the game's roles
    std::vector<std::vector<uint8_t>> audio; // the AUDO entries the records point at (Ogg Vorbis files)
};
bool BuildSounds(const std::string& assetsDir, SoundSet* out, std::string* error);

// Shader 0, the distortion shader, as a datapack shader entry (GLSL sources read from assetsDir/shaders/).
bool BuildShaders(const std::string& assetsDir, std::vector<datapack::ShaderEntry>* out, std::string* error);

} // namespace gameassets
