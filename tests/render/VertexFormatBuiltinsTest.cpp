// The vertex_format_* built-ins: ids, element limits and their error texts.
#include "render/VertexFormatBuiltins.h"
#include "core/ValueTestUtil.h"
#include "render/VertexFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives the vertex-format routines as a script call would, with real arguments and a result
// value, and checks the error text, the id and the stored elements. Formats go through shared
// state: begin opens one, the add routines append to it, and end closes it and returns an id for
// VertexFormat_Find. That open format outlives a test, so the teardown must clear it: two tests
// here finish without calling end, and the last one expects to start with none open.
class VertexFormatBuiltinsTest : public ::testing::Test
{
protected:
    void TearDown() override { VertexFormat_FreeAll(); }
    static std::string Call(BuiltinRoutine f, std::vector<double> args = {}, double* out = nullptr)
    {
        std::vector<RValue> values;
        for (double a : args)
            values.push_back(RValue_MakeReal(a));
        RValue result = RValue_MakeUndefined();
        // The returned text is the error raised by the routine, and an empty string means that it
        // raised none.
        std::string e = valuetest::ErrorOf(
            [&] { f(result, nullptr, nullptr, static_cast<int32_t>(values.size()), values.data()); });
        // A result that is not a real is reported as -999, so a missing id cannot pass for id 0.
        if (out) *out = RValue_Kind(&result) == KIND_REAL ? result.real : -999;
        RValue_Free(&result);
        return e;
    }
};

TEST_F(VertexFormatBuiltinsTest, TwoTexcoordsGetSemanticIndicesZeroAndOne)
{
    ASSERT_EQ(Call(F_VertexFormatBegin), "");
    Call(F_VertexFormatAddPosition);
    Call(F_VertexFormatAddTextcoord);
    Call(F_VertexFormatAddTextcoord);
    double id = 0;
    ASSERT_EQ(Call(F_VertexFormatEnd, {}, &id), "");
    const VertexFormat* f = VertexFormat_Find(static_cast<int32_t>(id));
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->inputElements.size(), 3u);
    // Indices are counted per semantic: the position in slot 0 does not use up an index, so the
    // first texture coordinate gets 0 and the second gets 1.
    EXPECT_EQ(f->inputElements[1].semanticIndex, 0u);
    EXPECT_EQ(f->inputElements[2].semanticIndex, 1u);
    EXPECT_STREQ(f->inputElements[2].semanticName, "TEXCOORD");
    EXPECT_EQ(f->stride, 24);
}

TEST_F(VertexFormatBuiltinsTest, CustomElementsAndTheirChecks)
{
    EXPECT_EQ(Call(F_VertexFormatAddCustom, {5, 5}), "vertex_format_add_custom(): haven't started a new format.");
    Call(F_VertexFormatBegin);
    // The first argument is the type and the second the usage. Here 7 fails as a type, and below 1
    // passes as a type while 15 fails as a usage.
    EXPECT_EQ(Call(F_VertexFormatAddCustom, {7, 1}), "vertex_format_add_custom(): illegal types");
    EXPECT_EQ(Call(F_VertexFormatAddCustom, {1, 15}), "vertex_format_add_custom(): illegal usage");
    EXPECT_EQ(Call(F_VertexFormatAddCustom, {5, 5}), "");
    // The two refused calls appended nothing, so the accepted element is at index 0. The same
    // number 5 means different things in the two arguments.
    EXPECT_EQ(VertexFormat_Open()->elements[0].usage, VU_TexCoord);
    EXPECT_EQ(VertexFormat_Open()->elements[0].type, VET_Colour);
}

TEST_F(VertexFormatBuiltinsTest, TheThirtyThirdElementIsRefusedWithTheRoutinesOwnName)
{
    Call(F_VertexFormatBegin);
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(Call(F_VertexFormatAddColour), "") << i;
    EXPECT_EQ(Call(F_VertexFormatAddColour), "vertex_format_add_colour(): Too many elements");
    // The limit belongs to the format, not to one routine: 32 colours also block a custom element,
    // and the refused calls leave the count at 32.
    EXPECT_EQ(Call(F_VertexFormatAddCustom, {1, 1}), "vertex_format_add_custom(): Too many elements");
    EXPECT_EQ(VertexFormat_Open()->elementCount, 32);
}

TEST_F(VertexFormatBuiltinsTest, BeginEndErrorsAndDeletedIdsAreNeverReused)
{
    EXPECT_EQ(Call(F_VertexFormatEnd), "vertex_format_end(): Can't end format, you haven't started one yet.");
    EXPECT_EQ(Call(F_VertexFormatAddNormal), "vertex_format_add_normal(): haven't started a new format.");
    EXPECT_EQ(Call(F_VertexFormatBegin, {1}), "vertex_format_begin(): Illegal argument count");
    Call(F_VertexFormatBegin);
    EXPECT_EQ(Call(F_VertexFormatBegin),
              "vertex_format_begin(): Can't start a new format, still creating another one.");
    Call(F_VertexFormatAddPosition3D);
    double first = 0, second = 0;
    Call(F_VertexFormatEnd, {}, &first);
    Call(F_VertexFormatDelete, {first});
    EXPECT_EQ(VertexFormat_Find(static_cast<int32_t>(first)), nullptr);
    // The same layout is built again after the delete, so an id handed out a second time would
    // show up here.
    Call(F_VertexFormatBegin);
    Call(F_VertexFormatAddPosition3D);
    Call(F_VertexFormatEnd, {}, &second);
    EXPECT_NE(second, first);
    EXPECT_EQ(VertexFormat_Find(static_cast<int32_t>(first)), nullptr);
    Call(F_VertexFormatDelete, {12345}); // unknown ids are ignored
}

} // namespace
