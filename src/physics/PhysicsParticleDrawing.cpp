// Physics particles drawn as sprite quads: six vertices per particle in the textured format, requested from the
// vertex batcher in chunks of whole quads.
#include <cmath>
#include <vector>

#include "graphics/PrimitiveDrawing.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"
#include "physics/PhysicsParticles.h"
#include "physics/PhysicsWorld.h"
#include "render/TextureTable.h"
#include "render/VertexBuilder.h"
#include "render/View2D.h"

namespace {

// Turns physics particles into textured triangles for the vertex batcher. Each draw method first
// resolves the sprite frame into this struct and gathers the indices of the matching particles,
// then hands both to EmitParticleQuads with two callbacks, one placing a quad's corners and one
// giving its colour. The sprite pointer travels separately because the corner maths also needs the
// sprite's origin. The index list is refilled on each call that finds a drawable frame.
struct ParticleQuadSource
{
    TexturePageEntry* entry;
    const CTexture* texture;
    float u0, v0, u1, v1;
};

// The sprite frame's entry and texture; false when there is nothing to draw with.
bool ParticleSpriteFrame(int32_t sprite, int32_t subImage, ParticleQuadSource* out, const CSprite** spriteOut)
{
    const CSprite* s = Sprite_Get(sprite);
    if (s == nullptr || s->FrameCount() <= 0) return false;
    // The remainder keeps the sign of subImage, so negative values are lifted back into range:
    // with 4 frames, 5 gives 1 and -1 gives 3.
    int32_t frame = subImage % s->FrameCount();
    if (frame < 0) frame += s->FrameCount();
    TexturePageEntry* entry = s->FrameEntry(frame);
    if (entry == nullptr || !Texture_IsValid(entry->texture)) return false;
    const CTexture* texture = Texture_Get(entry->texture);
    if (texture == nullptr) return false;
    // A zero size would collapse the quad to nothing. The 1 is written through the pointer into
    // the entry itself, not into a local copy.
    if (entry->targetWidth == 0) entry->targetWidth = 1;
    if (entry->targetHeight == 0) entry->targetHeight = 1;
    out->entry = entry;
    out->texture = texture;
    // Texels become texture coordinates: with a texelWidth of 1/256, a sourceX of 64 gives a u0 of
    // 0.25.
    out->u0 = entry->sourceX * texture->texelWidth;
    out->v0 = entry->sourceY * texture->texelHeight;
    out->u1 = (entry->sourceX + entry->sourceWidth) * texture->texelWidth;
    out->v1 = (entry->sourceY + entry->sourceHeight) * texture->texelHeight;
    *spriteOut = s;
    return true;
}

// One shared bit between mask and flags is enough, and a particle without flags passes whatever
// the mask. Category 0 accepts any user value, so particles whose user value is 0 cannot be picked
// out on their own.
bool ParticleSelected(uint32_t flags, int32_t user, uint32_t mask, int32_t category)
{
    return (flags == 0 || (mask & flags) != 0) && (category == 0 || category == user);
}

// Writes the quads of the selected particles; corner(i, k) gives corner k (0 left-top, 1 right-top, 2 right-bottom,
// 3 left-bottom) of particle i.
template <typename Corner, typename Colour>
void EmitParticleQuads(const std::vector<int32_t>& selected, const ParticleQuadSource& src, Corner&& corner,
                       Colour&& colourOf)
{
    int32_t chunk = VertexBuilder_GetMaxVerts();
    // Rounded down to whole quads: 1000 vertices become 996, or 166 quads. Below 6 the loop would
    // take 0 quads a pass and never end, hence the return.
    chunk -= chunk % 6;
    if (chunk < 6) return;
    const float z = GR_GetDrawDepth();
    const float us[4] = {src.u0, src.u1, src.u1, src.u0};
    const float vs[4] = {src.v0, src.v0, src.v1, src.v1};
    // Two triangles sharing the diagonal from left-top to right-bottom.
    static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
    size_t next = 0;
    while (next < selected.size()) {
        // The last chunk takes what is left: 400 particles at 166 quads a chunk go out as 166, 166
        // and 68.
        const size_t quads = std::min(selected.size() - next, static_cast<size_t>(chunk / 6));
        auto* v = static_cast<TexturedVertex*>(
            VertexBuilder_Alloc(pr_trianglelist, src.texture->texture, 24, static_cast<int>(quads * 6)));
        if (v == nullptr) return;
        for (size_t q = 0; q < quads; ++q) {
            const int32_t i = selected[next + q];
            const uint32_t colour = colourOf(i);
            // The four corners are worked out once per particle, then reused by its six vertices.
            float cx[4], cy[4];
            for (int k = 0; k < 4; ++k)
                corner(i, k, &cx[k], &cy[k]);
            for (int k = 0; k < 6; ++k) {
                const int c = kOrder[k];
                *v++ = TexturedVertex{us[c], vs[c], colour, cx[c], cy[c], z};
            }
        }
        next += quads;
    }
}

// Indices come out in ascending order, which is also the order the quads are written in.
void SelectParticles(CPhysicsParticles& particles, uint32_t mask, int32_t category, std::vector<int32_t>* selected)
{
    selected->clear();
    const uint32_t* flags = particles.Flags();
    const int32_t* user = particles.UserData();
    for (int32_t i = 0; i < particles.Count(); ++i)
        if (ParticleSelected(flags[i], user[i], mask, category)) selected->push_back(i);
}

// The frame to draw with and the particles to draw; false when there is nothing to draw.
bool PrepareParticleQuads(CPhysicsParticles& particles, uint32_t mask, int32_t category, int32_t sprite,
                          int32_t subImage, ParticleQuadSource* src, const CSprite** spriteOut,
                          std::vector<int32_t>* selected)
{
    // The frame is checked first, so an undrawable sprite costs no pass over the particles. In
    // that case the list still holds the previous call's indices and must not be read.
    if (!ParticleSpriteFrame(sprite, subImage, src, spriteOut)) return false;
    SelectParticles(particles, mask, category, selected);
    return !selected->empty();
}

} // namespace

void CPhysicsWorld::DrawParticleSprites(uint32_t typeMask, int32_t category, int32_t sprite, int32_t subImage)
{
    ParticleQuadSource src{};
    const CSprite* s = nullptr;
    // Drawing runs every frame on the main thread: the index list keeps its storage between calls.
    static std::vector<int32_t> selected;
    if (!PrepareParticleQuads(*m_particles, typeMask, category, sprite, subImage, &src, &s, &selected)) return;
    // Metres to pixels: at 0.1 metres per pixel k is 10, and a particle at x 3.2 lands on pixel
    // 32.
    const float k = 1.0f / m_pixelToMetreScale;
    const b2Vec2* positions = m_particles->Positions();
    const PhysicsParticleColour* colours = m_particles->Colours();
    const TexturePageEntry* e = src.entry;
    EmitParticleQuads(
        selected, src,
        [&](int32_t i, int c, float* x, float* y) {
            // The sprite's origin sits on the particle. At pixel 32 with targetX 2 and an origin
            // of 8, the quad starts at 26.
            const float left = positions[i].x * k + e->targetX - s->m_xorigin;
            const float top = positions[i].y * k + e->targetY - s->m_yorigin;
            *x = (c == 1 || c == 2) ? left + e->targetWidth : left;
            *y = (c >= 2) ? top + e->targetHeight : top;
        },
        [&](int32_t i) {
            const PhysicsParticleColour& p = colours[i];
            // Alpha goes in the top byte and red in the lowest: r 255, g 128, b 0, a 255 packs to
            // 0xFF0080FF.
            return (static_cast<uint32_t>(p.a) << 24) | (static_cast<uint32_t>(p.b) << 16) |
                   (static_cast<uint32_t>(p.g) << 8) | p.r;
        });
}

// Unlike DrawParticleSprites, this gives the whole selection one colour and ignores the particles'
// own.
void CPhysicsWorld::DrawParticleSpritesExt(uint32_t typeMask, int32_t category, int32_t sprite, int32_t subImage,
                                           float xScale, float yScale, float angle, uint32_t colour, float alpha)
{
    ParticleQuadSource src{};
    const CSprite* s = nullptr;
    // Drawing runs every frame on the main thread: the index list keeps its storage between calls.
    static std::vector<int32_t> selected;
    if (!PrepareParticleQuads(*m_particles, typeMask, category, sprite, subImage, &src, &s, &selected)) return;
    const float k = 1.0f / m_pixelToMetreScale;
    const b2Vec2* positions = m_particles->Positions();
    const TexturePageEntry* e = src.entry;
    // Corner offsets from the origin are the same for the whole selection, so they are scaled once
    // here. A negative scale swaps the sides and mirrors the sprite.
    const float left = (e->targetX - s->m_xorigin) * xScale;
    const float right = left + e->targetWidth * xScale;
    const float top = (e->targetY - s->m_yorigin) * yScale;
    const float bottom = top + e->targetHeight * yScale;
    // The angle is in radians. Below this threshold the corners are only shifted, which skips the
    // rotation per corner.
    const bool rotated = std::fabs(angle) >= 0.001f;
    const float ca = std::cos(angle), sa = std::sin(angle);
    float a = alpha * 255.0f;
    // The negated test also sends an alpha that is not a number to 0, keeping the cast to an
    // integer in range. An alpha of 0.5 gives 127.
    a = !(a > 0.0f) ? 0.0f : (a > 255.0f ? 255.0f : a);
    const uint32_t word = (colour & 0xFFFFFFu) | (static_cast<uint32_t>(a) << 24);
    EmitParticleQuads(
        selected, src,
        [&](int32_t i, int c, float* x, float* y) {
            const float cx = (c == 1 || c == 2) ? right : left;
            const float cy = (c >= 2) ? bottom : top;
            const float px = positions[i].x * k, py = positions[i].y * k;
            // A positive angle turns towards smaller y: a quarter turn takes the offset (10, 0) to
            // (0, -10).
            if (!rotated) {
                *x = px + cx;
                *y = py + cy;
            } else {
                *x = px + ca * cx + sa * cy;
                *y = py - sa * cx + ca * cy;
            }
        },
        [&](int32_t) { return word; });
}
