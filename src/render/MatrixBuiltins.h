// The matrix_* built-ins: thin shells that check arguments and call the matrix logic
// (Matrix44, MatrixStack, the platform matrix store). The table lists each with its
// argument count for the built-in registry.
#pragma once

#include "render/Matrix44.h"
#include "script/BuiltinTable.h"

#include <cstddef>
#include <cstdint>

const BuiltinTableEntry* Matrix_BuiltinTable(size_t* count);
// Registers the matrix built-ins with the built-in registry and empties the matrix stack.
void InitMatrixFunctions();

// Matrices as script arrays of 16 reals, for every built-in that takes or gives one.
// The length of an array value; -1 when the value is not an array.
int32_t Matrix_ArrayLength(const RValue& value);
// Up to 16 elements read as floats; elements the array lacks come from the identity.
Matrix44 Matrix_ReadArray(const RValue& value);
// The result becomes a new array of the 16 values.
void Matrix_SetResult(RValue& result, const Matrix44& m);

void F_MatrixGet(BUILTIN_ARGS);
void F_MatrixSet(BUILTIN_ARGS);
void F_MatrixBuildIdentity(BUILTIN_ARGS);
void F_MatrixBuild(BUILTIN_ARGS);
void F_MatrixBuildLookAt(BUILTIN_ARGS);
void F_MatrixBuildProjectionOrtho(BUILTIN_ARGS);
void F_MatrixBuildProjectionPerspective(BUILTIN_ARGS);
void F_MatrixBuildProjectionPerspectiveFov(BUILTIN_ARGS);
void F_MatrixMultiply(BUILTIN_ARGS);
void F_MatrixTransformVertex(BUILTIN_ARGS);
void F_MatrixStackPush(BUILTIN_ARGS);
void F_MatrixStackPop(BUILTIN_ARGS);
void F_MatrixStackSet(BUILTIN_ARGS);
void F_MatrixStackClear(BUILTIN_ARGS);
void F_MatrixStackTop(BUILTIN_ARGS);
void F_MatrixStackIsEmpty(BUILTIN_ARGS);
