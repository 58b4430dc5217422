// The skeleton built-ins of the Graphic group and the report of a skeleton sprite whose skeleton did not load.
#pragma once

#include "script/BuiltinTable.h"

#include <cstddef>

const BuiltinTableEntry* Graphics_SkeletonBuiltinTable(size_t* count);
// "Spine Error Detected: <sprite> - <error>", framed by lines of "!", on the diagnostic console; the error counts
// towards the start-up's skeleton errors.
void Sprite_ReportSkeletonError(const char* spriteName, const char* error);
