// The skeleton data the skeleton tests share: a one-page atlas with two regions, a skeleton with a body, a hand on
// an arm and a rectangular hit box, two animations and an event, and a skeleton whose only hit box is a
// right-angled triangle (for shapes whose boxes overlap while their polygons do not meet).
#pragma once

#include "datapack/GraphicsChunks.h"

#include <cstdint>

namespace graphicstest {

constexpr uint32_t kSkRed = 0xFF0000FF, kSkGreen = 0xFF00FF00;

inline const char* const kSkeletonAtlas =
    "# one page, two regions\npage skel.png 32 16\nregion body 0 0 16 8\nregion hand 16 0 8 8\n";
// y up in the data: the body is 20 x 10 about the root, the hand sits on the arm 10 to the right, the hit box is
// 16 x 8 about the root.
inline const char* const kSkeletonJson = R"({
 "bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 10, "length": 6}],
 "slots": [{"name": "body", "bone": "root", "attachment": "body", "colour": [1, 0, 0, 1]},
           {"name": "hand", "bone": "arm", "attachment": "hand"},
           {"name": "hit", "bone": "root", "attachment": "box"}],
 "skins": [{"name": "default", "attachments": [
              {"slot": "body", "name": "body", "width": 20, "height": 10},
              {"slot": "hand", "name": "hand", "width": 4, "height": 4},
              {"slot": "hit", "name": "box", "kind": "box", "points": [-8, -4, 8, -4, 8, 4, -8, 4]}]},
           {"name": "big", "attachments": [{"slot": "hand", "name": "fist", "region": "hand"}]}],
 "events": [{"name": "step", "integer": 3, "float": 0.5, "string": "left"}],
 "animations": [
   {"name": "walk", "duration": 1, "bones": [{"bone": "root", "move": [[0, 0, 0], [1, 30, 0]]}],
    "events": [{"time": 0.5, "name": "step"}]},
   {"name": "wave", "duration": 0.5, "bones": [{"bone": "arm", "angle": [[0, 0], [0.5, 90]]}]}]
})";
// In a y-down room the triangle's corners lie at (-10, 10), (10, 10) and (-10, -10) from the skeleton's position:
// it fills the lower left half of its 20 x 20 box, below the diagonal y - Y = x - X.
inline const char* const kTriangleJson = R"({
 "bones": [{"name": "root"}],
 "slots": [{"name": "hit", "bone": "root", "attachment": "tri"}],
 "skins": [{"name": "default", "attachments": [
              {"slot": "hit", "name": "tri", "kind": "box", "points": [-10, -10, 10, -10, -10, 10]}]}]
})";

// The atlas page: the body's region white, the hand's green.
inline datapack::Image SkeletonPageImage()
{
    datapack::Image page(32, 16, 0);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 24; ++x)
            page.At(x, y) = x < 16 ? 0xFFFFFFFF : kSkGreen;
    return page;
}

} // namespace graphicstest
