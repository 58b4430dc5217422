// Bounding-box polygons of a posed skeleton with their rectangle and hit tests, and clipping of triangles by a
// convex clipping polygon.
#include "platform/skeleton/SkeletonRuntime.h"

#include <algorithm>
#include <cfloat>

namespace platform::skeleton {

// Hit tests answer for the pose at the last call, so call this again after the skeleton moves.
// m_polygons and m_boxes run in step: index i names the same box in both. The boxes are borrowed
// and must outlive their use here.
void SkeletonBounds::Update(Skeleton& skeleton, bool rectangle)
{
    m_polygons.clear();
    m_boxes.clear();
    // Limits start reversed, so the first point sets all four.
    float minx = FLT_MAX, miny = FLT_MAX, maxx = -FLT_MAX, maxy = -FLT_MAX;
    for (Slot& slot : skeleton.Slots()) {
        if (slot.attachment == nullptr || slot.attachment->kind != AttachmentKind::BoundingBox) continue;
        const auto* box = static_cast<const BoundingBoxAttachment*>(slot.attachment);
        std::vector<float> poly(box->points.size());
        box->ComputeWorldVertices(*slot.bone, poly.data());
        for (size_t i = 0; i + 1 < poly.size(); i += 2) {
            minx = std::min(minx, poly[i]);
            maxx = std::max(maxx, poly[i]);
            miny = std::min(miny, poly[i + 1]);
            maxy = std::max(maxy, poly[i + 1]);
        }
        m_polygons.push_back(std::move(poly));
        m_boxes.push_back(box);
    }
    // Without the rectangle, the values of an earlier call stay in place.
    if (!rectangle) return;
    // With no boxes the reversed limits would come out as the result, so the rectangle becomes
    // zero.
    if (m_polygons.empty()) {
        minX = minY = maxX = maxY = 0;
    } else {
        minX = minx, minY = miny, maxX = maxx, maxY = maxy;
    }
}

// Counts the edges crossed by a ray from the point towards larger x; an odd count is inside. For
// the square from (0,0) to (4,4), the point (1,2) crosses only the edge at x = 4, while (5,2)
// crosses none.
bool SkeletonBounds::PolygonContains(const std::vector<float>& p, float x, float y)
{
    const size_t n = p.size() / 2;
    bool inside = false;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const float xi = p[i * 2], yi = p[i * 2 + 1], xj = p[j * 2], yj = p[j * 2 + 1];
        // The first test admits only edges with ends on different sides of y, so the division
        // cannot be by zero, and a corner at exactly y is not counted twice.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return n >= 3 && inside;
}

// Tests the outline only: a segment lying wholly inside the polygon gives false, while touching an
// edge's end counts.
bool SkeletonBounds::PolygonIntersectsSegment(const std::vector<float>& p, float x1, float y1, float x2, float y2)
{
    const size_t n = p.size() / 2;
    if (n < 2) return false;
    const float dx = x2 - x1, dy = y2 - y1;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const float ax = p[j * 2], ay = p[j * 2 + 1], bx = p[i * 2], by = p[i * 2 + 1];
        const float ex = bx - ax, ey = by - ay;
        const float denom = dx * ey - dy * ex;
        if (denom == 0) continue; // parallel edges do not count as crossings
        // t is the place along the segment and u along the edge. For (0,0)-(4,0) against an edge
        // from (1,-1) to (1,1), denom is 8, t is 0.25 and u is 0.5: a hit at (1,0).
        const float t = ((ax - x1) * ey - (ay - y1) * ex) / denom;
        const float u = ((ax - x1) * dy - (ay - y1) * dx) / denom;
        if (t >= 0 && t <= 1 && u >= 0 && u <= 1) return true;
    }
    return false;
}

const BoundingBoxAttachment* SkeletonBounds::ContainsPoint(float x, float y) const
{
    // Where boxes overlap, the first in slot order wins.
    for (size_t i = 0; i < m_polygons.size(); ++i)
        if (PolygonContains(m_polygons[i], x, y)) return m_boxes[i];
    return nullptr;
}

const BoundingBoxAttachment* SkeletonBounds::IntersectsSegment(float x1, float y1, float x2, float y2) const
{
    for (size_t i = 0; i < m_polygons.size(); ++i)
        if (PolygonIntersectsSegment(m_polygons[i], x1, y1, x2, y2)) return m_boxes[i];
    return nullptr;
}

// ---------------------------------------------------------------- clipping

void SkeletonClipping::ClipStart(const Slot& slot, const ClippingAttachment& clip)
{
    // Clips do not nest: a start during an active clip is ignored, as is a polygon of fewer than
    // three points.
    if (m_active || clip.points.size() < 6) return;
    m_polygon.resize(clip.points.size());
    clip.ComputeWorldVertices(*slot.bone, m_polygon.data());
    // Counter-clockwise, so that the inside lies to the left of every edge.
    float area = 0;
    const size_t n = m_polygon.size() / 2;
    for (size_t i = 0, j = n - 1; i < n; j = i++)
        area += m_polygon[j * 2] * m_polygon[i * 2 + 1] - m_polygon[i * 2] * m_polygon[j * 2 + 1];
    // area is twice the signed area, negative for clockwise points. Reversing their order turns
    // every edge round; with an odd count the middle point stays.
    if (area < 0)
        for (size_t i = 0; i < n / 2; ++i) {
            std::swap(m_polygon[i * 2], m_polygon[(n - 1 - i) * 2]);
            std::swap(m_polygon[i * 2 + 1], m_polygon[(n - 1 - i) * 2 + 1]);
        }
    m_endSlot = clip.endSlot;
    m_active = true;
}

void SkeletonClipping::ClipEnd(const Slot& slot)
{
    // Meant to be asked for each slot drawn; only the one named by the clipping attachment ends
    // the clip.
    if (m_active && slot.data->index == m_endSlot) ClipEnd();
}

void SkeletonClipping::ClipEnd()
{
    m_active = false;
    // Without edges, ClipTriangles passes triangles on uncut.
    m_polygon.clear();
}

// Cuts each triangle by one polygon edge after another, keeping the part to the left, which is
// right only for a convex polygon. The results replace those of the previous call, and triangles
// share no output points.
void SkeletonClipping::ClipTriangles(const float* vertices, const float* uvs, const uint16_t* indices,
                                     size_t indexCount)
{
    m_vertices.clear();
    m_uvs.clear();
    m_triangles.clear();
    const size_t edges = m_polygon.size() / 2;
    // Work polygons hold x, y, u, v per point.
    for (size_t t = 0; t + 2 < indexCount; t += 3) {
        m_work.clear();
        for (size_t k = 0; k < 3; ++k) {
            const size_t i = indices[t + k];
            m_work.insert(m_work.end(), {vertices[i * 2], vertices[i * 2 + 1], uvs[i * 2], uvs[i * 2 + 1]});
        }
        for (size_t e = 0; e < edges && !m_work.empty(); ++e) {
            const float ax = m_polygon[e * 2], ay = m_polygon[e * 2 + 1];
            const float bx = m_polygon[((e + 1) % edges) * 2], by = m_polygon[((e + 1) % edges) * 2 + 1];
            // Positive to the left of the edge, zero on it; points on the edge are kept.
            auto side = [&](const float* p) { return (bx - ax) * (p[1] - ay) - (by - ay) * (p[0] - ax); };
            m_work2.clear();
            const size_t n = m_work.size() / 4;
            for (size_t i = 0; i < n; ++i) {
                const float* cur = &m_work[i * 4];
                const float* nxt = &m_work[((i + 1) % n) * 4];
                const float sc = side(cur), sn = side(nxt);
                if (sc >= 0) m_work2.insert(m_work2.end(), cur, cur + 4);
                if ((sc >= 0) != (sn >= 0)) {
                    // The two sides differ, so the divisor is not zero: sc = 3 and sn = -1 give
                    // 0.75. Texture coordinates are cut at the same fraction, which keeps the
                    // image in place.
                    const float f = sc / (sc - sn);
                    for (int j = 0; j < 4; ++j)
                        m_work2.push_back(cur[j] + (nxt[j] - cur[j]) * f);
                }
            }
            // The cut polygon becomes the input for the next edge, and both buffers keep their
            // memory.
            m_work.swap(m_work2);
        }
        const size_t n = m_work.size() / 4;
        // Fewer than three points means nothing visible is left. A triangle that would take the
        // point count past 65535 is left out, as the indices have 16 bits.
        if (n < 3 || m_vertices.size() / 2 + n > 65535) continue;
        const uint16_t base = static_cast<uint16_t>(m_vertices.size() / 2);
        for (size_t i = 0; i < n; ++i) {
            m_vertices.insert(m_vertices.end(), {m_work[i * 4], m_work[i * 4 + 1]});
            m_uvs.insert(m_uvs.end(), {m_work[i * 4 + 2], m_work[i * 4 + 3]});
        }
        // A convex piece splits into a fan from its first point: five points give (0,1,2), (0,2,3)
        // and (0,3,4), each shifted by base.
        for (size_t i = 1; i + 1 < n; ++i)
            m_triangles.insert(m_triangles.end(), {base, static_cast<uint16_t>(base + i),
                                                   static_cast<uint16_t>(base + i + 1)});
    }
}

} // namespace platform::skeleton
