// A small anti-aliased rasteriser for the game's vector pictures: white lines of any width and filled polygons,
// drawn into RGBA images as coverage in the alpha channel (the game tints sprites with its theme colours).
#pragma once

#include <vector>

#include "datapack/GraphicsChunks.h"

namespace gameassets {

struct Point
{
    double x = 0, y = 0;
};

// A line from a to b, `width` pixels wide with round ends, at opacity `alpha` (0..1). Coordinates are in pixels
// with (0, 0) the top-left corner of the image, so the centre of pixel (i, j) is (i + 0.5, j + 0.5).
void DrawLine(datapack::Image& image, Point a, Point b, double width, double alpha);
// Lines through the points in order, closed back to the first when `closed` is set.
void DrawPolyline(datapack::Image& image, const std::vector<Point>& points, bool closed, double width, double alpha);
// The inside of the polygon (even-odd rule), at opacity alpha, sampled 4 x 4 times per pixel.
void FillPolygon(datapack::Image& image, const std::vector<Point>& points, double alpha);

// White at that coverage; a pixel keeps the larger of its old and new coverage.
void Cover(datapack::Image& image, int x, int y, double coverage);

} // namespace gameassets
