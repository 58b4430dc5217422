// Skeleton drawing (attachments into the batch with slot blend modes, tint, dark tint and clipping), the drawing
// entry points of skeleton sprites, their collision bounds, the slot search at a point, and the bounds and
// collision questions of skeleton instances.
#include "graphics/SkeletonSprite.h"

#include "core/CInstance.h"
#include "core/RValue.h"
#include "graphics/PrimitiveDrawing.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"
#include "library/DsList.h"
#include "library/DsTables.h"
#include "render/DrawingFlags.h"
#include "render/PlatformTextures.h"
#include "render/RenderStateManager.h"
#include "render/Shaders.h"
#include "render/TextureTable.h"
#include "render/VertexBuilder.h"
#include "render/View2D.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace sk = platform::skeleton;

namespace {

// The shared world-vertex scratch buffer: grown to powers of two, never shrunk.
std::vector<float> g_skeletonScratch;

// Gives room for vertexCount x, y pairs: 5 vertices round up to 8, so 16 floats. There is one
// buffer for all callers, so a second call may overwrite or move the first result; finish with the
// vertices, or copy them, before asking again.
float* Skeleton_GetScratchVertices(size_t vertexCount)
{
    size_t want = 4;
    while (want < vertexCount)
        want *= 2;
    if (g_skeletonScratch.size() < want * 2) g_skeletonScratch.resize(want * 2);
    return g_skeletonScratch.data();
}

// Remembers which shader was applied last, where its tint uniform is (-1 for none) and the four
// floats last sent. It lives across Skeleton_Render calls, so a run of skeletons with the same
// tint does not break the batch.
struct TintCache
{
    const CShader* shader = nullptr;
    int32_t handle = -1;
    float sent[4] = {0, 0, 0, 0};
};
TintCache g_skeletonTint;

// Cuts the fraction off: 1.0 gives 255 and 0.5 gives 127. The mask keeps the value within eight
// bits, so it cannot spill into the neighbouring channel when packed; the input is expected within
// 0 to 1.
uint32_t ChannelByte(float v)
{
    return static_cast<uint32_t>(static_cast<int32_t>(v * 255.0f)) & 0xFF;
}

// Blend factors (source, destination) of a slot's blend mode.
void SlotBlend(sk::BlendMode mode, uint32_t* src, uint32_t* dst)
{
    switch (mode) {
    case sk::BlendMode::Additive: *src = 5, *dst = 2; break;
    case sk::BlendMode::Multiply: *src = 9, *dst = 6; break;
    case sk::BlendMode::Screen: *src = 2, *dst = 4; break;
    default: *src = 5, *dst = 6; break;
    }
}

// The sign tells on which side of the line from point 1 to point 2 the point lies, and 0 means on
// the line. For the edge (0,0) to (10,0) and the point (5,5) it is 0 * 5 - 10 * 5 = -50.
float SkeletonCross(float x1, float y1, float x2, float y2, float px, float py)
{
    return (y2 - y1) * (px - x1) - (x2 - x1) * (py - y1);
}

// Every edge of the closed polygon (n points) gives a cross product of the sign wanted.
bool InsideBySign(const float* p, size_t n, float px, float py, bool negative)
{
    // Fewer than three points enclose nothing, and with none the loop would otherwise fall through
    // to true.
    if (n < 3) return false;
    for (size_t i = 0; i < n; ++i) {
        // The modulo joins the last point to the first. For the square (0,0), (10,0), (10,10),
        // (0,10) and the point (5,5) all four edges give -50, so it is inside with negative set;
        // the same square listed backwards gives +50 four times.
        const size_t j = (i + 1) % n;
        const float c = SkeletonCross(p[i * 2], p[i * 2 + 1], p[j * 2], p[j * 2 + 1], px, py);
        // Written as a negated comparison so that 0 (a point on an edge) and a NaN coordinate both
        // count as outside.
        if (negative ? !(c < 0) : !(c > 0)) return false;
    }
    return true;
}

// Tells whether the slot's present attachment covers the point, in the world coordinates of the
// last pose, so the skeleton must be posed first. Kinds without an area to test, and empty slots,
// hold no point.
bool AttachmentHolds(const sk::Slot& slot, float px, float py)
{
    const sk::Attachment* a = slot.attachment;
    if (a == nullptr) return false;
    switch (a->kind) {
    case sk::AttachmentKind::Region: {
        float w[8];
        static_cast<const sk::RegionAttachment*>(a)->ComputeWorldVertices(*slot.bone, w);
        // Regions and mesh triangles are tested for the negative sign and bounding boxes for the
        // positive one, so the order in which the vertices are listed matters.
        return InsideBySign(w, 4, px, py, true);
    }
    case sk::AttachmentKind::Mesh: {
        const auto* m = static_cast<const sk::MeshAttachment*>(a);
        float* w = Skeleton_GetScratchVertices(m->points.size() / 2);
        m->ComputeWorldVertices(*slot.bone, w);
        // A mesh may have any outline, so each triangle is tested by itself and the first hit
        // decides. The bound t + 2 keeps an incomplete last triple from being read.
        for (size_t t = 0; t + 2 < m->triangles.size(); t += 3) {
            const float tri[6] = {w[m->triangles[t] * 2],     w[m->triangles[t] * 2 + 1],
                                  w[m->triangles[t + 1] * 2], w[m->triangles[t + 1] * 2 + 1],
                                  w[m->triangles[t + 2] * 2], w[m->triangles[t + 2] * 2 + 1]};
            if (InsideBySign(tri, 3, px, py, true)) return true;
        }
        return false;
    }
    case sk::AttachmentKind::BoundingBox: {
        const auto* b = static_cast<const sk::BoundingBoxAttachment*>(a);
        float* w = Skeleton_GetScratchVertices(b->points.size() / 2);
        b->ComputeWorldVertices(*slot.bone, w);
        // The points go in as one polygon, unlike a mesh, so the point must lie on the wanted side
        // of all its edges at once.
        return InsideBySign(w, b->points.size() / 2, px, py, false);
    }
    default: return false;
    }
}

bool NoName(const char* name)
{
    return name == nullptr || *name == '\0';
}

// The named animation on track 0 when it exists and is not already there; the first one without a name.
void ChooseAnimation(CSkeletonInstance& si, const platform::skeleton::SkeletonData& data, const char* animation)
{
    // Comparing with the first animation avoids setting it again when it is already current, which
    // keeps a repeated draw from restarting it. Data without animations leaves the instance as it
    // is.
    if (NoName(animation)) {
        if (!data.animations.empty() && si.CurrentAnimation() != data.animations[0].get()) si.SetAnimation(nullptr);
        return;
    }
    // An unknown name changes nothing: the animation that was current goes on. The name comparison
    // is by content, since a std::string stands on the left.
    if (si.GetAnimationName(0) != animation && data.FindAnimation(animation) != nullptr) si.SetAnimation(animation);
}

// The instance's skeleton instance when it has one, else a temporary one built from the sprite (kept in *temporary).
CSkeletonInstance* InstanceOrTemporary(const CSkeletonSprite& sprite, CInstance* instance,
                                       std::unique_ptr<CSkeletonInstance>* temporary)
{
    // A borrowed pointer comes back either way. The temporary is owned by the caller's unique_ptr,
    // so that must outlive the use, and callers can test it to learn which case they got.
    // HasSkeleton is not checked here and is left to them.
    if (CSkeletonInstance* own = instance != nullptr ? Skeleton_InstanceOf(instance) : nullptr) return own;
    *temporary = std::make_unique<CSkeletonInstance>(sprite);
    return temporary->get();
}

} // namespace

// ---------------------------------------------------------------- rendering

void Skeleton_Render(CSkeletonSprite& sprite, sk::Skeleton& skeleton, uint32_t colour, float alpha)
{
    // Read once for the whole draw, so that the states saved at the start and those restored at
    // the end belong together.
    const bool blendModes = Graphics_Flags().skeletonBlendModes;
    uint32_t saved[4] = {0, 0, 0, 0};
    const uint32_t states[4] = {6, 7, 34, 35};
    if (blendModes)
        for (int i = 0; i < 4; ++i)
            saved[i] = RenderStateManager::GetRenderState(states[i]);
    const CShader* shader = Shader_Applied();
    bool sendTint = false;
    // A uniform belongs to its shader, so a change of shader means a new lookup and a forced send,
    // even if the tint values equal those last sent to the former shader.
    if (shader != g_skeletonTint.shader) {
        g_skeletonTint.shader = shader;
        g_skeletonTint.handle = shader != nullptr ? GRShaderProgram_FindUniform(shader, "qm_SpineTintBlackColour") : -1;
        sendTint = true;
    }
    // The low byte is red, then green, then blue: 0x0000FF gives 1, 0, 0. White gives 1 for all
    // three and so leaves the skeleton's own colours unchanged.
    const float dr = float(colour & 0xFF) / 255.0f, dg = float((colour >> 8) & 0xFF) / 255.0f;
    const float db = float((colour >> 16) & 0xFF) / 255.0f;
    // Stays null until a clipping attachment turns up in the draw order, so skeletons without one
    // skip the clipping work.
    sk::SkeletonClipping* clipper = nullptr;
    const float depth = GR_GetDrawDepth();
    // Slots are taken in draw order, back to front, as later ones are painted over earlier ones.
    // The same order decides which slots fall between the start and the end of a clip.
    for (sk::Slot* slot : skeleton.DrawOrder()) {
        const sk::Attachment* a = slot->attachment;
        if (a == nullptr) {
            // A slot with nothing to draw is still reported to the clipper, because a clip may be
            // meant to end at just this slot; leaving the call out could let the clip run on over
            // later slots.
            if (clipper != nullptr) clipper->ClipEnd(*slot);
            continue;
        }
        // Each slot can have its own blend mode, so the factors are set per slot. States 6 and 34
        // take the source factor, 7 and 35 the destination factor.
        if (blendModes) {
            uint32_t src, dst;
            SlotBlend(slot->data->blend, &src, &dst);
            RenderStateManager::SetRenderState(6, src);
            RenderStateManager::SetRenderState(34, src);
            RenderStateManager::SetRenderState(7, dst);
            RenderStateManager::SetRenderState(35, dst);
        }
        sk::Colour ac;
        const float* world = nullptr;
        const float* uvs = nullptr;
        const uint16_t* indices = nullptr;
        size_t indexCount = 0;
        int32_t texture = -1;
        // Two triangles, 0-1-2 and 2-3-0, cover the four corners of a region, so that regions and
        // meshes can share the indexed path below.
        static const uint16_t kQuad[6] = {0, 1, 2, 2, 3, 0};
        float quad[8];
        // Each drawable kind fills in the same set: world vertices, texture coordinates, indices,
        // texture and colour. A region uses the local quad, a mesh the shared scratch buffer,
        // which stays valid until the next mesh slot has been reached.
        switch (a->kind) {
        case sk::AttachmentKind::Region: {
            const auto* r = static_cast<const sk::RegionAttachment*>(a);
            r->ComputeWorldVertices(*slot->bone, quad);
            ac = r->colour;
            world = quad, uvs = r->uvs, indices = kQuad, indexCount = 6, texture = r->texture;
            break;
        }
        case sk::AttachmentKind::Mesh: {
            const auto* m = static_cast<const sk::MeshAttachment*>(a);
            float* w = Skeleton_GetScratchVertices(m->points.size() / 2);
            m->ComputeWorldVertices(*slot->bone, w);
            ac = m->colour;
            world = w, uvs = m->uvs.data(), indices = m->triangles.data(), indexCount = m->triangles.size();
            texture = m->texture;
            break;
        }
        case sk::AttachmentKind::Clipping:
            // The clipper belongs to the sprite and is only borrowed. The slot that starts a clip
            // draws nothing itself and skips ClipEnd through the continue, so its clip is not
            // ended by its own slot.
            clipper = sprite.Clipper();
            clipper->ClipStart(*slot, *static_cast<const sk::ClippingAttachment*>(a));
            continue;
        default:
            if (clipper != nullptr) clipper->ClipEnd(*slot);
            continue;
        }
        const sk::Colour& kc = skeleton.colour;
        const sk::Colour& sc = slot->colour;
        // Skeleton, slot, attachment and draw colour are multiplied per channel and packed with
        // red lowest and alpha highest. With all colours white and a slot alpha of 0.5, alpha
        // becomes 127 and the whole 0x7FFFFFFF.
        const uint32_t vertexColour = ChannelByte(kc.r * sc.r * ac.r * dr) | (ChannelByte(kc.g * sc.g * ac.g * dg) << 8) |
                                      (ChannelByte(kc.b * sc.b * ac.b * db) << 16) |
                                      (ChannelByte(kc.a * sc.a * ac.a * alpha) << 24);
        if (g_skeletonTint.shader != nullptr && g_skeletonTint.handle != -1) {
            // The dark colour is scaled by the draw colour like the light one. A slot without a
            // dark colour sends zeros, so that it does not inherit the tint of the slot before it.
            const float tint[4] = {slot->hasDark ? slot->dark.r * dr : 0.0f, slot->hasDark ? slot->dark.g * dg : 0.0f,
                                   slot->hasDark ? slot->dark.b * db : 0.0f, alpha};
            if (sendTint || !std::equal(tint, tint + 4, g_skeletonTint.sent)) {
                // A uniform holds for a whole batch, so the vertices collected under the old tint
                // have to be drawn before the new one is set. Without the flush they would take on
                // the tint of a later slot.
                VertexBuilder_Flush();
                std::copy(tint, tint + 4, g_skeletonTint.sent);
                Shader_SetUniformFloatArray(g_skeletonTint.handle, 4, tint);
                sendTint = false;
            }
        }
        // From here on the pointers lead to the clipper's own buffers instead of the quad or the
        // scratch buffer. Clipping can remove every triangle, which is why the index count is
        // tested again below.
        if (clipper != nullptr && clipper->IsClipping()) {
            clipper->ClipTriangles(world, uvs, indices, indexCount);
            world = clipper->ClippedVertices().data();
            uvs = clipper->ClippedUVs().data();
            indices = clipper->ClippedTriangles().data();
            indexCount = clipper->ClippedTriangles().size();
        }
        GRTexture* gr = Texture_GetGRTexture(texture);
        if (indexCount > 0 && gr != nullptr) {
            // Batches hold at most VertexBuilderMaxVerts vertices: long meshes go in whole triangles per request.
            const size_t perRequest = size_t(VertexBuilderMaxVerts) / 3 * 3;
            // With a limit of 1000 vertices a request takes 999, so 2400 indices go out as 999,
            // 999 and 402, and no triangle is split between two requests.
            for (size_t start = 0; start < indexCount; start += perRequest) {
                const size_t n = std::min(perRequest, indexCount - start);
                auto* v = static_cast<TexturedVertex*>(VertexBuilder_Alloc(pr_trianglelist, gr, 24, int(n)));
                for (size_t i = 0; i < n; ++i) {
                    // One vertex is written per index, without sharing: a region's 4 corners
                    // become 6 vertices. The limit above therefore counts indices, not mesh
                    // points.
                    const size_t k = indices[start + i];
                    v[i] = TexturedVertex{uvs[k * 2], uvs[k * 2 + 1], vertexColour, world[k * 2], world[k * 2 + 1],
                                          depth};
                }
            }
        }
        // Comes after the drawing, so the slot at which a clip ends is still clipped itself.
        if (clipper != nullptr) clipper->ClipEnd(*slot);
    }
    // Ends a clip that is still open after the last slot. The clipper outlives this call, so an
    // open clip could otherwise reach into the next skeleton drawn with this sprite.
    if (clipper != nullptr) clipper->ClipEnd();
    if (blendModes)
        for (int i = 0; i < 4; ++i)
            RenderStateManager::SetRenderState(static_cast<int>(states[i]), saved[i]);
}

// With a shader applied the line is built from textured vertices on the white texture, so that a
// shader that multiplies by its texture keeps the colour. Otherwise the ordinary line drawing is
// used.
void Skeleton_DrawLine(float x1, float y1, float x2, float y2)
{
    GRTexture* white = GR_GetWhiteTexture();
    if (Shader_Applied() == nullptr || white == nullptr) {
        Graphics_DrawLine(x1, y1, x2, y2);
        return;
    }
    const uint32_t c = Graphics_GetColour();
    const float depth = GR_GetDrawDepth();
    auto* v = static_cast<TexturedVertex*>(VertexBuilder_Alloc(pr_linelist, white, 24, 2));
    v[0] = TexturedVertex{0, 0, c, x1, y1, depth};
    v[1] = TexturedVertex{0, 0, c, x2, y2, depth};
}

// Draws the four sides of the common box first and then each polygon, closed by the modulo. The
// bounds are taken as they stand, so callers pose the skeleton beforehand.
void Skeleton_DrawBounds(const sk::SkeletonBounds& b)
{
    Skeleton_DrawLine(b.minX, b.minY, b.minX, b.maxY);
    Skeleton_DrawLine(b.minX, b.maxY, b.maxX, b.maxY);
    Skeleton_DrawLine(b.maxX, b.maxY, b.maxX, b.minY);
    Skeleton_DrawLine(b.maxX, b.minY, b.minX, b.minY);
    for (int32_t i = 0; i < b.Count(); ++i) {
        const std::vector<float>& p = b.Polygon(i);
        const size_t n = p.size() / 2;
        for (size_t k = 0; k < n; ++k) {
            const size_t j = (k + 1) % n;
            Skeleton_DrawLine(p[k * 2], p[k * 2 + 1], p[j * 2], p[j * 2 + 1]);
        }
    }
}

// ---------------------------------------------------------------- drawing entry points

void CSkeletonSprite::DrawFrame(CSprite* sprite, float frame, float x, float y, float xscale, float yscale,
                                float angle, uint32_t colour, float alpha)
{
    if (!IsValid()) return;
    CInstance* current = Skeleton_CurrentInstance();
    CSkeletonInstance* si = Skeleton_InstanceOf(current);
    // The current instance is preferred because its skeleton carries the running animation, skin
    // and attachments. The sprite drawn is then the one its skeleton was built from, not the
    // sprite passed in.
    if (si != nullptr && si->HasSkeleton()) {
        // Set before the pose at each entry point, since the world vertices computed from here on
        // depend on the direction of the y axis.
        sk::SetYDown(true);
        si->Pose(frame, x, y, xscale, yscale, angle, current, nullptr);
        Skeleton_Render(const_cast<CSkeletonSprite&>(*si->m_sprite), *si->Skeleton(), colour, alpha);
        if (si->m_drawCollision) Skeleton_DrawBounds(si->Bounds());
        return;
    }
    // No current skeleton: Draw gets no names and no instance, so it shows the first animation and
    // default skin on a temporary skeleton.
    Draw(sprite, nullptr, nullptr, frame, x, y, xscale, yscale, angle, colour, alpha, nullptr);
}

// Chooses animation and skin, poses and renders. When an instance with a skeleton is passed, the
// choice is made on that live skeleton and remains there after the draw; otherwise it is made on a
// temporary that ends with the call.
void CSkeletonSprite::Draw(CSprite* sprite, const char* animation, const char* skin, float frame, float x, float y,
                           float xscale, float yscale, float angle, uint32_t colour, float alpha, CInstance* instance)
{
    if (!IsValid()) return;
    sk::SetYDown(true);
    std::unique_ptr<CSkeletonInstance> temporary;
    CSkeletonInstance* si = InstanceOrTemporary(*this, instance, &temporary);
    if (!si->HasSkeleton()) return;
    // Kept to notice whether ChooseAnimation switched. Only a real switch marks the instance
    // dirty, so drawing the same animation again does not.
    const sk::Animation* before = si->CurrentAnimation();
    ChooseAnimation(*si, *m_data, animation);
    si->SetSkin(NoName(skin) ? nullptr : skin);
    if (si->CurrentAnimation() != before) si->m_dirty = true;
    si->Pose(frame, x, y, xscale, yscale, angle, nullptr, sprite);
    Skeleton_Render(*this, *si->Skeleton(), colour, alpha);
}

// Poses a new skeleton at a time within the animation. It is built for this one call, so no
// instance changes, at the cost of a build for each draw.
void CSkeletonSprite::DrawTime(CSprite* sprite, const char* animation, const char* skin, float time, float x, float y,
                               float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    if (!IsValid()) return;
    sk::SetYDown(true);
    CSkeletonInstance si(*this);
    if (!si.HasSkeleton()) return;
    ChooseAnimation(si, *m_data, animation);
    si.SetSkin(NoName(skin) ? nullptr : skin);
    si.m_dirty = true;
    const float duration = si.CurrentAnimation() != nullptr ? si.CurrentAnimation()->duration : 0.0f;
    const float n = static_cast<float>(Skeleton_FPS()) * duration;
    // Turns the time into the nearest whole frame. At 30 frames per second a duration of 2 gives n
    // = 60, and a time of 0.5 gives 15.5, floored to 15. A duration of 0 is sorted out first, as
    // it would be divided by.
    const float frame = duration > 0 ? std::floor(time / duration * n + 0.5f) : 0.0f;
    si.Pose(frame, x, y, xscale, yscale, angle, nullptr, sprite, n);
    Skeleton_Render(*this, *si.Skeleton(), colour, alpha);
}

// Draws another instance's skeleton at a place of its own. All changes are made on a copy, so the
// source keeps its animation, skin and pose.
void CSkeletonSprite::DrawInstance(CSprite*, CSkeletonInstance& source, const char* animation, const char* skin,
                                   float frame, float x, float y, float xscale, float yscale, float angle,
                                   uint32_t colour, float alpha)
{
    if (!IsValid()) return;
    sk::SetYDown(true);
    CSkeletonInstance copy(*this);
    copy.CopyFrom(source);
    if (!copy.HasSkeleton() || source.Skeleton() == nullptr) return;
    ChooseAnimation(copy, *copy.m_data, animation);
    copy.SetSkin(NoName(skin) ? nullptr : skin);
    copy.Pose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    // Done after the pose, since choosing a skin or posing an animation can itself change
    // attachments and would undo this. A slot that is empty in the source is emptied in the copy
    // as well.
    for (sk::Slot& slot : source.Skeleton()->Slots())
        copy.SetAttachment(slot.data->name.c_str(), slot.attachment != nullptr ? slot.attachment->name.c_str() : nullptr,
                           true);
    Skeleton_Render(*this, *copy.Skeleton(), colour, alpha);
}

// Draws only the collision outlines. No skin is chosen, and like DrawTime it works on a skeleton
// of its own.
void CSkeletonSprite::DrawCollision(CSprite* sprite, const char* animation, float frame, float x, float y,
                                    float xscale, float yscale, float angle)
{
    if (!IsValid()) return;
    sk::SetYDown(true);
    CSkeletonInstance si(*this);
    if (!si.HasSkeleton()) return;
    ChooseAnimation(si, *m_data, animation);
    si.Pose(frame, x, y, xscale, yscale, angle, nullptr, sprite);
    Skeleton_DrawBounds(si.Bounds());
}

void CSkeletonSprite::FindSlotsAt(CSprite* sprite, CInstance* instance, const char* animation, const char* skin,
                                  float frame, float x, float y, float xscale, float yscale, float angle, float px,
                                  float py, int32_t list)
{
    {
        // The list is emptied before anything can return early, so a failed search leaves an empty
        // list and not old names. The lock is held for this block only and not during the pose.
        DS_Lock lock;
        if (CDS_List* l = DsList_Get(list)) l->Clear();
    }
    if (!IsValid()) return;
    sk::SetYDown(true);
    std::unique_ptr<CSkeletonInstance> temporary;
    CSkeletonInstance* si = InstanceOrTemporary(*this, instance, &temporary);
    // A temporary starts out blank and needs the defaults chosen. A live instance is changed only
    // where a name is given, so a search without names does not alter what it shows.
    if (temporary != nullptr) {
        ChooseAnimation(*si, *m_data, animation);
        si->SetSkin(NoName(skin) ? nullptr : skin);
    } else {
        if (!NoName(animation)) ChooseAnimation(*si, *m_data, animation);
        if (!NoName(skin)) si->SetSkin(skin);
    }
    if (!si->HasSkeleton()) return;
    // The hit test works on world vertices, so the skeleton is posed for this frame and placement
    // before the slots are gone through.
    si->Pose(frame, x, y, xscale, yscale, angle, instance, sprite);
    const std::vector<sk::Slot*>& order = si->Skeleton()->DrawOrder();
    std::vector<const sk::Slot*> kept;
    for (const sk::Slot* slot : order)
        if (AttachmentHolds(*slot, px, py)) kept.push_back(slot);
    DS_Lock lock;
    CDS_List* l = DsList_Get(list);
    // The list is looked up a second time because the lock was let go in between, and the list may
    // have been destroyed since.
    if (l == nullptr) return;
    // The hits were gathered in draw order and are added backwards, so the slot drawn last, which
    // lies on top at the point, comes first in the list.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        RValue v = RValue_MakeUndefined();
        RValue_SetString(&v, (*it)->data->name.c_str());
        l->Add(&v);
        RValue_Free(&v);
    }
}

// ---------------------------------------------------------------- bounds and collision

bool CSkeletonInstance::GetBoundingBox(int32_t out[4], float frame, float x, float y, float xscale, float yscale,
                                       float angle)
{
    // A skeleton never posed has had no bounds update yet: it is posed first.
    if (m_skeleton != nullptr && !m_posed) Pose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    // Without bounding boxes there is no box to report, so the caller gets false and out is left
    // untouched.
    if (m_skeleton == nullptr || m_bounds.Count() == 0) return false;
    // This pose is given the current instance, which the pose above is not; Skeleton_InstanceBox
    // sets it for the length of the call.
    Pose(frame, x, y, xscale, yscale, angle, Skeleton_CurrentInstance(), nullptr);
    // Adding a half before the fraction is cut rounds to the nearest pixel: 10.4 gives 10 and 10.6
    // gives 11.
    out[0] = static_cast<int32_t>(m_bounds.minX + 0.5f);
    out[1] = static_cast<int32_t>(m_bounds.minY + 0.5f);
    out[2] = static_cast<int32_t>(m_bounds.maxX + 0.5f);
    out[3] = static_cast<int32_t>(m_bounds.maxY + 0.5f);
    return true;
}

// Like the other collision tests it poses first, because the bounds belong to the last pose,
// wherever that was. The instance is left in this pose afterwards.
bool CSkeletonInstance::CollidePoint(float frame, float x, float y, float xscale, float yscale, float angle, float px,
                                     float py)
{
    Pose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    return m_skeleton != nullptr && m_bounds.ContainsPoint(px, py) != nullptr;
}

bool CSkeletonInstance::CollideLine(float frame, float x, float y, float xscale, float yscale, float angle, float x1,
                                    float y1, float x2, float y2)
{
    Pose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    return m_skeleton != nullptr && m_bounds.IntersectsSegment(x1, y1, x2, y2) != nullptr;
}

bool CSkeletonInstance::CollideRectangle(float frame, float x, float y, float xscale, float yscale, float angle,
                                         float x1, float y1, float x2, float y2)
{
    Pose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    if (m_skeleton == nullptr) return false;
    // The diagonal is tested along with the four sides, so a polygon lying in the middle of the
    // rectangle is hit although it touches no side.
    const float lines[5][4] = {
        {x1, y1, x2, y2}, {x1, y1, x2, y1}, {x2, y1, x2, y2}, {x2, y2, x1, y2}, {x1, y2, x1, y1}};
    for (const auto& l : lines)
        if (m_bounds.IntersectsSegment(l[0], l[1], l[2], l[3]) != nullptr) return true;
    return false;
}

// Goes pixel by pixel through the part of the rectangle shared with the bounds. A pixel counts
// when it lies in the ellipse, in the skeleton's box and in one of the polygons; the cheaper tests
// come first.
bool CSkeletonInstance::CollideEllipse(float frame, float x, float y, float xscale, float yscale, float angle,
                                       const int32_t rect[4])
{
    Pose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    if (m_skeleton == nullptr || m_bounds.Count() == 0) return false;
    // For the rectangle 0, 0, 10, 4 the centre is 5, 2 and the radii are 5 and 2. Pixel (8,3)
    // gives 0.36 + 0.25 = 0.61 and is kept; the corner (10,4) gives 1 + 1 = 2 and is skipped.
    const int32_t cx = (rect[0] + rect[2]) / 2, cy = (rect[1] + rect[3]) / 2;
    const int32_t rx = (rect[2] - rect[0]) / 2, ry = (rect[3] - rect[1]) / 2;
    // A radius of 0 leaves a line (or point) of the ellipse: only its centre column (row) qualifies.
    auto term = [](int32_t d, int32_t r) {
        if (r == 0) return d == 0 ? 0.0 : std::numeric_limits<double>::infinity();
        const double q = double(d) / double(r);
        return q * q;
    };
    const sk::Skeleton& s = *m_skeleton;
    const float minX = m_bounds.minX, minY = m_bounds.minY;
    const int32_t width = static_cast<int32_t>(m_bounds.maxX - m_bounds.minX);
    const int32_t height = static_cast<int32_t>(m_bounds.maxY - m_bounds.minY);
    // These four limits are the overlap of the two boxes. When they do not meet, a start lies
    // beyond its end, the loops do not run and the answer is false.
    const int32_t x0 = static_cast<int32_t>(std::max(m_bounds.minX, float(rect[0])));
    const int32_t x1 = static_cast<int32_t>(std::min(m_bounds.maxX, float(rect[2])));
    const int32_t y0 = static_cast<int32_t>(std::max(m_bounds.minY, float(rect[1])));
    const int32_t y1 = static_cast<int32_t>(std::min(m_bounds.maxY, float(rect[3])));
    // Without scale and rotation the offset into the box is a plain subtraction. Otherwise each
    // pixel has to be turned and scaled back first.
    const bool plain = xscale == 1.0f && yscale == 1.0f && std::fabs(angle) < 0.0001f;
    const double theta = -double(angle) * 3.14159265358979 / 180.0;
    const double cs = std::cos(theta), sn = std::sin(theta);
    for (int32_t py = y0; py <= y1; ++py)
        for (int32_t px = x0; px <= x1; ++px) {
            if (term(px - cx, rx) + term(py - cy, ry) > 1.0) continue;
            if (plain) {
                // With minX 10 and maxX 30 the width is 20 and the subtracted start is 9.5 cut to
                // 9, so pixel 10 has offset 1 and pixel 28 offset 19, the last one accepted.
                const int32_t ox = px - static_cast<int32_t>(s.x - (s.x - minX) - 0.5f);
                const int32_t oy = py - static_cast<int32_t>(s.y - (s.y - minY) - 0.5f);
                if (ox < 0 || ox >= width || oy < 0 || oy >= height) continue;
            } else {
                const double dx = px - x, dy = py - y;
                const double lx = std::floor((dy * sn + dx * cs) / xscale + s.x - minX);
                const double ly = std::floor((dy * cs - dx * sn) / yscale + s.y - minY);
                if (lx < 0 || lx > width - 1 || ly < 0 || ly > height - 1) continue;
            }
            if (m_bounds.ContainsPoint(float(px), float(py)) != nullptr) return true;
        }
    return false;
}

// Poses both skeletons, then tests every edge of the other's polygons against this one's bounds
// and stops at the first hit. Both skeletons keep the pose they are given here.
bool CSkeletonInstance::CollideSkeleton(float frame, float x, float y, float xscale, float yscale, float angle,
                                        CSkeletonInstance& other, float otherFrame, float otherX, float otherY,
                                        float otherXScale, float otherYScale, float otherAngle)
{
    Pose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    other.Pose(otherFrame, otherX, otherY, otherXScale, otherYScale, otherAngle, nullptr, nullptr);
    if (m_skeleton == nullptr || other.m_skeleton == nullptr) return false;
    for (int32_t i = 0; i < other.m_bounds.Count(); ++i) {
        const std::vector<float>& p = other.m_bounds.Polygon(i);
        const size_t n = p.size() / 2;
        for (size_t k = 0; k < n; ++k) {
            const size_t next = (k + 1) % n;
            if (m_bounds.IntersectsSegment(p[k * 2], p[k * 2 + 1], p[next * 2], p[next * 2 + 1]) != nullptr)
                return true;
        }
    }
    return false;
}

// Tests a skeleton against an ordinary sprite. Each pixel in the overlap of the two boxes is
// carried back into the sprite's frame and counts when the sprite covers it and a polygon of the
// skeleton contains it.
bool CSkeletonInstance::CollideSprite(float frame, float x, float y, float xscale, float yscale, float angle,
                                      CSprite* sprite, const int32_t otherBox[4], int32_t otherFrame, float otherX,
                                      float otherY, float otherXScale, float otherYScale, float otherAngle)
{
    Pose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    if (sprite == nullptr || sprite->m_frameCount <= 0 || m_skeleton == nullptr || m_bounds.Count() == 0) return false;
    // A sprite scaled to nothing covers no pixel.
    if (otherXScale == 0 || otherYScale == 0) return false;
    // Only a precise sprite asks for a mask. With a null mask each pixel that falls within the
    // frame counts as covered.
    const uint8_t* mask = sprite->m_precise ? sprite->FrameMask(otherFrame) : nullptr;
    const int32_t left = std::max(static_cast<int32_t>(m_bounds.minX + 0.5f), otherBox[0]);
    const int32_t top = std::max(static_cast<int32_t>(m_bounds.minY + 0.5f), otherBox[1]);
    const int32_t right = std::min(static_cast<int32_t>(m_bounds.maxX + 0.5f), otherBox[2]);
    const int32_t bottom = std::min(static_cast<int32_t>(m_bounds.maxY + 0.5f), otherBox[3]);
    // The angle is negated to undo the sprite's rotation. At 90 degrees cs is 0 and sn is -1, so
    // with scale 1 a pixel 10 above the position (dy = -10) lands 10 to the right of the origin in
    // the frame.
    const double theta = -double(otherAngle) * 3.14159265358979 / 180.0;
    const double cs = std::cos(theta), sn = std::sin(theta);
    const int32_t width = sprite->m_width, height = sprite->m_height;
    for (int32_t py = top; py <= bottom; ++py)
        for (int32_t px = left; px <= right; ++px) {
            const double dx = px - double(otherX), dy = py - double(otherY);
            const double u = (dy * sn + dx * cs) / otherXScale + sprite->m_xorigin;
            const double v = (dy * cs - dx * sn) / otherYScale + sprite->m_yorigin;
            // Truncated toward zero, so a place just short of the frame's first column or row still reads it.
            if (!(u > -1.0 && u < width && v > -1.0 && v < height)) continue;
            const int32_t mu = static_cast<int32_t>(u), mv = static_cast<int32_t>(v);
            // The mask holds one byte per pixel, row after row: in a frame 32 wide the pixel (5,2)
            // is byte 2 * 32 + 5 = 69. The range test above keeps the index within the frame.
            if (mask != nullptr && mask[size_t(mv) * size_t(width) + size_t(mu)] == 0) continue;
            if (m_bounds.ContainsPoint(float(px), float(py)) != nullptr) return true;
        }
    return false;
}

// Measures the skeleton in its present pose without posing it anew. The bone transforms are
// refreshed before the bounds, which are computed from them. out is written only on success.
bool CSkeletonInstance::GetMinMax(float out[4])
{
    if (m_skeleton == nullptr) return false;
    m_skeleton->UpdateWorldTransform();
    m_bounds.Update(*m_skeleton, true);
    if (m_bounds.Count() == 0) return false;
    out[0] = m_bounds.minX, out[1] = m_bounds.minY, out[2] = m_bounds.maxX, out[3] = m_bounds.maxY;
    return true;
}

int32_t CSkeletonInstance::GetNumBounds()
{
    if (m_skeleton == nullptr) return 0;
    m_bounds.Update(*m_skeleton, true);
    return m_bounds.Count();
}

bool CSkeletonInstance::GetBounds(int32_t index, std::string* name, std::vector<float>* points)
{
    // This test uses the bounds of the last update, so a pose or a call of GetNumBounds has to
    // come before. The index is tested again below because the update can change the number of
    // polygons.
    if (m_skeleton == nullptr || index < 0 || index >= m_bounds.Count()) return false;
    *name = m_bounds.Box(index)->name;
    m_skeleton->UpdateWorldTransform();
    m_bounds.Update(*m_skeleton, true);
    if (index >= m_bounds.Count()) return false;
    *points = m_bounds.Polygon(index);
    // Only here are both outputs filled. After a false result name may already have been written,
    // so callers go by the return value.
    return true;
}

// ---------------------------------------------------------------- instance collision

bool Skeleton_InstanceBox(CInstance* instance, int32_t box[4])
{
    CSkeletonInstance* si = Skeleton_InstanceOf(instance);
    if (si == nullptr || !si->HasSkeleton()) return false;
    sk::SetYDown(true);
    // GetBoundingBox poses with the current instance, so this one takes that role for the call and
    // the former one is put back on both outcomes.
    CInstance* before = Skeleton_SetCurrentInstance(instance);
    int32_t out[4];
    const bool ok = si->GetBoundingBox(out, instance->GetImageIndex(), instance->m_x, instance->m_y,
                                       instance->m_imageXScale, instance->m_imageYScale, instance->m_imageAngle);
    Skeleton_SetCurrentInstance(before);
    // The box passed in is written only on success, so a caller's earlier values survive when the
    // skeleton has no bounds.
    if (ok) std::copy(out, out + 4, box);
    return ok;
}

// Gives -1 when there is no skeleton, so the caller can tell that from a miss (0) and a hit (1).
// Shape 0 is a point in a and b, 1 a rectangle, 2 a line and any other number an ellipse within
// the box a, b, c, d.
int32_t Skeleton_InstanceShape(CInstance* instance, int32_t shape, float a, float b, float c, float d)
{
    CSkeletonInstance* si = Skeleton_InstanceOf(instance);
    if (si == nullptr || !si->HasSkeleton()) return -1;
    // The Collide methods do not set the y direction themselves, so it has to be done before they
    // are called.
    sk::SetYDown(true);
    const float frame = instance->GetImageIndex();
    const float x = instance->m_x, y = instance->m_y;
    const float xs = instance->m_imageXScale, ys = instance->m_imageYScale, angle = instance->m_imageAngle;
    switch (shape) {
    case 0: return si->CollidePoint(frame, x, y, xs, ys, angle, a, b) ? 1 : 0;
    case 1: return si->CollideRectangle(frame, x, y, xs, ys, angle, a, b, c, d) ? 1 : 0;
    case 2: return si->CollideLine(frame, x, y, xs, ys, angle, a, b, c, d) ? 1 : 0;
    default: {
        const int32_t rect[4] = {static_cast<int32_t>(a), static_cast<int32_t>(b), static_cast<int32_t>(c),
                                 static_cast<int32_t>(d)};
        // The ellipse test runs on whole pixels, so the box is cut to integers and the position
        // goes through Instance_Nearest; the other shapes use the position as it is.
        return si->CollideEllipse(frame, float(Instance_Nearest(x)), float(Instance_Nearest(y)), xs, ys, angle, rect)
                   ? 1
                   : 0;
    }
    }
}

bool Skeleton_InstanceHasSkeleton(CInstance* instance)
{
    const CSkeletonInstance* si = Skeleton_InstanceOf(instance);
    return si != nullptr && si->HasSkeleton();
}

// The first instance must have a skeleton, while the second may have one or be an ordinary sprite.
// A pair with the skeleton only in second place gives false, so the caller has to pass it first.
bool Skeleton_InstancesCollide(CInstance* a, CInstance* b)
{
    CSkeletonInstance* sa = Skeleton_InstanceOf(a);
    if (sa == nullptr || !sa->HasSkeleton()) return false;
    sk::SetYDown(true);
    const float frame = a->GetImageIndex();
    CSkeletonInstance* sb = Skeleton_InstanceOf(b);
    if (sb != nullptr && sb->HasSkeleton())
        return sa->CollideSkeleton(frame, a->m_x, a->m_y, a->m_imageXScale, a->m_imageYScale, a->m_imageAngle, *sb,
                                   b->GetImageIndex(), b->m_x, b->m_y, b->m_imageXScale, b->m_imageYScale,
                                   b->m_imageAngle);
    // The second instance is tested by its collision sprite, with its stored bounding box limiting
    // the pixels searched and its image index cut to a whole frame.
    return sa->CollideSprite(frame, a->m_x, a->m_y, a->m_imageXScale, a->m_imageYScale, a->m_imageAngle,
                             Sprite_Get(b->CollisionSprite()), b->m_bbox, static_cast<int32_t>(b->GetImageIndex()),
                             b->m_x, b->m_y, b->m_imageXScale, b->m_imageYScale, b->m_imageAngle);
}
