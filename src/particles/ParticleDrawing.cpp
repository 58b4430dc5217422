// Drawing particle systems: each particle with its type's sprite, with the game data's embedded image of its
// shape, or with the runner's own shape texture; additive types switch the blend mode around their particles.
// Also the shape textures and images, and the depth queries of the depth-ordered room drawing.
#include "particles/Particles.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"
#include "graphics/TextureGroups.h"
#include "graphics/TexturePageQuads.h"
#include "particles/ParticleWave.h"
#include "render/PlatformTextures.h"
#include "render/QuadWriting.h"
#include "render/RenderStateManager.h"
#include "render/TextureBlocks.h"
#include "render/VertexBuilder.h"
#include "render/View2D.h"

namespace {

constexpr float kNoSystems = -1e9f;
constexpr float kRadiansPerDegree = 0.017453292f;
constexpr int32_t kShapeSize = 64;

const char* const kShapeNames[PARTICLE_SHAPE_COUNT] = {
    "pt_shape_pixel",     "pt_shape_disk",  "pt_shape_square", "pt_shape_line",  "pt_shape_star",
    "pt_shape_circle",    "pt_shape_ring",  "pt_shape_sphere", "pt_shape_flare", "pt_shape_spark",
    "pt_shape_explosion", "pt_shape_cloud", "pt_shape_smoke",  "pt_shape_snow"};

GRTexture* g_shapeTextures[PARTICLE_TEXTURE_COUNT] = {};
bool g_shapeTexturesWanted = false; // made at the first particle drawn with them (or asked for)
const EmbeddedImage* g_shapeImages[PARTICLE_SHAPE_COUNT] = {};

void MakeShapeTextures();

GRTexture* ShapeTexture(int32_t index)
{
    if (g_shapeTexturesWanted) MakeShapeTextures();
    return g_shapeTextures[index];
}

// How the particles of one type are drawn, worked out when the type changes from one particle to the next: no
// sprite, image or texture comes or goes while a system is drawn.
struct TypeDrawing
{
    int32_t id = -1;
    const CParticleType* type = nullptr;
    CSprite* sprite = nullptr;         // the type's sprite when it exists
    const EmbeddedImage* image = nullptr; // else the shape's embedded image when the game data has one
    GRTexture* texture = nullptr;      // else the shape texture
    bool drawable = false;             // false: a sprite without frames or a shape out of range ends the drawing

    void Select(int32_t typeId)
    {
        id = typeId;
        type = ParticleType_Get(typeId);
        sprite = nullptr;
        image = nullptr;
        texture = nullptr;
        drawable = false;
        if (type == nullptr) return;
        if (Sprite_Exists(type->sprite)) {
            sprite = Sprite_Get(type->sprite);
            drawable = sprite->FrameCount() > 0;
            return;
        }
        if (type->shape < 0 || type->shape >= PARTICLE_SHAPE_COUNT) return;
        drawable = true;
        image = g_shapeImages[type->shape];
        if (image == nullptr) texture = ShapeTexture(type->shape);
    }
};

// Draws one particle; false when the drawing of the system must end here.
inline bool DrawParticle(const CParticleSystem& s, const CParticle& p, const TypeDrawing& d, float z)
{
    if (!d.drawable) return false;
    const CParticleType& t = *d.type;
    // A wiggle of 0 leaves the angle and size as they are: its wave is not needed.
    float angle = p.orientation + (t.relative ? p.direction : 0.0f);
    if (t.orientationWiggle != 0.0f)
        angle += Particle_Wave(int64_t{p.age} + 2 * int64_t{p.wiggleSeed}, 16) * t.orientationWiggle;
    float size = p.size;
    if (t.sizeWiggle != 0.0f) size += Particle_Wave(int64_t{p.age} + p.wiggleSeed, 16) * t.sizeWiggle;
    const float xscale = size * t.xscale, yscale = size * t.yscale;
    const float x = s.x + p.x, y = s.y + p.y;

    if (d.sprite != nullptr) {
        const int32_t frames = d.sprite->FrameCount();
        int32_t frame = p.frameOffset;
        if (t.animate) {
            const int64_t step = t.stretch ? int64_t{frames} * p.age / p.life : int64_t{p.age};
            frame = static_cast<int32_t>((step + p.frameOffset) % frames); // the sprite wraps the frame anyway
        }
        d.sprite->Draw(static_cast<float>(frame), x, y, xscale, yscale, angle, p.colour, p.alpha);
        return true;
    }
    if (d.image != nullptr) {
        TPE_DrawExt(d.image->entry, 32.0f, 32.0f, x, y, xscale, yscale, angle * kRadiansPerDegree, p.colour,
                    p.alpha);
        return true;
    }
    // Centred on the position truncated toward zero, 64 x 64 pixels at scale 1. The truncation stays in floating
    // point: a position beyond the range of int32 (or NaN) would not convert.
    const float cx = std::trunc(x), cy = std::trunc(y);
    const float half = kShapeSize / 2.0f;
    quads::Corner corners[4];
    quads::Place(cx, cy, -half * xscale, -half * yscale, kShapeSize * xscale, kShapeSize * yscale,
                 angle * kRadiansPerDegree, 0.0001f * kRadiansPerDegree, corners);
    const uint32_t word = quads::SingleWord(p.colour, p.alpha);
    const uint32_t colours[4] = {word, word, word, word};
    auto* v = static_cast<TexturedVertex*>(VertexBuilder_Alloc(pr_trianglelist, d.texture, 24, 6));
    if (v != nullptr) quads::WriteQuadVertices(v, corners, 0.0f, 0.0f, 1.0f, 1.0f, colours, z);
    return true;
}

void DrawRange(const CParticleSystem& s, int32_t start, int32_t end, int32_t step)
{
    bool additive = false;
    TypeDrawing drawing;
    drawing.Select(-1);
    // Drawing a particle changes no drawing depth.
    const float z = GR_GetDrawDepth();
    for (int32_t i = start; i != end; i += step) {
        const CParticle& p = *s.particles[i];
        if (p.life <= 0) break;
        if (p.type != drawing.id) drawing.Select(p.type);
        const CParticleType* t = drawing.type;
        if (t == nullptr) continue;
        if (t->additive && !additive) {
            RenderStateManager::SetBlendMode(1);
            additive = true;
        } else if (!t->additive && additive) {
            RenderStateManager::SetBlendMode(0);
            additive = false;
        }
        if (!DrawParticle(s, p, drawing, z)) break;
    }
    RenderStateManager::SetBlendMode(0);
}

void DrawSystem(const CParticleSystem& s)
{
    if (s.oldToNew)
        DrawRange(s, 0, s.particleCount, 1);
    else
        DrawRange(s, s.particleCount - 1, -1, -1);
}

} // namespace

void ParticleSystem_Draw(int32_t system)
{
    if (const CParticleSystem* s = ParticleSystem_Get(system)) DrawSystem(*s);
}

void ParticleSystem_DrawIfAutomatic(int32_t system)
{
    const CParticleSystem* s = ParticleSystem_Get(system);
    if (s != nullptr && s->automaticDraw) DrawSystem(*s);
}

void Particle_DrawSystemsAtDepth(float depth)
{
    for (int32_t i = 0; i < ParticleSystem_TableLength(); ++i) {
        const CParticleSystem* s = ParticleSystem_Get(i);
        if (s != nullptr && s->automaticDraw && std::fabs(s->depth - depth) < 0.01f) DrawSystem(*s);
    }
}

float Particle_GetMaxDepth()
{
    float best = kNoSystems;
    for (int32_t i = 0; i < ParticleSystem_TableLength(); ++i) {
        const CParticleSystem* s = ParticleSystem_Get(i);
        if (s != nullptr && s->automaticDraw && s->depth > best) best = s->depth;
    }
    return best;
}

float Particle_GetMaxDepthBelow(float depth)
{
    float best = kNoSystems;
    for (int32_t i = 0; i < ParticleSystem_TableLength(); ++i) {
        const CParticleSystem* s = ParticleSystem_Get(i);
        if (s != nullptr && s->automaticDraw && s->depth < depth && s->depth > best) best = s->depth;
    }
    return best;
}

// ---- shape textures and images ----------------------------------------------------------------------------------

namespace {

void FreeShapeTextures()
{
    g_shapeTexturesWanted = false;
    for (GRTexture*& t : g_shapeTextures) {
        GR_Texture_Free(t);
        t = nullptr;
    }
}

void MakeShapeTextures()
{
    g_shapeTexturesWanted = false;
    for (int32_t i = 0; i < PARTICLE_SHAPE_COUNT; ++i)
        g_shapeTextures[i] = TextureBlock_Load(i + 1);
    // A raw 64 x 64 image whose bytes are all 0xFF: opaque white.
    std::vector<uint32_t> white(static_cast<size_t>(kShapeSize) * kShapeSize);
    std::memset(white.data(), 0xFF, white.size() * sizeof(uint32_t));
    GRTextureDescription description{};
    g_shapeTextures[PARTICLE_WHITE_TEXTURE] =
        GR_Texture_CreateFromPixels(white.data(), kShapeSize, kShapeSize, &description);
}

} // namespace

void Particle_CreateShapeTextures()
{
    FreeShapeTextures();
    g_shapeTexturesWanted = true;
}

GRTexture* Particle_ShapeTexture(int32_t index)
{
    return index >= 0 && index < PARTICLE_TEXTURE_COUNT ? ShapeTexture(index) : nullptr;
}

void Particle_BindShapeImages()
{
    // By exact name: a substring would bind "pt_shape_smoke" to an image named, say, "pt_shape_smoke_old".
    // An image without a page entry has nothing to draw: the shape texture stands in.
    for (int32_t i = 0; i < PARTICLE_SHAPE_COUNT; ++i) {
        const EmbeddedImage* image = EmbeddedImage_Find(kShapeNames[i], false);
        g_shapeImages[i] = image != nullptr && image->entry != nullptr ? image : nullptr;
    }
}

const EmbeddedImage* Particle_ShapeImage(int32_t shape)
{
    return shape >= 0 && shape < PARTICLE_SHAPE_COUNT ? g_shapeImages[shape] : nullptr;
}

void Particle_ForgetShapeImages()
{
    for (const EmbeddedImage*& image : g_shapeImages)
        image = nullptr;
}

void Particle_FreeShapeTextures()
{
    FreeShapeTextures();
}
