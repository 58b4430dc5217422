// Drawing vector sprites: the frame's display list walked with clipping layers in the stencil buffer (content
// under n layers is drawn where the stencil holds n), anti-aliasing fringes about one screen pixel wide, and
// solid, gradient and bitmap fills and lines written as triangles into the batch.
#include "core/Console.h"
#include "graphics/PrimitiveDrawing.h"
#include "graphics/Sprite.h"
#include "graphics/VectorSprite.h"
#include "render/DrawingFlags.h"
#include "render/GRDevice.h"
#include "render/Matrix44.h"
#include "render/MatrixStore.h"
#include "render/PlatformTextures.h"
#include "render/QuadWriting.h"
#include "render/RenderStateManager.h"
#include "render/Shaders.h"
#include "render/TextureTable.h"
#include "render/VertexBuilder.h"
#include "render/View2D.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr float kVectorDegToRad = 3.1415927f / 180.0f;

// A 2D affine map: (x, y) -> (a x + c y + tx, b x + d y + ty), the form of the data's transforms.
struct VectorAffine
{
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    // The data hold the matrix row by row, x' = m[0] x + m[1] y + m[2] and y' = m[3] x + m[4] y +
    // m[5], so m[3] becomes b and m[1] becomes c. Swapping those two would turn every rotated
    // shape the wrong way.
    static VectorAffine FromData(const float m[6]) { return VectorAffine{m[0], m[3], m[1], m[4], m[2], m[5]}; }
    void Apply(float x, float y, float* ox, float* oy) const
    {
        *ox = a * x + c * y + tx;
        *oy = b * x + d * y + ty;
    }
    // For offsets such as the fringe vectors, which must be scaled and turned with the shape but
    // not moved by its translation.
    void ApplyLinear(float x, float y, float* ox, float* oy) const
    {
        *ox = a * x + c * y;
        *oy = b * x + d * y;
    }
    // First this map, then `next`.
    VectorAffine Then(const VectorAffine& n) const
    {
        // The order matters: Translate(3, 0).Then(Scale(2, 2)) gives tx = 2 * 3 = 6, while the
        // scale followed by the translation gives tx = 3.
        return VectorAffine{n.a * a + n.c * b, n.b * a + n.d * b, n.a * c + n.c * d,
                            n.b * c + n.d * d, n.a * tx + n.c * ty + n.tx, n.b * tx + n.d * ty + n.ty};
    }
};

VectorAffine Translate(float x, float y)
{
    return VectorAffine{1, 0, 0, 1, x, y};
}
VectorAffine Scale(float x, float y)
{
    return VectorAffine{x, 0, 0, y, 0, 0};
}
// The turn of the sprite drawing: x' = x cos + y sin, y' = -x sin + y cos (degrees).
VectorAffine Turn(float degrees)
{
    const float r = degrees * kVectorDegToRad, c = std::cos(r), s = std::sin(r);
    // Turn(90) sends (1, 0) to (0, -1), which is upwards where y grows down the screen.
    return VectorAffine{c, -s, s, c, 0, 0};
}

struct VectorColour
{
    int32_t v[4]; // red, green, blue, alpha
    // Packs the channels without masking them, so each must already lie in 0..255; a larger or
    // negative value would spill into its neighbours. SolidColour and TexturedColour clamp for
    // this reason.
    uint32_t Word() const
    {
        return uint32_t(v[0]) | (uint32_t(v[1]) << 8) | (uint32_t(v[2]) << 16) | (uint32_t(v[3]) << 24);
    }
};

int32_t Channel(uint32_t word, int i)
{
    return int32_t((word >> (8 * i)) & 0xFF);
}

// How the triangles of one fill are written: the texture (null: untextured 16-byte vertices), the map from
// untransformed positions to texture coordinates, or fixed coordinates for textured solids.
struct VectorPaint
{
    // Being null or not also selects the vertex layout, for the allocation and for the writing
    // alike, so it must not change while a writer uses the paint.
    GRTexture* texture = nullptr;
    // When set, uv is applied to each vertex's untransformed position; otherwise every vertex gets
    // the same u and v.
    bool mapped = false;
    VectorAffine uv;
    float u = 0, v = 0;
    // Packed colours: inner for the body and the fringe's edge on the outline, outer for the
    // fringe's far edge. The rasteriser blends between the two, which gives the soft border.
    uint32_t inner = 0, outer = 0;
};

// The transformed points of one mesh, kept between draws so that a draw allocates nothing.
struct VectorScratch
{
    std::vector<float> points, fringe, fringeSource;
};
// One instance serves every mesh, first for its fill and then for its lines. The contents hold
// only until the next TransformPoints or FringePoints call, so they must be written to the batch
// before that, and shape drawing must not overlap with itself.
VectorScratch& Scratch()
{
    static VectorScratch scratch;
    return scratch;
}

// Turns indexed points into batch vertices for one paint. The paint is held by reference, so it
// must be complete before the first write and outlive the writer.
class VectorWriter
{
public:
    explicit VectorWriter(const VectorPaint& paint) : m_paint(paint) {}

    // Triangles given as point indices into one of two point lists (plain or fringe), in runs of the batch.
    void Triangles(const uint16_t* indices, size_t count, const float* points, const float* sourcePoints,
                   size_t pointCount, uint32_t colour)
    {
        // Rounded down to whole triangles so that no triangle is split between two allocations: a
        // limit of 1000 vertices gives runs of 999.
        const int32_t run = (VertexBuilder_GetMaxVerts() / 3) * 3;
        for (size_t first = 0; first < count; first += size_t(run)) {
            const size_t n = std::min(count - first, size_t(run));
            void* out = Alloc(static_cast<int32_t>(n));
            // Without room in the batch the rest of the list is dropped; runs written before this
            // one stay.
            if (!out) return;
            for (size_t i = 0; i < n; ++i) {
                const size_t k = indices[first + i];
                if (k >= pointCount) {
                    Write(out, i, 0, 0, 0, 0, 0); // an index past the points: a collapsed corner
                    continue;
                }
                // The transformed point gives the position and the untransformed one feeds the
                // texture map, so a texture stays fixed to the shape however the object is moved
                // or scaled.
                Write(out, i, points[2 * k], points[2 * k + 1], sourcePoints[2 * k], sourcePoints[2 * k + 1], colour);
            }
        }
    }
    // Two triangles per outline edge: the edge at the inner colour, the fringe points at the outer one.
    void Fringes(const uint16_t* edges, size_t edgeCount, const float* points, const float* fringePoints,
                 const float* sources, const float* fringeSources, size_t pointCount)
    {
        // Counted in edges, six vertices each, so that an edge's two triangles share an
        // allocation: a limit of 1000 vertices gives 166 edges, or 996 vertices.
        const int32_t run = VertexBuilder_GetMaxVerts() / 6;
        for (size_t first = 0; first < edgeCount; first += size_t(run)) {
            const size_t n = std::min(edgeCount - first, size_t(run));
            void* out = Alloc(static_cast<int32_t>(n * 6));
            if (!out) return;
            size_t w = 0;
            for (size_t e = 0; e < n; ++e) {
                const size_t i0 = edges[2 * (first + e)], i1 = edges[2 * (first + e) + 1];
                // One bad index discards the whole edge. Its six vertices are still written, all
                // at one point and so without area, because their room has been allocated and
                // would otherwise hold stale data.
                if (i0 >= pointCount || i1 >= pointCount) {
                    for (int k = 0; k < 6; ++k)
                        Write(out, w++, 0, 0, 0, 0, 0);
                    continue;
                }
                // The edge and its fringe form a quad, split into (p0, p1, f0) and (f0, p1, f1). A
                // fringe point has the same index as the outline point it belongs to, so i0 and i1
                // address both lists.
                const struct
                {
                    const float* p;
                    const float* s;
                    size_t i;
                    uint32_t c;
                } corners[6] = {{points, sources, i0, m_paint.inner},           {points, sources, i1, m_paint.inner},
                                {fringePoints, fringeSources, i0, m_paint.outer}, {fringePoints, fringeSources, i0, m_paint.outer},
                                {points, sources, i1, m_paint.inner},           {fringePoints, fringeSources, i1, m_paint.outer}};
                for (const auto& k : corners)
                    Write(out, w++, k.p[2 * k.i], k.p[2 * k.i + 1], k.s[2 * k.i], k.s[2 * k.i + 1], k.c);
            }
        }
    }

private:
    // The sizes 24 and 16 are the strides of TexturedVertex and ColourVertex. The test here must
    // stay the same as the one in Write, or vertices would be written in a layout other than the
    // one allocated.
    void* Alloc(int32_t n)
    {
        if (m_paint.texture != nullptr) return VertexBuilder_Alloc(pr_trianglelist, m_paint.texture, 24, n);
        return VertexBuilder_Alloc(pr_trianglelist, GR_GetWhiteTexture(), 16, n);
    }
    void Write(void* out, size_t i, float x, float y, float sx, float sy, uint32_t colour) const
    {
        // Every vertex takes the current draw depth; FringeWidth projects with the same value, so
        // the measured pixel size fits the triangles.
        const float z = GR_GetDrawDepth();
        if (m_paint.texture == nullptr) {
            static_cast<ColourVertex*>(out)[i] = ColourVertex{x, y, z, colour};
            return;
        }
        float u = m_paint.u, v = m_paint.v;
        if (m_paint.mapped) m_paint.uv.Apply(sx, sy, &u, &v);
        static_cast<TexturedVertex*>(out)[i] = TexturedVertex{u, v, colour, x, y, z};
    }
    const VectorPaint& m_paint;
};

struct VectorDrawContext
{
    // Takes sprite coordinates in twentieths of a pixel to room positions; each object's own
    // matrix is applied before it.
    VectorAffine spriteTransform;
    // The same red, green and blue in both, but base has alpha 0. Inner colours are made from draw
    // and outer ones from base, so fringes fade out to transparent.
    VectorColour draw, base;
};

// The fringe width of about one screen pixel for the object transform.
float FringeWidth(const VectorAffine& t)
{
    // The affine map is laid out for row vectors, with the translation in row 3, so the object's
    // matrix stands on the left of the product with the stored matrix.
    Matrix44 object = Matrix44::Identity();
    object.at(0, 0) = t.a;
    object.at(0, 1) = t.b;
    object.at(1, 0) = t.c;
    object.at(1, 1) = t.d;
    object.at(3, 0) = t.tx;
    object.at(3, 1) = t.ty;
    Matrix44 full;
    Matrix44_Multiply(&full, object, GR_GetStoredMatrix(MATRIX_WORLD_VIEW_PROJECTION));
    const GRDisplay& display = GR_Display();
    const float vw = static_cast<float>(display.viewportW), vh = static_cast<float>(display.viewportH);
    const float z = GR_GetDrawDepth();
    auto project = [&](float x, float y, float* px, float* py) {
        const float cx = x * full.at(0, 0) + y * full.at(1, 0) + z * full.at(2, 0) + full.at(3, 0);
        const float cy = x * full.at(0, 1) + y * full.at(1, 1) + z * full.at(2, 1) + full.at(3, 1);
        const float cw = x * full.at(0, 3) + y * full.at(1, 3) + z * full.at(2, 3) + full.at(3, 3);
        // A zero w would divide by zero; using 1 keeps the result finite.
        const float w = cw != 0 ? cw : 1;
        *px = cx / w * vw;
        *py = cy / w * vh;
    };
    float ox, oy, ax, ay, bx, by;
    project(0, 0, &ox, &oy);
    project(1, 0, &ax, &ay);
    project(0, 1, &bx, &by);
    // Projected coordinates run from -1 to 1, two units across the viewport, hence the half. r is
    // then the number of pixels covered by one shape unit along the more stretched axis, and 1 / r
    // the units in a pixel. At 0.05 pixels a unit the width is 20 units, before the antialias
    // level scales it. A transform collapsed to nothing has r = 0 and falls back to 1.
    const float r = 0.5f * std::max(std::hypot(ax - ox, ay - oy), std::hypot(bx - ox, by - oy));
    return (r > 0 ? 1.0f / r : 1.0f) * Graphics_Flags().swfAntialiasLevel;
}

// Combines the style's colour, the draw colour and the object's colour transform, where 256 means
// a factor of one. Each step truncates: channel 128 with draw 255 gives 127, a multiplier of 128
// makes it 63, and an addition of 10 ends at 73. The clamp comes last, so an addition can still
// bring back a channel that was multiplied down to 0.
uint32_t SolidColour(uint32_t k, const VectorColour& with, const int32_t multiply[4], const int32_t add[4])
{
    VectorColour out;
    for (int i = 0; i < 4; ++i)
        out.v[i] = std::clamp(((Channel(k, i) * with.v[i]) / 256) * multiply[i] / 256 + add[i], 0, 255);
    return out.Word();
}

// As SolidColour but without a style colour, since the texture supplies that part. A draw channel
// of 255 with a multiplier of 256 stays exactly 255.
uint32_t TexturedColour(const VectorColour& with, const int32_t multiply[4], const int32_t add[4])
{
    VectorColour out;
    for (int i = 0; i < 4; ++i)
        out.v[i] = std::clamp(with.v[i] * multiply[i] / 256 + add[i], 0, 255);
    return out.Word();
}

// A page entry's texture and its mapping; false when the entry's texture is not valid.
bool EntryTexture(const VectorSpriteData& data, int32_t index, const TexturePageEntry** entry, const CTexture** t)
{
    // The outputs are meaningful only when true is returned; *entry may already be set when a
    // later check fails.
    if (index < 0 || static_cast<size_t>(index) >= data.entries.size() || data.entries[size_t(index)] == nullptr)
        return false;
    *entry = data.entries[size_t(index)];
    if (!Texture_IsValid((*entry)->texture)) return false;
    *t = Texture_Get((*entry)->texture);
    return *t != nullptr && (*t)->texture != nullptr;
}

void SetAddressing(bool clamp)
{
    // States 2 and 3 of sampler 0 are the addressing across and down. The setting stays in force
    // for later fills until DrawVector restores the caller's values.
    RenderStateManager::SetSamplerState(0, 2, clamp ? 1 : 0);
    RenderStateManager::SetSamplerState(0, 3, clamp ? 1 : 0);
}

// Transforms up to kVectorMaxMeshPoints points; false (and nothing) when there are more.
size_t TransformPoints(const std::vector<float>& in, const VectorAffine& t, std::vector<float>& out)
{
    // The returned count is what the writer checks indices against. Mesh indices are 16 bits wide
    // and so reach 65535 at most, which means that the cap of 65536 leaves out no point a triangle
    // could name. A lone trailing coordinate is ignored.
    const size_t n = std::min(in.size() / 2, size_t(kVectorMaxMeshPoints));
    out.resize(n * 2);
    for (size_t i = 0; i < n; ++i)
        t.Apply(in[2 * i], in[2 * i + 1], &out[2 * i], &out[2 * i + 1]);
    return n;
}

// The fringe points (the transformed point plus its fringe vector at the fringe width, turned by the linear part)
// and their untransformed positions for texture coordinates.
void FringePoints(const std::vector<float>& source, const std::vector<float>& vectors, const std::vector<float>& points,
                  const VectorAffine& t, float width, size_t n, std::vector<float>& out, std::vector<float>& outSource)
{
    // n must be the count TransformPoints returned for the same source, as both points and source
    // are read up to it.
    out.resize(n * 2);
    outSource.resize(n * 2);
    for (size_t i = 0; i < n; ++i) {
        // A point without a vector gets a zero offset, so its fringe collapses onto the outline
        // instead of reading past the list.
        const float fx = i * 2 + 1 < vectors.size() ? vectors[2 * i] * width : 0;
        const float fy = i * 2 + 1 < vectors.size() ? vectors[2 * i + 1] * width : 0;
        float dx, dy;
        t.ApplyLinear(fx, fy, &dx, &dy);
        // With a vector of (1, 0), a width of 20 and a scale of 0.05 the fringe point lies 20 *
        // 0.05 = 1 pixel out.
        out[2 * i] = points[2 * i] + dx;
        out[2 * i + 1] = points[2 * i + 1] + dy;
        // The same offset in untransformed units lets gradients and bitmaps run on smoothly into
        // the fringe.
        outSource[2 * i] = source[2 * i] + fx;
        outSource[2 * i + 1] = source[2 * i + 1] + fy;
    }
}

} // namespace

namespace {

// What stays the same for all meshes of one placed object. The pointers are borrowed and need to
// last only for one DrawVectorObject call.
struct VectorShapeArgs
{
    const VectorSpriteData* data;
    const VectorPlacedObject* object;
    VectorAffine transform;
    float fringeWidth;
    bool antiAlias;
    bool texturedSolids;
    GRTexture* solidTexture;
    float solidU, solidV;
    const VectorDrawContext* context;
};

// Paints one fill style; false when the style draws nothing, with *endSubShape when the rest of the sub-shape
// is left out (a page entry without a valid texture).
bool PaintFill(const VectorShapeArgs& a, const VectorFillStyle& f, VectorPaint* paint, bool* endSubShape)
{
    const VectorPlacedObject& o = *a.object;
    // Takes gradient space to texture space: x / 32768 + 0.5 sends -16384 to 0, 0 to 0.5 and 16384
    // to 1.
    const VectorAffine norm = Scale(1.0f / 32768.0f, 1.0f / 32768.0f).Then(Translate(0.5f, 0.5f));
    if (f.type == VECTOR_FILL_SOLID) {
        // Solids leave `mapped` false, so when they are textured every vertex samples the single
        // point solidU, solidV.
        paint->inner = SolidColour(f.colour, a.context->draw, o.multiply, o.add);
        paint->outer = SolidColour(f.colour, a.context->base, o.multiply, o.fringeAdd);
        paint->texture = a.texturedSolids ? a.solidTexture : nullptr;
        paint->u = a.solidU;
        paint->v = a.solidV;
        return true;
    }
    if (f.type == VECTOR_FILL_GRADIENT) {
        const VectorAffine gradient = VectorAffine::FromData(f.m);
        if (f.entryIndex >= 0) {
            const TexturePageEntry* e;
            const CTexture* t;
            if (!EntryTexture(*a.data, f.entryIndex, &e, &t)) {
                *endSubShape = true;
                return false;
            }
            const float tw = static_cast<float>(t->texture->width), th = static_cast<float>(t->texture->height);
            // Squeezes 0..1 into the entry's rectangle on its page, from the first texel to the
            // start of the last. With sourceX 64, sourceWidth 256 and a page 1024 wide, 0 becomes
            // 64 / 1024 and 1 becomes (64 + 255) / 1024.
            paint->uv = gradient.Then(norm)
                            .Then(Scale((e->sourceWidth - 1) / tw, (e->sourceHeight - 1) / th))
                            .Then(Translate(e->sourceX / tw, e->sourceY / th));
            paint->texture = t->texture;
        } else {
            GRTexture* ramp = Texture_GetGRTexture(f.rampTexture);
            // A missing ramp leaves out this fill alone; *endSubShape stays false, so the mesh's
            // lines and the following meshes are still drawn.
            if (ramp == nullptr) return false;
            paint->uv = gradient.Then(norm);
            paint->texture = ramp;
        }
        // Positions beyond the gradient's ends take the colour at its edge instead of starting
        // over.
        SetAddressing(true);
    } else if (f.type == VECTOR_FILL_BITMAP) {
        // Covers both an id that was not found (-1) and an index past the items.
        if (f.bitmapItem < 0 || static_cast<size_t>(f.bitmapItem) >= a.data->items.size()) return false;
        const VectorItem& bitmap = a.data->items[size_t(f.bitmapItem)];
        const VectorAffine fill = VectorAffine::FromData(f.m);
        if (bitmap.entryIndex >= 0) {
            const TexturePageEntry* e;
            const CTexture* t;
            if (!EntryTexture(*a.data, bitmap.entryIndex, &e, &t)) {
                *endSubShape = true;
                return false;
            }
            const float tw = static_cast<float>(t->texture->width), th = static_cast<float>(t->texture->height);
            // The fill matrix gives positions in the bitmap's full size, while the page may hold
            // it at another size. With fullWidth 128 and sourceWidth 64, position 128 becomes 64;
            // then sourceX is added and the sum divided by the page width. A full size of 0 counts
            // as 1 to avoid dividing by zero.
            const float fw = e->fullWidth > 0 ? e->fullWidth : 1, fh = e->fullHeight > 0 ? e->fullHeight : 1;
            paint->uv = fill.Then(Scale(e->sourceWidth / fw, e->sourceHeight / fh))
                            .Then(Translate(static_cast<float>(e->sourceX), static_cast<float>(e->sourceY)))
                            .Then(Scale(1.0f / tw, 1.0f / th));
            paint->texture = t->texture;
        } else {
            GRTexture* t = Texture_GetGRTexture(bitmap.texture);
            if (t == nullptr) return false;
            // A bitmap with a texture of its own fills it entirely, so pixel positions need only
            // be divided by its size.
            paint->uv = fill.Then(Scale(1.0f / t->width, 1.0f / t->height));
            paint->texture = t;
        }
        SetAddressing(f.bitmapKind == 1 || f.bitmapKind == 3);
    } else {
        return false;
    }
    // Reached by gradients and bitmaps alone, as solids return earlier and unknown types paint
    // nothing.
    paint->mapped = true;
    paint->inner = TexturedColour(a.context->draw, o.multiply, o.add);
    paint->outer = TexturedColour(a.context->base, o.multiply, o.fringeAdd);
    return true;
}

void DrawVectorShape(const VectorShapeArgs& a, const VectorItem& item)
{
    // A bitmap item has no geometry: placed directly it draws nothing, and it shows only through a
    // shape's bitmap fill.
    if (item.kind != VECTOR_ITEM_SHAPE) return;
    VectorScratch& s = Scratch();
    for (const VectorSubShape& sub : item.subShapes) {
        // Within a mesh the order is fill fringe, fill, line fringe, line, so the line covers the
        // fill's border; later meshes lie over earlier ones.
        for (const VectorMesh& mesh : sub.meshes) {
            bool endSubShape = false;
            if (mesh.fillStyle != -1 && !mesh.fillTriangles.empty()) {
                // An oversized fill skips the whole mesh, its lines included, and goes on with the
                // next one.
                if (mesh.fillVertices.size() / 2 > size_t(kVectorMaxMeshPoints)) {
                    DebugConsole->Output("SWF subshape has too many verts!!");
                    continue;
                }
                const bool fringes = a.antiAlias && !mesh.fillFringe.empty();
                if (fringes && mesh.fillFringe.size() / 2 > size_t(kVectorMaxMeshPoints)) {
                    DebugConsole->Output("SWF subshape has too many aa verts!!");
                    continue;
                }
                const size_t n = TransformPoints(mesh.fillVertices, a.transform, s.points);
                // An index outside the style table leaves out the fill but not the lines. The cast
                // turns negative values into huge ones, so this one comparison covers both ends.
                if (static_cast<size_t>(mesh.fillStyle) < sub.fills.size()) {
                    VectorPaint paint;
                    if (PaintFill(a, sub.fills[size_t(mesh.fillStyle)], &paint, &endSubShape)) {
                        VectorWriter writer(paint);
                        if (fringes) {
                            FringePoints(mesh.fillVertices, mesh.fillFringe, s.points, a.transform, a.fringeWidth, n,
                                         s.fringe, s.fringeSource);
                            writer.Fringes(mesh.fillFringeEdges.data(), mesh.fillFringeEdges.size() / 2,
                                           s.points.data(), s.fringe.data(), mesh.fillVertices.data(),
                                           s.fringeSource.data(), n);
                        }
                        writer.Triangles(mesh.fillTriangles.data(), mesh.fillTriangles.size(), s.points.data(),
                                         mesh.fillVertices.data(), n, paint.inner);
                    }
                }
            }
            // Leaves the mesh loop before this mesh's lines are drawn; the next sub-shape starts
            // afresh.
            if (endSubShape) break;
            if (mesh.lineColour != -1 && !mesh.lineTriangles.empty() &&
                static_cast<size_t>(mesh.lineColour) < sub.lineColours.size()) {
                // Overwrites the fill's transformed points, which is possible because the fill's
                // vertices are already in the batch.
                const size_t n = TransformPoints(mesh.lineVertices, a.transform, s.points);
                VectorPaint paint;
                const uint32_t k = sub.lineColours[size_t(mesh.lineColour)];
                paint.inner = SolidColour(k, a.context->draw, a.object->multiply, a.object->add);
                paint.outer = SolidColour(k, a.context->base, a.object->multiply, a.object->fringeAdd);
                paint.texture = a.texturedSolids ? a.solidTexture : nullptr;
                paint.u = a.solidU;
                paint.v = a.solidV;
                VectorWriter writer(paint);
                if (a.antiAlias && !mesh.lineFringe.empty()) {
                    FringePoints(mesh.lineVertices, mesh.lineFringe, s.points, a.transform, a.fringeWidth, n, s.fringe,
                                 s.fringeSource);
                    writer.Fringes(mesh.lineFringeEdges.data(), mesh.lineFringeEdges.size() / 2, s.points.data(),
                                   s.fringe.data(), mesh.lineVertices.data(), s.fringeSource.data(), n);
                }
                writer.Triangles(mesh.lineTriangles.data(), mesh.lineTriangles.size(), s.points.data(),
                                 mesh.lineVertices.data(), n, paint.inner);
            }
        }
    }
}

void DrawVectorObject(const VectorSpriteData& data, const VectorPlacedObject& object, const VectorDrawContext& context,
                      bool antiAlias)
{
    VectorShapeArgs a;
    a.data = &data;
    a.object = &object;
    // The object's placement comes first and the sprite's second, so a placement is scaled and
    // turned together with the whole sprite.
    a.transform = VectorAffine::FromData(object.m).Then(context.spriteTransform);
    a.antiAlias = antiAlias;
    // Measured per object, because its own scale changes how many shape units make up a pixel.
    // Without anti-aliasing the value is not used.
    a.fringeWidth = antiAlias ? FringeWidth(a.transform) : 1.0f;
    a.context = &context;
    a.texturedSolids = false;
    a.solidTexture = nullptr;
    a.solidU = a.solidV = 0;
    // With a shader requested, solids are written as textured vertices like the other fills,
    // sampling the top-left corner of the sprite's first page entry. Without a shader or a valid
    // entry they stay untextured.
    if (Shader_Requested() != nullptr && !data.entries.empty() && data.entries[0] != nullptr &&
        Texture_IsValid(data.entries[0]->texture)) {
        const CTexture* t = Texture_Get(data.entries[0]->texture);
        if (t != nullptr && t->texture != nullptr) {
            a.texturedSolids = true;
            a.solidTexture = t->texture;
            a.solidU = data.entries[0]->sourceX / static_cast<float>(t->texture->width);
            a.solidV = data.entries[0]->sourceY / static_cast<float>(t->texture->height);
        }
    }
    if (!object.drawn || object.item < 0 || static_cast<size_t>(object.item) >= data.items.size()) return;
    DrawVectorShape(a, data.items[size_t(object.item)]);
}

} // namespace

// Draws one frame by walking its display list in order. An object with a clipDepth above 0 is a
// clipping layer: its shape is counted into the stencil and limits the objects after it, up to and
// including that depth. The list is expected in ascending depth, since a layer that has been taken
// out does not come back.
void CSprite::DrawVector(int32_t frame, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                         float angle, uint32_t colour, float alpha)
{
    if (!m_vector || m_vector->items.empty() || m_vector->frames.empty()) return;
    const VectorSpriteData& data = *m_vector;
    // The old states are read before anything changes and put back at the end, so a return added
    // in between would leak stencil and write settings into later drawing. The saved colour and
    // depth writes also serve the visible content below.
    const uint32_t savedAddressU = RenderStateManager::GetSamplerState(0, 2);
    const uint32_t savedAddressV = RenderStateManager::GetSamplerState(0, 3);
    const uint32_t savedRef = RenderStateManager::GetRenderState(RS_StencilRef);
    const uint32_t savedStencil = RenderStateManager::GetRenderState(RS_StencilEnable);
    const uint32_t savedFunc = RenderStateManager::GetRenderState(RS_StencilFunc);
    const uint32_t savedPass = RenderStateManager::GetRenderState(RS_StencilPass);
    const uint32_t savedColourWrite = RenderStateManager::GetRenderState(RS_ColorWriteEnable);
    const uint32_t savedDepthWrite = RenderStateManager::GetRenderState(RS_ZWriteEnable);

    VectorDrawContext context;
    const uint32_t a = quads::AlphaByte(alpha);
    for (int i = 0; i < 3; ++i)
        context.draw.v[i] = context.base.v[i] = Channel(colour, i);
    context.draw.v[3] = static_cast<int32_t>(a);
    context.base.v[3] = 0;
    const int32_t count = static_cast<int32_t>(data.frames.size());
    // Wraps any frame number into the list: with 5 frames, 7 gives 2, and -1 leaves a remainder of
    // -1 that becomes 4.
    int32_t f = frame % count;
    if (f < 0) f += count;
    // The origin is given in pixels and divided by 0.05 to match the shape units. With xorigin 16
    // the shift is -320, so a point at 520 becomes 200 and, at xscale 2, lands 200 * 0.1 = 20
    // pixels from x before the turn. Shifting first makes the origin the centre of scaling and
    // turning.
    context.spriteTransform = Translate(-xorigin / kVectorTwip, -yorigin / kVectorTwip)
                                  .Then(Scale(xscale * kVectorTwip, yscale * kVectorTwip))
                                  .Then(Turn(angle))
                                  .Then(Translate(x, y));

    // Passing 0 for both write settings makes a pass that changes the stencil alone; the saved
    // values bring visible drawing back.
    auto stencilPass = [&](uint32_t func, uint32_t pass, uint32_t colourWrite, uint32_t depthWrite) {
        RenderStateManager::SetRenderState(RS_StencilFunc, func);
        RenderStateManager::SetRenderState(RS_StencilPass, pass);
        RenderStateManager::SetRenderState(RS_ColorWriteEnable, colourWrite);
        RenderStateManager::SetRenderState(RS_ZWriteEnable, depthWrite);
    };
    // The open clipping layers, as pointers into the frame's object list, which does not change
    // during the draw. Their number is the stencil value that visible content must match.
    std::vector<const VectorPlacedObject*> layers;
    bool allowAA = true;
    const bool globalAA = Graphics_Flags().swfAntialias;
    for (const VectorPlacedObject& object : data.frames[size_t(f)].objects) {
        // A layer with clipDepth 5 still covers an object at depth 5 and is taken out by one at
        // depth 6. After an erase the next layer has moved into slot i, so i advances only when a
        // layer is kept.
        for (size_t i = 0; i < layers.size();) {
            if (layers[i]->clipDepth >= object.depth) {
                ++i;
                continue;
            }
            // The layer is drawn again, decrementing, which takes its increments back out of the stencil.
            stencilPass(8, 8, 0, 0);
            DrawVectorObject(data, *layers[i], context, false);
            // The size is read before the erase, so one less is the number of layers left. Content
            // then matches wherever all of those overlap.
            RenderStateManager::SetRenderState(RS_StencilRef, static_cast<uint32_t>(layers.size() - 1));
            stencilPass(3, 1, savedColourWrite, savedDepthWrite);
            layers.erase(layers.begin() + long(i));
            allowAA = true;
        }
        if (object.clipDepth > 0) {
            layers.push_back(&object);
            RenderStateManager::SetRenderState(RS_StencilEnable, 1);
            // Each new layer adds to the stencil, so where two layers overlap it holds 2 and
            // content under both is drawn there only.
            stencilPass(8, 7, 0, 0);
            // Fringes would extend the mask beyond its outline. Layers are also removed without
            // them, and the two passes must cover the same pixels for the counts to cancel.
            allowAA = false;
        }
        // With no layer open nothing is clipped, so the stencil test is switched off.
        if (layers.empty()) {
            RenderStateManager::SetRenderState(RS_StencilEnable, 0);
            allowAA = true;
        }
        DrawVectorObject(data, object, context, allowAA && globalAA);
        if (object.clipDepth > 0) {
            // Only after the layer's own shape has been counted does the reference rise to include
            // it, for the objects that follow.
            RenderStateManager::SetRenderState(RS_StencilRef, static_cast<uint32_t>(layers.size()));
            stencilPass(3, 1, savedColourWrite, savedDepthWrite);
            allowAA = true;
        }
    }
    // Layers still open when the list ends are taken back out as well, so the stencil is left as
    // it was found for the next sprite. Each pass only subtracts, so their order does not matter.
    if (!layers.empty()) {
        stencilPass(8, 8, 0, 0);
        for (const VectorPlacedObject* layer : layers)
            DrawVectorObject(data, *layer, context, false);
    }
    RenderStateManager::SetSamplerState(0, 2, savedAddressU);
    RenderStateManager::SetSamplerState(0, 3, savedAddressV);
    RenderStateManager::SetRenderState(RS_StencilRef, savedRef);
    RenderStateManager::SetRenderState(RS_StencilEnable, savedStencil);
    RenderStateManager::SetRenderState(RS_StencilFunc, savedFunc);
    RenderStateManager::SetRenderState(RS_StencilPass, savedPass);
    RenderStateManager::SetRenderState(RS_ColorWriteEnable, savedColourWrite);
    RenderStateManager::SetRenderState(RS_ZWriteEnable, savedDepthWrite);
}

void CSprite::DrawVectorTiled(int32_t frame, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                              float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                              float alpha)
{
    // A zero scale shows nothing and would also give tiles without size.
    if (xscale == 0 || yscale == 0) return;
    const float w = std::fabs(xscale) * m_width, h = std::fabs(yscale) * m_height;
    // The distance from a tile's left edge to its origin. With width 100 and origin 20 it is 20 at
    // scale 1; mirrored at scale -1 it is -20 + 100 = 80, as the sprite then reaches 80 to the
    // left.
    const float ox = m_xorigin * xscale + (xscale < 0 ? w : 0);
    const float oy = m_yorigin * yscale + (yscale < 0 ? h : 0);
    float firstX = x, firstY = y;
    int32_t columns = 1, rows = 1;
    if (htiled && w > 0) {
        // Finds where the tile grid falls against the area's left edge and starts at or before
        // that edge. With w = 100 a remainder of 30 becomes -70, and the added ox turns the tile's
        // left edge back into an origin position.
        const float s = FloatWrap(x - areaLeft - ox, w);
        firstX = ox + areaLeft + (s > 0 ? s - w : s);
        // The extra column makes up for the part of the first tile outside the area: 250 wide with
        // tiles of 100 gives 3 + 1 = 4, reaching from -70 to 330.
        columns = static_cast<int32_t>(std::ceil(areaWidth / w)) + 1;
    }
    if (vtiled && h > 0) {
        const float t = FloatWrap(y - areaTop - oy, h);
        firstY = oy + areaTop + (t > 0 ? t - h : t);
        rows = static_cast<int32_t>(std::ceil(areaHeight / h)) + 1;
    }
    // An axis that is not tiled keeps its single row or column at the given position. Tiles step
    // by the unsigned size, so mirrored sprites also run rightwards and down.
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c)
            DrawVector(frame, static_cast<float>(m_xorigin), static_cast<float>(m_yorigin), firstX + c * w,
                       firstY + r * h, xscale, yscale, 0, colour, alpha);
}
