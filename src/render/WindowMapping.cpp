/*
 * Converts points between the window, the view ports and the room. ReadFrame gathers the current
 * window and surface sizes with the letterbox offsets, and DrawingAreaPoint uses them to take a
 * window point to the drawing area. Window_ToViewCoords carries on to the room, by camera matrices
 * or by the slot's view rectangle and angle, depending on what the tool version callback answers.
 * The mouse queries build on these conversions, and all of them share the slot table and the
 * installed callbacks.
 */
#include "render/WindowMapping.h"

#include "platform/SeamRegistry.h"

#include "render/GRDevice.h"

#include <cmath>

namespace {

ViewMappingSlot g_slots[ViewMapping_SlotCount];
int32_t g_setCount = 0;
WindowMappingSources g_sources{};
SEAM_REGISTER(g_sources);
DeviceMouseSource g_deviceMouse = nullptr;
SEAM_REGISTER(g_deviceMouse);

struct Frame
{
    float W, H;   // window (swap chain)
    float FW, FH; // frame target
    float AW, AH; // application surface or window
    bool surfaceInUse;
    float ox, oy; // letterbox offsets
    float scaleX, scaleY;
};

Frame ReadFrame()
{
    const GRDisplay& d = GR_Display();
    Frame f{};
    f.W = static_cast<float>(d.swapChainWidth);
    f.H = static_cast<float>(d.swapChainHeight);
    f.FW = static_cast<float>(d.frameTargetWidth);
    f.FH = static_cast<float>(d.frameTargetHeight);
    int32_t aw = d.swapChainWidth, ah = d.swapChainHeight;
    f.surfaceInUse = g_sources.applicationSurface && g_sources.applicationSurface(&aw, &ah);
    f.AW = static_cast<float>(aw);
    f.AH = static_cast<float>(ah);
    f.scaleX = f.scaleY = 1.0f;
    if (g_sources.portScale) g_sources.portScale(&f.scaleX, &f.scaleY);
    if (d.keepAspect && f.surfaceInUse && f.AH > 0.0f) {
        // Bars lie above and below when the window is taller than the surface's shape, else left
        // and right. A 200 x 100 surface in a 1000 x 1000 window gives oy = (1000 - 500) / 2 = 250
        // and ox = 0.
        float a = f.AW / f.AH;
        if (f.H > f.W / a)
            f.oy = std::trunc((f.H - f.W * f.AH / f.AW) * 0.5f);
        else
            f.ox = std::trunc((f.W - f.H * f.AW / f.AH) * 0.5f);
    }
    return f;
}

// Removes the letterbox offset, scales the area between the bars to the surface size and divides
// by the port scale, dropping fractions. With a 200 x 100 surface, a 1000 x 1000 frame target, oy
// 250 and scale 1, the point (500, 500) gives (100, 50).
void DrawingAreaPoint(const Frame& f, float wx, float wy, int32_t* px, int32_t* py)
{
    *px = static_cast<int32_t>(std::trunc(f.AW / (f.FW - 2 * f.ox) / f.scaleX * (wx - f.ox)));
    *py = static_cast<int32_t>(std::trunc(f.AH / (f.FH - 2 * f.oy) / f.scaleY * (wy - f.oy)));
}

bool Newer()
{
    return g_sources.newerToolVersion && g_sources.newerToolVersion();
}

// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundEven(double v)
{
    return static_cast<int32_t>(std::nearbyint(v));
}

// Only slots 0 to 7 that are set, visible and have surfaceId -1 take part in finding the view
// under a point.
bool Qualifies(int32_t n)
{
    const ViewMappingSlot& s = g_slots[n];
    return n >= 0 && n < 8 && s.set && s.surfaceId == -1 && g_sources.viewVisible && g_sources.viewVisible(n);
}

bool HasRoom()
{
    int32_t w, h;
    return g_sources.currentRoom && g_sources.currentRoom(&w, &h);
}

// The newer path tests the drawing area point against the port and ignores rx and ry; the older
// one tests the room point against the unturned view rectangle. Right and bottom edges are
// exclusive, so with ports at 0 to 100 and 100 to 200, x 100 belongs to the second alone.
bool Inside(const Frame& f, int32_t n, float wx, float wy, int32_t rx, int32_t ry)
{
    const ViewMappingSlot& s = g_slots[n];
    if (Newer()) {
        int32_t px, py;
        DrawingAreaPoint(f, wx, wy, &px, &py);
        return s.portX <= px && px < s.portX + s.portWidth && s.portY <= py && py < s.portY + s.portHeight;
    }
    return s.viewX <= rx && rx < s.viewX + s.viewWidth && s.viewY <= ry && ry < s.viewY + s.viewHeight;
}

} // namespace

void Window_SetMappingSources(const WindowMappingSources* sources)
{
    // The struct is copied, so the caller need not keep it; null removes all callbacks.
    g_sources = sources ? *sources : WindowMappingSources{};
}

void Window_SetDeviceMouseSource(DeviceMouseSource source)
{
    g_deviceMouse = source;
}

void Window_InitViewMappings()
{
    for (ViewMappingSlot& s : g_slots)
        s = ViewMappingSlot{};
    g_setCount = 0;
}

void Window_SetViewMapping(uint32_t slot, float portX, float portY, float portWidth, float portHeight, float viewX,
                           float viewY, float viewWidth, float viewHeight, float angle, int32_t surfaceId,
                           int32_t cameraId)
{
    if (slot >= ViewMapping_SlotCount) return;
    ViewMappingSlot& s = g_slots[slot];
    // Counted only when the slot was free, so rewriting a set slot does not count it twice.
    if (!s.set) ++g_setCount;
    // The slot holds the view rectangle before the port, the reverse of the parameter order.
    s = {1, viewX, viewY, viewWidth, viewHeight, portX, portY, portWidth, portHeight, angle, surfaceId, cameraId};
}

void Window_ClearViewMapping(uint32_t slot)
{
    if (slot >= ViewMapping_SlotCount || !g_slots[slot].set) return;
    // The rectangles keep their old values; only this flag marks the slot as free.
    g_slots[slot].set = 0;
    --g_setCount;
}

// A slot in range is returned even when it is not set, so callers must look at its set field.
const ViewMappingSlot* Window_GetViewMapping(uint32_t slot)
{
    return slot < ViewMapping_SlotCount ? &g_slots[slot] : nullptr;
}
int32_t Window_ViewMappingCount()
{
    return g_setCount;
}

bool Window_ToViewCoords(uint32_t slot, float wx, float wy, int32_t* rx, int32_t* ry)
{
    if (slot >= ViewMapping_SlotCount) return false;
    const ViewMappingSlot& s = g_slots[slot];
    // Port sizes are divisors below. On false, *rx and *ry stay unwritten.
    if (!s.set || s.portWidth == 0.0f || s.portHeight == 0.0f) return false;
    Frame f = ReadFrame();
    int32_t px, py;
    DrawingAreaPoint(f, wx, wy, &px, &py);
    px -= static_cast<int32_t>(std::trunc(s.portX));
    py -= static_cast<int32_t>(std::trunc(s.portY));
    *rx = px;
    *ry = py;
    if (Newer()) {
        Matrix44 vp, inv;
        // Without matrices the call still succeeds and gives the point relative to the port.
        if (!g_sources.cameraMatrices || !g_sources.cameraMatrices(s.cameraId, true, &vp, &inv)) return true;
        // The port spans -1 to 1 on each axis, so x 50 in a port 200 wide gives -0.5; the inverse
        // matrix takes that to the room.
        float nx = static_cast<float>(px) / s.portWidth * 2.0f - 1.0f;
        float ny = static_cast<float>(py) / s.portHeight * 2.0f - 1.0f;
        *rx = static_cast<int32_t>(std::trunc(inv.at(1, 0) * ny + inv.at(0, 0) * nx + inv.at(3, 0) + 0.5f));
        *ry = static_cast<int32_t>(std::trunc(inv.at(1, 1) * ny + inv.at(0, 1) * nx + inv.at(3, 1) + 0.5f));
        return true;
    }
    const double vx = s.viewX, vy = s.viewY, vw = s.viewWidth, vh = s.viewHeight, pw = s.portWidth, ph = s.portHeight;
    // Plain scaling when there is no turn: x 50 in a port 200 wide, showing 400 room units from
    // 100, gives 100 + 50 * 400 / 200 = 200.
    if (std::fabs(s.angle) < 0.0001f) {
        *rx = RoundEven(vx + px * vw / pw);
        *ry = RoundEven(py * vh / ph + vy);
    } else {
        // The offset from the view centre is scaled to room units, then turned: at angle 90 an
        // offset of (10, 0) becomes (0, 10).
        double t = -s.angle * 3.1415927 / 180.0;
        double hx = px * vw / pw - vw / 2, hy = py * vh / ph - vh / 2;
        *rx = RoundEven(std::cos(t) * hx + (vx + vw / 2) + std::sin(t) * hy);
        *ry = RoundEven((vh / 2 + vy) - std::sin(t) * hx + std::cos(t) * hy);
    }
    return true;
}

void Window_RoomToPortCoords(uint32_t slot, float rx, float ry, int32_t* px, int32_t* py)
{
    *px = RoundEven(rx);
    *py = RoundEven(ry);
    // The rounded room point written above stays the result whenever the slot or its matrices
    // cannot be used.
    if (slot >= ViewMapping_SlotCount) return;
    const ViewMappingSlot& s = g_slots[slot];
    if (!s.set || s.viewWidth == 0.0f || s.viewHeight == 0.0f) return;
    if (Newer()) {
        Matrix44 v, inv;
        if (!g_sources.cameraMatrices || !g_sources.cameraMatrices(s.cameraId, false, &v, &inv)) return;
        // After the divide by w, -1 to 1 is mapped onto the port: 0 in a port 200 wide at x 50
        // gives 150.
        float w = v.at(0, 3) * rx + v.at(1, 3) * ry + v.at(3, 3);
        *px = static_cast<int32_t>(
            std::trunc(((v.at(0, 0) * rx + v.at(1, 0) * ry + v.at(3, 0)) / w * 0.5f + 0.5f) * s.portWidth + s.portX));
        *py = static_cast<int32_t>(
            std::trunc(((v.at(0, 1) * rx + v.at(1, 1) * ry + v.at(3, 1)) / w * 0.5f + 0.5f) * s.portHeight + s.portY));
        return;
    }
    const double fx = (rx - s.viewX) * s.portWidth / s.viewWidth, fy = (ry - s.viewY) * s.portHeight / s.viewHeight;
    if (std::fabs(s.angle) < 0.01f) {
        *px = RoundEven(s.portX + fx);
        *py = RoundEven(fy + s.portY);
        return;
    }
    // Opposite sign to Window_ToViewCoords: at angle 90 an offset of (0, 10) from the port centre
    // becomes (10, 0).
    double t = s.angle * 3.1415927 / 180.0;
    double dx = fx - s.portWidth / 2.0, dy = fy - s.portHeight / 2.0;
    *px = RoundEven(std::cos(t) * dx + (s.portWidth / 2.0 + s.portX) + std::sin(t) * dy);
    *py = RoundEven((s.portHeight / 2.0 + s.portY) - std::sin(t) * dx + std::cos(t) * dy);
}

void Window_ToRoomCoords(float wx, float wy, int32_t* rx, int32_t* ry)
{
    Frame f = ReadFrame();
    int32_t roomW = 0, roomH = 0;
    bool room = g_sources.currentRoom && g_sources.currentRoom(&roomW, &roomH);
    bool anyView = false;
    for (int32_t n = 0; n < 8 && room; ++n)
        anyView = anyView || Qualifies(n);
    if (room && anyView) {
        // The highest slot wins where views overlap. When none contains the point, the last
        // successful conversion stands as the result.
        for (int32_t n = 7; n >= 0; --n) {
            if (!Qualifies(n)) continue;
            Window_ToViewCoords(static_cast<uint32_t>(n), wx, wy, rx, ry);
            if (Inside(f, n, wx, wy, *rx, *ry)) return;
        }
        return;
    }
    // With no qualifying view the room is stretched over the area between the bars: a room 500
    // wide on a target 1000 wide without bars turns x 300 into 150. With no room the scale stays
    // 1.
    float e = 1.0f, g = 1.0f;
    if (room) {
        e = static_cast<float>(roomW) / (f.FW - 2 * f.ox);
        g = static_cast<float>(roomH) / (f.FH - 2 * f.oy);
    }
    *rx = static_cast<int32_t>(std::trunc((wx - f.ox) * e));
    *ry = static_cast<int32_t>(std::trunc((wy - f.oy) * g));
}

int32_t Window_GetViewAtPoint(float wx, float wy)
{
    if (!HasRoom()) return -1;
    Frame f = ReadFrame();
    // Same order as Window_ToRoomCoords, so both pick the same view where several overlap.
    for (int32_t n = 7; n >= 0; --n) {
        if (!Qualifies(n)) continue;
        int32_t rx = 0, ry = 0;
        Window_ToViewCoords(static_cast<uint32_t>(n), wx, wy, &rx, &ry);
        if (Inside(f, n, wx, wy, rx, ry)) return n;
    }
    return -1;
}

int32_t Window_GetDeviceMouseX(uint32_t device)
{
    if (device > 9 || !g_deviceMouse) return 0;
    int32_t x = 0, y = 0;
    g_deviceMouse(static_cast<int32_t>(device), &x, &y);
    // Without a room the device position is returned as it came, letterbox offset included.
    if (!HasRoom()) return x;
    int32_t rx = 0, ry = 0;
    Window_ToRoomCoords(static_cast<float>(x), static_cast<float>(y), &rx, &ry);
    return rx;
}

int32_t Window_GetDeviceMouseY(uint32_t device)
{
    if (device > 9 || !g_deviceMouse) return 0;
    int32_t x = 0, y = 0;
    g_deviceMouse(static_cast<int32_t>(device), &x, &y);
    if (!HasRoom()) return y;
    int32_t rx = 0, ry = 0;
    // Both axes are converted even for one result, since a turned view mixes them.
    Window_ToRoomCoords(static_cast<float>(x), static_cast<float>(y), &rx, &ry);
    return ry;
}

int32_t Window_GetViewMouseX(uint32_t view)
{
    int32_t x = 0, y = 0, rx = 0, ry = 0;
    if (g_deviceMouse) g_deviceMouse(0, &x, &y);
    // A view that is not set or has an empty port gives 0.
    return Window_ToViewCoords(view, static_cast<float>(x), static_cast<float>(y), &rx, &ry) ? rx : 0;
}

int32_t Window_GetViewMouseY(uint32_t view)
{
    int32_t x = 0, y = 0, rx = 0, ry = 0;
    if (g_deviceMouse) g_deviceMouse(0, &x, &y);
    return Window_ToViewCoords(view, static_cast<float>(x), static_cast<float>(y), &rx, &ry) ? ry : 0;
}

void Window_GetLetterboxRect(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1)
{
    Frame f = ReadFrame();
    *x0 = 0;
    *y0 = 0;
    *x1 = static_cast<int32_t>(f.W);
    *y1 = static_cast<int32_t>(f.H);
    if (!GR_Display().keepAspect || !f.surfaceInUse || f.AH <= 0.0f) return;
    float a = f.AW / f.AH;
    if (f.H > f.W / a) {
        // A 200 x 100 surface in a 1000 x 1000 window gives e = 100 / 200 * 1000 = 500, so the
        // picture spans y 250 to 750.
        float e = f.AH / f.AW * f.W;
        *y0 = static_cast<int32_t>(std::trunc((f.H - e) * 0.5f));
        *x0 = 0;
        *x1 = static_cast<int32_t>(f.W);
        *y1 = static_cast<int32_t>(std::trunc(e + static_cast<float>(*y0)));
    } else {
        *x0 = static_cast<int32_t>(std::trunc((f.W - a * f.H) * 0.5f));
        *y0 = 0;
        *x1 = static_cast<int32_t>(std::trunc(a * f.H + static_cast<float>(*x0)));
        *y1 = static_cast<int32_t>(f.H);
    }
}
