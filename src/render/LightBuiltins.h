// The draw_light_* and lighting built-ins: thin shells over the light table.
#pragma once

#include "script/BuiltinTable.h"

const BuiltinTableEntry* Light_BuiltinTable(size_t* count);
// Registers the table with the built-in registry.
void InitLightFunctions();

void F_DrawLightDefineDirection(BUILTIN_ARGS);
void F_DrawLightDefinePoint(BUILTIN_ARGS);
void F_DrawLightEnable(BUILTIN_ARGS);
void F_DrawLightGet(BUILTIN_ARGS);
void F_DrawLightDefineAmbient(BUILTIN_ARGS);
void F_DrawLightGetAmbient(BUILTIN_ARGS);
void F_DrawSetLighting(BUILTIN_ARGS);
void F_DrawGetLighting(BUILTIN_ARGS);
