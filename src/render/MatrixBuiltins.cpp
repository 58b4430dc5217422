/*
 * Script functions for matrices: they validate the arguments, read script arrays into Matrix44
 * values, call the maths, the matrix stack or the GR_ matrix store, and give matrices back as new
 * arrays. Matrix_ReadArray tolerates arrays of other lengths, so handlers that insist on 16
 * elements check the length before calling it. A handler that finds a bad argument raises its
 * error and returns before any matrix or stack entry is changed. InitMatrixFunctions registers the
 * handlers and resets the stack.
 */
#include "render/MatrixBuiltins.h"

#include "core/ArgumentFetch.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "render/GRDevice.h"
#include "render/MatrixStack.h"
#include "render/MatrixStore.h"
#include "script/BuiltinFunctions.h"

namespace {

constexpr float DegToRad = 0.017453292f;

bool IsArray(const RValue& v)
{
    // A value of array kind with a null pointer counts as no array, so code past this test may
    // dereference v.arr.
    return RValue_Kind(&v) == KIND_ARRAY && v.arr != nullptr;
}
void ReturnReals(RValue& result, const float* values, int32_t count)
{
    // The old result is released first, and Resize creates the elements that the loop then
    // assigns.
    RValue_Free(&result);
    RValue_MakeNewArray(&result);
    result.arr->Resize(count);
    for (int32_t i = 0; i < count; ++i)
        result.arr->m_elements[i] = RValue_MakeReal(values[i]);
}

} // namespace

int32_t Matrix_ArrayLength(const RValue& v)
{
    return IsArray(v) ? v.arr->m_length : -1;
}

Matrix44 Matrix_ReadArray(const RValue& v)
{
    // A value that is no array has length -1, so the loop does not run and the plain identity is
    // returned; elements past the sixteenth are ignored.
    Matrix44 m = Matrix44::Identity();
    int32_t n = Matrix_ArrayLength(v);
    for (int32_t i = 0; i < n && i < 16; ++i)
        m.m[i] = static_cast<float>(RValue_ToReal(&v.arr->m_elements[i]));
    return m;
}

void Matrix_SetResult(RValue& result, const Matrix44& m)
{
    ReturnReals(result, m.m, 16);
}

void F_MatrixGet(BUILTIN_ARGS)
{
    // As an unsigned number a negative slot becomes huge, so the single test below accepts just 0,
    // 1 and 2.
    uint32_t slot = static_cast<uint32_t>(Arg_GetInt32(args, 0));
    if (slot > 2) {
        VM_ThrowErrorText(MatrixErrors::IllegalType);
        return;
    }
    Matrix44 m;
    GR_GetMatrix(static_cast<int>(slot), &m);
    Matrix_SetResult(result, m);
}

void F_MatrixSet(BUILTIN_ARGS)
{
    uint32_t slot = static_cast<uint32_t>(Arg_GetInt32(args, 0));
    if (slot > 2) {
        VM_ThrowErrorText(MatrixErrors::IllegalType);
        return;
    }
    // The count is tested first so that args[1] is read only when it exists. Demanding exactly 16
    // elements keeps Matrix_ReadArray from filling gaps with the identity.
    if (argc < 2 || Matrix_ArrayLength(args[1]) != 16) {
        VM_ThrowErrorText(MatrixErrors::IllegalMatrix);
        return;
    }
    Matrix44 m = Matrix_ReadArray(args[1]);
    // Only a change of the world matrix marks the cull rectangle as out of date here; the other
    // slots leave it alone.
    if (slot == MATRIX_WORLD) Graphics_DirtyCullRect();
    GR_SetMatrix(static_cast<int>(slot), m);
}

void F_MatrixBuildIdentity(BUILTIN_ARGS)
{
    Matrix_SetResult(result, Matrix44::Identity());
}

void F_MatrixBuild(BUILTIN_ARGS)
{
    // Checked before the loop below, which reads nine arguments unconditionally.
    if (argc != 9) {
        VM_ThrowErrorText(MatrixErrors::IllegalBuildArgs);
        return;
    }
    float a[9];
    for (int i = 0; i < 9; ++i)
        a[i] = Arg_GetFloat(args, i);
    Matrix44 m;
    Matrix44_BuildTransform(&m, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
    Matrix_SetResult(result, m);
}

void F_MatrixBuildLookAt(BUILTIN_ARGS)
{
    float a[9];
    for (int i = 0; i < 9; ++i)
        a[i] = Arg_GetFloat(args, i);
    Matrix44 m;
    // Arguments come in threes: eye, target, up.
    Matrix44_BuildLookAt(&m, Vector3{a[0], a[1], a[2]}, Vector3{a[3], a[4], a[5]}, Vector3{a[6], a[7], a[8]});
    Matrix_SetResult(result, m);
}

void F_MatrixBuildProjectionOrtho(BUILTIN_ARGS)
{
    Matrix44 m;
    // No check here: a zero size or near equal to far raises no error and gives the script an
    // identity matrix.
    Matrix44_BuildOrtho(&m, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3));
    Matrix_SetResult(result, m);
}

void F_MatrixBuildProjectionPerspective(BUILTIN_ARGS)
{
    float w = Arg_GetFloat(args, 0), h = Arg_GetFloat(args, 1);
    // Only a zero width or height is an error; near equal to far passes and comes back as the
    // identity.
    if (w == 0.0f || h == 0.0f) {
        VM_ThrowErrorText(MatrixErrors::PerspectiveZero);
        return;
    }
    Matrix44 m;
    Matrix44_BuildPerspective(&m, w, h, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3));
    Matrix_SetResult(result, m);
}

void F_MatrixBuildProjectionPerspectiveFov(BUILTIN_ARGS)
{
    float fov = Arg_GetFloat(args, 0), aspect = Arg_GetFloat(args, 1);
    if (fov == 0.0f || aspect == 0.0f) {
        VM_ThrowErrorText(MatrixErrors::PerspectiveFovZero);
        return;
    }
    Matrix44 m;
    // Scripts give the angle in degrees but the builder takes radians: 60 becomes about 1.047.
    Matrix44_BuildPerspectiveFov(&m, fov * DegToRad, aspect, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3));
    Matrix_SetResult(result, m);
}

void F_MatrixMultiply(BUILTIN_ARGS)
{
    if (argc != 2) {
        VM_ThrowError(MatrixErrors::MultiplyCount, argc);
        return;
    }
    // Kept apart from the length test because a non-array has length -1 and would otherwise be
    // reported as a matrix of wrong length.
    if (!IsArray(args[0]) || !IsArray(args[1])) {
        VM_ThrowErrorText(MatrixErrors::MultiplyType);
        return;
    }
    if (Matrix_ArrayLength(args[0]) != 16 || Matrix_ArrayLength(args[1]) != 16) {
        VM_ThrowErrorText(MatrixErrors::MultiplyLength);
        return;
    }
    // Reading into locals gives Matrix44_Multiply an output distinct from both inputs, as it
    // requires, even when a script passes one array twice.
    Matrix44 a = Matrix_ReadArray(args[0]), b = Matrix_ReadArray(args[1]), out;
    Matrix44_Multiply(&out, a, b);
    Matrix_SetResult(result, out);
}

void F_MatrixTransformVertex(BUILTIN_ARGS)
{
    if (!IsArray(args[0])) {
        VM_ThrowErrorText(MatrixErrors::TransformType);
        return;
    }
    // A short array is read as far as it goes; the rest of the matrix is the identity's.
    Matrix44 m = Matrix_ReadArray(args[0]);
    Vector3 p = Matrix44_TransformPoint(m, Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3));
    const float out[3] = {p.x, p.y, p.z};
    ReturnReals(result, out, 3);
}

void F_MatrixStackPush(BUILTIN_ARGS)
{
    // Comes before the argument checks, so a full stack is the error reported whatever was passed.
    if (MatrixStack_IsFull()) {
        VM_ThrowErrorText(MatrixErrors::PushFull);
        return;
    }
    // Without an argument the push duplicates the current top; args[0] must not be read in this
    // case.
    if (argc < 1) {
        MatrixStack_Push(nullptr);
        return;
    }
    // The argument is checked before the stack grows, so a failed push changes nothing.
    if (!IsArray(args[0])) {
        VM_ThrowErrorText(MatrixErrors::PushNotMatrix);
        return;
    }
    if (Matrix_ArrayLength(args[0]) != 16) {
        VM_ThrowErrorText(MatrixErrors::PushInvalid);
        return;
    }
    Matrix44 m = Matrix_ReadArray(args[0]);
    MatrixStack_Push(&m);
}

void F_MatrixStackPop(BUILTIN_ARGS)
{
    // Raises no error on an empty stack: MatrixStack_Pop then resets the bottom entry to the
    // identity.
    MatrixStack_Pop();
}

void F_MatrixStackSet(BUILTIN_ARGS)
{
    // A wrong count and a non-array share one message; the count goes first so that args[0] exists
    // when it is read.
    if (argc != 1 || !IsArray(args[0])) {
        VM_ThrowErrorText(MatrixErrors::SetExpects);
        return;
    }
    if (Matrix_ArrayLength(args[0]) != 16) {
        VM_ThrowErrorText(MatrixErrors::SetIllegal);
        return;
    }
    // Replaces the top entry in place; the depth stays the same.
    MatrixStack_Set(Matrix_ReadArray(args[0]));
}

void F_MatrixStackClear(BUILTIN_ARGS)
{
    MatrixStack_Clear();
}

void F_MatrixStackTop(BUILTIN_ARGS)
{
    // The script gets a copy, so editing the returned array does not alter the stack.
    Matrix_SetResult(result, MatrixStack_Top());
}

void F_MatrixStackIsEmpty(BUILTIN_ARGS)
{
    RValue_Free(&result);
    result = RValue_MakeReal(MatrixStack_IsEmpty() ? 1.0 : 0.0);
}

const BuiltinTableEntry* Matrix_BuiltinTable(size_t* count)
{
    // Static, since the registry is handed a pointer into it.
    static const BuiltinTableEntry table[] = {
        {"matrix_get", F_MatrixGet, 1},
        {"matrix_set", F_MatrixSet, 2},
        {"matrix_build_identity", F_MatrixBuildIdentity, 0},
        {"matrix_build", F_MatrixBuild, 9, 1, BUILTIN_OWN_COUNT_TEXT},
        {"matrix_build_lookat", F_MatrixBuildLookAt, 9},
        {"matrix_build_projection_ortho", F_MatrixBuildProjectionOrtho, 4},
        {"matrix_build_projection_perspective", F_MatrixBuildProjectionPerspective, 4},
        {"matrix_build_projection_perspective_fov", F_MatrixBuildProjectionPerspectiveFov, 4},
        {"matrix_multiply", F_MatrixMultiply, 2, 1, BUILTIN_OWN_COUNT_TEXT},
        {"matrix_transform_vertex", F_MatrixTransformVertex, 4},
        {"matrix_stack_push", F_MatrixStackPush, 0},
        {"matrix_stack_pop", F_MatrixStackPop, 0},
        {"matrix_stack_set", F_MatrixStackSet, 1, 1, BUILTIN_OWN_COUNT_TEXT},
        {"matrix_stack_clear", F_MatrixStackClear, 0},
        {"matrix_stack_top", F_MatrixStackTop, 0},
        {"matrix_stack_is_empty", F_MatrixStackIsEmpty, 0},
    };
    *count = sizeof table / sizeof table[0];
    return table;
}

void InitMatrixFunctions()
{
    size_t count = 0;
    const BuiltinTableEntry* table = Matrix_BuiltinTable(&count);
    Code_Function_AddTable(table, count);
    // Gives scripts a known start: an empty stack with the identity as its top.
    MatrixStack_Clear();
}
