// The script matrix stack: 51 matrices and the index of the top one (0..50). The matrix_*
// built-ins check their arguments and call these; the stack never touches the matrix slots.
#pragma once

#include "render/Matrix44.h"

#include <cstddef>

constexpr int MatrixStackSize = 51;

// Top index 0, entry 0 the identity (at start-up and for matrix_stack_clear).
void MatrixStack_Clear();
bool MatrixStack_IsFull();
// Pushes a copy of the top, or m x top when m is given. False (nothing changes) when full.
bool MatrixStack_Push(const Matrix44* m);
// Below 0 the index stays 0 and entry 0 becomes the identity.
void MatrixStack_Pop();
void MatrixStack_Set(const Matrix44& m);
const Matrix44& MatrixStack_Top();
bool MatrixStack_IsEmpty();
int MatrixStack_TopIndex();

// A matrix from script values: the first 16 values, elements the array lacks taken from the
// identity (a short array is never read beyond its end).
Matrix44 Matrix44_FromValues(const double* values, size_t count);

// Run-time error texts of the matrix built-ins.
namespace MatrixErrors {
constexpr const char* IllegalType = "Illegal matrix type";
constexpr const char* IllegalMatrix = "Illegal matrix";
constexpr const char* IllegalBuildArgs = "Illegal argument count or type";
constexpr const char* PerspectiveZero = "matrix_build_projection_perspective() - can't have width or height of zero";
constexpr const char* PerspectiveFovZero =
    "matrix_build_projection_perspective_fov() - can't have fov or aspect of zero";
constexpr const char* MultiplyCount = "Illegal argument count expected 2 got %d";
constexpr const char* MultiplyType = "Illegal argument type expected array";
constexpr const char* MultiplyLength = "Illegal matrix expected array with 16 elements";
constexpr const char* TransformType = "Illegal argument type";
constexpr const char* PushFull = "matrix_stack_push() - stack is full";
constexpr const char* PushNotMatrix = "matrix_stack_push() - argument must be matrix";
constexpr const char* PushInvalid = "matrix_stack_push() - matrix not valid";
constexpr const char* SetExpects = "matrix_stack_set() - expects matrix";
constexpr const char* SetIllegal = "matrix_stack_set() - Illegal matrix";
} // namespace MatrixErrors
