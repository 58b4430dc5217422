// The shape, colour, draw-state, user-primitive and display built-ins: thin shells that read
// their arguments and call the primitive drawing, colour utilities and display services.
#pragma once

#include "script/BuiltinTable.h"

#include <cstdint>

const BuiltinTableEntry* Graphics_ShapeBuiltinTable(size_t* count);
// Registers the table with the built-in registry.
void InitShapeFunctions();
// Where draw_getpixel reads the index of the view being drawn (the view_current variable);
// without a source it is view 0.
void Graphics_SetCurrentViewSource(int32_t (*source)());
