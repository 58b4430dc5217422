/*
 * Drives a CInstance through its setters, bounding box, pending-change lists, copying and save
 * record, and compares the fields with worked-out values. The tests build instances with the
 * fixture's Make and put sprites and object types into the fixture's world, which also records
 * requests such as queued tree entries and nine-slice scales. Setters keep derived values in step,
 * while a direct write to a field updates nothing else. The box is computed late: setters mark it
 * dirty, and Compute_BoundingBox fills it in and clears the mark.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/CInstance.h"
#include "core/ValueSave.h"
#include "support/InstanceFixture.h"

namespace {

using InstanceTest = InstanceFixture;

TEST_F(InstanceTest, NewInstanceTakesTheStartValues)
{
    CInstance* inst = Make(12.5f, -3.0f);
    EXPECT_EQ(inst->m_kind, OBJECT_KIND_INSTANCE);
    EXPECT_GE(inst->m_tableIndex, 0);
    EXPECT_EQ(inst->m_id, 100001);
    EXPECT_EQ(inst->m_objectIndex, 0); // -1 is stored as 0
    // The position also fills the start and previous positions, so a new instance does not look as
    // if it had just moved.
    EXPECT_EQ(inst->m_xStart, 12.5f);
    EXPECT_EQ(inst->m_yPrevious, -3.0f);
    EXPECT_EQ(inst->m_gravityDirection, 270.0f);
    EXPECT_EQ(inst->m_imageBlend, 0xFFFFFFu);
    EXPECT_EQ(inst->m_imageSpeed, 1.0f);
    EXPECT_EQ(inst->m_spriteIndex, -1);
    EXPECT_EQ(inst->m_layer, -1);
    EXPECT_EQ(inst->m_rememberedFrameCount, -1.0f);
    for (int i = 0; i < INSTANCE_ALARM_COUNT; ++i)
        EXPECT_EQ(inst->GetAlarm(i), -1);
    EXPECT_EQ(inst->m_pathTimeline, nullptr);
    ASSERT_NE(inst->m_prototype, nullptr);
    EXPECT_STREQ(inst->m_prototype->m_className, "[[Instance]]");
    EXPECT_EQ(Make()->m_prototype, inst->m_prototype); // one shared prototype
}

// The type has to be in world.types before Make runs, because the instance takes its sprite, mask,
// depth and flags from it while being made. Visible is false while solid and persistent are true,
// so giving all the flags one common value would fail.
TEST_F(InstanceTest, ObjectTypeGivesSpriteMaskDepthAndFlags)
{
    world.AddSprite(4, 16, 16, 0, 0);
    InstanceObjectTypeInfo type;
    type.type = &world;
    type.spriteIndex = 4;
    type.maskIndex = 7;
    type.depth = -20.0f;
    type.solid = true;
    type.visible = false;
    type.persistent = true;
    world.types[3] = type;
    CInstance* inst = Make(0, 0, 3);
    EXPECT_EQ(inst->m_spriteIndex, 4);
    EXPECT_EQ(inst->m_maskIndex, 7);
    EXPECT_EQ(inst->m_depth, -20.0f);
    EXPECT_TRUE(inst->Has(INSTANCE_SOLID));
    EXPECT_FALSE(inst->Has(INSTANCE_VISIBLE));
    EXPECT_TRUE(inst->Has(INSTANCE_PERSISTENT));
    // No box has been computed yet, so a new instance starts out dirty.
    EXPECT_TRUE(inst->Has(INSTANCE_BBOX_DIRTY));
}

// Input components and the polar values expected from them. Angles are in degrees,
// counterclockwise from the right, while y grows downward: (3, -4) points up and right, giving
// speed 5 and direction 53.13, and (0, 2) points down, giving 270.
struct MotionCase
{
    float hspeed, vspeed;
    float speed, direction;
};

TEST_F(InstanceTest, SpeedAndDirectionFollowTheComponents)
{
    const MotionCase cases[] = {
        {3, -4, 5, 53.1301f}, {0, 2, 2, 270}, {0, -2, 2, 90}, {-1, 0, 1, 180}, {1, 1, 1.4142135f, 315},
    };
    for (const MotionCase& c : cases) {
        CInstance* inst = Make();
        // Each setter recomputes speed and direction from both components, so the expected pair
        // holds only after the second call.
        inst->SetHSpeed(c.hspeed);
        inst->SetVSpeed(c.vspeed);
        EXPECT_NEAR(inst->m_speed, c.speed, 1e-4) << c.hspeed << "," << c.vspeed;
        EXPECT_NEAR(inst->m_direction, c.direction, 1e-3) << c.hspeed << "," << c.vspeed;
    }
}

// The opposite way round: hspeed is speed times the cosine and vspeed is minus speed times the
// sine. A floating-point cosine of 90 degrees is not exactly zero, hence the exact comparisons for
// the snapped results.
TEST_F(InstanceTest, ComponentsFollowSpeedAndDirectionWithSnapping)
{
    CInstance* inst = Make();
    inst->SetDirection(90);
    inst->SetSpeed(1);
    EXPECT_EQ(inst->m_hspeed, 0.0f); // exactly, not a tiny remainder
    EXPECT_EQ(inst->m_vspeed, -1.0f);
    // Directions wrap into 0 to 360, with 360 itself becoming 0: -90 turns into 270 and 720 into
    // 0. The speed of 1 is kept, so only the components turn.
    inst->SetDirection(-90);
    EXPECT_EQ(inst->m_direction, 270.0f);
    EXPECT_EQ(inst->m_vspeed, 1.0f);
    inst->SetDirection(720);
    EXPECT_EQ(inst->m_direction, 0.0f);
    EXPECT_EQ(inst->m_hspeed, 1.0f);
    // Adds a vector to the current motion: (1, 0) plus (0, -1) is (1, -1), whose length is the
    // square root of 2 and whose direction is 45.
    inst->AddMotion(90, 1);
    EXPECT_NEAR(inst->m_speed, 1.4142135f, 1e-5);
    EXPECT_NEAR(inst->m_direction, 45.0f, 1e-4);
}

TEST_F(InstanceTest, FrictionStopsInsteadOfReversing)
{
    CInstance* inst = Make();
    inst->SetDirection(0);
    inst->SetSpeed(1);
    inst->m_friction = 2;
    // 1 - 2 would give a speed of -1, which means moving backwards, so the result stops at 0 and
    // the components follow.
    inst->ApplyFrictionAndGravity();
    EXPECT_EQ(inst->m_speed, 0.0f);
    EXPECT_EQ(inst->m_hspeed, 0.0f);
    inst->ApplyFrictionAndGravity(); // a speed of 0 stays 0
    EXPECT_EQ(inst->m_speed, 0.0f);

    inst->m_friction = 0.5f;
    inst->SetSpeed(3);
    inst->ApplyFrictionAndGravity();
    EXPECT_FLOAT_EQ(inst->m_speed, 2.5f);

    CInstance* falling = Make();
    falling->m_gravity = 1;
    // Gravity is added as a vector: strength 1 at 270 degrees adds 1 to vspeed, and the direction
    // is then derived from the new components.
    falling->ApplyFrictionAndGravity();
    EXPECT_EQ(falling->m_vspeed, 1.0f); // gravity direction 270 pulls down
    EXPECT_EQ(falling->m_direction, 270.0f);
}

TEST_F(InstanceTest, SettersMarkTheBoxOnlyWhenTheValueChanges)
{
    CInstance* inst = Make(5, 5);
    // Clears the dirty mark left from creation. Emptying the queue afterwards lets the count below
    // cover just the setters under test.
    Compute_BoundingBox(inst, false);
    world.treeQueued.clear();
    // These three calls pass the values the instance already holds, so neither the mark nor the
    // tree queue may change.
    inst->SetPosition(5, 5);
    inst->SetImageXScale(1);
    inst->SetMaskIndex(-1);
    EXPECT_FALSE(inst->Has(INSTANCE_BBOX_DIRTY));
    EXPECT_TRUE(world.treeQueued.empty());
    inst->SetPosition(6, 5);
    EXPECT_TRUE(inst->Has(INSTANCE_BBOX_DIRTY));
    EXPECT_EQ(world.treeQueued.size(), 1u);
}

TEST_F(InstanceTest, SimpleDrawFlagTracksTheTransform)
{
    CInstance* inst = Make();
    inst->UpdateSimpleDrawFlag();
    EXPECT_TRUE(inst->Has(INSTANCE_SIMPLE_DRAW));
    // SetImageAngle refreshes the flag by itself, in both directions: off at 10 degrees, on again
    // at 0.
    inst->SetImageAngle(10);
    EXPECT_FALSE(inst->Has(INSTANCE_SIMPLE_DRAW));
    inst->SetImageAngle(0);
    EXPECT_TRUE(inst->Has(INSTANCE_SIMPLE_DRAW));
    // A direct field write does not refresh the flag, so the update has to be called by hand. A
    // blend other than 0xFFFFFF rules out simple drawing.
    inst->m_imageBlend = 0xFF;
    inst->UpdateSimpleDrawFlag();
    EXPECT_FALSE(inst->Has(INSTANCE_SIMPLE_DRAW));
}

// A transform and the box expected from it. All four edges are inclusive pixels, so an unscaled
// 16-pixel sprite spans left to left + 15.
struct BoxCase
{
    const char* name;
    float x, y, xscale, yscale, angle;
    int32_t left, top, right, bottom;
};

TEST_F(InstanceTest, BoundingBoxTable)
{
    // With the origin at (8, 8), x = 100.4 gives a left edge of 92.4, stored as 92, and a right
    // edge of 92.4 + 16 - 1, stored as 107. At scale 2 the left is 100 - 16 = 84 and the right 84
    // + 32 - 1 = 115. A negative scale swaps the edges, which must come out ordered again.
    world.AddSprite(1, 16, 16, 8, 8);
    const BoxCase cases[] = {
        {"unrotated", 100.4f, 50, 1, 1, 0, 92, 42, 107, 57},
        {"doubled", 100, 50, 2, 2, 0, 84, 34, 115, 65},
        {"mirrored", 100, 50, -1, 1, 0, 92, 42, 107, 57},
        {"quarter turn", 100, 50, 1, 1, 90, 92, 42, 107, 57},
        {"half turn of a wide box", 0, 0, 2, 1, 180, -16, -8, 15, 7},
    };
    for (const BoxCase& c : cases) {
        CInstance* inst = Make(c.x, c.y);
        inst->SetSpriteIndex(1);
        inst->SetImageXScale(c.xscale);
        inst->SetImageYScale(c.yscale);
        inst->SetImageAngle(c.angle);
        Compute_BoundingBox(inst, false);
        EXPECT_EQ(inst->m_bbox[0], c.left) << c.name;
        EXPECT_EQ(inst->m_bbox[1], c.top) << c.name;
        EXPECT_EQ(inst->m_bbox[2], c.right) << c.name;
        EXPECT_EQ(inst->m_bbox[3], c.bottom) << c.name;
        EXPECT_FALSE(inst->Has(INSTANCE_BBOX_DIRTY)) << c.name;
    }
}

// Sprite 1 has the box 0..15 x 0..15 around the origin (8, 8); its nine-slice box, scaled, is (-20, -10)..(39, 29)
// inclusive whatever the scales, so every case below differs from what the plain box would give.
TEST_F(InstanceTest, NineSliceBoundingBoxTable)
{
    world.AddSprite(1, 16, 16, 8, 8, true);
    world.SetNineSlice(1, -20, -10, 39, 29);
    // Rotated rows work on exclusive extents and subtract 1 at the end. For the quarter turn, the
    // y extents -10 to 30 become the x extents, giving 90 and 130 - 1 = 129, and the x extents -20
    // to 40 become -40 to 20 in y, giving 10 and 69. At thirty degrees the left is 100 - 17.32 - 5
    // = 77.68, rounded to 78.
    const BoxCase cases[] = {
        // Unrotated: the nine-slice box plus the position, each side truncated toward zero.
        {"unrotated", 100.7f, 50.2f, 3, 2.5f, 0, 80, 40, 139, 79},
        {"unrotated at negative coordinates", -30.7f, -5.7f, 1, 1, 0, -50, -15, 8, 23},
        {"unrotated, mirrored scales passed on", 10, 10, -2, -1, 0, -10, 0, 49, 39},
        // Rotated: the extents -20, -10, 40, 30 turned and rounded to the nearest integer.
        {"quarter turn", 100, 50, 1, 1, 90, 90, 10, 129, 69},
        {"half turn", 100, 50, 1, 1, 180, 60, 20, 119, 59},
        {"thirty degrees", 100, 50, 2, 2, 30, 78, 21, 149, 85},
        {"minus forty-five degrees", 100.3f, 50.6f, 1, 1, -45, 65, 29, 135, 99},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        CInstance* inst = Make(c.x, c.y);
        inst->SetSpriteIndex(1);
        inst->SetImageXScale(c.xscale);
        inst->SetImageYScale(c.yscale);
        inst->SetImageAngle(c.angle);
        // Emptied so that the entry checked below must come from this computation and not from an
        // earlier row.
        world.nineSliceScales.clear();
        Compute_BoundingBox(inst, false);
        EXPECT_EQ(inst->m_bbox[0], c.left);
        EXPECT_EQ(inst->m_bbox[1], c.top);
        EXPECT_EQ(inst->m_bbox[2], c.right);
        EXPECT_EQ(inst->m_bbox[3], c.bottom);
        ASSERT_FALSE(world.nineSliceScales.empty());
        EXPECT_FLOAT_EQ(world.nineSliceScales.back().first, c.xscale) << "the box is asked for the instance's scales";
        EXPECT_FLOAT_EQ(world.nineSliceScales.back().second, c.yscale);
        EXPECT_TRUE(inst->Has(INSTANCE_PRECISE));
        EXPECT_FALSE(inst->Has(INSTANCE_BBOX_DIRTY));
    }

    // Nine-slice data that is not enabled leaves the plain box in force.
    world.SetNineSlice(1, -20, -10, 39, 29, false);
    // Same position and sprite size as the first row of BoundingBoxTable, so the same plain box is
    // expected.
    CInstance* plain = Make(100.4f, 50);
    plain->SetSpriteIndex(1);
    Compute_BoundingBox(plain, false);
    EXPECT_EQ(plain->m_bbox[0], 92);
    EXPECT_EQ(plain->m_bbox[1], 42);
    EXPECT_EQ(plain->m_bbox[2], 107);
    EXPECT_EQ(plain->m_bbox[3], 57);

    // The mask sprite's nine-slice box decides, not the drawn sprite's.
    world.SetNineSlice(1, -20, -10, 39, 29);
    world.AddSprite(2, 4, 4, 0, 0);
    world.SetNineSlice(2, -1, -2, 5, 6);
    CInstance* masked = Make(10, 10);
    masked->SetSpriteIndex(1);
    masked->SetMaskIndex(2);
    // Sprite 2's box (-1, -2) to (5, 6) moved by (10, 10) gives (9, 8) to (15, 16). Sprite 1 would
    // have given -10 for the left edge.
    Compute_BoundingBox(masked, false);
    EXPECT_EQ(masked->m_bbox[0], 9);
    EXPECT_EQ(masked->m_bbox[1], 8);
    EXPECT_EQ(masked->m_bbox[2], 15);
    EXPECT_EQ(masked->m_bbox[3], 16);
    EXPECT_FALSE(masked->Has(INSTANCE_PRECISE)) << "the precise flag comes from the mask sprite too";
}

TEST_F(InstanceTest, BoxWithoutSpriteIsThePositionAndMaskWins)
{
    CInstance* inst = Make(10.7f, 3.2f);
    // Set by hand to show that computing a box without a sprite clears a stale precise flag. The
    // box shrinks to the single pixel (10, 3), with equal opposite edges.
    inst->m_instanceFlags |= INSTANCE_PRECISE;
    Compute_BoundingBox(inst, false);
    EXPECT_EQ(inst->m_bbox[0], 10);
    EXPECT_EQ(inst->m_bbox[1], 3);
    EXPECT_EQ(inst->m_bbox[2], 10);
    EXPECT_EQ(inst->m_bbox[3], 3);
    EXPECT_FALSE(inst->Has(INSTANCE_PRECISE));

    world.AddSprite(1, 16, 16, 0, 0);
    world.AddSprite(2, 4, 4, 0, 0, true);
    inst->SetPosition(0, 0);
    inst->SetSpriteIndex(1);
    inst->SetMaskIndex(2);
    // The right edge tells the sprites apart: 3 comes from the 4-pixel mask, while the 16-pixel
    // drawn sprite would give 15.
    Compute_BoundingBox(inst, false);
    EXPECT_EQ(inst->m_bbox[2], 3);
    EXPECT_TRUE(inst->Has(INSTANCE_PRECISE)); // copied from the collision sprite
}

TEST_F(InstanceTest, SpriteChangeResetsAnImageIndexBeyondTheFrames)
{
    world.AddSprite(1, 8, 8, 0, 0, false, false, 3);
    world.AddSprite(2, 8, 8, 0, 0, false, false, 10);
    CInstance* inst = Make();
    inst->SetSpriteIndex(2);
    inst->m_imageIndex = 5.5f;
    // Frame 5.5 does not exist in a sprite with 3 frames, so the index restarts at 0. The later
    // change to 10 frames keeps 2.5, fraction included, because it is still in range.
    inst->SetSpriteIndex(1);
    EXPECT_EQ(inst->m_imageIndex, 0.0f);
    EXPECT_EQ(inst->GetImageNumber(), 3);
    inst->m_imageIndex = 2.5f;
    inst->SetSpriteIndex(2);
    EXPECT_EQ(inst->m_imageIndex, 2.5f);
}

TEST_F(InstanceTest, AlarmsOutsideTheRange)
{
    CInstance* inst = Make();
    // 11 is the last valid alarm. Reading outside 0 to 11 gives -1, the same value as an alarm
    // that was not set.
    inst->SetAlarm(11, 7);
    EXPECT_EQ(inst->GetAlarm(11), 7);
    EXPECT_EQ(inst->GetAlarm(12), -1);
    EXPECT_EQ(inst->GetAlarm(-1), -1);
    inst->SetAlarm(-1, 5);
    inst->SetAlarm(12, 5);
    // The two writes outside the range must not reach a neighbouring alarm. The loop stops before
    // 11, which holds 7 from above.
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(inst->GetAlarm(i), -1);
}

TEST_F(InstanceTest, DeactivateThenActivateLeavesThePendingListAsItWas)
{
    CInstance* inst = Make();
    // Reset first, so that the flag seen after Deactivate was raised by that call.
    g_InstanceSnapshotDirty[0] = g_InstanceSnapshotDirty[1] = false;
    inst->Deactivate();
    EXPECT_EQ(Instance_PendingActivationCount(), 1);
    EXPECT_TRUE(inst->Has(INSTANCE_DEACTIVATED));
    EXPECT_TRUE(g_InstanceSnapshotDirty[0]);
    // The pending list holds instances whose wanted state differs from the applied one. Undoing
    // the deactivation before it was applied therefore removes the entry instead of adding a
    // second one.
    inst->Activate();
    EXPECT_EQ(Instance_PendingActivationCount(), 0);
    EXPECT_FALSE(inst->Has(INSTANCE_DEACTIVATED));

    // Applied as deactivated: activation is a pending change.
    inst->m_instanceFlags |= INSTANCE_DEACTIVATED | INSTANCE_DEACTIVATED_APPLIED;
    inst->Activate();
    EXPECT_EQ(Instance_PendingActivation(0), inst);
    // The mirror case: the applied state is already deactivated, so deactivating again cancels the
    // pending activation.
    inst->Deactivate();
    EXPECT_EQ(Instance_PendingActivationCount(), 0);
}

TEST_F(InstanceTest, ObjectChangeIsPendingUntilApplied)
{
    InstanceObjectTypeInfo a, b;
    // The test compares these by address alone, so two plain ints can serve as object types.
    static int typeA, typeB;
    a.type = &typeA;
    b.type = &typeB;
    b.spriteIndex = 9;
    world.types[1] = a;
    world.types[2] = b;
    CInstance* inst = Make(0, 0, 1);
    inst->ChangeObject(2);
    // Repeating the change must neither queue the instance twice nor replace the remembered
    // previous type, which stays typeA.
    inst->ChangeObject(2);
    EXPECT_EQ(Instance_PendingChangeCount(), 1);
    EXPECT_TRUE(inst->Has(INSTANCE_CHANGE_PENDING));
    EXPECT_EQ(inst->m_previousObjectType, &typeA);
    EXPECT_EQ(inst->m_objectType, &typeB);
    // The new type and its sprite take effect at once. What waits for ApplyPendingChange is
    // dropping the previous type, the flag and the list entry.
    EXPECT_EQ(inst->m_spriteIndex, 9);
    inst->ApplyPendingChange();
    EXPECT_EQ(inst->m_previousObjectType, nullptr);
    EXPECT_FALSE(inst->Has(INSTANCE_CHANGE_PENDING));
    EXPECT_EQ(Instance_PendingChangeCount(), 0);
}

TEST_F(InstanceTest, CopyTakesFieldsVariablesAndRecord)
{
    CInstance* source = Make(3, 4);
    source->SetHSpeed(2);
    source->SetAlarm(3, 30);
    source->SetPathPosition(0.25f);
    RValue nine = RValue_MakeReal(9);
    source->AssignVariable(700, &nine);
    // Made with a different id, to show that CopyFrom overwrites even the id.
    CInstance* copy = Make(0, 0, -1, 100002);
    copy->CopyFrom(source, false);
    EXPECT_EQ(copy->m_id, source->m_id);
    EXPECT_EQ(copy->m_x, 3.0f);
    EXPECT_EQ(copy->m_hspeed, 2.0f);
    EXPECT_EQ(copy->GetAlarm(3), 30);
    ASSERT_NE(copy->m_pathTimeline, nullptr);
    // The path record is duplicated, not shared: a later change to one instance's path position
    // must not show in the other.
    EXPECT_NE(copy->m_pathTimeline, source->m_pathTimeline);
    EXPECT_EQ(copy->m_pathTimeline->pathPosition, 0.25f);
    EXPECT_EQ(copy->VariableCount(), 1);
}

TEST_F(InstanceTest, SaveRecordRoundTrips)
{
    CInstance* inst = Make(100.5f, 20.25f);
    inst->m_instanceFlags |= INSTANCE_PERSISTENT | INSTANCE_SOLID | INSTANCE_ON_LAYER;
    inst->SetDirection(30);
    inst->SetSpeed(2);
    inst->SetAlarm(5, 55);
    inst->m_imageBlend = 0x123456;
    inst->m_layer = 12;
    for (int32_t id = 0; id < 3; ++id) {
        RValue v = RValue_MakeReal(id * 1.5);
        inst->AssignVariable(900 + id, &v);
    }
    CValueByteBuffer buffer;
    inst->SaveToBuffer(&buffer);
    // 46 four-byte values without the path record (number 45), then three pairs of id and saved real.
    CValueByteBuffer probe;
    RValue sample = RValue_MakeReal(0);
    // Measures how many bytes a saved real takes, so the expected size does not depend on the
    // value format. The fixed part is 46 * 4 = 184 bytes, and each variable adds its four-byte id
    // and one such value.
    RValue_WriteToBuffer(&sample, &probe);
    EXPECT_EQ(buffer.Size(), 46u * 4u + 3u * (4u + probe.Size()));

    CInstance* back = Make(0, 0, -1, 5);
    // The saved flags have this bit set and the target has it clear, so a load that copied the
    // flags whole would be noticed.
    back->m_instanceFlags &= ~INSTANCE_ON_LAYER;
    buffer.Rewind();
    ASSERT_TRUE(back->LoadFromBuffer(&buffer, false));
    EXPECT_EQ(back->m_id, 100001);
    EXPECT_EQ(back->m_x, 100.5f);
    EXPECT_EQ(back->m_y, 20.25f);
    EXPECT_EQ(back->m_direction, inst->m_direction);
    EXPECT_EQ(back->m_hspeed, inst->m_hspeed);
    EXPECT_EQ(back->GetAlarm(5), 55);
    EXPECT_EQ(back->m_imageBlend, 0x123456u);
    EXPECT_EQ(back->m_layer, 12);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(back->m_bbox[i], inst->m_bbox[i]);
    EXPECT_TRUE(back->Has(INSTANCE_PERSISTENT));
    EXPECT_TRUE(back->Has(INSTANCE_SOLID));
    EXPECT_FALSE(back->Has(INSTANCE_ON_LAYER)); // bit 10 keeps the new instance's value
    EXPECT_EQ(back->m_pathTimeline, nullptr);
    ASSERT_EQ(back->VariableCount(), 3);
    // Variable 902 was stored as 2 * 1.5.
    EXPECT_EQ(back->FindVar(902)->real, 3.0);
}

TEST_F(InstanceTest, SaveRecordWithPathRecordAndDamagedInput)
{
    CInstance* inst = Make();
    // A new instance has no path record; PathTimeline creates it on first use, and so does
    // SetPathPosition.
    inst->PathTimeline()->pathIndex = 4;
    inst->SetPathPosition(0.75f);
    inst->PathTimeline()->timelineSpeed = 2;
    CValueByteBuffer buffer;
    inst->SaveToBuffer(&buffer);
    // The path record adds 13 four-byte values to the fixed 46, making 236 bytes with no
    // variables.
    EXPECT_EQ(buffer.Size(), (46u + 13u) * 4u);
    CInstance* back = Make();
    buffer.Rewind();
    ASSERT_TRUE(back->LoadFromBuffer(&buffer, false));
    ASSERT_NE(back->m_pathTimeline, nullptr);
    EXPECT_EQ(back->m_pathTimeline->pathIndex, 4);
    EXPECT_EQ(back->m_pathTimeline->pathPosition, 0.75f);
    EXPECT_EQ(back->m_pathTimeline->timelineSpeed, 2.0f);

    // Every truncation of the record is refused.
    for (size_t cut = 0; cut < buffer.Size(); cut += 7) {
        // The cuts run from 0, an empty buffer, to 231 of 236 bytes. Steps of 7 against four-byte
        // values make the data end both between values and inside them.
        CValueByteBuffer damaged(buffer.Data(), cut);
        CInstance* target = Make();
        EXPECT_FALSE(target->LoadFromBuffer(&damaged, false)) << cut;
    }
}

TEST_F(InstanceTest, PathPositionsAreClamped)
{
    CInstance* inst = Make();
    // Path positions are kept within 0 to 1. The setter also created the record, so its other
    // fields must show their start values: path index -1 and timeline speed 1.
    inst->SetPathPosition(1.5f);
    EXPECT_EQ(inst->m_pathTimeline->pathPosition, 1.0f);
    inst->SetPathPositionPrevious(-2.0f);
    EXPECT_EQ(inst->m_pathTimeline->pathPositionPrevious, 0.0f);
    EXPECT_EQ(inst->m_pathTimeline->pathIndex, -1);
    EXPECT_EQ(inst->m_pathTimeline->timelineSpeed, 1.0f);
}

TEST_F(InstanceTest, IdMapFindsAndForgetsInstances)
{
    CInstance* inst = Make(0, 0, -1, 100050);
    CInstance_IdMapAdd(inst);
    EXPECT_EQ(CInstance_FindById(100050), inst);
    // Destroys the instances and takes them out of the id map. From here on inst dangles, so only
    // its id is used.
    CInstance_DeleteAll();
    EXPECT_EQ(CInstance_FindById(100050), nullptr);
    EXPECT_EQ(CInstance_Count(), 0);
}

} // namespace
