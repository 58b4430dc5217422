// The vertex_* built-ins of script vertex buffers: thin shells over VertexBuffers. The
// writers, vertex_submit and vertex_freeze come in a checking form and a fast form; the
// release mode picks one with VertexBuffer_SelectWriters.
#pragma once

#include "script/BuiltinTable.h"

// The rows registered at start-up (the checking forms).
const BuiltinTableEntry* VertexBuffer_BuiltinTable(size_t* count);
// The fast forms, by the same names.
const BuiltinTableEntry* VertexBuffer_FastBuiltinTable(size_t* count);
void InitVertexBufferFunctions();
// Rebinds the writers, vertex_submit and vertex_freeze: the checking forms when validating,
// else the fast ones.
void VertexBuffer_SelectWriters(bool validating);
// The routine of a vertex_* built-in by name in the checking or fast table (null when absent).
BuiltinRoutine VertexBuffer_FindBuiltin(const char* name, bool validating);
