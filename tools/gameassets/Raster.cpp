/*
 * Draws anti-aliased white shapes by working out how much of each pixel a shape covers and storing
 * that as alpha. Lines get their coverage from the distance between pixel centre and segment,
 * polygons from counting sample points inside. Both end in Cover, which clips to the image and
 * keeps the larger alpha, so the order of drawing does not matter and overlapping strokes do not
 * add up.
 */
#include "gameassets/Raster.h"

#include <algorithm>
#include <cmath>

namespace gameassets {

void Cover(datapack::Image& image, int x, int y, double coverage)
{
    if (x < 0 || y < 0 || x >= image.width || y >= image.height || coverage <= 0) return;
    // Half coverage gives 127.5, which rounds to 128.
    const uint32_t a = static_cast<uint32_t>(std::lround(std::min(1.0, coverage) * 255.0));
    uint32_t& p = image.At(x, y);
    if (a > (p >> 24)) p = (a << 24) | 0xFFFFFFu;
}

namespace {

// Distance from p to the segment ab.
double SegmentDistance(Point p, Point a, Point b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    // t is the position of the nearest point along the segment, 0 at a and 1 at b. When both ends
    // coincide it stays 0, so the distance is to a single point and the line becomes a dot.
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double cx = a.x + t * dx - p.x, cy = a.y + t * dy - p.y;
    return std::sqrt(cx * cx + cy * cy);
}

} // namespace

void DrawLine(datapack::Image& image, Point a, Point b, double width, double alpha)
{
    const double half = std::max(width, 0.0) / 2;
    // Lines thinner than a pixel keep a pixel's footprint and fade instead, so they never break up.
    const double reach = std::max(half, 0.5);
    const double fade = std::min(1.0, std::max(width, 0.0)) * alpha;
    // The extra pixel on each side leaves room for the soft edge, which extends half a pixel
    // beyond reach.
    const int x0 = static_cast<int>(std::floor(std::min(a.x, b.x) - reach - 1));
    const int x1 = static_cast<int>(std::ceil(std::max(a.x, b.x) + reach + 1));
    const int y0 = static_cast<int>(std::floor(std::min(a.y, b.y) - reach - 1));
    const int y1 = static_cast<int>(std::ceil(std::max(a.y, b.y) + reach + 1));
    for (int y = std::max(0, y0); y <= std::min(image.height - 1, y1); ++y)
        for (int x = std::max(0, x0); x <= std::min(image.width - 1, x1); ++x) {
            const double d = SegmentDistance(Point{x + 0.5, y + 0.5}, a, b);
            // Falls from 1 to 0 across one pixel centred on the edge: at width 3 reach is 1.5, so
            // a distance of 1 gives 1 and 1.75 gives 0.25.
            const double coverage = std::clamp(reach + 0.5 - d, 0.0, 1.0);
            Cover(image, x, y, coverage * fade);
        }
}

void DrawPolyline(datapack::Image& image, const std::vector<Point>& points, bool closed, double width, double alpha)
{
    if (points.size() == 1) DrawLine(image, points[0], points[0], width, alpha);
    for (size_t i = 0; i + 1 < points.size(); ++i)
        DrawLine(image, points[i], points[i + 1], width, alpha);
    // With two points the closing line would only retrace the first.
    if (closed && points.size() > 2) DrawLine(image, points.back(), points.front(), width, alpha);
}

void FillPolygon(datapack::Image& image, const std::vector<Point>& points, double alpha)
{
    if (points.size() < 3) return;
    constexpr int kSub = 4;
    std::vector<double> crossings;
    for (int y = 0; y < image.height; ++y) {
        std::vector<int> hits(static_cast<size_t>(image.width), 0);
        for (int sy = 0; sy < kSub; ++sy) {
            const double py = y + (sy + 0.5) / kSub;
            crossings.clear();
            for (size_t i = 0; i < points.size(); ++i) {
                const Point& p = points[i];
                const Point& q = points[(i + 1) % points.size()];
                // Each edge includes its lower y and excludes its higher one, so a vertex shared
                // by two edges is not counted twice on a passing scanline. Horizontal edges never
                // match, which keeps the division below from meeting zero.
                if ((p.y <= py && q.y > py) || (q.y <= py && p.y > py))
                    crossings.push_back(p.x + (py - p.y) / (q.y - p.y) * (q.x - p.x));
            }
            std::sort(crossings.begin(), crossings.end());
            // Sorted crossings pair up as entry and exit, which gives the even-odd rule.
            for (size_t k = 0; k + 1 < crossings.size(); k += 2)
                for (int x = 0; x < image.width; ++x)
                    for (int sx = 0; sx < kSub; ++sx) {
                        const double px = x + (sx + 0.5) / kSub;
                        // For a span starting at x = 2.5, pixel 2 has its samples at 2.625 and
                        // 2.875 inside, so four sub-rows give 8 of 16 hits, or half coverage.
                        if (px >= crossings[k] && px < crossings[k + 1]) ++hits[static_cast<size_t>(x)];
                    }
        }
        for (int x = 0; x < image.width; ++x)
            Cover(image, x, y, alpha * hits[static_cast<size_t>(x)] / double(kSub * kSub));
    }
}

} // namespace gameassets
