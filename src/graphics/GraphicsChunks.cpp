/*
 * Brings five chunk loaders under one reader signature. Each reader passes on its payload and
 * length and adds the whole game data image and its size, leaving its own third argument unused.
 * Three also pass a format flag from GeneralInfo, so that has to be filled in before they run.
 */
#include "graphics/GraphicsChunks.h"

#include "datafile/ChunkReading.h"
#include "datafile/GeneralInfo.h"
#include "graphics/Background.h"
#include "graphics/Font.h"
#include "graphics/SpriteTable.h"
#include "graphics/TextureGroups.h"

bool Sprite_Load(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    return Sprite_LoadChunk(payload, length, GameData_Image(), GameData_ImageSize(), GeneralInfo_Get().newerTool);
}

bool Background_Load(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    return Background_LoadChunk(payload, length, GameData_Image(), GameData_ImageSize(), GeneralInfo_Get().newerTool);
}

bool Font_Load(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    // Fonts go by the bytecode version: 16 passes false, 17 passes true.
    return Font_LoadChunk(payload, length, GameData_Image(), GameData_ImageSize(),
                          GeneralInfo_Get().bytecodeVersion >= 17);
}

bool EmbeddedImage_Load(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    return EmbeddedImage_LoadChunk(payload, length, GameData_Image(), GameData_ImageSize());
}

bool TextureGroup_Load(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    return TextureGroup_LoadChunk(payload, length, GameData_Image(), GameData_ImageSize());
}
