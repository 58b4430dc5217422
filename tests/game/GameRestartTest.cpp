// A game that ends and a next one in the same process: the collector's remembered sets keep nothing of the first.
#include <gtest/gtest.h>

#include "GameFunctions.h"
#include "GameScript.h"
#include "core/CInstance.h"
#include "core/GCHeap.h"
#include "support/GameDriver.h"

namespace {

bool RememberedAnywhere(const ZBObjectBase* object)
{
    for (int32_t g = 0; g < GC_GENERATION_COUNT; ++g)
        if (GC_Generation(g).IsRemembered(object)) return true;
    return false;
}

} // namespace

TEST(GameRestart, APersistentInstanceIsForgottenByTheCollectorWhenTheGameEnds)
{
    const ZBObjectBase* persistent = nullptr;
    {
        GameDriver d;
        ASSERT_TRUE(d.Start()) << d.Error();
        CInstance* self = d.First(obj_persistent);
        ASSERT_NE(self, nullptr);
        // Older than the structs stored into it from now on, the instance joins a remembered set.
        for (int32_t i = 0; i < 600 && !RememberedAnywhere(self); ++i) {
            d.SetVariable(self, "kept", game::Struct({}));
            d.RunFrames(1);
        }
        ASSERT_TRUE(RememberedAnywhere(self));
        persistent = self;
    }
    EXPECT_FALSE(RememberedAnywhere(persistent));
    GameDriver next;
    ASSERT_TRUE(next.Start()) << next.Error();
    EXPECT_EQ(next.RunFrames(120), 120);
}
