/*
 * Keeps the off-screen surfaces that can be drawn to and drawn from: a table maps each id to a
 * record holding a texture and its size. Redirecting slot 0 pushes the current targets, viewport,
 * view and sprite-cull switch on a fixed stack, and resetting pops them, so the two calls must be
 * paired. Slots 1 to 3 are replaced in place and come back with the entry pushed before them.
 * Pending vertices are flushed before a target changes or a texture is freed or read, because they
 * belong to the state before it. The application surface is an ordinary entry whose size is also
 * kept apart from its record.
 */
#include "render/Surfaces.h"

#include "platform/SeamRegistry.h"

#include "core/Hash.h"
#include "core/MemoryManager.h"
#include "core/RunTimeError.h"
#include "render/GRDevice.h"
#include "render/MatrixStore.h"
#include "render/PixelReadback.h"
#include "render/PlatformTextures.h"
#include "render/RenderLog.h"
#include "render/TextureTable.h"
#include "render/TexturedQuads.h"
#include "render/VertexBuilder.h"

#include <cstring>

namespace {

constexpr float DegToRad = 0.017453292f;

// Built on first use, so it doesn't depend on the order in which static objects are initialised.
Hash<CSurface, HashMixedBuckets>& Table()
{
    static Hash<CSurface, HashMixedBuckets> table(SurfaceTable_Buckets);
    return table;
}

// Only Surface_ResetPass sets this back, so within a pass the id of a freed surface is not handed
// out again.
int32_t g_nextId = 0;
int32_t g_appSurface = Surface_NoApplicationSurface;
int32_t g_appWidth = -1, g_appHeight = -1;
int32_t g_appPendingWidth = -1, g_appPendingHeight = -1;
bool g_appPending = false;
int32_t g_targets[4] = {-1, -1, -1, -1};
uint8_t g_spriteCullOff = 0;
SurfaceStackEntry g_stack[SurfaceStack_Capacity];
int32_t g_depth = 0;
// Not owned: the structure must outlive its use here. It may be null, and so may the callbacks
// tested before their calls.
const SurfaceViewHooks* g_hooks = nullptr;
SEAM_REGISTER(g_hooks);

bool NewerTool()
{
    // A true result also proves that g_hooks is set, which is why callers go on to use its other
    // members without testing it again.
    return g_hooks && g_hooks->newerTool && g_hooks->newerTool();
}

bool ValidSize(int32_t w, int32_t h)
{
    return w >= 1 && h >= 1 && w <= Surface_MaxSide && h <= Surface_MaxSide;
}

// Frees the table entry of an id and its record (the texture is freed by the caller).
void Unlink(int32_t id)
{
    // The record pointer is taken out before the entry is deleted, since the node can't be read
    // after that.
    Hash<CSurface, HashMixedBuckets>::Node* n = Table().FindNode(id);
    if (!n) return;
    CSurface* s = n->value;
    Table().Delete(id);
    delete s;
}

bool IsCurrentTarget(int32_t id)
{
    for (int32_t t : g_targets)
        if (t == id) return true;
    return false;
}

// Before a surface's texture goes: a stacked redirection to it is reset once; a slot that
// still names it without a stack entry to pop (slots 1 to 3) is unbound, so that freeing never
// raises the unbalanced-stack error.
void ReleaseAsTarget(int32_t id)
{
    // The early return matters: without it, freeing an unrelated surface would pop someone else's
    // redirection.
    if (!IsCurrentTarget(id)) return;
    if (g_depth > 0) Surface_ResetTarget();
    for (int slot = 1; slot < 4; ++slot)
        if (g_targets[slot] == id) {
            g_targets[slot] = -1;
            GR_SetRenderTarget(slot, nullptr);
        }
}

// Must run before any target or view is changed, and only after the caller has checked that the
// stack has room, because the index isn't checked here.
void PushEntry()
{
    const GRDisplay& d = GR_Display();
    SurfaceStackEntry& e = g_stack[g_depth++];
    e.viewportX = d.viewportX;
    e.viewportY = d.viewportY;
    e.viewportW = d.viewportW;
    e.viewportH = d.viewportH;
    e.viewX = d.viewX;
    e.viewY = d.viewY;
    e.viewW = d.viewW;
    e.viewH = d.viewH;
    e.viewAngle = d.viewAngle;
    e.cameraSaved = false;
    // An active camera overwrites the view just copied from the display and adds its matrices.
    // cameraSaved records whether those matrices hold anything to restore.
    if (NewerTool() && g_hooks->activeCamera)
        e.cameraSaved = g_hooks->activeCamera(&e.viewX, &e.viewY, &e.viewW, &e.viewH, &e.viewAngle, &e.viewMatrix,
                                              &e.projectionMatrix);
    e.spriteCullOff = g_spriteCullOff;
    std::memcpy(e.targets, g_targets, sizeof g_targets);
}

} // namespace

void Surface_SetViewHooks(const SurfaceViewHooks* hooks)
{
    g_hooks = hooks;
}

// A negative id makes a new surface; any other id gives an existing record a new texture and fails
// if there is no such record. When no texture can be made the record is removed in both cases, so
// a failed call on an existing id destroys that surface.
int32_t Surface_Create(int32_t width, int32_t height, int32_t id)
{
    CSurface* s = nullptr;
    if (id < 0) {
        if (!ValidSize(width, height)) return -1;
        // Skip every id that already has an entry, record or not: one id never gets two entries.
        id = g_nextId;
        while (Table().FindNode(id))
            ++id;
        s = new CSurface{id, -1, 0, 0};
        g_nextId = id + 1;
        Table().Insert(id, s);
    } else {
        s = Surface_Get(id);
        if (!s) return -1;
        // A texture still held is let go first, or it would be lost with its slot.
        if (s->texture >= 0) {
            Surface_FreeTexture(id);
            s->texture = -1;
        }
    }
    int32_t texture = ValidSize(width, height) ? Texture_CreateBlank(width, height, true, 0, 4) : -1;
    // A texture entry without a device texture behind it is useless as a target, so it is freed
    // and treated as a failed creation.
    if (texture >= 0 && !Texture_GetGRTexture(texture)) {
        Texture_Free(texture);
        texture = -1;
    }
    if (texture >= 0) {
        s->texture = texture;
        s->width = width;
        s->height = height;
        if (id == g_appSurface) {
            g_appWidth = width;
            g_appHeight = height;
        }
        return id;
    }
    // The application surface reports 1 by 1 after a failure, although its record is gone.
    if (id == g_appSurface) g_appWidth = g_appHeight = 1;
    Unlink(id);
    return -1;
}

// Frees the texture but leaves the record, whose texture field still names the freed one. The
// caller must clear that field or remove the record.
CSurface* Surface_FreeTexture(int32_t id)
{
    CSurface* s = Surface_Get(id);
    if (!s) return nullptr;
    ReleaseAsTarget(id);
    if (s->texture >= 0) Texture_Free(s->texture);
    return s;
}

void Surface_Free(int32_t id, bool force)
{
    // The application surface is protected from ordinary freeing; only a forced call removes it.
    if (id == g_appSurface && !force) return;
    if (!Surface_Get(id)) return;
    // Queued vertices may still refer to this texture, so they are drawn before it goes.
    VertexBuilder_Flush();
    Surface_FreeTexture(id);
    Unlink(id);
}

// Surface_ResetTarget fails without popping when the device is gone, and leaving the loop then
// keeps it from running forever. The depth and the targets are cleared by hand further down for
// that case.
void Surface_FreeAll()
{
    // Device loss and shut-down: every redirection is undone before the textures go.
    while (g_depth > 0)
        if (!Surface_ResetTarget()) break;
    for (auto it = Table().begin(); it != Table().end(); ++it) {
        CSurface* s = it->value;
        if (!s) continue;
        ReleaseAsTarget(s->id);
        if (s->texture >= 0) Texture_Free(s->texture);
        s->texture = -1;
    }
    Table().Clear();
    g_depth = 0;
    for (int32_t& t : g_targets)
        t = -1;
    g_appSurface = Surface_NoApplicationSurface;
}

// Goes further than Surface_FreeAll: ids start again at 0, and a pending application size is
// forgotten.
void Surface_ResetPass()
{
    Surface_FreeAll();
    g_nextId = 0;
    g_appWidth = g_appHeight = -1;
    g_appPending = false;
    g_spriteCullOff = 0;
}

bool Surface_Resize(int32_t id, int32_t width, int32_t height)
{
    // Entries on the stack count as well as current targets, since a later reset would return to a
    // surface whose texture had been replaced.
    if (Surface_IsTargetOrStacked(id)) {
        VM_ThrowError("Surface in use via surface_set_target(). It can not be resized until it has been removed "
                      "from the surface stack.");
        return false;
    }
    CSurface* s = Surface_Get(id);
    if (!s) return false;
    VertexBuilder_Flush();
    if (s->texture >= 0) Texture_Free(s->texture);
    // Clearing the field keeps Surface_Create from freeing the same texture a second time.
    s->texture = -1;
    s->width = 0;
    if (id == g_appSurface) g_appWidth = g_appHeight = 1;
    // A size that is out of range or can't be allocated loses the surface altogether, because
    // Surface_Create then removes the record.
    return Surface_Create(width, height, id) == id;
}

CSurface* Surface_Get(int32_t id)
{
    return Table().Find(id);
}
bool Surface_Exists(int32_t id)
{
    return Surface_Get(id) != nullptr;
}
int32_t Surface_Count()
{
    return Table().Count();
}

void Surface_ForEach(void (*visit)(const CSurface& surface, void* context), void* context)
{
    // The callback must not create or free surfaces, as that would change the table while it is
    // being walked.
    for (auto it = Table().begin(); it != Table().end(); ++it)
        if (it->value != nullptr) visit(*it->value, context);
}

int32_t Surface_GetWidth(int32_t id)
{
    // Answered from the separate copy, which Surface_Create and Surface_Resize keep in step, so no
    // table lookup is needed.
    if (id == g_appSurface) return g_appWidth;
    const CSurface* s = Surface_Get(id);
    return s ? s->width : -1;
}

int32_t Surface_GetHeight(int32_t id)
{
    if (id == g_appSurface) return g_appHeight;
    const CSurface* s = Surface_Get(id);
    return s ? s->height : -1;
}

int32_t Surface_GetTexture(int32_t id)
{
    const CSurface* s = Surface_Get(id);
    return s ? s->texture : -1;
}

bool Surface_IsTargetOrStacked(int32_t id)
{
    if (IsCurrentTarget(id)) return true;
    for (int32_t i = 0; i < g_depth; ++i)
        for (int32_t t : g_stack[i].targets)
            if (t == id) return true;
    return false;
}

int32_t Surface_GetTarget(int32_t slot)
{
    return (slot >= 0 && slot <= 3) ? g_targets[slot] : -1;
}
int32_t Surface_GetCurrentTarget()
{
    return g_targets[0];
}
int32_t Surface_StackDepth()
{
    return g_depth;
}

// For slot 0 the steps are ordered so that each can be undone: save the entry, push the device
// targets, bind the texture, then set viewport and view. g_targets changes only once binding has
// worked, and a failure takes back what was pushed.
bool Surface_SetTarget(int32_t slot, int32_t id)
{
    if (slot < 0 || slot > 3) return false;
    // Choosing the target already in place causes no flush, so the current batch can carry on.
    if (id != g_targets[slot]) {
        if (!GR_D3D_Device()) return false;
        VertexBuilder_Flush();
    }
    CSurface* s = Surface_Get(id);
    if (!s) {
        VM_ThrowError("Trying to set a surface target that does not exist.");
        return false;
    }
    GRTexture* texture = Texture_GetGRTexture(s->texture);
    if (!texture) return false;
    if (slot != 0) {
        // Slots 1 to 3 replace their target in place and push nothing, so a full stack does not refuse them.
        if (id == g_targets[slot]) return true;
        g_targets[slot] = id;
        return GR_SetRenderTarget(slot, texture);
    }
    if (g_depth >= SurfaceStack_Capacity) {
        VM_ThrowError("Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
        return false;
    }
    PushEntry();
    // The entry is kept even though nothing changes, because the script will still call reset once
    // for this set.
    if (id == g_targets[0]) return true;
    if (!GR_PushRenderTargets()) {
        // The entry would never be matched by a pop of render targets: take it back.
        --g_depth;
        VM_ThrowError("surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
        return false;
    }
    if (!GR_SetRenderTarget(0, texture)) {
        // Undone in reverse order, so the device's stack and this one keep the same depth.
        GR_PopRenderTargets();
        --g_depth;
        return false;
    }
    // The viewport and view now cover the whole surface. The former ones are in the entry just
    // pushed.
    Graphics_SetViewport(0, 0, s->width, s->height);
    if (NewerTool() && g_hooks->setDefaultView)
        g_hooks->setDefaultView(s->width, s->height);
    else
        Graphics_SetDefaultView(0, 0, static_cast<float>(s->width), static_cast<float>(s->height), 0);
    g_targets[0] = id;
    Graphics_DirtyCullRect();
    return true;
}

// Undoes the latest slot 0 redirection. If the device or its target stack refuses, the entry stays
// and the call can be repeated.
bool Surface_ResetTarget()
{
    if (g_depth <= 0) {
        VM_ThrowError("Unbalanced surface stack. you are trying to pop a surface that has not been set.");
        return false;
    }
    const SurfaceStackEntry& e = g_stack[g_depth - 1];
    bool popped = false;
    // Compares all four slots. Equal targets mean there is nothing to rebind, so the flush and the
    // viewport and view restoration are skipped.
    if (std::memcmp(e.targets, g_targets, sizeof g_targets) != 0) {
        if (!GR_D3D_Device()) return false;
        VertexBuilder_Flush();
        if (!GR_PopRenderTargets()) return false;
        popped = true;
    }
    // The reference e stays readable after this, because the stack is a fixed array and popping
    // only lowers the depth.
    --g_depth;
    std::memcpy(g_targets, e.targets, sizeof g_targets);
    g_spriteCullOff = e.spriteCullOff;
    if (g_hooks && g_hooks->drawingGUI && g_hooks->drawingGUI() && g_depth == 0) {
        // Back on the window while the GUI is drawn: the GUI view is set up again, and the viewport and view
        // saved with the entry are not restored over it.
        if (g_hooks->restoreGUIView) g_hooks->restoreGUIView();
        if (!popped) return true;
    } else if (popped) {
        Graphics_SetViewport(e.viewportX, e.viewportY, e.viewportW, e.viewportH);
        if (NewerTool() && g_hooks->restoreCameraView)
            g_hooks->restoreCameraView(e.viewX, e.viewY, e.viewW, e.viewH, e.viewAngle,
                                       e.cameraSaved ? &e.viewMatrix : nullptr,
                                       e.cameraSaved ? &e.projectionMatrix : nullptr);
        else
            Graphics_SetDefaultView(e.viewX, e.viewY, e.viewW, e.viewH, e.viewAngle);
    }
    Graphics_DirtyCullRect();
    return true;
}

uint32_t* Surface_GetPixels(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (!GR_D3D_Device()) return nullptr;
    const CSurface* s = Surface_Get(id);
    if (!s) return nullptr;
    GRTexture* texture = Texture_GetGRTexture(s->texture);
    if (!texture) return nullptr;
    // A block of more than the largest surface's pixels is not made: a script's size could
    // otherwise ask for any amount of memory.
    if (w <= 0 || h <= 0 || static_cast<int64_t>(w) * h > static_cast<int64_t>(Surface_MaxSide) * Surface_MaxSide)
        return nullptr;
    VertexBuilder_Flush();
    // The sums are widened too: x = 2147483647 with w = 1 would overflow an int. A rectangle that
    // is partly outside is only logged and still read.
    bool inside = x >= 0 && y >= 0 && static_cast<int64_t>(x) + w <= texture->width &&
                  static_cast<int64_t>(y) + h <= texture->height;
    if (!inside)
        Render_Log("Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n", x, y, w, h);
    uint32_t* pixels = GR_Texture_ReadPixels(texture, x, y, w, h);
    // A rectangle wholly outside the surface reads nothing: all of it is zero.
    if (!pixels && !inside) pixels = static_cast<uint32_t*>(MM_ALLOC(static_cast<size_t>(w) * h * 4, true));
    return pixels;
}

bool Surface_SetPixels(int32_t id, const void* data, size_t size)
{
    const CSurface* s = Surface_Get(id);
    if (!s || !data) return false;
    GRTexture* texture = Texture_GetGRTexture(s->texture);
    if (!texture) return false;
    // Four bytes per pixel: a 64 by 32 surface needs 8192 bytes. A shorter buffer is refused
    // whole, and extra bytes are ignored.
    size_t need = static_cast<size_t>(s->width) * static_cast<size_t>(s->height) * 4;
    if (size < need) return false;
    GR_Texture_UploadRegion(static_cast<const uint32_t*>(data), texture, 0, 0, s->width, s->height);
    return true;
}

// --- drawing -------------------------------------------------------------------------

void Surface_Draw(int32_t id, float x, float y, const uint32_t colours[4])
{
    const CSurface* s = Surface_Get(id);
    if (s) Texture_Draw(s->texture, x, y, colours);
}

void Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                     float alpha)
{
    const CSurface* s = Surface_Get(id);
    // The angle arrives in degrees and is passed on in radians: 90 becomes about 1.5708.
    if (s) Texture_DrawExt(s->texture, 0, 0, x, y, xscale, yscale, angle * DegToRad, colour, alpha);
}

bool Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, uint32_t colour, float alpha)
{
    const CSurface* s = Surface_Get(id);
    if (!s) {
        // Here a missing surface is a script error, whereas the other drawing calls silently draw
        // nothing.
        VM_ThrowError("Trying to use non-existing surface.");
        return false;
    }
    return Texture_DrawPart(s->texture, left, top, width, height, x, y, xscale, yscale, 0, colour, alpha);
}

void Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour, float alpha)
{
    const CSurface* s = Surface_Get(id);
    // The surface's own size is checked as well because it is the divisor below: a 50 pixel wide
    // surface drawn 200 wide gets a scale of 4.
    if (!s || width <= 0 || height <= 0 || s->width <= 0 || s->height <= 0) return;
    Texture_DrawExt(s->texture, 0, 0, x, y, width / static_cast<float>(s->width),
                    height / static_cast<float>(s->height), 0, colour, alpha);
}

void Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    const CSurface* s = Surface_Get(id);
    if (s)
        Texture_DrawGeneral(s->texture, left, top, width, height, x, y, xscale, yscale, angle * DegToRad, c1, c2, c3,
                            c4, alpha);
}

void Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool horizontal, bool vertical,
                       float regionLeft, float regionTop, float regionWidth, float regionHeight, uint32_t colour,
                       float alpha)
{
    const CSurface* s = Surface_Get(id);
    if (s)
        Texture_DrawTiled(s->texture, 0, 0, x, y, xscale, yscale, horizontal, vertical, regionLeft, regionTop,
                          regionWidth, regionHeight, colour, alpha);
}

// --- application surface and switches --------------------------------------------------

void Surface_SetApplicationSurface(int32_t id)
{
    // The id is accepted even if no such surface exists, in which case both sizes read -1.
    g_appSurface = id;
    const CSurface* s = Surface_Get(id);
    g_appWidth = s ? s->width : -1;
    g_appHeight = s ? s->height : -1;
}
int32_t Surface_GetApplicationSurface()
{
    return g_appSurface;
}

void Surface_SetApplicationPendingSize(int32_t w, int32_t h)
{
    // Only the latest request is kept; a second call before the size is taken replaces the first.
    g_appPendingWidth = w;
    g_appPendingHeight = h;
    g_appPending = true;
}

bool Surface_TakeApplicationPendingSize(int32_t* w, int32_t* h)
{
    // Taking the size clears the request, so each one is delivered once. Either pointer may be
    // null.
    if (!g_appPending) return false;
    if (w) *w = g_appPendingWidth;
    if (h) *h = g_appPendingHeight;
    g_appPending = false;
    return true;
}

void Surface_SetSpriteCullOff(uint8_t off)
{
    // The value is part of each stack entry, so a change made while drawing to a surface is undone
    // by the matching reset.
    g_spriteCullOff = off;
}
uint8_t Surface_GetSpriteCullOff()
{
    return g_spriteCullOff;
}
