/*
 * Drives the matrix built-ins as a script call would: arguments are packed into RValues, handed to
 * a routine, and the outcome is judged by its error text and result value. Call turns a raised
 * error into a string, so success is compared with an empty one, and Reals flattens a result array
 * for comparison with a Translation. The matrix stack is shared by all callers, so the fixture
 * clears it before each test. The slot test also needs a graphics device, which it starts on a
 * headless window and takes down itself.
 */
#include "core/ValueTestUtil.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/window/HeadlessWindow.h"
#include "render/GRDevice.h"
#include "render/MatrixBuiltins.h"
#include "render/MatrixStack.h"
#include "render/MatrixStore.h"
#include "render/RenderLog.h"
#include "render/RenderStateManager.h"
#include "script/BuiltinFunctions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace valuetest;

namespace {

RValue Real(double d) { return RValue_MakeReal(d); }

// The returned value owns a new array. When it goes into an argument list, Call frees it, so tests
// can build arrays inline.
RValue RealArray(const std::vector<double>& values)
{
    RValue v = RValue_MakeUndefined();
    RValue_MakeNewArray(&v);
    // The elements are written by index below, so the array needs its full length first.
    v.arr->Resize(static_cast<int32_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) v.arr->m_elements[i] = RValue_MakeReal(values[i]);
    return v;
}

// A value that is not an array gives an empty vector, which compares unequal to an expected matrix
// instead of reading a missing array.
std::vector<double> Reals(const RValue& v)
{
    std::vector<double> out;
    if (RValue_Kind(&v) != KIND_ARRAY || !v.arr) return out;
    for (int32_t i = 0; i < v.arr->m_length; ++i) out.push_back(RValue_ToReal(&v.arr->m_elements[i]));
    return out;
}

// Calls a built-in with the given arguments; returns its error text ("" for none).
std::string Call(BuiltinRoutine f, std::vector<RValue> args, RValue* result = nullptr)
{
    // Takes the result when the caller wants none, so it can still be freed here. A result passed
    // in by the caller is left for the caller to release.
    RValue local = RValue_MakeUndefined();
    RValue* r = result ? result : &local;
    // ErrorOf returns whether or not the routine raised an error, so the frees below run on both
    // paths.
    std::string error = ErrorOf([&] { f(*r, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data()); });
    for (RValue& a : args) RValue_Free(&a);
    RValue_Free(&local);
    return error;
}

// The offsets sit in elements 12 to 14, the fourth row. Translation(0, 0, 0) is the identity and
// serves as such in the projection test.
std::vector<double> Translation(double x, double y, double z)
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

class MatrixBuiltinsTest : public ::testing::Test
{
protected:
    void SetUp() override { MatrixStack_Clear(); }
};

TEST_F(MatrixBuiltinsTest, TheTableHoldsEveryBuiltInWithItsCount)
{
    size_t n = 0;
    const BuiltinTableEntry* t = Matrix_BuiltinTable(&n);
    ASSERT_EQ(n, 16u);
    EXPECT_STREQ(t[3].name, "matrix_build");
    EXPECT_EQ(t[3].argumentCount, 9);
    EXPECT_EQ(t[3].routine, &F_MatrixBuild);
}

// The push leaves the stack non-empty, so finding it empty after InitMatrixFunctions shows that
// registration clears it.
TEST_F(MatrixBuiltinsTest, RegistrationMakesThemCallableByName)
{
    ASSERT_TRUE(MatrixStack_Push(nullptr));
    InitMatrixFunctions();
    EXPECT_TRUE(MatrixStack_IsEmpty()) << "registration starts with an empty stack";
    int32_t id = -1;
    ASSERT_TRUE(Code_Function_Find("matrix_stack_is_empty", &id));
    const char* name = nullptr;
    BuiltinRoutine routine = nullptr;
    // Starts at -2, which differs from both expected counts (0 and 4), so a count that was not
    // written cannot pass.
    int32_t argc = -2;
    Code_Function_Get(id, &name, &routine, &argc);
    EXPECT_STREQ(name, "matrix_stack_is_empty");
    EXPECT_EQ(routine, &F_MatrixStackIsEmpty);
    EXPECT_EQ(argc, 0);
    ASSERT_TRUE(Code_Function_Find("matrix_build_projection_perspective_fov", &id));
    Code_Function_Get(id, &name, &routine, &argc);
    EXPECT_EQ(argc, 4);
}

TEST_F(MatrixBuiltinsTest, BuildChecksItsArgumentCount)
{
    Held r(RValue_MakeUndefined());
    // Three offsets, three angles and three scale factors; with zero angles and unit scale only
    // the translation remains.
    EXPECT_EQ(Call(F_MatrixBuild, {Real(10), Real(20), Real(30), Real(0), Real(0), Real(0), Real(1), Real(1), Real(1)}, &r),
              "");
    EXPECT_EQ(Reals(r.v), Translation(10, 20, 30));
    EXPECT_EQ(Call(F_MatrixBuild, {Real(1), Real(2)}), "Illegal argument count or type");
}

TEST_F(MatrixBuiltinsTest, ProjectionErrorsAndDegenerateIdentity)
{
    Held r(RValue_MakeUndefined());
    // A zero width is no error for the orthographic projection; it yields the identity. The
    // perspective call below does the same for equal near and far planes, but raises an error for
    // a zero width.
    EXPECT_EQ(Call(F_MatrixBuildProjectionOrtho, {Real(0), Real(480), Real(1), Real(100)}, &r), "");
    EXPECT_EQ(Reals(r.v), Translation(0, 0, 0));
    EXPECT_EQ(Call(F_MatrixBuildProjectionPerspective, {Real(640), Real(480), Real(5), Real(5)}, &r), "");
    EXPECT_EQ(Reals(r.v), Translation(0, 0, 0));
    EXPECT_EQ(Call(F_MatrixBuildProjectionPerspective, {Real(0), Real(480), Real(1), Real(100)}),
              "matrix_build_projection_perspective() - can't have width or height of zero");
    EXPECT_EQ(Call(F_MatrixBuildProjectionPerspectiveFov, {Real(60), Real(0), Real(1), Real(100)}),
              "matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
    // The angle is in degrees: 1 / tan(45) = 1 goes to element 5, and dividing by the aspect of 2
    // gives 0.5 in element 0.
    EXPECT_EQ(Call(F_MatrixBuildProjectionPerspectiveFov, {Real(90), Real(2), Real(1), Real(100)}, &r), "");
    EXPECT_NEAR(Reals(r.v)[5], 1.0, 1e-6);
    EXPECT_NEAR(Reals(r.v)[0], 0.5, 1e-6);
}

TEST_F(MatrixBuiltinsTest, MultiplyChecksCountTypeAndLength)
{
    EXPECT_EQ(Call(F_MatrixMultiply, {RealArray(Translation(1, 0, 0))}), "Illegal argument count expected 2 got 1");
    EXPECT_EQ(Call(F_MatrixMultiply, {RealArray(Translation(1, 0, 0)), Real(3)}), "Illegal argument type expected array");
    // Multiplication insists on 16 elements, whereas the vertex transform accepts a shorter array.
    EXPECT_EQ(Call(F_MatrixMultiply, {RealArray(Translation(1, 0, 0)), RealArray({1, 2, 3})}),
              "Illegal matrix expected array with 16 elements");
    Held r(RValue_MakeUndefined());
    // Moving the origin by 1 and then doubling puts 2 in element 12; the opposite order would
    // leave 1 there.
    std::vector<double> scale = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    EXPECT_EQ(Call(F_MatrixMultiply, {RealArray(Translation(1, 0, 0)), RealArray(scale)}, &r), "");
    EXPECT_EQ(Reals(r.v)[12], 2.0) << "the translation is applied first, then the scale";
}

TEST_F(MatrixBuiltinsTest, TransformVertexIgnoresWAndToleratesShortArrays)
{
    Held r(RValue_MakeUndefined());
    EXPECT_EQ(Call(F_MatrixTransformVertex, {RealArray(Translation(1, 2, 3)), Real(10), Real(20), Real(30)}, &r), "");
    EXPECT_EQ(Reals(r.v), (std::vector<double>{11, 22, 33}));
    // Elements missing from the array come from the identity, so only x is doubled: (1, 1, 1)
    // becomes (2, 1, 1).
    EXPECT_EQ(Call(F_MatrixTransformVertex, {RealArray({2, 0, 0}), Real(1), Real(1), Real(1)}, &r), "");
    EXPECT_EQ(Reals(r.v), (std::vector<double>{2, 1, 1}));
    EXPECT_EQ(Call(F_MatrixTransformVertex, {Real(1), Real(1), Real(1), Real(1)}), "Illegal argument type");
}

TEST_F(MatrixBuiltinsTest, StackPushLimitAndFailedPushesChangeNothing)
{
    for (int i = 0; i < 50; ++i) ASSERT_EQ(Call(F_MatrixStackPush, {}), "") << i;
    EXPECT_EQ(Call(F_MatrixStackPush, {}), "matrix_stack_push() - stack is full");
    EXPECT_EQ(MatrixStack_TopIndex(), 50);
    MatrixStack_Clear();
    EXPECT_EQ(Call(F_MatrixStackPush, {Real(4)}), "matrix_stack_push() - argument must be matrix");
    EXPECT_EQ(Call(F_MatrixStackPush, {RealArray({1, 2})}), "matrix_stack_push() - matrix not valid");
    EXPECT_EQ(MatrixStack_TopIndex(), 0) << "a failed push leaves the stack as it was";
    EXPECT_EQ(Call(F_MatrixStackPush, {RealArray(Translation(5, 0, 0))}), "");
    Held r(RValue_MakeUndefined());
    EXPECT_EQ(Call(F_MatrixStackTop, {}, &r), "");
    EXPECT_EQ(Reals(r.v), Translation(5, 0, 0));
    EXPECT_EQ(Call(F_MatrixStackIsEmpty, {}, &r), "");
    EXPECT_EQ(RValue_ToReal(&r.v), 0.0);
    // The first pop removes the one pushed matrix; the second meets an empty stack and must leave
    // it empty.
    Call(F_MatrixStackPop, {});
    Call(F_MatrixStackPop, {});
    EXPECT_EQ(Call(F_MatrixStackIsEmpty, {}, &r), "");
    EXPECT_EQ(RValue_ToReal(&r.v), 1.0);
}

TEST_F(MatrixBuiltinsTest, StackSetChecksItsArgument)
{
    // A missing argument and one of the wrong type share a message; an array that is too short has
    // its own.
    EXPECT_EQ(Call(F_MatrixStackSet, {}), "matrix_stack_set() - expects matrix");
    EXPECT_EQ(Call(F_MatrixStackSet, {Real(1)}), "matrix_stack_set() - expects matrix");
    EXPECT_EQ(Call(F_MatrixStackSet, {RealArray({1, 2, 3})}), "matrix_stack_set() - Illegal matrix");
    EXPECT_EQ(Call(F_MatrixStackSet, {RealArray(Translation(0, 7, 0))}), "");
    EXPECT_FLOAT_EQ(MatrixStack_Top().at(3, 1), 7.0f);
}

void Quiet(const char*) {}

TEST_F(MatrixBuiltinsTest, GetAndSetTheMatrixSlots)
{
    Render_SetLogSink(Quiet);
    // The factory has to be in place before GR_D3D_Init, which creates the device.
    platform::gfx::SetDeviceFactory(platform::gfx::CreateRecordingDevice);
    auto window = platform::window::CreateHeadlessWindow(platform::window::WindowDesc{});
    ASSERT_TRUE(GR_D3D_Init(window.get(), 640, 480, 0));
    EXPECT_EQ(Call(F_MatrixGet, {Real(3)}), "Illegal matrix type");
    EXPECT_EQ(Call(F_MatrixGet, {Real(-1)}), "Illegal matrix type");
    EXPECT_EQ(Call(F_MatrixSet, {Real(2), RealArray({1, 2})}), "Illegal matrix");
    EXPECT_EQ(Call(F_MatrixSet, {Real(2), Real(5)}), "Illegal matrix");
    EXPECT_EQ(Call(F_MatrixSet, {Real(7), RealArray(Translation(0, 0, 0))}), "Illegal matrix type");
    // Cleared by hand so that the flag seen after the call can only have been set by F_MatrixSet.
    GR_Display().cullDirty = false;
    EXPECT_EQ(Call(F_MatrixSet, {Real(2), RealArray(Translation(3, 4, 5))}), "");
    EXPECT_TRUE(GR_Display().cullDirty);
    Held r(RValue_MakeUndefined());
    EXPECT_EQ(Call(F_MatrixGet, {Real(2)}, &r), "");
    EXPECT_EQ(Reals(r.v), Translation(3, 4, 5));
    // The device goes first, then the cached render state and matrices, so later tests do not
    // inherit them. The log sink is restored last, which keeps shutdown messages quiet too.
    Graphics_Shutdown();
    RenderStateManager::Reset();
    GR_ResetMatrices();
    platform::gfx::SetDeviceFactory(nullptr);
    Render_SetLogSink(nullptr);
}

} // namespace
