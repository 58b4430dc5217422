// Writer of the PATH chunk (paths and their control points).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datapack/FormWriter.h"

namespace datapack {

struct PathControlPoint
{
    float x = 0.0f;
    float y = 0.0f;
    float speed = 100.0f;
};

struct Path
{
    bool present = true; // false leaves an empty slot (offset 0) at this index
    std::string name;
    int32_t kind = 0; // 1 smooth curve, anything else straight
    bool closed = false;
    int32_t precision = 4;
    std::vector<PathControlPoint> points;
};

void WritePATH(FormWriter& form, const std::vector<Path>& paths);

} // namespace datapack
