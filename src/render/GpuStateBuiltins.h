// The gpu_* built-ins, draw_flush and draw_texture_flush: thin shells over GpuState and
// RenderStateManager. This file also holds the registration of the "3D.." group, which
// registers these with the matrix and light built-ins in one fixed order.
#pragma once

#include "script/BuiltinTable.h"

// The gpu_*, draw_flush and draw_texture_flush rows.
const BuiltinTableEntry* GpuState_BuiltinTable(size_t* count);
// Registers the matrix, flush, gpu_* and light built-ins and empties the matrix stack.
void Init3DFunctions();
// The routine of a gpu_* or flush built-in by name (null for other names); for tests.
BuiltinRoutine GpuState_FindBuiltin(const char* name);
