// Asset types and the two lookups between asset names and (index, type) pairs that the asset built-ins, the
// tag manager and the named constants use.
#pragma once

#include <cstdint>

enum AssetType : int32_t
{
    ASSET_NONE = -1,
    ASSET_OBJECT = 0,
    ASSET_SPRITE = 1,
    ASSET_SOUND = 2,
    ASSET_ROOM = 3,
    ASSET_BACKGROUND = 4,
    ASSET_PATH = 5,
    ASSET_SCRIPT = 6,
    ASSET_FONT = 7,
    ASSET_TIMELINE = 8,
    ASSET_TILESET = 9,
    ASSET_SHADER = 10,
    ASSET_SEQUENCE = 11,
    ASSET_ANIMCURVE = 12,
};

// The asset's name, or null when the type is unknown or the index names no asset of that type.
const char* Asset_GetName(int32_t index, int32_t type);
// The index of the first kind (in the fixed order of trial) that knows the name, its type through *type; -1 and
// *type untouched when none does. A background reports 9 (tileset) in data files of the newer tool version, 4
// otherwise; a script reports its id (100000 + index).
int32_t Asset_FindByName(const char* name, int32_t* type);
// Installs Asset_FindByName as the asset lookup of the named constants.
void Asset_InstallConstantLookup();
