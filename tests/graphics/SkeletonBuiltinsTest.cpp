// The skeleton built-ins without skeleton data (this build has no skeletal-animation runtime): every member's
// no-skeleton result, the sprite-list members' checks of their sprite and list, and the framed report of a
// skeleton sprite record whose skeleton does not load.
#include "GraphicsDataFixture.h"

#include "core/Console.h"
#include "core/ValueTestUtil.h"
#include "graphics/SkeletonBuiltins.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"
#include "library/DsBuiltins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace graphicstest;

namespace {

// Calls the skeleton built-ins through their table and checks what they return when no skeleton is
// loaded. Console output is captured from set-up onwards, because a failed skeleton is reported
// while the data file loads. One test needs no data at all; the other loads a skeleton record and
// a bitmap sprite and hands both to the members that fill a list. Results come back as raw values,
// so the caller checks the kind before reading text or elements.
class SkeletonBuiltinsTest : public GraphicsDataTest
{
protected:
    void SetUp() override
    {
        GraphicsDataTest::SetUp();
        // The captured text is shared between tests, so old output is dropped before the searches
        // below can match it.
        ConsoleText().clear();
        Console_SetDebuggerHook(CaptureConsole);
    }
    void TearDown() override
    {
        Console_SetDebuggerHook(nullptr);
        GraphicsDataTest::TearDown();
    }
    static BuiltinRoutine Routine(const char* name) { return TableRoutine(Graphics_SkeletonBuiltinTable, name); }
    static RValue Call(const char* name, std::vector<double> args, std::string* error = nullptr)
    {
        std::vector<RValue> values;
        for (double a : args)
            values.push_back(RValue_MakeReal(a));
        values.resize(12, RValue_MakeReal(0)); // room for the counts they are registered with
        RValue result = RValue_MakeUndefined();
        BuiltinRoutine f = Routine(name);
        // The count passed is that of the given arguments, not the padded 12. A member that reads
        // further finds zeros instead of running past the end of the vector.
        const std::string e = valuetest::ErrorOf(
            [&] { f(result, nullptr, nullptr, static_cast<int32_t>(args.size()), values.data()); });
        if (error) *error = e;
        return result;
    }
    // A data file with one skeleton sprite record and one bitmap sprite.
    void LoadSkeletonSprite()
    {
        GraphicsFile file;
        file.images = {SolidImage(4, 4, 0xFFFFFFFF)};
        datapack::SpriteRecord skeleton;
        skeleton.name = "spr_spine";
        skeleton.kind = 2;
        // These 28 zero bytes hold no usable skeleton. Loading the file still succeeds and the
        // sprite is kept, but the failure is reported on the console.
        skeleton.kindBlock = std::vector<uint8_t>(28, 0);
        datapack::SpriteRecord plain;
        plain.name = "spr_plain";
        // The bitmap sprite uses image 0 and serves as the wrong kind of sprite in the list
        // checks.
        plain.frames = {0};
        file.sprites = {skeleton, plain};
        ASSERT_TRUE(Load(file.Build())) << GameData_LastError();
    }
};

TEST_F(SkeletonBuiltinsTest, WithoutASkeletonEveryMemberGivesItsDocumentedResult)
{
    struct Case
    {
        const char* name;
        int argc;
        double real; // NaN: the text result below
        const char* text;
    };
    // NaN only marks the rows with a text result. It could not be compared with EXPECT_EQ, so the
    // loop decides by the text pointer.
    const double none = std::nan("");
    const Case cases[] = {
        {"skeleton_animation_set", 1, 0, nullptr},         {"skeleton_animation_get", 0, none, ""},
        {"skeleton_animation_get_ext", 1, none, ""},       {"skeleton_animation_set_ext", 2, -1, nullptr},
        {"skeleton_animation_mix", 3, -1, nullptr},        {"skeleton_animation_clear", 1, 0, nullptr},
        {"skeleton_animation_get_duration", 1, 0, nullptr}, {"skeleton_animation_get_frames", 1, 0, nullptr},
        {"skeleton_animation_get_frame", 1, -1, nullptr},  {"skeleton_animation_set_frame", 2, 0, nullptr},
        {"skeleton_skin_set", 2, -1, nullptr},             {"skeleton_skin_get", 2, none, ""},
        {"skeleton_attachment_set", 2, -1, nullptr},       {"skeleton_attachment_get", 2, none, ""},
        {"skeleton_attachment_create", 8, -1, nullptr},    {"skeleton_attachment_create_colour", 10, -1, nullptr},
        {"skeleton_collision_draw_set", 1, -1, nullptr},   {"skeleton_bone_data_get", 2, -1, nullptr},
        {"skeleton_bone_state_set", 2, -1, nullptr},       {"skeleton_slot_colour_set", 3, -1, nullptr},
        {"skeleton_slot_colour_get", 1, -1, nullptr},      {"skeleton_slot_alpha_get", 1, -1, nullptr},
        {"skeleton_slot_data_instance", 1, -1, nullptr},   {"skeleton_get_num_bounds", 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        // All arguments are zero numbers, even where a member expects a name, so the result must
        // not depend on their content.
        RValue r = Call(c.name, std::vector<double>(size_t(c.argc), 0.0));
        if (c.text) {
            ASSERT_EQ(RValue_Kind(&r), KIND_STRING) << c.name;
            EXPECT_STREQ(r.str->m_text, c.text) << c.name;
        } else {
            EXPECT_EQ(RValue_ToReal(&r), c.real) << c.name;
        }
        RValue_Free(&r);
    }
    // With no event frames the result is an array holding a single -1, not an empty array, so a
    // caller has to test the first element.
    RValue frames = Call("skeleton_animation_get_event_frames", {0, 0});
    ASSERT_EQ(RValue_Kind(&frames), KIND_ARRAY);
    ASSERT_EQ(frames.arr->m_length, 1);
    EXPECT_EQ(RValue_ToReal(&frames.arr->m_elements[0]), -1);
    RValue minmax = Call("skeleton_get_minmax", {});
    ASSERT_EQ(RValue_Kind(&minmax), KIND_ARRAY);
    // The array has four elements even without a skeleton, so a script can index it without
    // checking its length.
    EXPECT_EQ(minmax.arr->m_length, 4);
    RValue bounds = Call("skeleton_get_bounds", {7});
    ASSERT_EQ(RValue_Kind(&bounds), KIND_ARRAY);
    ASSERT_EQ(bounds.arr->m_length, 2) << "[0, \"\"]";
    EXPECT_EQ(RValue_Kind(&bounds.arr->m_elements[1]), KIND_STRING);

    Call("draw_skeleton_instance", {123456});
    // The message spells the name as skeleton_draw_instance, unlike the built-in that was called.
    // It is searched for, not compared whole, because other output may surround it.
    EXPECT_NE(ConsoleText().find("skeleton_draw_instance: could not find specified instance 123456\n"),
              std::string::npos);
}

TEST_F(SkeletonBuiltinsTest, SkeletonRecordsReportTheirFailedSkeletonAndListMembersCheckTheirArguments)
{
    LoadSkeletonSprite();
    const std::string bar(77, '!');
    // The report is framed by two bars of 77 marks and names the sprite. The reason after the dash
    // is left open.
    EXPECT_NE(ConsoleText().find(bar + "\n" + bar + "\nSpine Error Detected: spr_spine - "), std::string::npos);
    const int32_t spine = Sprite_Find("spr_spine"), plain = Sprite_Find("spr_plain");
    ASSERT_GE(spine, 0);
    EXPECT_EQ(Sprite_Get(spine)->m_kind, SPRITE_SKELETON);
    // A skeleton sprite reports the largest 32-bit signed number as its frame count, so code must
    // not loop over its frames or allocate by that count.
    EXPECT_EQ(Sprite_Get(spine)->m_frameCount, 2147483647);

    std::string error;
    // A bitmap sprite is refused with an error that names the list member.
    Call("skeleton_animation_list", {double(plain), 0}, &error);
    EXPECT_EQ(error, "skeleton_animation_list: Sprite is not a Skeleton");
    Call("skeleton_slot_data", {double(plain), 0}, &error);
    // The text says skeleton_slot_map although skeleton_slot_data was called, so a search for the
    // called name will not find it.
    EXPECT_EQ(error, "skeleton_slot_map: Sprite is not a Skeleton");
    // The skeleton sprite passes the kind check even though its skeleton failed to load, so the
    // unknown list number is what gets reported.
    Call("skeleton_skin_list", {double(spine), 987}, &error);
    EXPECT_EQ(error, "Data structure with index does not exist.");
    const int32_t list = DsList_New();
    RValue r = Call("skeleton_animation_list", {double(spine), double(list)}, &error);
    EXPECT_EQ(error, "");
    // With a proper sprite and an existing list there is no error, but -1 tells the script that
    // there was no skeleton to list from.
    EXPECT_EQ(RValue_ToReal(&r), -1);
}

} // namespace
