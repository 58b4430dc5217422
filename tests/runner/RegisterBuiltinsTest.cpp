// The header pass registers the built-in groups in their fixed order.
#include <gtest/gtest.h>

#include "RunnerFixture.h"

namespace {

// Loads a file holding nothing but a GEN8 chunk and reads the registry and the log afterwards. One
// built-in is looked up before the load as well, so the later finds show that the load itself did
// the registering.
class RegisterBuiltinsTest : public RunnerFixture
{
};

TEST_F(RegisterBuiltinsTest, HeaderPassRegistersTheGroupsInOrder)
{
    int32_t id = -1;
    EXPECT_FALSE(Code_Function_Find("ds_map_create", &id));
    datapack::FormWriter f;
    datapack::WriteGEN8(f, datapack::Gen8{});
    ASSERT_TRUE(Load(f.Build())) << GameData_LastError();
    for (const char* name : {"arcsin", "event_inherited", "ds_map_create", "vertex_format_begin", "draw_rectangle",
                             "matrix_build", "draw_light_define_direction"})
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
    std::string log = Log();
    size_t at = 0;
    for (const char* label : {"HighScore..", "Game..", "Math..", "Graphic..", "Misc..", "DS..", "Sound..",
                              "Shaders..", "Zubo..", "Fini\n"}) {
        // The search resumes at the previous label's position, so a label logged only before it
        // fails the test.
        size_t found = log.find(label, at);
        ASSERT_NE(found, std::string::npos) << label;
        at = found;
    }
}

} // namespace
