// The vertex_format_* built-ins: thin shells over the vertex format table.
#pragma once

#include "render/BuiltinTableEntry.h"

const BuiltinTableEntry* VertexFormat_BuiltinTable(size_t* count);
// Registers the table with the built-in registry.
void InitVertexFormatFunctions();

void F_VertexFormatBegin(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_VertexFormatDelete(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_VertexFormatEnd(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_VertexFormatAddPosition(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_VertexFormatAddPosition3D(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_VertexFormatAddColour(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_VertexFormatAddNormal(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_VertexFormatAddTextcoord(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_VertexFormatAddCustom(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
