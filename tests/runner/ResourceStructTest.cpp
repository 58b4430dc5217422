// The "resource" struct made at the end of a load: every existing asset's name with its index, enumerable,
// on the global object.
#include <gtest/gtest.h>

#include "RunnerFixture.h"
#include "core/GCHeap.h"
#include "datapack/PathChunks.h"
#include "graphics/Path.h"
#include "objectmodel/Properties.h"

namespace {

// Loads a file with three path slots, the middle one empty, then reads the struct back from the
// global object and compares its members' values and flags. The teardown frees the loaded paths
// before the base fixture takes down the rest.
class ResourceStructTest : public RunnerFixture
{
protected:
    void TearDown() override
    {
        Path_Free();
        RunnerFixture::TearDown();
    }
};

TEST_F(ResourceStructTest, NamesTheAssetsOfTheLoadedGame)
{
    datapack::FormWriter f;
    datapack::Gen8 g;
    datapack::WriteGEN8(f, g);
    datapack::Path a;
    a.name = "pth_start";
    a.points = {{0, 0, 100}, {1, 1, 100}};
    datapack::Path hole;
    // The absent path still takes slot 1, so pth_end must come out as 2; an index counted over
    // existing paths alone would give 1.
    hole.present = false;
    datapack::Path b = a;
    b.name = "pth_end";
    datapack::WritePATH(f, {a, hole, b});
    ASSERT_TRUE(Load(f.Build())) << GameData_LastError();

    ZBObjectBase* global = GC_GetGlobalObject();
    ASSERT_NE(global, nullptr);
    RValue resource = RValue_MakeOfKind(KIND_UNSET);
    JS_GetOwnProperty(global, &resource, "resource");
    ASSERT_EQ(RValue_Kind(&resource), KIND_OBJECT);
    // The whole flags value is compared, so an extra flag on the property fails too.
    EXPECT_EQ(resource.flags, PROPERTY_ENUMERABLE);
    for (const auto& [name, index] : {std::pair<const char*, double>{"pth_start", 0}, {"pth_end", 2}}) {
        RValue v = RValue_MakeOfKind(KIND_UNSET);
        JS_GetOwnProperty(resource.obj, &v, name);
        ASSERT_EQ(RValue_Kind(&v), KIND_REAL) << name;
        EXPECT_EQ(v.real, index) << name;
        EXPECT_EQ(v.flags, PROPERTY_ENUMERABLE) << name;
    }
    // The empty slot gives no name.
    EXPECT_EQ(resource.obj->VariableCount(), 2);
}

} // namespace
