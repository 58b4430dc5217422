/*
 * Connects script functions for colours, draw state, shapes, primitives, the display and
 * screenshots to the graphics code. Each wrapper converts its script arguments by index, calls the
 * function that does the work and, where there is a value to return, stores it in result. The
 * wrappers keep no state of their own: settings live in the shared graphics flags, the draw state
 * or the device. Wrappers become reachable through the table at the end, which InitShapeFunctions
 * registers as a whole. Colours are numbers with red in the low byte, then green, then blue.
 */
#include "graphics/GraphicsBuiltins.h"

#include "core/ArgumentFetch.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/RunTimeError.h"
#include "graphics/Path.h"
#include "graphics/PngFile.h"
#include "graphics/PrimitiveDrawing.h"
#include "render/ColourUtils.h"
#include "render/DrawingFlags.h"
#include "render/GRDevice.h"
#include "render/PixelReadback.h"
#include "render/RenderClear.h"
#include "render/WindowMapping.h"
#include "room/FrameDrawing.h"
#include "script/BuiltinFunctions.h"
#include "script/BuiltinResults.h"

#include <algorithm>

namespace {

using Args = RValue*;

float F(Args a, int i)
{
    return Arg_GetFloat(a, i);
}
// Keeps all 32 bits, so a script value of -1 arrives as 0xFFFFFFFF. Wrappers that need only the 24
// colour bits must mask them.
uint32_t C(Args a, int i)
{
    return static_cast<uint32_t>(Arg_GetInt32(a, i));
}
bool B(Args a, int i)
{
    return Arg_GetBool(a, i);
}

// --- colours -------------------------------------------------------------------------
void F_ColourGetRed(BUILTIN_ARGS)
{
    // For the colour 0x0080FF the three component getters give red 255, green 128 and blue 0.
    Builtin_SetReal(result, C(args, 0) & 0xFF);
}
void F_ColourGetGreen(BUILTIN_ARGS)
{
    Builtin_SetReal(result, (C(args, 0) >> 8) & 0xFF);
}
void F_ColourGetBlue(BUILTIN_ARGS)
{
    Builtin_SetReal(result, (C(args, 0) >> 16) & 0xFF);
}
// Hue, saturation and value each run the full conversion and keep one field of it.
void F_ColourGetHue(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Colour_ToHSV(C(args, 0)).h);
}
void F_ColourGetSaturation(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Colour_ToHSV(C(args, 0)).s);
}
void F_ColourGetValue(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Colour_ToHSV(C(args, 0)).v);
}
void F_MakeColourRGB(BUILTIN_ARGS)
{
    // 64-bit, so that large script values cannot overflow in the products below.
    int64_t r = Arg_GetInt32(args, 0), g = Arg_GetInt32(args, 1), b = Arg_GetInt32(args, 2);
    // Components are not clamped: 255, 128, 0 gives 33023, but a red of 300 carries into green and
    // reads back as red 44, green 1.
    Builtin_SetReal(result, static_cast<double>(r + g * 256 + b * 65536));
}
void F_MakeColourHSV(BUILTIN_ARGS)
{
    Builtin_SetReal(result, ColourHSV_Set(F(args, 0), F(args, 1), F(args, 2)).ToColour());
}
void F_MergeColour(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Colour_Merge(C(args, 0), C(args, 1), F(args, 2)));
}

// --- draw state ----------------------------------------------------------------------
void F_DrawSetColour(BUILTIN_ARGS)
{
    Graphics_SetColour(C(args, 0));
}
void F_DrawGetColour(BUILTIN_ARGS)
{
    // The setter passes the high byte on unmasked; this mask keeps it out of what the script sees.
    Builtin_SetReal(result, Graphics_GetColour() & 0xFFFFFF);
}
void F_DrawSetAlpha(BUILTIN_ARGS)
{
    Graphics_SetAlpha(F(args, 0));
}
void F_DrawGetAlpha(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Graphics_GetAlpha());
}
void F_DrawSetCirclePrecision(BUILTIN_ARGS)
{
    Graphics_SetCirclePrecision(Arg_GetInt32(args, 0));
}
void F_DrawGetCirclePrecision(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Graphics_GetCirclePrecision());
}
void F_DrawClear(BUILTIN_ARGS)
{
    // Forces alpha to 255, so whatever the script left in the high byte has no effect;
    // draw_clear_alpha passes its alpha separately instead.
    Graphics_Clear(C(args, 0) | 0xFF000000u);
}
void F_DrawClearAlpha(BUILTIN_ARGS)
{
    Graphics_ClearAlpha(C(args, 0), F(args, 1));
}
void F_ShaderEnableCornerId(BUILTIN_ARGS)
{
    Graphics_SetCornerId(B(args, 0));
}
void F_DrawEnableDrawevent(BUILTIN_ARGS)
{
    Graphics_Flags().drawEvents = B(args, 0);
}
void F_DrawEnableSwfAA(BUILTIN_ARGS)
{
    Graphics_Flags().swfAntialias = B(args, 0);
}
void F_DrawSetSwfAALevel(BUILTIN_ARGS)
{
    float level = F(args, 0);
    // Limits the level to 0..1 before it is stored, so the getter reports the limited value:
    // setting 3 reads back as 1.
    Graphics_Flags().swfAntialiasLevel = level < 0.0f ? 0.0f : (level > 1.0f ? 1.0f : level);
}
void F_DrawGetSwfAALevel(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Graphics_Flags().swfAntialiasLevel);
}
void F_DrawEnableSkeletonBlendmodes(BUILTIN_ARGS)
{
    Graphics_Flags().skeletonBlendModes = B(args, 0);
    // The result is -1 whichever way the switch is set; the state itself comes from the matching
    // getter.
    Builtin_SetReal(result, -1.0);
}
void F_DrawGetEnableSkeletonBlendmodes(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Graphics_Flags().skeletonBlendModes ? 1.0 : 0.0);
}

// --- shapes --------------------------------------------------------------------------
void F_DrawPoint(BUILTIN_ARGS)
{
    Graphics_DrawPoint(F(args, 0), F(args, 1));
}
void F_DrawPointColour(BUILTIN_ARGS)
{
    Graphics_DrawPointColour(F(args, 0), F(args, 1), C(args, 2));
}
void F_DrawLine(BUILTIN_ARGS)
{
    Graphics_DrawLine(F(args, 0), F(args, 1), F(args, 2), F(args, 3));
}
void F_DrawLineColour(BUILTIN_ARGS)
{
    Graphics_DrawLineColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), C(args, 4), C(args, 5));
}
void F_DrawLineWidth(BUILTIN_ARGS)
{
    Graphics_DrawLineWidth(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}
void F_DrawLineWidthColour(BUILTIN_ARGS)
{
    Graphics_DrawLineWidthColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), C(args, 5), C(args, 6));
}
void F_DrawRectangle(BUILTIN_ARGS)
{
    Graphics_DrawRectangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), B(args, 4));
}
void F_DrawRectangleColour(BUILTIN_ARGS)
{
    Graphics_DrawRectangleColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), C(args, 4), C(args, 5), C(args, 6),
                                 C(args, 7), B(args, 8));
}
// Passes a fixed 10 by 10 corner size, where the _ext variants take theirs from arguments 4 and 5.
void F_DrawRoundrect(BUILTIN_ARGS)
{
    Graphics_DrawRoundRect(F(args, 0), F(args, 1), F(args, 2), F(args, 3), 10.0f, 10.0f, B(args, 4));
}
void F_DrawRoundrectColour(BUILTIN_ARGS)
{
    Graphics_DrawRoundRectColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), 10.0f, 10.0f, C(args, 4), C(args, 5),
                                 B(args, 6));
}
void F_DrawRoundrectExt(BUILTIN_ARGS)
{
    // The last argument is read as a number and must be above zero: 0.25 counts as true and -1 as
    // false. The colour variant goes through B instead, so the two need not agree on such values.
    Graphics_DrawRoundRect(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6) > 0.0f);
}
void F_DrawRoundrectColourExt(BUILTIN_ARGS)
{
    Graphics_DrawRoundRectColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), C(args, 6),
                                 C(args, 7), B(args, 8));
}
void F_DrawTriangle(BUILTIN_ARGS)
{
    // Same numeric test for the last argument as in draw_roundrect_ext, while draw_triangle_colour
    // uses B.
    Graphics_DrawTriangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6) > 0.0f);
}
void F_DrawTriangleColour(BUILTIN_ARGS)
{
    Graphics_DrawTriangleColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), C(args, 6),
                                C(args, 7), C(args, 8), B(args, 9));
}
void F_DrawCircle(BUILTIN_ARGS)
{
    Graphics_DrawCircle(F(args, 0), F(args, 1), F(args, 2), B(args, 3));
}
void F_DrawCircleColour(BUILTIN_ARGS)
{
    Graphics_DrawCircleColour(F(args, 0), F(args, 1), F(args, 2), C(args, 3), C(args, 4), B(args, 5));
}
void F_DrawEllipse(BUILTIN_ARGS)
{
    Graphics_DrawEllipse(F(args, 0), F(args, 1), F(args, 2), F(args, 3), B(args, 4));
}
void F_DrawEllipseColour(BUILTIN_ARGS)
{
    Graphics_DrawEllipseColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), C(args, 4), C(args, 5), B(args, 6));
}
void F_DrawArrow(BUILTIN_ARGS)
{
    Graphics_DrawArrow(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}
void F_DrawButton(BUILTIN_ARGS)
{
    Graphics_DrawButton(F(args, 0), F(args, 1), F(args, 2), F(args, 3), B(args, 4));
}
// Arguments are fetched into locals first because the drawing call takes them in another
// arrangement, with one colour more than the script gives.
void F_DrawHealthbar(BUILTIN_ARGS)
{
    float x1 = F(args, 0), y1 = F(args, 1), x2 = F(args, 2), y2 = F(args, 3), amount = F(args, 4);
    uint32_t back = C(args, 5), low = C(args, 6), high = C(args, 7);
    int32_t direction = Arg_GetInt32(args, 8);
    bool showBack = B(args, 9), showBorder = B(args, 10);
    // The script supplies only the two end colours; the colour between them is their even mix,
    // worked out here.
    Graphics_DrawHealthbar(x1, y1, x2, y2, amount, back, low, Colour_Merge(low, high, 0.5f), high, direction, showBack,
                           showBorder);
}
void F_DrawPath(BUILTIN_ARGS)
{
    const CPath* path = Path_Get(Arg_GetInt32(args, 0));
    // The error call must not return, since path is used right after it.
    if (!path) VM_ThrowErrorText("Trying to drawn non-existing path.");
    // When argument 3 is true, the position in arguments 1 and 2 is not even read, and zeros are
    // passed with the flag set.
    if (B(args, 3))
        path->Draw(0, 0, true);
    else
        path->Draw(F(args, 1), F(args, 2), false);
}

// --- user primitives -----------------------------------------------------------------
void F_DrawPrimitiveBegin(BUILTIN_ARGS)
{
    // Passes -1 in the place where the textured variant passes its texture.
    Graphics_PrimitiveBegin(Arg_GetInt32(args, 0), -1);
}
void F_DrawPrimitiveBeginTexture(BUILTIN_ARGS)
{
    int32_t kind = Arg_GetInt32(args, 0);
    // A texture may reach the script as a number or as a pointer, so this fetch accepts both; a
    // plain integer fetch would not do for the pointer.
    Graphics_PrimitiveBegin(kind, Arg_GetNumberOrPointer(args, 1));
}
// A primitive is spread over several script calls: begin, the vertices, then end. Nothing here
// checks that order; the wrappers just forward each step.
void F_DrawPrimitiveEnd(BUILTIN_ARGS)
{
    Graphics_PrimitiveEnd();
}
void F_DrawVertex(BUILTIN_ARGS)
{
    Graphics_PrimitiveVertex(F(args, 0), F(args, 1));
}
void F_DrawVertexColour(BUILTIN_ARGS)
{
    Graphics_PrimitiveVertexColour(F(args, 0), F(args, 1), C(args, 2), F(args, 3));
}
void F_DrawVertexTexture(BUILTIN_ARGS)
{
    Graphics_PrimitiveVertexTexture(F(args, 0), F(args, 1), F(args, 2), F(args, 3));
}
// The arguments run position, texture position, colour, alpha, so the colour sits at index 4 here
// but at index 2 in draw_vertex_colour.
void F_DrawVertexTextureColour(BUILTIN_ARGS)
{
    Graphics_PrimitiveVertexTextureColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), C(args, 4), F(args, 5));
}

// --- display -------------------------------------------------------------------------
void F_DisplayGetWidth(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Display_GetWidth());
}
void F_DisplayGetHeight(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Display_GetHeight());
}
void F_DisplayGetFrequency(BUILTIN_ARGS)
{
    // Reads the stored frequency from the flags and does not query the display at this point.
    Builtin_SetReal(result, Graphics_Flags().displayFrequency);
}
void F_DisplayGetOrientation(BUILTIN_ARGS)
{
    // A constant: the orientation is reported as 0 whatever the shape of the display.
    Builtin_SetReal(result, 0.0);
}
void F_DisplayMouseGetX(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Display_GetCursorX());
}
void F_DisplayMouseGetY(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Display_GetCursorY());
}
void F_DisplayMouseSet(BUILTIN_ARGS)
{
    Display_SetCursorPos(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}
// Reads both arguments before changing a setting, then stores the sample count and vsync and asks
// for the reset.
void F_DisplayReset(BUILTIN_ARGS)
{
    int32_t count = Arg_GetInt32(args, 0);
    bool vsync = B(args, 1);
    // Only the low byte counts: 260 becomes 4 and -1 becomes 255.
    GR_SetMultisampleCount(count & 0xFF);
    GR_SetVSync(vsync);
    // Set last, after both settings are in place, so that a reset started by the countdown finds
    // the new values.
    GR_Display().displayResetCountdown = 1;
}
void F_DisplaySetSleepMargin(BUILTIN_ARGS)
{
    Graphics_Flags().sleepMargin = Arg_GetInt32(args, 0);
}
void F_DisplayGetSleepMargin(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Graphics_Flags().sleepMargin);
}
// Method 0 turns sleep timing on and method 1 turns it off; any other number leaves the current
// method unchanged.
void F_DisplaySetTimingMethod(BUILTIN_ARGS)
{
    int32_t method = Arg_GetInt32(args, 0);
    if (method == 0) Graphics_Flags().sleepTiming = true;
    if (method == 1) Graphics_Flags().sleepTiming = false;
}
void F_DisplayGetTimingMethod(BUILTIN_ARGS)
{
    // The inverse of the setter's mapping, so a method read here can be passed back to it.
    Builtin_SetReal(result, Graphics_Flags().sleepTiming ? 0.0 : 1.0);
}
// Serves script functions that have no effect here: the argument is ignored and the result is 0,
// so scripts calling them still run.
void F_DisplayNothing(BUILTIN_ARGS)
{
    Builtin_SetReal(result, 0.0);
}

// --- pixel read and screenshots --------------------------------------------------------
uint32_t PixelUnderRoomPosition(Args args)
{
    // The position is in room coordinates, so it depends on the view being drawn: the same
    // arguments can name different pixels in different views.
    float rx = F(args, 0), ry = F(args, 1);
    int32_t view = Draw_State().currentView; // the view being drawn (view_current)
    int32_t px = 0, py = 0;
    // Turns the room position into the pixel position that Graphics_GetPixel expects; reading at
    // rx, ry directly would ignore the view's offset and scale.
    Window_RoomToPortCoords(static_cast<uint32_t>(view), rx, ry, &px, &py);
    return Graphics_GetPixel(px, py);
}
void F_DrawGetpixelExt(BUILTIN_ARGS)
{
    // Returns all 32 bits, with alpha in the high byte. The value is unsigned, so an opaque red,
    // 0xFF0000FF, is 4278190335 and not a negative number.
    Builtin_SetReal(result, PixelUnderRoomPosition(args));
}
void F_DrawGetpixel(BUILTIN_ARGS)
{
    // Drops the alpha byte, so the same opaque red gives 255 and can be compared with colours the
    // script made.
    Builtin_SetReal(result, PixelUnderRoomPosition(args) & 0xFFFFFFu);
}

// Reads the rectangle of the frame target, makes it opaque and writes it as a PNG file.
void SaveScreenRect(const char* name, int32_t x, int32_t y, int32_t w, int32_t h)
{
    // Callers must pass a width and height above zero, already clipped: the pixel count below is
    // unsigned, and a negative side would turn into a huge one.
    int32_t dw = 0, dh = 0;
    Graphics_GetScreenSize(&dw, &dh);
    uint32_t* pixels = GR_GrabScreenPixels(dw, dh, x, y, w, h);
    // A failed grab ends quietly: no file is written and the script gets no error.
    if (!pixels) return;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    for (size_t i = 0; i < count; ++i)
        pixels[i] |= 0xFF000000u; // alpha is the high byte of each RGBA word
    write_png_file(name, pixels, w, h);
    // The grabbed buffer belongs to this function and is released only after the PNG has been
    // written from it.
    MM_FREE(pixels);
}
void F_ScreenSave(BUILTIN_ARGS)
{
    const char* name = Arg_GetString(args, 0);
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Takes the rectangle that the picture fills, so the bars around it stay out of the file. It
    // is given as two corners: 160, 0 and 1120, 720 make an image of 960 x 720.
    Window_GetLetterboxRect(&x0, &y0, &x1, &y1);
    if (x1 - x0 <= 0 || y1 - y0 <= 0) return;
    SaveScreenRect(name, x0, y0, x1 - x0, y1 - y0);
}
void F_ScreenSavePart(BUILTIN_ARGS)
{
    const char* name = Arg_GetString(args, 0);
    // 64-bit, so that clipping extreme script values, such as adding a very negative x to w,
    // cannot overflow.
    int64_t x = Arg_GetInt32(args, 1), y = Arg_GetInt32(args, 2);
    int64_t w = Arg_GetInt32(args, 3), h = Arg_GetInt32(args, 4);
    // Cuts off the part left of the window and keeps the right edge where it was: x = -10 with w =
    // 100 becomes x = 0 with w = 90. The top edge is treated the same way.
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    int32_t cw = 0, ch = 0;
    GR_GetClientSize(&cw, &ch);
    // Cuts off the part beyond the right and bottom edges: in a window 800 wide, x = 750 with w =
    // 100 leaves 50. A start past the edge makes the size negative, and the check below then
    // returns without a file.
    w = std::min<int64_t>(w, cw - x);
    h = std::min<int64_t>(h, ch - y);
    if (w <= 0 || h <= 0) return;
    // The casts lose nothing: after the clipping, each value lies between 0 and the client size,
    // which is itself 32-bit.
    SaveScreenRect(name, static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(w),
                   static_cast<int32_t>(h));
}

} // namespace

// The table is static, so the returned pointer stays valid for the whole run and the caller must
// not free it.
const BuiltinTableEntry* Graphics_ShapeBuiltinTable(size_t* count)
{
    // Each entry holds the script name, the wrapper and the number of arguments. That number must
    // cover the highest index the wrapper reads, as in draw_healthbar with 11 for indices 0 to 10.
    // Names containing "colour" have a twin spelled "color" bound to the same wrapper, so a change
    // to one entry has to be made in both.
    static const BuiltinTableEntry table[] = {
        {"colour_get_red", F_ColourGetRed, 1},
        {"color_get_red", F_ColourGetRed, 1},
        {"colour_get_green", F_ColourGetGreen, 1},
        {"color_get_green", F_ColourGetGreen, 1},
        {"colour_get_blue", F_ColourGetBlue, 1},
        {"color_get_blue", F_ColourGetBlue, 1},
        {"colour_get_hue", F_ColourGetHue, 1},
        {"color_get_hue", F_ColourGetHue, 1},
        {"colour_get_saturation", F_ColourGetSaturation, 1},
        {"color_get_saturation", F_ColourGetSaturation, 1},
        {"colour_get_value", F_ColourGetValue, 1},
        {"color_get_value", F_ColourGetValue, 1},
        {"make_colour_rgb", F_MakeColourRGB, 3},
        {"make_color_rgb", F_MakeColourRGB, 3},
        {"make_colour_hsv", F_MakeColourHSV, 3},
        {"make_color_hsv", F_MakeColourHSV, 3},
        {"merge_colour", F_MergeColour, 3},
        {"merge_color", F_MergeColour, 3},
        {"draw_set_colour", F_DrawSetColour, 1},
        {"draw_set_color", F_DrawSetColour, 1},
        {"draw_get_colour", F_DrawGetColour, 0},
        {"draw_get_color", F_DrawGetColour, 0},
        {"draw_set_alpha", F_DrawSetAlpha, 1},
        {"draw_get_alpha", F_DrawGetAlpha, 0},
        {"draw_set_circle_precision", F_DrawSetCirclePrecision, 1},
        {"draw_get_circle_precision", F_DrawGetCirclePrecision, 0},
        {"draw_clear", F_DrawClear, 1},
        {"draw_clear_alpha", F_DrawClearAlpha, 2},
        {"shader_enable_corner_id", F_ShaderEnableCornerId, 1},
        {"draw_enable_drawevent", F_DrawEnableDrawevent, 1},
        {"draw_enable_swf_aa", F_DrawEnableSwfAA, 1},
        {"draw_set_swf_aa_level", F_DrawSetSwfAALevel, 1},
        {"draw_get_swf_aa_level", F_DrawGetSwfAALevel, 0},
        {"draw_enable_skeleton_blendmodes", F_DrawEnableSkeletonBlendmodes, 1},
        {"draw_get_enable_skeleton_blendmodes", F_DrawGetEnableSkeletonBlendmodes, 0},
        {"draw_point", F_DrawPoint, 2},
        {"draw_point_colour", F_DrawPointColour, 3},
        {"draw_point_color", F_DrawPointColour, 3},
        {"draw_line", F_DrawLine, 4},
        {"draw_line_colour", F_DrawLineColour, 6},
        {"draw_line_color", F_DrawLineColour, 6},
        {"draw_line_width", F_DrawLineWidth, 5},
        {"draw_line_width_colour", F_DrawLineWidthColour, 7},
        {"draw_line_width_color", F_DrawLineWidthColour, 7},
        {"draw_rectangle", F_DrawRectangle, 5},
        {"draw_rectangle_colour", F_DrawRectangleColour, 9},
        {"draw_rectangle_color", F_DrawRectangleColour, 9},
        {"draw_roundrect", F_DrawRoundrect, 5},
        {"draw_roundrect_colour", F_DrawRoundrectColour, 7},
        {"draw_roundrect_color", F_DrawRoundrectColour, 7},
        {"draw_roundrect_ext", F_DrawRoundrectExt, 7},
        {"draw_roundrect_colour_ext", F_DrawRoundrectColourExt, 9},
        {"draw_roundrect_color_ext", F_DrawRoundrectColourExt, 9},
        {"draw_triangle", F_DrawTriangle, 7},
        {"draw_triangle_colour", F_DrawTriangleColour, 10},
        {"draw_triangle_color", F_DrawTriangleColour, 10},
        {"draw_circle", F_DrawCircle, 4},
        {"draw_circle_colour", F_DrawCircleColour, 6},
        {"draw_circle_color", F_DrawCircleColour, 6},
        {"draw_ellipse", F_DrawEllipse, 5},
        {"draw_ellipse_colour", F_DrawEllipseColour, 7},
        {"draw_ellipse_color", F_DrawEllipseColour, 7},
        {"draw_arrow", F_DrawArrow, 5},
        {"draw_button", F_DrawButton, 5},
        {"draw_healthbar", F_DrawHealthbar, 11},
        {"draw_path", F_DrawPath, 4},
        {"draw_primitive_begin", F_DrawPrimitiveBegin, 1},
        {"draw_primitive_begin_texture", F_DrawPrimitiveBeginTexture, 2},
        {"draw_primitive_end", F_DrawPrimitiveEnd, 0},
        {"draw_vertex", F_DrawVertex, 2},
        {"draw_vertex_colour", F_DrawVertexColour, 4},
        {"draw_vertex_color", F_DrawVertexColour, 4},
        {"draw_vertex_texture", F_DrawVertexTexture, 4},
        {"draw_vertex_texture_colour", F_DrawVertexTextureColour, 6},
        {"draw_vertex_texture_color", F_DrawVertexTextureColour, 6},
        {"display_get_width", F_DisplayGetWidth, 0},
        {"display_get_height", F_DisplayGetHeight, 0},
        {"display_get_frequency", F_DisplayGetFrequency, 0},
        {"display_get_orientation", F_DisplayGetOrientation, 0},
        {"display_mouse_get_x", F_DisplayMouseGetX, 0},
        {"display_mouse_get_y", F_DisplayMouseGetY, 0},
        {"display_mouse_set", F_DisplayMouseSet, 2},
        {"display_reset", F_DisplayReset, 2},
        {"display_set_sleep_margin", F_DisplaySetSleepMargin, 1},
        {"display_get_sleep_margin", F_DisplayGetSleepMargin, 0},
        {"display_set_timing_method", F_DisplaySetTimingMethod, 1},
        {"display_get_timing_method", F_DisplayGetTimingMethod, 0},
        {"display_set_windows_alternate_sync", F_DisplayNothing, 1},
        {"display_set_ui_visibility", F_DisplayNothing, 1},
        {"draw_getpixel_ext", F_DrawGetpixelExt, 2},
        {"draw_getpixel", F_DrawGetpixel, 2},
        {"screen_save", F_ScreenSave, 1},
        {"screen_save_part", F_ScreenSavePart, 5},
    };
    *count = sizeof table / sizeof table[0];
    return table;
}

// Registers the whole table in one call, so a new function needs only its wrapper and a table
// entry; the count follows from the array's size.
void InitShapeFunctions()
{
    size_t count = 0;
    const BuiltinTableEntry* table = Graphics_ShapeBuiltinTable(&count);
    Code_Function_AddTable(table, count);
}
