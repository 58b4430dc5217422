// Types, systems and emitters: slots, defaults, the live emitter count, and how systems sit on the current room's
// layers and follow room changes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "library/LibraryServices.h"
#include "particles/ParticleFixture.h"
#include "runner/GameStep.h"

namespace {

// The tests call the particle functions directly in a room that the fixture supplies and read the
// results from the records and from the room's layers. Ids are slot indexes that start at 0 in a
// test, which is why literal ids such as 0 and 1 can be expected. A changed depth waits in a queue
// until UpdateActiveLists runs, while a changed layer takes effect at once. A room change is
// played as Particle_RoomEnd, NextRoom, Particle_RoomStart, and a layer that a system should find
// again has to be made before the last of these.
class ParticleTablesTest : public ParticleFixture
{
};

// Slot 0 is freed while slot 1 stays in use, so the next type gets 0 and the one after it gets 2.
TEST_F(ParticleTablesTest, ADestroyedTypeSlotIsReusedWithTheDefaults)
{
    int32_t a = ParticleType_Create();
    int32_t b = ParticleType_Create();
    ASSERT_EQ(a, 0);
    ASSERT_EQ(b, 1);
    ParticleType_SetLife(a, 5, 6);
    ParticleType_SetColour2(a, 0x0000FF, 0x00FF00);
    ParticleType_Destroy(a);
    EXPECT_FALSE(ParticleType_Exists(a));
    EXPECT_EQ(ParticleType_CountExisting(), 1);

    ASSERT_EQ(ParticleType_Create(), 0);
    const CParticleType* t = ParticleType_Get(0);
    // The life of 5 to 6 and the two colours belonged to the slot's first owner; none of them may
    // show through in the new type.
    EXPECT_EQ(t->lifeMin, 100);
    EXPECT_EQ(t->lifeMax, 100);
    EXPECT_EQ(t->colourMode, 0);
    EXPECT_EQ(t->colour[0], 0xFFFFFF);
    EXPECT_EQ(t->colour[1], 0xFFFFFF);
    EXPECT_EQ(t->sprite, -1);
    EXPECT_TRUE(t->animate);
    EXPECT_FLOAT_EQ(t->gravityDirection, 270.0f);
    EXPECT_FLOAT_EQ(t->sizeMin, 1.0f);
    EXPECT_FLOAT_EQ(t->alpha3, 1.0f);
    EXPECT_EQ(ParticleType_Create(), 2);
}

// Reset is only partial: blending and colour[3] to colour[5] survive it, while the colour mode
// returns to 0 and the leading colours to white. A caller that needs those leftovers gone has to
// set them itself.
TEST_F(ParticleTablesTest, ResetKeepsTheAdditiveFlagAndTheLastThreeColourValues)
{
    int32_t t = ParticleType_Create();
    ParticleType_SetBlend(t, true);
    ParticleType_SetColourRGB(t, 1, 2, 3, 4, 5, 6);
    ParticleType_SetSpeed(t, 1, 2, 3, 4);
    ParticleType_Reset(t);
    const CParticleType* p = ParticleType_Get(t);
    EXPECT_EQ(p->additive, 1);
    EXPECT_EQ(p->colourMode, 0);
    EXPECT_EQ(p->colour[0], 0xFFFFFF);
    EXPECT_EQ(p->colour[2], 0xFFFFFF);
    EXPECT_EQ(p->colour[3], 4);
    EXPECT_EQ(p->colour[4], 5);
    EXPECT_EQ(p->colour[5], 6);
    EXPECT_FLOAT_EQ(p->speedMax, 0.0f);
}

// The ids tried first are negative, past the table and an empty slot. The setters must neither
// fail on them nor create a type as a side effect.
TEST_F(ParticleTablesTest, SettersIgnoreTypesThatDoNotExist)
{
    ParticleType_SetLife(-1, 1, 1);
    ParticleType_SetShape(7, 3);
    ParticleType_SetAlpha2(0, 1, 0);
    EXPECT_EQ(ParticleType_CountExisting(), 0);
    int32_t t = ParticleType_Create();
    ParticleType_SetSprite(t, 4, false, true, true);
    ParticleType_SetShape(t, 3);
    EXPECT_EQ(ParticleType_Get(t)->sprite, -1) << "a shape replaces the sprite";
    ParticleType_SetAlpha2(t, 1.0f, 0.0f);
    // The two-value form stores the midpoint as the middle alpha, (1 + 0) / 2 = 0.5, which keeps
    // the fade a straight line through half life.
    EXPECT_FLOAT_EQ(ParticleType_Get(t)->alpha2, 0.5f);
}

// The live count covers the emitters of both systems, while emitterCount belongs to one. The live
// count runs 3, 2, 3, 5, 2, 1, 0 through this test.
TEST_F(ParticleTablesTest, AFreedEmitterSlotIsHandedOutAgainAndOnlyEmittersInUseCount)
{
    int32_t s = ParticleSystem_Create(-1, true);
    EXPECT_EQ(ParticleEmitter_Create(s), 0);
    EXPECT_EQ(ParticleEmitter_Create(s), 1);
    EXPECT_EQ(ParticleEmitter_Create(s), 2);
    ParticleEmitter_Destroy(s, 1);
    ParticleEmitter_Destroy(s, 1); // a second destroy changes nothing
    EXPECT_FALSE(ParticleEmitter_Exists(s, 1));
    // Three made less one destroyed. Had the second destroy been counted too, this would be 1.
    EXPECT_EQ(ParticleEmitter_LiveCount(), 2);
    EXPECT_EQ(ParticleEmitter_Create(s), 1);
    // Slot 1 was refilled instead of a fourth being appended, so the system still has three.
    EXPECT_EQ(ParticleSystem_Get(s)->emitterCount, 3);
    EXPECT_EQ(ParticleEmitter_Create(99), -1);

    int32_t other = ParticleSystem_Create(-1, true);
    ParticleEmitter_Create(other);
    ParticleEmitter_Create(other);
    EXPECT_EQ(ParticleEmitter_LiveCount(), 5);
    // Takes the three emitters of s out of the count, 5 - 3 = 2, and leaves those of the other
    // system alone.
    ParticleSystem_Reset(s, false);
    EXPECT_EQ(ParticleEmitter_LiveCount(), 2);
    ParticleEmitter_Destroy(other, 0);
    // One of this system's two emitters is already gone, so only one may be subtracted here;
    // subtracting both slots would take the count to -1.
    ParticleSystem_Destroy(other);
    EXPECT_EQ(ParticleEmitter_LiveCount(), 0);
}

TEST_F(ParticleTablesTest, TheResourceCountsReportSystemsTypesAndEmittersInUse)
{
    int32_t s = ParticleSystem_Create(-1, true);
    ParticleSystem_Create(-1, true);
    ParticleType_Create();
    ParticleEmitter_Create(s);
    // Makes a second emitter and destroys it at once. It leaves a free slot behind, which the
    // emitter count below must not include.
    ParticleEmitter_Destroy(s, ParticleEmitter_Create(s));
    auto count = [](ResourceKind kind) {
        // Both start at -1, which is none of the expected counts, so a call that writes nothing
        // fails the test.
        int32_t n = -1, max = -1;
        EXPECT_TRUE(Library_Services().ResourceCount(kind, &n, &max));
        return n;
    };
    EXPECT_EQ(count(RESOURCE_PARTICLE_SYSTEMS), 2);
    EXPECT_EQ(count(RESOURCE_PARTICLE_TYPES), 1);
    EXPECT_EQ(count(RESOURCE_PARTICLE_EMITTERS), 1);
}

// Clearing wipes the settings but does not free the slot: the id stays valid and cannot be handed
// out to another emitter.
TEST_F(ParticleTablesTest, ClearingAnEmitterKeepsItInUse)
{
    int32_t s = ParticleSystem_Create(-1, true);
    int32_t e = ParticleEmitter_Create(s);
    ParticleEmitter_SetRegion(s, e, 1, 2, 3, 4, 1, 2);
    ParticleEmitter_SetStream(s, e, 5, 6);
    ParticleEmitter_Clear(s, e);
    const CParticleEmitter* em = ParticleSystem_Get(s)->emitters[e];
    EXPECT_TRUE(em->inUse);
    EXPECT_EQ(em->streamCount, 0);
    EXPECT_FLOAT_EQ(em->xmax, 0.0f);
    EXPECT_EQ(em->shape, 0);
}

TEST_F(ParticleTablesTest, ASystemWithoutLayerGoesToAnAutomaticLayerAtDepthZero)
{
    int32_t s = ParticleSystem_Create(-1, true);
    ASSERT_EQ(s, 0);
    CRoomLayer* layer = LayerOf(s);
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->m_automatic);
    EXPECT_EQ(layer->m_depth, 0);
    // The layer is reported by its id, the same number that ParticleSystem_Create and
    // ParticleSystem_SetLayer take.
    EXPECT_EQ(ParticleSystem_GetLayer(s), layer->m_id);
    const CParticleSystem* sys = ParticleSystem_Get(s);
    EXPECT_TRUE(sys->oldToNew);
    EXPECT_TRUE(sys->automaticDraw);
    EXPECT_TRUE(sys->automaticUpdate);
    // The second argument of ParticleSystem_Create means persistent and the field stores the
    // opposite: true there gives false here.
    EXPECT_FALSE(sys->destroyAtRoomEnd);
}

TEST_F(ParticleTablesTest, ASystemOnANamedLayerTakesItsDepthAndAnUnknownLayerMakesNone)
{
    CRoomLayer* named = Layer_Create(room, 300, "Smoke");
    int32_t s = ParticleSystem_Create(named->m_id, false);
    ASSERT_GE(s, 0);
    EXPECT_EQ(LayerOf(s), named);
    EXPECT_FLOAT_EQ(ParticleSystem_Get(s)->depth, 300.0f);
    EXPECT_TRUE(ParticleSystem_Get(s)->destroyAtRoomEnd);

    // An unknown layer makes the whole creation fail. It does not fall back to an automatic layer
    // as -1 does, and no slot is used up.
    EXPECT_EQ(ParticleSystem_Create(987654, true), -1);
    EXPECT_EQ(ParticleSystem_CountExisting(), 1);
}

TEST_F(ParticleTablesTest, SettingTheDepthTwiceInOneStepQueuesTheSystemOnce)
{
    int32_t s = ParticleSystem_Create(-1, true);
    ParticleSystem_SetDepth(s, 40.0f);
    ParticleSystem_SetDepth(s, 70.5f);
    // The queue holds system ids, not depths. The second call finds the id already waiting and
    // only replaces the depth, so 70.5 is the one that counts.
    EXPECT_EQ(ParticleSystem_RelayerQueue(), std::vector<int32_t>{s});
    UpdateActiveLists();
    EXPECT_TRUE(ParticleSystem_RelayerQueue().empty()) << "re-layered once and taken off the queue";

    CRoomLayer* layer = LayerOf(s);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->m_depth, 70) << "the depth truncated";
    EXPECT_TRUE(layer->m_automatic);
    // The emptied automatic layer at depth 0 is gone; the system has one element.
    EXPECT_EQ(ParticleElements(), (std::vector<std::pair<int32_t, int32_t>>{{70, s}}));
    EXPECT_EQ(LayerTable(room).size(), 1u);
}

// The depth is cut toward zero, so -70.9 gives -70 and -0.5 gives 0, and is held within the int32
// range. The limits matter because converting an infinite, NaN or too large float straight to an
// integer is undefined in C++.
TEST_F(ParticleTablesTest, ADepthBeyondTheLayerRangeGivesTheNearestLayerDepthAndNaNGivesZero)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float depth;
        // The last row is the largest float below 2^31, where floats lie 128 apart: 2147483648 -
        // 128 = 2147483520. It still fits and must come through exactly, not as INT32_MAX.
        int32_t layerDepth;
    } cases[] = {{70.9f, 70},        {-70.9f, -70},      {-0.5f, 0},         {3e9f, INT32_MAX},
                 {-3e9f, INT32_MIN}, {1e30f, INT32_MAX}, {inf, INT32_MAX},   {-inf, INT32_MIN},
                 {std::nanf(""), 0}, {2147483520.0f, 2147483520}};
    for (const auto& c : cases) {
        int32_t s = ParticleSystem_Create(-1, true);
        ParticleSystem_SetDepth(s, c.depth);
        UpdateActiveLists();
        ASSERT_NE(LayerOf(s), nullptr) << c.depth;
        EXPECT_EQ(LayerOf(s)->m_depth, c.layerDepth) << "re-layered at depth " << c.depth;

        // A persistent system off a layer comes back at room start on an automatic layer at the same depth.
        Particle_RoomEnd();
        NextRoom();
        // Room start finds the layer depth on its own path, without the queue, and has to reach
        // the same number.
        Particle_RoomStart();
        ASSERT_NE(LayerOf(s), nullptr) << c.depth;
        EXPECT_EQ(LayerOf(s)->m_depth, c.layerDepth) << "at room start, depth " << c.depth;
        // The system is persistent, so without this it would follow along into the rooms of the
        // next cases.
        ParticleSystem_Destroy(s);
    }
}

TEST_F(ParticleTablesTest, MovingToALayerOfTheRoomTakesItsDepthAndAnUnknownLayerLeavesTheSystemOff)
{
    int32_t s = ParticleSystem_Create(-1, true);
    CRoomLayer* fore = Layer_Create(room, -50, "Fore");
    ParticleSystem_SetLayer(s, fore->m_id);
    EXPECT_EQ(LayerOf(s), fore);
    EXPECT_FLOAT_EQ(ParticleSystem_Get(s)->depth, -50.0f);
    EXPECT_EQ(ParticleSystem_GetLayer(s), fore->m_id);

    // An unknown layer is not ignored: the system leaves the layer it was on. It still exists and
    // can be attached again later.
    ParticleSystem_SetLayer(s, 424242);
    EXPECT_EQ(ParticleSystem_GetLayer(s), -1);
    EXPECT_TRUE(ParticleElements().empty()) << "not drawn by the layer pass until re-attached";
    ParticleSystem_SetDepth(s, 5.0f);
    // Does for one system, at once, what UpdateActiveLists does for the queued ones.
    ParticleSystem_Relayer(s);
    EXPECT_EQ(ParticleElements(), (std::vector<std::pair<int32_t, int32_t>>{{5, s}}));
}

TEST_F(ParticleTablesTest, ClearingFromScriptEmptiesTheSystemAndMovesItToDepthZero)
{
    CRoomLayer* named = Layer_Create(room, 200, "Sparks");
    int32_t s = ParticleSystem_Create(named->m_id, true);
    int32_t t = ParticleType_Create();
    ParticleEmitter_Create(s);
    ParticleSystem_CreateParticles(s, 1, 2, t, 3);
    ParticleSystem_SetPosition(s, 9, 9);
    // The system leaves the named layer at depth 200 for an automatic one at 0 within the call; no
    // list update is needed before the checks.
    ParticleSystem_Reset(s, true);
    const CParticleSystem* sys = ParticleSystem_Get(s);
    EXPECT_EQ(sys->particleCount, 0);
    EXPECT_EQ(sys->emitterCount, 0);
    EXPECT_FLOAT_EQ(sys->x, 0.0f);
    EXPECT_FLOAT_EQ(sys->depth, 0.0f);
    ASSERT_NE(LayerOf(s), nullptr);
    EXPECT_EQ(LayerOf(s)->m_depth, 0);
    EXPECT_TRUE(LayerOf(s)->m_automatic);
}

TEST_F(ParticleTablesTest, DestroyingASystemTakesItsElementOffTheRoom)
{
    int32_t s = ParticleSystem_Create(-1, true);
    ParticleSystem_Destroy(s);
    EXPECT_FALSE(ParticleSystem_Exists(s));
    EXPECT_TRUE(ParticleElements().empty());
    EXPECT_EQ(ParticleSystem_Create(-1, true), s) << "the slot is reused";
}

// Three systems cover the combinations: kept is persistent on a named layer, lost is on the same
// layer but not persistent, and loose is persistent on an automatic layer.
TEST_F(ParticleTablesTest, APersistentSystemComesBackOnTheLayerOfItsNameAndAnotherEndsWithTheRoom)
{
    CRoomLayer* smoke = Layer_Create(room, 300, "Smoke");
    int32_t kept = ParticleSystem_Create(smoke->m_id, true);
    int32_t lost = ParticleSystem_Create(smoke->m_id, false);
    int32_t loose = ParticleSystem_Create(-1, true);
    ParticleSystem_SetDepth(loose, 25.0f);
    int32_t t = ParticleType_Create();
    ParticleSystem_CreateParticles(kept, 0, 0, t, 4);

    Particle_RoomEnd();
    EXPECT_FALSE(ParticleSystem_Exists(lost));
    EXPECT_TRUE(ParticleSystem_Exists(kept));
    // Kept and loose still exist but have no element anywhere now. Until room start they carry
    // only a layer name or a depth to return by.
    EXPECT_TRUE(ParticleElements().empty());

    // The next room: it has a layer named "SMOKE" (names match without regard to case) at another depth.
    NextRoom();
    // Made before Particle_RoomStart, which looks for the name once; a layer added afterwards
    // would come too late for the system.
    CRoomLayer* again = Layer_Create(room, 10, "SMOKE");
    Particle_RoomStart();
    EXPECT_EQ(LayerOf(kept), again);
    EXPECT_EQ(ParticleSystem_ParticleCount(kept), 4) << "the particles travel with the system";
    ASSERT_NE(LayerOf(loose), nullptr);
    EXPECT_TRUE(LayerOf(loose)->m_automatic);
    EXPECT_EQ(LayerOf(loose)->m_depth, 25);

    // A room without such a layer: it is made at the system's depth.
    Particle_RoomEnd();
    NextRoom();
    Particle_RoomStart();
    CRoomLayer* made = LayerOf(kept);
    ASSERT_NE(made, nullptr);
    // The name is the one of the layer last used, "SMOKE", not the "Smoke" the system was created
    // on.
    EXPECT_STREQ(made->m_name, "SMOKE");
    EXPECT_FALSE(made->m_automatic);
    // The stay on the layer at depth 10 did not change the system's own depth, so the new layer is
    // made at the original 300.
    EXPECT_EQ(made->m_depth, 300);
}

// Without the newer tool's flag a system gets no element, shown as -1, and the persistent argument
// has no effect: it was made with false and still outlives the room.
TEST_F(ParticleTablesTest, OlderDataFilesGiveSystemsNoLayerElement)
{
    GeneralInfo_Mutable().newerTool = false;
    int32_t s = ParticleSystem_Create(-1, false);
    ASSERT_GE(s, 0);
    EXPECT_EQ(ParticleSystem_Get(s)->layerElement, -1);
    EXPECT_FALSE(ParticleSystem_Get(s)->destroyAtRoomEnd);
    EXPECT_TRUE(ParticleElements().empty());
    Particle_RoomEnd();
    EXPECT_TRUE(ParticleSystem_Exists(s));
}

} // namespace
