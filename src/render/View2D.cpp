/*
 * Sets up the view and projection matrices for flat drawing, holds the clamped depth that drawing
 * routines read, and centres the splash image in its window. GR_SetView2D also records the
 * projection settings on the display; it leaves the draw depth alone.
 */
#include "render/View2D.h"

#include <cmath>

#include "render/GRDevice.h"
#include "render/Matrix44.h"
#include "render/MatrixStore.h"

namespace {

bool g_view2DSet = false;

} // namespace

float g_GRDrawDepth = 0.0f;

bool GR_IsView2DSet()
{
    return g_view2DSet;
}

void GR_SetView2D(float x, float y, float width, float height, float angle)
{
    const float cx = x + width / 2.0f;
    const float cy = y + height / 2.0f;
    // The angle turns the camera's up vector: 0 gives (0, 1, 0) and 90 gives (-1, 0, 0).
    const double radians = -angle * 3.14159265358979323846 / 180.0;
    Matrix44 view;
    Matrix44_BuildLookAt(&view, Vector3{cx, cy, -16000.0f}, Vector3{cx, cy, 0.0f},
                         Vector3{static_cast<float>(std::sin(radians)), static_cast<float>(std::cos(radians)), 0.0f});
    GR_SetMatrixDirtyCull(MATRIX_VIEW, view);
    GRDisplay& display = GR_Display();
    display.orthoProjection = true;
    display.projNear = 1.0f;
    display.projFar = 32000.0f;
    Matrix44 projection;
    Matrix44_BuildOrtho(&projection, width, static_cast<float>(RenderTargetFlipFactor) * -height, 1.0f, 32000.0f);
    GR_SetMatrixDirtyCull(MATRIX_PROJECTION, projection);
    g_view2DSet = true;
}

void GR_SetDrawDepth(float depth)
{
    if (depth > 16000.0f) depth = 16000.0f;
    if (depth < -16000.0f) depth = -16000.0f;
    g_GRDrawDepth = depth;
}

SplashRect Splash_FitRect(float W, float H, float w, float h)
{
    SplashRect r{0.0f, 0.0f, w, h};
    // An empty image or window yields the whole window and keeps the ratios below from dividing by
    // zero.
    if (W <= 0.0f || H <= 0.0f || w <= 0.0f || h <= 0.0f) return r;
    const float image = W / H;
    const float window = w / h;
    if (window > image) {
        float b = (1.0f - image / window) / 2.0f;
        r.x0 = b * w;
        r.x1 = (1.0f - b) * w;
    } else if (window < image) {
        // A 200 x 100 image in a 400 x 400 window gives c = (1 - 1 / 2) / 2 = 0.25, so it spans y
        // 100 to 300 at full width.
        float c = (1.0f - window / image) / 2.0f;
        r.y0 = c * h;
        r.y1 = (1.0f - c) * h;
    }
    return r;
}
