// The shape, colour, draw-state, user-primitive and display built-ins: thin shells that read
// their arguments and call the primitive drawing, colour utilities and display services.
#pragma once

#include "script/BuiltinTable.h"

#include <cstdint>

const BuiltinTableEntry* Graphics_ShapeBuiltinTable(size_t* count);
// Registers the table with the built-in registry.
void InitShapeFunctions();
