// The texture residency and texture-group built-ins (registered in the Resource group with the newer tool version).
#pragma once

#include "script/BuiltinTable.h"

#include <cstddef>
#include <cstdint>

const BuiltinTableEntry* Graphics_TextureGroupBuiltinTable(size_t* count);
// The level texture_debug_messages last set.
int32_t Graphics_TextureDebugLevel();
