// The texture residency and texture-group built-ins (registered in the Resource group with the newer tool version).
#pragma once

#include "script/BuiltinTable.h"

#include <cstddef>
#include <cstdint>

const BuiltinTableEntry* Graphics_TextureGroupBuiltinTable(size_t* count);
