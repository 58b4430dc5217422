// The matrix_* built-ins: thin shells that check arguments and call the matrix logic
// (Matrix44, MatrixStack, the platform matrix store). The table lists each with its
// argument count for the built-in registry.
#pragma once

#include "script/RoutineTypes.h"

#include <cstddef>
#include <cstdint>

struct MatrixBuiltinEntry
{
    const char* name;
    BuiltinRoutine routine;
    int32_t argumentCount;
};

const MatrixBuiltinEntry* Matrix_BuiltinTable(size_t* count);
// Registers the matrix built-ins with the built-in registry and empties the matrix stack.
void InitMatrixFunctions();

void F_MatrixGet(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MatrixSet(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MatrixBuildIdentity(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MatrixBuild(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MatrixBuildLookAt(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MatrixBuildProjectionOrtho(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MatrixBuildProjectionPerspective(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MatrixBuildProjectionPerspectiveFov(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                                           RValue* args);
void F_MatrixMultiply(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MatrixTransformVertex(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MatrixStackPush(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MatrixStackPop(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MatrixStackSet(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MatrixStackClear(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MatrixStackTop(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MatrixStackIsEmpty(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
