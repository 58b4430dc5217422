// The draw_light_* and lighting built-ins: thin shells over the light table.
#pragma once

#include "render/BuiltinTableEntry.h"

const BuiltinTableEntry* Light_BuiltinTable(size_t* count);
// Registers the table with the built-in registry.
void InitLightFunctions();

void F_DrawLightDefineDirection(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DrawLightDefinePoint(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DrawLightEnable(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DrawLightGet(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DrawLightDefineAmbient(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DrawLightGetAmbient(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DrawSetLighting(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DrawGetLighting(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
