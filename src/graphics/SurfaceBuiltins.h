// The surface built-ins: create, resize and free surfaces, switch render targets, read pixels
// back, save surfaces as PNG files and copy between surfaces. Thin shells over the surfaces of
// the render back end.
#pragma once

#include "script/BuiltinTable.h"

#include <cstddef>
#include <cstdint>

const BuiltinTableEntry* Graphics_SurfaceBuiltinTable(size_t* count);
// Registers the table with the built-in registry.
void InitSurfaceFunctions();
// The form of surface_set_target that compiled scripts call directly.
bool Graphics_SurfaceSetTarget(int32_t surface);
