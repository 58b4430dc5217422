// The two-dimensional view set-up and the draw depth shared by every drawing routine, and the fit of the
// start-up splash image.
#pragma once

// View and projection for the area (x, y, width, height) turned by `angle` degrees: a look-at from the centre at
// z -16000 towards z 0 and an orthographic projection of width x -height (depth 1 to 32000). The projection
// state (orthographic, near and far planes) is the render display's.
void GR_SetView2D(float x, float y, float width, float height, float angle);
// Whether a two-dimensional view was set.
bool GR_IsView2DSet();
// The depth of following draws, clamped to -16000 .. 16000.
void GR_SetDrawDepth(float depth);
// Read by every vertex a drawing routine writes; set only through GR_SetDrawDepth.
extern float g_GRDrawDepth;
inline float GR_GetDrawDepth()
{
    return g_GRDrawDepth;
}

// Where the splash image (W x H) lies in a window (w x h), keeping its aspect ratio: x0, y0, x1, y1.
struct SplashRect
{
    float x0, y0, x1, y1;
};
SplashRect Splash_FitRect(float imageWidth, float imageHeight, float windowWidth, float windowHeight);
