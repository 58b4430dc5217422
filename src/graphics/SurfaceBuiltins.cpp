/*
 * Script functions over the render back end's surfaces, gathered in one table that is handed to
 * the built-in registry. Each function fetches its arguments by position, checks what the back end
 * should not be given, and writes its answer into the result value; misuse is raised as a script
 * error. Pixel reads and PNG saves share a path: look up the surface's texture, read a block of
 * pixels back, use it and free it. Both copy functions end in one helper, which either draws with
 * the destination as render target or, within a single surface, goes through memory.
 */
#include "graphics/SurfaceBuiltins.h"

#include "core/ArgumentFetch.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/RunTimeError.h"
#include "graphics/PngFile.h"
#include "library/LibraryServices.h"
#include "render/GRDevice.h"
#include "render/PixelReadback.h"
#include "render/PlatformTextures.h"
#include "render/RenderStateManager.h"
#include "render/Surfaces.h"
#include "render/TextureCopy.h"
#include "render/TextureTable.h"
#include "script/BuiltinFunctions.h"
#include "script/BuiltinResults.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Debugger messages about surfaces go out for data files of the newer tool version unless the
// game is quiet.
__attribute__((format(printf, 1, 2))) void DebugMessage(const char* format, ...)
{
    const LibraryDataFlags& flags = Library_DataFlags();
    const LibraryServices& s = Library_Services();
    if (!flags.newerTool || flags.quiet || !s.Debug_AddMessage) return;
    // Longer messages are cut to 127 characters by vsnprintf, which also ends the text with a
    // zero.
    char text[128];
    va_list list;
    va_start(list, format);
    std::vsnprintf(text, sizeof text, format, list);
    va_end(list);
    s.Debug_AddMessage(4, text);
}

// The surface's platform texture; raises the missing-surface error when there is none.
GRTexture* TextureOrError(int32_t id)
{
    const CSurface* s = Surface_Get(id);
    if (!s) {
        VM_ThrowError("Trying to use non-existing surface.");
        return nullptr;
    }
    return Texture_GetGRTexture(s->texture);
}

void F_SurfaceCreate(BUILTIN_ARGS)
{
    // Written first, so a refused size leaves 0 in the result.
    Builtin_SetReal(result, 0);
    int32_t w = Arg_GetInt32(args, 0), h = Arg_GetInt32(args, 1);
    if (w == 0 || h == 0) {
        VM_ThrowError("Can't create a surface with either a width or height of 0");
        return;
    }
    // A negative or oversized request would otherwise reach the device.
    if (w < 0 || h < 0 || w > Surface_MaxSide || h > Surface_MaxSide) {
        VM_ThrowError("Invalid surface dimensions");
        return;
    }
    int32_t id = Surface_Create(w, h, -1);
    Builtin_SetReal(result, id);
    // A negative id means nothing was made: the script still receives it, but no message goes out.
    if (id >= 0) DebugMessage("Create %ix%i surface (id %i)", w, h, id);
}

// Kept in the table so the name resolves, but a call does nothing except raise the error, with -1
// as result.
void F_SurfaceCreateExt(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    VM_ThrowError("surface_create_ext() not supported");
}

// The result is written only when a resize is accepted. Sides from 1 to 8192 pass, so 8193 raises
// the error before the id is looked at.
void F_SurfaceResize(BUILTIN_ARGS)
{
    int32_t id = Arg_GetInt32(args, 0), w = Arg_GetInt32(args, 1), h = Arg_GetInt32(args, 2);
    if (w < 1 || h < 1 || w > 8192 || h > 8192) {
        VM_ThrowError("Invalid surface dimensions");
        return;
    }
    // The application surface is not resized on the spot: the wanted size is only noted as pending
    // and 1 is returned. This comes before the existence test, so the request is taken even while
    // that surface does not exist.
    if (id == Surface_GetApplicationSurface()) {
        Surface_SetApplicationPendingSize(w, h);
        Builtin_SetReal(result, 1);
        return;
    }
    if (!Surface_Exists(id)) {
        VM_ThrowError("Surface does not exist");
        return;
    }
    if (Surface_Resize(id, w, h)) {
        Builtin_SetReal(result, 1);
        DebugMessage("Resize surface to %ix%i (id %i)", w, h, id);
    }
}

// Negative ids are ignored without an error. A surface that is a current target or waits on the
// target stack is refused, since drawing would later return to it.
void F_SurfaceFree(BUILTIN_ARGS)
{
    int32_t id = Arg_GetInt32(args, 0);
    if (id < 0) return;
    if (Surface_IsTargetOrStacked(id)) {
        VM_ThrowError("Surface in use via surface_set_target(). It can not be freed until it has been removed from "
                      "the surface stack.");
        return;
    }
    // Existence is noted before the free and tested again after it, so the message appears only
    // when a surface really went away.
    bool existed = Surface_Exists(id);
    Surface_Free(id, false);
    if (existed && !Surface_Exists(id)) DebugMessage("Free surface (id %i)", id);
}

void F_SurfaceExists(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Surface_Exists(Arg_GetInt32(args, 0)) ? 1 : 0);
}

void F_SurfaceGetWidth(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Surface_GetWidth(Arg_GetInt32(args, 0)));
}

void F_SurfaceGetHeight(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Surface_GetHeight(Arg_GetInt32(args, 0)));
}

void F_SurfaceGetTexture(BUILTIN_ARGS)
{
    intptr_t texture = Surface_GetTexture(Arg_GetInt32(args, 0));
    // The result is overwritten whole on the next line, so whatever it held has to be released
    // first.
    RValue_Free(&result);
    result = RValue_MakePtr(reinterpret_cast<void*>(texture));
}

void F_SurfaceGetTarget(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Surface_GetCurrentTarget());
}

void F_SurfaceGetTargetExt(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Surface_GetTarget(Arg_GetInt32(args, 0)));
}

// Sets the surface on target slot 0; the extended form below takes the slot as its first argument.
void F_SurfaceSetTarget(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Surface_SetTarget(0, Arg_GetInt32(args, 0)) ? 1 : 0);
}

void F_SurfaceSetTargetExt(BUILTIN_ARGS)
{
    int32_t slot = Arg_GetInt32(args, 0);
    Builtin_SetReal(result, Surface_SetTarget(slot, Arg_GetInt32(args, 1)) ? 1 : 0);
}

void F_SurfaceResetTarget(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Surface_ResetTarget() ? 1 : 0);
}

void F_SurfaceDepthDisable(BUILTIN_ARGS)
{
    Texture_SetSurfaceDepthDisabled(Arg_GetBool(args, 0));
}

void F_SurfaceGetDepthDisable(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Texture_GetSurfaceDepthDisabled() ? 1 : 0);
}

// The colour word of one pixel (red in the low byte, alpha in the high one); 0 when unread.
bool PixelOf(RValue* args, uint32_t* word)
{
    int32_t id = Arg_GetInt32(args, 0);
    int32_t x = Arg_GetInt32(args, 1), y = Arg_GetInt32(args, 2);
    GRTexture* texture = TextureOrError(id);
    *word = 0;
    // False means there is no texture to read, and the callers then leave the result alone.
    if (!texture) return false;
    uint32_t* pixels = GR_Texture_ReadPixels(texture, x, y, 1, 1);
    // A failed read still counts as an answer: the word stays 0 and the script gets 0.
    if (!pixels) return true;
    *word = pixels[0];
    MM_FREE(pixels);
    return true;
}

// Gives the whole word, alpha included: opaque red is 0xFF0000FF, which the script sees as
// 4278190335.
void F_SurfaceGetpixelExt(BUILTIN_ARGS)
{
    uint32_t word = 0;
    if (PixelOf(args, &word)) Builtin_SetReal(result, word);
}

// The mask drops the alpha byte, so opaque red (0xFF0000FF) comes back as 255.
void F_SurfaceGetpixel(BUILTIN_ARGS)
{
    uint32_t word = 0;
    if (PixelOf(args, &word)) Builtin_SetReal(result, word & 0xFFFFFFu);
}

// Shared by both save functions. An empty or negative size writes no file and raises no error; a
// missing surface raises one through the texture lookup.
void SaveRect(int32_t id, const char* name, int32_t x, int32_t y, int32_t w, int32_t h)
{
    GRTexture* texture = TextureOrError(id);
    if (!texture || w <= 0 || h <= 0) return;
    uint32_t* pixels = GR_Texture_ReadPixels(texture, x, y, w, h);
    if (!pixels) return;
    write_png_file(name, pixels, w, h);
    // The block read back belongs to the caller and is freed with the memory manager's own call.
    MM_FREE(pixels);
}

void F_SurfaceSave(BUILTIN_ARGS)
{
    int32_t id = Arg_GetInt32(args, 0);
    const char* name = Arg_GetString(args, 1);
    // Tested before the width and height are asked for, so the size passed on is that of an
    // existing surface.
    if (!Surface_Exists(id)) {
        VM_ThrowError("Trying to use non-existing surface.");
        return;
    }
    SaveRect(id, name, 0, 0, Surface_GetWidth(id), Surface_GetHeight(id));
}

void F_SurfaceSavePart(BUILTIN_ARGS)
{
    int32_t id = Arg_GetInt32(args, 0);
    const char* name = Arg_GetString(args, 1);
    int32_t x = Arg_GetInt32(args, 2), y = Arg_GetInt32(args, 3);
    int32_t w = Arg_GetInt32(args, 4), h = Arg_GetInt32(args, 5);
    // The block read back is w x h: a part larger than any surface is refused.
    if (w > Surface_MaxSide || h > Surface_MaxSide) return;
    // The surface is not tested here: SaveRect raises the error when the id is unknown.
    SaveRect(id, name, x, y, w, h);
}

// Copies (sx, sy, sw, sh) of the source into the destination at (x, y).
void CopyPart(int32_t dest, int32_t x, int32_t y, int32_t source, int32_t sx, int32_t sy, int32_t sw, int32_t sh)
{
    if (!Surface_Exists(dest) || !Surface_Exists(source)) {
        VM_ThrowError("Trying to use non-existing surface.");
        return;
    }
    GRTexture* to = Texture_GetGRTexture(Surface_GetTexture(dest));
    GRTexture* from = Texture_GetGRTexture(Surface_GetTexture(source));
    // An empty region ends quietly here, before any target or render state is touched.
    if (!to || !from || sw <= 0 || sh <= 0) return;
    if (dest == source) {
        // A texture cannot be drawn into itself: the region goes through a copy of its pixels.
        uint32_t* pixels = GR_Texture_ReadPixels(from, sx, sy, sw, sh);
        if (!pixels) return;
        GR_Texture_UploadRegion(pixels, to, x, y, sw, sh);
        MM_FREE(pixels);
        return;
    }
    // When the target cannot be set nothing has been pushed yet, so returning here leaves the
    // state stack and the target stack balanced.
    if (!Surface_SetTarget(0, dest)) return;
    // The depth and blend changes below last only until PopState; every path after this point has
    // to reach both PopState and Surface_ResetTarget.
    RenderStateManager::PushState();
    RenderStateManager::SetRenderState(RS_ZEnable, 0);
    // A copy replaces the destination's pixels, alpha included: no blending.
    RenderStateManager::SetRenderState(RS_AlphaBlendEnable, 0);
    GR_Texture_CopyRegionFrom(to, x, y, from, sx, sy, sw, sh);
    RenderStateManager::PopState();
    Surface_ResetTarget();
}

// Copies the full source. Its size is read before the source is known to exist, but CopyPart tests
// both ids before it uses the size.
void F_SurfaceCopy(BUILTIN_ARGS)
{
    int32_t dest = Arg_GetInt32(args, 0), x = Arg_GetInt32(args, 1), y = Arg_GetInt32(args, 2);
    int32_t source = Arg_GetInt32(args, 3);
    CopyPart(dest, x, y, source, 0, 0, Surface_GetWidth(source), Surface_GetHeight(source));
}

void F_SurfaceCopyPart(BUILTIN_ARGS)
{
    int32_t dest = Arg_GetInt32(args, 0), x = Arg_GetInt32(args, 1), y = Arg_GetInt32(args, 2);
    int32_t source = Arg_GetInt32(args, 3);
    int32_t sx = Arg_GetInt32(args, 4), sy = Arg_GetInt32(args, 5);
    int32_t sw = Arg_GetInt32(args, 6), sh = Arg_GetInt32(args, 7);
    CopyPart(dest, x, y, source, sx, sy, sw, sh);
}

} // namespace

bool Graphics_SurfaceSetTarget(int32_t surface)
{
    return Surface_SetTarget(0, surface);
}

// The table is static, so the returned pointer stays valid for the whole run. The number in each
// row is the argument count and has to cover the highest index its function fetches:
// surface_copy_part reads arguments 0 to 7 and is listed with 8. count must not be null.
const BuiltinTableEntry* Graphics_SurfaceBuiltinTable(size_t* count)
{
    static const BuiltinTableEntry table[] = {
        {"surface_create", F_SurfaceCreate, 2},
        {"surface_create_ext", F_SurfaceCreateExt, 3},
        {"surface_resize", F_SurfaceResize, 3},
        {"surface_free", F_SurfaceFree, 1},
        {"surface_exists", F_SurfaceExists, 1},
        {"surface_get_width", F_SurfaceGetWidth, 1},
        {"surface_get_height", F_SurfaceGetHeight, 1},
        {"surface_get_texture", F_SurfaceGetTexture, 1},
        {"surface_get_target", F_SurfaceGetTarget, 0},
        {"surface_get_target_ext", F_SurfaceGetTargetExt, 1},
        {"surface_set_target", F_SurfaceSetTarget, 1},
        {"surface_set_target_ext", F_SurfaceSetTargetExt, 2},
        {"surface_reset_target", F_SurfaceResetTarget, 0},
        {"surface_depth_disable", F_SurfaceDepthDisable, 1},
        {"surface_get_depth_disable", F_SurfaceGetDepthDisable, 0},
        {"surface_getpixel", F_SurfaceGetpixel, 3},
        {"surface_getpixel_ext", F_SurfaceGetpixelExt, 3},
        {"surface_save", F_SurfaceSave, 2},
        {"surface_save_part", F_SurfaceSavePart, 6},
        {"surface_copy", F_SurfaceCopy, 4},
        {"surface_copy_part", F_SurfaceCopyPart, 8},
    };
    *count = sizeof table / sizeof table[0];
    return table;
}

void InitSurfaceFunctions()
{
    size_t count = 0;
    const BuiltinTableEntry* table = Graphics_SurfaceBuiltinTable(&count);
    Code_Function_AddTable(table, count);
}
