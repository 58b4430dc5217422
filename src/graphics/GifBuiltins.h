// gif_open, gif_add_surface, gif_save and gif_save_buffer: registered by the library's miscellaneous group
// (for data files of the newer tool version) as placeholders and bound here after that registration.
#pragma once

#include "script/BuiltinTable.h"

#include <cstddef>

const BuiltinTableEntry* Graphics_GifBuiltinTable(size_t* count);
void BindGifFunctions();
