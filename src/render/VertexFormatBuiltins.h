// The vertex_format_* built-ins: thin shells over the vertex format table.
#pragma once

#include "script/BuiltinTable.h"

const BuiltinTableEntry* VertexFormat_BuiltinTable(size_t* count);
// Registers the table with the built-in registry.
void InitVertexFormatFunctions();

void F_VertexFormatBegin(BUILTIN_ARGS);
void F_VertexFormatDelete(BUILTIN_ARGS);
void F_VertexFormatEnd(BUILTIN_ARGS);
void F_VertexFormatAddPosition(BUILTIN_ARGS);
void F_VertexFormatAddPosition3D(BUILTIN_ARGS);
void F_VertexFormatAddColour(BUILTIN_ARGS);
void F_VertexFormatAddNormal(BUILTIN_ARGS);
void F_VertexFormatAddTextcoord(BUILTIN_ARGS);
void F_VertexFormatAddCustom(BUILTIN_ARGS);
