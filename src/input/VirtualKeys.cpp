/*
 * Turns pointer touches on rectangles into key and mouse flags, and draws, saves and loads those
 * rectangles. The records sit in one fixed array, of which the first g_size slots are live; flags
 * of 0 mark a free slot. The options loader or other callers claim slots through VirtualKey_Alloc.
 * Each VirtualKeys_Update hit-tests the pointers that are down, compares the result with the touch
 * mask of the update before, and adds to the frame copy's flags. With no table g_size is 0, so
 * updating and drawing return at once.
 */
#include "input/VirtualKeys.h"

#include <cctype>
#include <cstring>
#include <string>

#include "core/RValue.h"
#include "input/InputState.h"
#include "io/Buffer.h"
#include "io/IniFile.h"
#include "render/GRDevice.h"
#include "render/Matrix44.h"
#include "render/MatrixStore.h"
#include "render/PlatformTextures.h"
#include "render/VertexBuilder.h"
#include "render/WindowMapping.h"
#include "room/FrameDrawing.h"
#include "script/Constants.h"

namespace {

VirtualKey g_keys[VIRTUAL_KEY_TABLE_SIZE] = {};
// Live slots: 0 without a table, 128 after VirtualKey_CreateTable, or the record count of the last
// save block loaded. After loading 40 records, VirtualKey_Alloc searches slots 0 to 39.
int32_t g_size = 0;
// Bit n: slot n was touched in the previous step. Only slots 0..31 ever react to touches.
uint32_t g_previousTouched = 0;

// Tests one bit, while VirtualKey_Alloc wants all flags clear: a record that is merely visible is
// drawn and keeps its slot, but does not react to touches.
bool InUse(const VirtualKey& k)
{
    return (k.flags & VIRTUAL_KEY_IN_USE) != 0;
}

// An unknown name gives 0, which the key and button fields read as "none".
int32_t ConstantNoCase(const char* name)
{
    const RValue* value = Code_Constant_FindNoCase(name);
    return value != nullptr ? RValue_ToInt32(value) : 0;
}

void WriteS32(IBuffer* buffer, int32_t value)
{
    RValue v = RValue_MakeReal(value);
    buffer->Write(BUFFER_S32, &v);
}

void WriteS16(IBuffer* buffer, int32_t value)
{
    RValue v = RValue_MakeReal(value);
    buffer->Write(BUFFER_S16, &v);
}

// Starts from an undefined value because the buffer frees what it finds there. When a read runs
// past the end the buffer stores -3, so a missing tag or count comes back as -3 and is refused by
// the block reader.
int32_t ReadInt(IBuffer* buffer, int32_t type)
{
    RValue v = RValue_MakeUndefined();
    buffer->Read(type, &v);
    int32_t result = RValue_ToInt32(&v);
    RValue_Free(&v);
    return result;
}

// Sets one of the frame copy's flags; flags are only ever set here, never cleared.
void Press(uint8_t* pressed, uint8_t* held, uint8_t* released, bool touched, bool changed)
{
    // A touch that has just begun is a press, one that goes on is a hold, and one that has just
    // ended is a release. No touch and no change sets nothing.
    if (touched && changed)
        *pressed = 1;
    else if (touched)
        *held = 1;
    else if (changed)
        *released = 1;
}

} // namespace

int32_t VirtualKey_TableSize()
{
    return g_size;
}

VirtualKey* VirtualKey_Table()
{
    return g_keys;
}

void VirtualKey_CreateTable()
{
    std::memset(g_keys, 0, sizeof g_keys);
    for (int32_t i = 0; i < VIRTUAL_KEY_TABLE_SIZE; ++i)
        g_keys[i].slot = static_cast<int16_t>(i);
    g_size = VIRTUAL_KEY_TABLE_SIZE;
    // Forgets touches on the old records; otherwise the first update on a new table could report a
    // release for a key that was never pressed.
    g_previousTouched = 0;
}

void VirtualKey_FreeTable()
{
    std::memset(g_keys, 0, sizeof g_keys);
    g_size = 0;
    g_previousTouched = 0;
}

// The slot is not reserved by this call: until the caller sets its flags, the next call returns
// the same slot. Fields other than the flags may still hold values from an earlier use.
VirtualKey* VirtualKey_Alloc()
{
    for (int32_t i = 0; i < g_size; ++i)
        if (g_keys[i].flags == 0) return &g_keys[i];
    return nullptr;
}

void VirtualKey_Free(int32_t slot)
{
    // Clearing the flags of a key that is being touched produces no release, since the update
    // skips slots that are not in use.
    if (slot >= 0 && slot < g_size) g_keys[slot].flags = 0;
}

void VirtualKey_ClearAll()
{
    for (int32_t i = 0; i < g_size; ++i)
        g_keys[i].flags = 0;
}

// "VK_" names are looked up as constants and "MB_" names are left to the button text. Other text
// gives the code of its first character, so "A" and "Apple" both give 65; empty text or a leading
// space gives 0.
int32_t VirtualKeys_KeyFromText(const char* text)
{
    if (text == nullptr || text[0] == '\0') return 0;
    if (std::strncmp(text, "VK_", 3) == 0) return ConstantNoCase(text);
    if (std::strncmp(text, "MB_", 3) == 0) return 0;
    unsigned char first = static_cast<unsigned char>(text[0]);
    // The text goes through unsigned char because isspace is undefined for negative values other
    // than EOF.
    return std::isspace(first) ? 0 : first;
}

int32_t VirtualKeys_ButtonFromText(const char* text)
{
    if (text == nullptr || std::strncmp(text, "MB_", 3) != 0) return 0;
    return ConstantNoCase(text);
}

void VirtualKeys_LoadOptions(const IniFile& ini)
{
    int32_t count = ini.ReadInt("IO_VIRTUAL_BUTTONS", "NUM_BUTTONS", 0);
    ini.ReadString("IO_VIRTUAL_BUTTONS", "TEXTURE", ""); // named by the options, not used
    for (int32_t n = 0; n < count; ++n) {
        VirtualKey* k = VirtualKey_Alloc();
        // With the table full, the remaining buttons are passed over without an error.
        if (k == nullptr) continue;
        std::string section = "IO_BUTTON_" + std::to_string(n);
        const char* s = section.c_str();
        k->left = ini.ReadInt(s, "X", 0);
        k->top = ini.ReadInt(s, "Y", 0);
        k->width = ini.ReadInt(s, "W", 0);
        k->height = ini.ReadInt(s, "H", 0);
        k->u = ini.ReadInt(s, "U", 0);
        k->v = ini.ReadInt(s, "V", 0);
        // Right and bottom are exclusive: X 10 and W 20 give right 30, so columns 10 to 29 react.
        k->right = k->left + k->width;
        k->bottom = k->top + k->height;
        k->key = VirtualKeys_KeyFromText(ini.ReadString(s, "KEY", ""));
        k->button = VirtualKeys_ButtonFromText(ini.ReadString(s, "BUTTON", ""));
        // Claims the slot before the next VirtualKey_Alloc, which would otherwise return it again.
        // The visible bit stays clear, so keys from the options are not drawn unless something
        // sets it.
        k->flags = VIRTUAL_KEY_IN_USE;
    }
}

void VirtualKeys_Update()
{
    if (g_size == 0) return;
    // The pointer records are read (and their down state consumed) in the copy taken before the frame.
    PointerRecord* pointers = IO_PreviousPointers();
    uint32_t touched = 0;
    for (int32_t p = 0; p < IO_POINTER_COUNT; ++p) {
        // A negative state means the pointer is down.
        if (pointers[p].state >= 0) continue;
        float fx = 0.0f, fy = 0.0f;
        Display_WindowToGui(static_cast<float>(pointers[p].x), static_cast<float>(pointers[p].y), &fx, &fy);
        int32_t gx = static_cast<int32_t>(fx);
        int32_t gy = static_cast<int32_t>(fy);
        // One bit per slot in a 32-bit mask; shifting by 32 or more would be undefined.
        int32_t limit = g_size < 32 ? g_size : 32;
        for (int32_t n = 0; n < limit; ++n) {
            const VirtualKey& k = g_keys[n];
            // Overlapping keys are all touched by one pointer, and several pointers on one key
            // still set a single bit.
            if (InUse(k) && k.left <= gx && gx < k.right && k.top <= gy && gy < k.bottom) touched |= 1u << n;
        }
        pointers[p].state = 0;
    }

    // With touched 011 and previous 001 in binary, changed is 010: slot 0 is held and slot 1 is
    // pressed.
    uint32_t changed = touched ^ g_previousTouched;
    InputFrameCopy& f = IO_State().frame;
    int32_t limit = g_size < 32 ? g_size : 32;
    for (int32_t n = 0; n < limit; ++n) {
        const VirtualKey& k = g_keys[n];
        if (!InUse(k)) continue;
        bool isTouched = (touched >> n) & 1u, isChanged = (changed >> n) & 1u;
        if (k.key != 0) {
            // The key indexes the frame arrays and can come from a save or a constant, so its
            // range is checked here. A key out of range does not fall back to the button.
            if (k.key < 0 || k.key >= IO_KEY_COUNT) continue;
            Press(&f.keyPressed[k.key], &f.keyHeld[k.key], &f.keyReleased[k.key], isTouched, isChanged);
        } else if (k.button >= 1 && k.button <= IO_MOUSE_BUTTONS) {
            int32_t b = k.button - 1;
            Press(&f.mousePressed[0][b], &f.mouseHeld[0][b], &f.mouseReleased[0][b], isTouched, isChanged);
        }
    }
    g_previousTouched = touched;
}

// Scales GUI coordinates into the window area between the letterbox bars, taking the opposite bars
// as equally thick. With GUI width 640, window width 1480 and left bar 100, the span is 1280, so x
// 320 becomes 320 / 640 * 1280 + 100 = 740.
int32_t VirtualKeys_WindowRects(int32_t guiWidth, int32_t guiHeight, int32_t letterboxLeft, int32_t letterboxTop,
                                int32_t windowWidth, int32_t windowHeight, float (*out)[4], int32_t capacity)
{
    float gw = static_cast<float>(guiWidth), gh = static_cast<float>(guiHeight);
    float l = static_cast<float>(letterboxLeft), t = static_cast<float>(letterboxTop);
    float spanX = static_cast<float>(windowWidth) - 2.0f * l;
    float spanY = static_cast<float>(windowHeight) - 2.0f * t;
    int32_t n = 0;
    for (int32_t i = 0; i < g_size && n < capacity; ++i) {
        const VirtualKey& k = g_keys[i];
        if ((k.flags & VIRTUAL_KEY_VISIBLE) == 0) continue;
        out[n][0] = static_cast<float>(k.left) / gw * spanX + l;
        out[n][1] = static_cast<float>(k.top) / gh * spanY + t;
        out[n][2] = static_cast<float>(k.right) / gw * spanX + l;
        out[n][3] = static_cast<float>(k.bottom) / gh * spanY + t;
        ++n;
    }
    return n;
}

void VirtualKeys_Draw()
{
    int32_t visible = 0;
    for (int32_t i = 0; i < g_size; ++i)
        if ((g_keys[i].flags & VIRTUAL_KEY_VISIBLE) != 0) ++visible;
    if (visible == 0) return;

    int32_t ww = Draw_WindowClientWidth(), wh = Draw_WindowClientHeight();
    const FrameDrawState& draw = Draw_State();
    // A negative GUI size means none is set, and the window size is used instead.
    int32_t gw = draw.guiWidth >= 0 ? draw.guiWidth : ww;
    int32_t gh = draw.guiHeight >= 0 ? draw.guiHeight : wh;
    int32_t x0, y0, x1, y1;
    Window_GetLetterboxRect(&x0, &y0, &x1, &y1);

    float rects[VIRTUAL_KEY_TABLE_SIZE][4];
    int32_t n = VirtualKeys_WindowRects(gw, gh, x0, y0, ww, wh, rects, VIRTUAL_KEY_TABLE_SIZE);

    // Overlay drawing: the whole window in window pixels, over whatever the frame drew.
    Matrix44 savedView, savedProjection;
    GR_GetMatrix(MATRIX_VIEW, &savedView);
    GR_GetMatrix(MATRIX_PROJECTION, &savedProjection);
    Graphics_SetViewport(0, 0, ww, wh);
    Matrix44 projection;
    Matrix44_BuildOrtho(&projection, static_cast<float>(ww), -static_cast<float>(RenderTargetFlipFactor * wh), 1.0f,
                        32000.0f);
    GR_SetMatrix(MATRIX_PROJECTION, projection);
    Matrix44 view = Matrix44::Identity();
    // Moves the window's centre to the origin, where the projection is centred, and puts the
    // quads' depth of 0.5 between the near plane at 1 and the far plane at 32000.
    view.at(3, 0) = -(static_cast<float>(ww) * 0.5f);
    view.at(3, 1) = -(static_cast<float>(wh) * 0.5f);
    view.at(3, 2) = 16000.0f;
    GR_SetMatrix(MATRIX_VIEW, view);

    // The field order and the 24-byte size must match the stride given to VertexBuilder_Alloc: two
    // floats, a colour and three floats.
    struct Vertex
    {
        float u, v;
        uint32_t colour;
        float x, y, z;
    };
    auto* v = static_cast<Vertex*>(VertexBuilder_Alloc(pr_trianglelist, GR_GetWhiteTexture(), 24, 6 * n));
    // Without vertex memory the quads are skipped, but the saved matrices below are still put
    // back.
    if (v != nullptr) {
        for (int32_t i = 0; i < n; ++i) {
            float ax = rects[i][0], ay = rects[i][1], bx = rects[i][2], by = rects[i][3];
            const float corners[6][2] = {{ax, ay}, {bx, ay}, {bx, by}, {bx, by}, {ax, by}, {ax, ay}};
            for (int32_t c = 0; c < 6; ++c)
                v[i * 6 + c] = Vertex{0.0f, 0.0f, 0xFFFFFFFFu, corners[c][0], corners[c][1], 0.5f};
        }
        VertexBuilder_Flush();
    }
    GR_SetMatrix(MATRIX_VIEW, savedView);
    GR_SetMatrix(MATRIX_PROJECTION, savedProjection);
}

void IO_SaveVirtualKeys(IBuffer* buffer)
{
    // ReadVirtualKeyBlock reads these fields in the same order and widths, so both must change
    // together. A full table takes 8 + 128 * 44 = 5640 bytes.
    WriteS32(buffer, VIRTUAL_KEY_SAVE_TAG);
    WriteS32(buffer, g_size);
    for (int32_t i = 0; i < g_size; ++i) {
        const VirtualKey& k = g_keys[i];
        WriteS16(buffer, k.flags);
        WriteS16(buffer, k.slot);
        for (int32_t value : {k.left, k.top, k.right, k.bottom, k.width, k.height, k.u, k.v, k.key, k.button})
            WriteS32(buffer, value);
    }
}

namespace {

// Reads the virtual-key save block; with apply false it only checks it. A block never holds more than the
// table's slots, and all its records must be present: a count outside 0..128 or a block cut short is damaged
// and changes nothing (reading only part of it would leave the rest of a game save misread).
bool ReadVirtualKeyBlock(IBuffer* buffer, bool apply)
{
    if (ReadInt(buffer, BUFFER_S32) != VIRTUAL_KEY_SAVE_TAG) return false;
    int32_t count = ReadInt(buffer, BUFFER_S32);
    // Two 16-bit and ten 32-bit fields make 44 bytes.
    constexpr int32_t kRecordBytes = 2 * 2 + 10 * 4;
    if (count < 0 || count > VIRTUAL_KEY_TABLE_SIZE) return false;
    if (static_cast<int64_t>(buffer->UsedSize()) - buffer->Position() < static_cast<int64_t>(count) * kRecordBytes)
        return false;
    if (!apply) {
        buffer->Seek(BUFFER_SEEK_RELATIVE, count * kRecordBytes);
        return true;
    }
    // Everything was checked above, so the table is touched only once the whole block is known to
    // be present.
    for (int32_t i = 0; i < count; ++i) {
        VirtualKey& k = g_keys[i];
        k.flags = static_cast<int16_t>(ReadInt(buffer, BUFFER_S16));
        k.slot = static_cast<int16_t>(ReadInt(buffer, BUFFER_S16));
        int32_t* fields[] = {&k.left, &k.top, &k.right, &k.bottom, &k.width, &k.height, &k.u, &k.v, &k.key, &k.button};
        for (int32_t* field : fields)
            *field = ReadInt(buffer, BUFFER_S32);
    }
    g_size = count;
    return true;
}

} // namespace

bool IO_LoadVirtualKeys(IBuffer* buffer)
{
    return ReadVirtualKeyBlock(buffer, true);
}

bool IO_CheckVirtualKeys(IBuffer* buffer)
{
    return ReadVirtualKeyBlock(buffer, false);
}
