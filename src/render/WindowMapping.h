// Window pixels to room coordinates and back: through the letterbox of the application
// surface, the port of a view and the view's camera (or, for data files of the older tool
// version, the view rectangle and angle). The room views fill the 32 mapping slots every
// step; the quantities owned by the room, camera, application-surface and input code are
// read through the sources they install.
#pragma once

#include "render/Matrix44.h"

#include <cstdint>

constexpr int32_t ViewMapping_SlotCount = 32;

struct ViewMappingSlot
{
    uint8_t set;
    float viewX, viewY, viewWidth, viewHeight;
    float portX, portY, portWidth, portHeight;
    float angle;
    int32_t surfaceId;
    int32_t cameraId;
};

// What the mapping reads from the rest of the runner. Each entry may be null: without it
// the application surface is not in use (its size is the window's), the port scale is 1,
// there is no current room, no camera and the newer tool version is off.
struct WindowMappingSources
{
    // Application surface size and whether it is enabled and in use.
    bool (*applicationSurface)(int32_t* width, int32_t* height);
    void (*portScale)(float* x, float* y);
    // The current room's size; false when there is no current room.
    bool (*currentRoom)(int32_t* width, int32_t* height);
    // Whether the current room's view n is visible.
    bool (*viewVisible)(int32_t view);
    // A camera's view-projection and its inverse (rebuilt first when its view is dirty for
    // the inverse); false for an unknown camera.
    bool (*cameraMatrices)(int32_t cameraId, bool rebuild, Matrix44* viewProjection, Matrix44* inverse);
    bool (*newerToolVersion)();
};
void Window_SetMappingSources(const WindowMappingSources* sources);
// The window position of mouse device 0..9, which the input area installs at its start (input stands above
// render, so the routine breaks that upward call); without it every device sits at (0, 0).
using DeviceMouseSource = void (*)(int32_t device, int32_t* x, int32_t* y);
void Window_SetDeviceMouseSource(DeviceMouseSource source);

void Window_InitViewMappings();
void Window_SetViewMapping(uint32_t slot, float portX, float portY, float portWidth, float portHeight, float viewX,
                           float viewY, float viewWidth, float viewHeight, float angle, int32_t surfaceId,
                           int32_t cameraId);
void Window_ClearViewMapping(uint32_t slot);
const ViewMappingSlot* Window_GetViewMapping(uint32_t slot);
int32_t Window_ViewMappingCount();

// Each returns false and writes nothing when the slot does not map.
bool Window_ToViewCoords(uint32_t slot, float wx, float wy, int32_t* rx, int32_t* ry);
void Window_RoomToPortCoords(uint32_t slot, float rx, float ry, int32_t* px, int32_t* py);
void Window_ToRoomCoords(float wx, float wy, int32_t* rx, int32_t* ry);
int32_t Window_GetViewAtPoint(float wx, float wy);
int32_t Window_GetDeviceMouseX(uint32_t device);
int32_t Window_GetDeviceMouseY(uint32_t device);
// A slot that does not map gives 0.
int32_t Window_GetViewMouseX(uint32_t view);
int32_t Window_GetViewMouseY(uint32_t view);
void Window_GetLetterboxRect(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1);
