/*
 * Checks the built-in variables of an instance by going through the same table lookup a script
 * access would: a name is resolved to an id, and the id is read or written on an instance. The
 * fixture fills the table before each test and empties it afterwards, and its helpers wrap lookup,
 * read and write so that a test body is mostly pairs of written and expected values. The earlier
 * tests take one behaviour at a time, such as rounding, clamping, coupled values or side effects
 * on the collision tree and the depth queue. The last test walks ids 0 to 88 against one table, so
 * a change to an id, a name, a setter or a default shows up there as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/BuiltinVariables.h"
#include "core/CInstance.h"
#include "core/RefString.h"
#include "core/RunTimeError.h"
#include "physics/PhysicsVariables.h"
#include "room/InstanceVariables.h"
#include "script/BuiltinVariableList.h"
#include "script/VariableAccess.h"
#include "support/InstanceFixture.h"

namespace {

// Shared state is the instance in inst, which Get uses by default and Write always uses. Both
// helpers look the name up again on every call, so a test can mix variables freely without keeping
// ids.
class InstanceVariables : public InstanceFixture
{
protected:
    // The order matters: the table has to be initialised before the two providers put their
    // getters and setters into it, and the base fixture has to be up before Make can build the
    // instance at (10, 20).
    void SetUp() override
    {
        InstanceFixture::SetUp();
        Variable_BuiltIn_Init();
        InstanceVariables_Provide();
        PhysicsVariables_Provide(); // the phy_* members of the same table
        inst = Make(10, 20);
    }
    void TearDown() override
    {
        Variable_FreeBuiltIns();
        InstanceFixture::TearDown();
    }

    // A missing name is reported without ending the test, because the ASSERT macros cannot be used
    // in a function that returns a value. The negative id is still returned to the caller.
    static int32_t Id(const char* name)
    {
        int32_t id = Variable_BuiltIn_Find(name);
        EXPECT_GE(id, 0) << name;
        return id;
    }
    // Passing self redirects the read to another object, which the plain struct test needs. The
    // result starts as undefined, so a getter that stores nothing is seen as undefined and not as
    // a stray number.
    RValue Get(const char* name, int32_t index = ARRAY_INDEX_NONE, CInstance* self = nullptr)
    {
        RValue v = RValue_MakeUndefined();
        EXPECT_TRUE(Variable_GetBuiltIn(self != nullptr ? self : inst, Id(name), index, &v)) << name;
        return v;
    }
    // Insists on a real: the kind is masked first so that other bits in the field do not disturb
    // the comparison. Variables that may read as undefined have to go through Get instead.
    double Read(const char* name, int32_t index = ARRAY_INDEX_NONE)
    {
        RValue v = Get(name, index);
        EXPECT_EQ(v.kind & RVALUE_KIND_MASK, static_cast<uint32_t>(KIND_REAL)) << name;
        return v.real;
    }
    // Returns what the setter reported and checks nothing itself, so a test that cares about
    // success has to wrap the call in EXPECT_TRUE.
    bool Write(const char* name, double value, int32_t index = ARRAY_INDEX_NONE)
    {
        RValue v = RValue_MakeReal(value);
        return Variable_SetBuiltIn(inst, Id(name), index, &v);
    }

    // Write has no parameter for the target, so a test that wants to write to another instance has
    // to replace this pointer, as the table test does for each row.
    CInstance* inst = nullptr;
};

TEST_F(InstanceVariables, EveryInstanceVariableIsProvidedWithItsIdAndSettability)
{
    // Names that must refuse writes yet still have a working getter. A name moved to the settable
    // side has to leave this list and change its row in kAllVariables too.
    const char* readOnly[] = {"in_collision_tree", "object_index", "id",           "bbox_left",     "bbox_right",
                              "bbox_top",          "bbox_bottom",  "image_number", "sprite_width",  "sprite_height",
                              "sprite_xoffset",    "sprite_yoffset", "path_index", "async_load",    "event_data",
                              "iap_data",          "phy_mass",     "phy_speed",    "webgl_enabled", "in_sequence",
                              "sequence_instance"};
    for (const char* name : readOnly) {
        const BuiltinVariableDef* e = Variable_BuiltIn_Entry(Id(name));
        ASSERT_NE(e, nullptr);
        EXPECT_FALSE(e->settable) << name;
        EXPECT_NE(e->getter, Variable_BuiltIn_Unavailable) << name;
    }
    // Pins the first id, one in the middle and the last, so that an entry inserted or dropped
    // between them is noticed even if all names still resolve.
    EXPECT_EQ(Id("x"), 0);
    EXPECT_EQ(Id("alarm"), 16);
    EXPECT_EQ(Id("sequence_instance"), 88);
    for (int32_t id = 0; id <= 88; ++id) {
        const char* name = Variable_BuiltIn_Name(id);
        if (std::strcmp(name, "display_aa") == 0 || std::strcmp(name, "delta_time") == 0) continue;
        EXPECT_NE(Variable_BuiltIn_Entry(id)->getter, Variable_BuiltIn_Unavailable) << name;
    }
}

// One write and the value expected back. The two differ where the setter narrows, rounds or
// clamps: 0.1 comes back as the nearest float, widened to double again.
struct RoundTrip
{
    const char* name;
    double written;
    double read;
};

// The cases share one instance and run in order, so a later case sees what earlier ones left
// behind. mask_index is there twice to show both directions of a tie: 2.5 gives 2 and 3.5 gives 4.
TEST_F(InstanceVariables, PlainFieldsReadBackAsStoredFloats)
{
    const RoundTrip cases[] = {
        {"x", 0.1, static_cast<double>(0.1f)},
        {"y", -7.25, -7.25},
        {"xprevious", 3, 3},
        {"yprevious", 4, 4},
        {"xstart", 5.5, 5.5},
        {"ystart", 6, 6},
        {"friction", 0.5, 0.5},
        {"gravity", 0.25, 0.25},
        {"gravity_direction", 450, 450}, // not wrapped
        {"image_xscale", -2, -2},
        {"image_yscale", 3, 3},
        {"image_angle", 45, 45},
        {"image_alpha", 0.5, 0.5},
        {"image_speed", 0.3, static_cast<double>(0.3f)},
        {"image_index", 17.5, 17.5}, // no wrapping
        {"image_blend", 255, 255},
        {"mask_index", 2.5, 2},      // rounded, ties to even
        {"mask_index", 3.5, 4},
        {"sprite_index", 5.9, 5},    // converted to int32 by truncation
        {"depth", -100, -100},
        {"path_speed", 2, 2},
        {"path_scale", 1.5, 1.5},
        {"path_orientation", 90, 90},
        {"path_endaction", 1.5, 2},
        {"timeline_index", 0.5, 0},
        {"timeline_position", 12, 12},
        {"timeline_speed", 3, 3},
        {"path_position", 1.5, 1},      // clamped
        {"path_positionprevious", -1, 0},
    };
    for (const RoundTrip& c : cases) {
        EXPECT_TRUE(Write(c.name, c.written)) << c.name;
        // Exact comparison works because each expected value is either representable as a float or
        // written as a cast float.
        EXPECT_EQ(Read(c.name), c.read) << c.name << " <- " << c.written;
    }
}

// Speed and direction describe the same motion as hspeed and vspeed, so writing one pair must
// update the other. Components 3 and 4 give speed 5; raising the speed to 10 keeps the direction
// and doubles them to 6 and 8, compared with a tolerance for float rounding.
TEST_F(InstanceVariables, MotionVariablesStayCoupled)
{
    Write("direction", -90);
    EXPECT_EQ(Read("direction"), 270);
    Write("speed", 0);
    Write("vspeed", 4);
    Write("hspeed", 3);
    EXPECT_EQ(Read("speed"), 5);
    Write("speed", 10);
    EXPECT_NEAR(Read("hspeed"), 6, 1e-5);
    EXPECT_NEAR(Read("vspeed"), 8, 1e-5);
}

// An index of -1, no index at all and the too large index 12 all end at alarm 0, while 11 is still
// a slot of its own. Values are cut toward zero, so 2.9 is stored as 2 and -2.9 as -2.
TEST_F(InstanceVariables, AlarmIndexRules)
{
    Write("alarm", 5, 12); // out of range selects alarm 0
    EXPECT_EQ(inst->GetAlarm(0), 5);
    EXPECT_EQ(Read("alarm", -1), 5);
    EXPECT_EQ(Read("alarm"), 5);
    Write("alarm", 2.9, 0);
    EXPECT_EQ(inst->GetAlarm(0), 2);
    Write("alarm", -2.9, 0);
    EXPECT_EQ(inst->GetAlarm(0), -2);
    Write("alarm", 8, 11);
    EXPECT_EQ(Read("alarm", 11), 8);
}

// value is what gets written, and set is the state the flag must have afterwards.
struct FlagCase
{
    const char* name;
    double value;
    uint32_t flag;
    bool set;
};

// The flags do not share one rule. An input of 0.5 rounds to the even 0 and counts as off, but -1
// turns visible on and leaves timeline_running off, so the setters cannot be merged into one
// without changing results.
TEST_F(InstanceVariables, FlagSettersRoundTheirInput)
{
    const FlagCase cases[] = {
        {"visible", 0.5, INSTANCE_VISIBLE, false},   {"visible", -1, INSTANCE_VISIBLE, true},
        {"visible", 1.5, INSTANCE_VISIBLE, true},    {"persistent", 0.4, INSTANCE_PERSISTENT, false},
        {"persistent", 2, INSTANCE_PERSISTENT, true}, {"solid", 0.6, INSTANCE_SOLID, true},
        {"solid", 0.5, INSTANCE_SOLID, false},       {"timeline_running", -1, INSTANCE_TIMELINE_RUNNING, false},
        {"timeline_running", 0.6, INSTANCE_TIMELINE_RUNNING, true},
        {"timeline_loop", 0.5, INSTANCE_TIMELINE_LOOP, false}, {"timeline_loop", 1, INSTANCE_TIMELINE_LOOP, true},
    };
    for (const FlagCase& c : cases) {
        inst->m_instanceFlags ^= c.flag; // start from the opposite state
        // Whatever the flag was before, it now differs from c.set, so a setter that does nothing
        // cannot pass.
        if (inst->Has(c.flag) == c.set) inst->m_instanceFlags ^= c.flag;
        Write(c.name, c.value);
        EXPECT_EQ(inst->Has(c.flag), c.set) << c.name << " <- " << c.value;
        EXPECT_EQ(Read(c.name), c.set ? 1.0 : 0.0) << c.name;
    }
}

// Becoming solid makes the bounding box dirty. Clearing solid takes the instance out of the
// collision tree unless its object type has collision flags that keep it there, here 0x8 on type
// 6.
TEST_F(InstanceVariables, SolidOffLeavesTheTreeOnlyWhenTheTypeDoesNotCollide)
{
    inst->m_instanceFlags |= INSTANCE_IN_TREE;
    Write("solid", 1);
    EXPECT_TRUE(inst->Has(INSTANCE_BBOX_DIRTY));
    Write("solid", 0);
    ASSERT_EQ(world.treeRemoved.size(), 1u);

    InstanceObjectTypeInfo colliding;
    colliding.collisionFlags = 0x8;
    world.types[6] = colliding;
    inst->m_objectIndex = 6;
    Write("solid", 0);
    // The record of removals is not cleared between the writes, so a size still at 1 means that
    // the last write removed nothing.
    EXPECT_EQ(world.treeRemoved.size(), 1u);
}

// image_single reads as the image index only while the image speed is zero, and as -1 otherwise.
// Writing -1 restores speed 1 and leaves the index alone; writing 3 sets the index and stops the
// animation. A NaN speed is not equal to zero and therefore reads as -1.
TEST_F(InstanceVariables, ImageSingle)
{
    inst->m_imageIndex = 2;
    EXPECT_EQ(Read("image_single"), -1); // image speed is 1
    Write("image_single", -1);
    EXPECT_EQ(inst->m_imageSpeed, 1.0f);
    EXPECT_EQ(inst->m_imageIndex, 2.0f);
    Write("image_single", 3);
    EXPECT_EQ(inst->m_imageIndex, 3.0f);
    EXPECT_EQ(inst->m_imageSpeed, 0.0f);
    EXPECT_EQ(Read("image_single"), 3);
    inst->m_imageSpeed = NAN;
    EXPECT_EQ(Read("image_single"), -1);
}

// Writing the depth the instance already has queues nothing. The writes of 5 and then 6 leave a
// single entry, since an instance already waiting is not added again.
TEST_F(InstanceVariables, DepthQueuesOncePerChange)
{
    inst->m_depth = 10;
    Write("depth", 10);
    EXPECT_EQ(Instance_PendingDepthCount(), 0);
    Write("depth", 5);
    Write("depth", 6);
    EXPECT_EQ(Instance_PendingDepthCount(), 1);
    EXPECT_EQ(Instance_PendingDepth(0), inst);
}

// Path and timeline state lives in a separate record that reads must not create. The first write
// creates it, and with it the defaults change: timeline_speed reads -1 without a record and 1 with
// one, while path_index stays -1.
TEST_F(InstanceVariables, PathAndTimelineDefaultsWithoutRecord)
{
    EXPECT_EQ(Read("path_position"), 0);
    EXPECT_EQ(Read("path_index"), -1);
    EXPECT_EQ(Read("timeline_speed"), -1);
    EXPECT_EQ(Read("timeline_index"), -1);
    EXPECT_EQ(inst->m_pathTimeline, nullptr);
    Write("path_speed", 2);
    ASSERT_NE(inst->m_pathTimeline, nullptr);
    EXPECT_EQ(Read("timeline_speed"), 1);
    EXPECT_EQ(Read("path_index"), -1);
}

TEST_F(InstanceVariables, BoxEdgesRecomputeADirtyBox)
{
    world.AddSprite(1, 16, 16, 8, 8);
    inst->SetPosition(100.4f, 50);
    Write("sprite_index", 1);
    EXPECT_EQ(Read("bbox_left"), 92);
    EXPECT_EQ(Read("bbox_right"), 107);
    EXPECT_EQ(Read("bbox_top"), 42);
    EXPECT_EQ(Read("bbox_bottom"), 57);
    Write("x", 0);
    // Writing x has to mark the box dirty again; without that the old 92 would still be read here
    // instead of 0 - 8 = -8.
    EXPECT_EQ(Read("bbox_left"), -8);
}

// The sign of the scale is kept: width 16 times -2 is -32 and x origin 4 times -2 is -8, while the
// vertical values stay at 10 and 3 under a scale of 1.
TEST_F(InstanceVariables, SpriteMeasuresScaleWithTheInstance)
{
    EXPECT_EQ(Read("sprite_width"), 0); // sprite index -1
    world.AddSprite(1, 16, 10, 4, 3, false, false, 6);
    Write("sprite_index", 1);
    Write("image_xscale", -2);
    EXPECT_EQ(Read("sprite_width"), -32);
    EXPECT_EQ(Read("sprite_height"), 10);
    EXPECT_EQ(Read("sprite_xoffset"), -8);
    EXPECT_EQ(Read("sprite_yoffset"), 3);
    EXPECT_EQ(Read("image_number"), 6);
}

// A struct can stand where an instance is expected, so the id getter must tell the two apart
// before it answers.
TEST_F(InstanceVariables, IdOfAPlainStructIsMinusOne)
{
    EXPECT_EQ(Read("id"), 100001);
    ZBObjectBase* s = NewStruct();
    s->m_className = "Object";
    RValue v = Get("id", ARRAY_INDEX_NONE, AsInstanceArg(s));
    EXPECT_EQ(v.real, -1);
}

// The flag needs both full alpha and an unchanged blend colour. It is computed once by hand first;
// after that the two setters have to keep it current themselves.
TEST_F(InstanceVariables, SimpleDrawFlagFollowsAlphaAndBlend)
{
    inst->UpdateSimpleDrawFlag();
    Write("image_alpha", 0.5);
    EXPECT_FALSE(inst->Has(INSTANCE_SIMPLE_DRAW));
    Write("image_alpha", 1);
    EXPECT_TRUE(inst->Has(INSTANCE_SIMPLE_DRAW));
    Write("image_blend", 0);
    EXPECT_FALSE(inst->Has(INSTANCE_SIMPLE_DRAW));
}

// A numeric string is converted on the way in. When the conversion raises, it does so before
// anything is stored, so y keeps the 20 it was created with.
TEST_F(InstanceVariables, NonNumericInputGoesThroughTheRealConversion)
{
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, "12.5");
    EXPECT_TRUE(Variable_SetBuiltIn(inst, Id("x"), ARRAY_INDEX_NONE, &text));
    EXPECT_EQ(inst->m_x, 12.5f);
    RValue_SetString(&text, "not a number");
    EXPECT_THROW(Variable_SetBuiltIn(inst, Id("y"), ARRAY_INDEX_NONE, &text), ZBQILException);
    EXPECT_EQ(inst->m_y, 20.0f);
    RValue_Free(&text);
}

// Reads without a physics object give undefined, whereas writing phy_rotation raises an error that
// names the object type. That is why a type with a name is registered first.
TEST_F(InstanceVariables, PhysicsWithoutPhysicsObject)
{
    EXPECT_EQ(Get("phy_rotation").kind & RVALUE_KIND_MASK, static_cast<uint32_t>(KIND_UNDEFINED));
    InstanceObjectTypeInfo type;
    type.name = "obj_crate";
    world.types[4] = type;
    inst->m_objectIndex = 4;
    // The error is caught by hand because EXPECT_THROW would not give access to the message held
    // by the thrown struct.
    try {
        Write("phy_rotation", 10);
        FAIL() << "no error";
    } catch (const ZBQILException& e) {
        std::string text = StringMember(const_cast<RValue&>(e.Value()).obj, "message");
        EXPECT_NE(text.find("Can not set the physics property for object \"obj_crate\""), std::string::npos) << text;
    }
    // Without a room the position setters do nothing and report success.
    EXPECT_TRUE(Write("phy_position_x", 3));
}

TEST_F(InstanceVariables, LayerReadsMinusOneOffLayerAndOnDepthLayers)
{
    EXPECT_EQ(Read("layer"), -1);
    // Being static, the flag can be used in the lambda without a capture, and the test can flip it
    // after the services have been installed.
    static bool autoDepth = false;
    // Starting from a copy of the current services replaces just the three layer hooks and leaves
    // the others as the fixture set them.
    InstanceServices s = Instance_Services();
    s.layerExists = [](int32_t id, bool* isAuto) {
        *isAuto = autoDepth;
        return id == 7;
    };
    s.layerAddInstance = [](int32_t, CInstance* i) { i->m_instanceFlags |= INSTANCE_ON_LAYER; };
    s.layerRemoveInstance = [](CInstance* i) { i->m_instanceFlags &= ~INSTANCE_ON_LAYER; };
    Instance_SetServices(&s);
    Write("layer", 7.9);
    EXPECT_EQ(inst->m_layer, 7);
    EXPECT_EQ(Read("layer"), 7);
    // Only the answer about the layer changes here, not the instance: m_layer is still 7, but a
    // layer reported as automatic is read as -1.
    autoDepth = true;
    EXPECT_EQ(Read("layer"), -1);
    autoDepth = false;
    Write("layer", 9); // unknown: stored, on no layer
    EXPECT_EQ(inst->m_layer, 9);
    EXPECT_EQ(Read("layer"), -1);
}

} // namespace

namespace {

// The three markers are compared with ==, so they must stay distinct from each other and from any
// value a row really writes or expects.
constexpr double kNoWrite = 1e300; // read only, or not written here
constexpr double kUndefined = -1e300; // the read gives undefined
constexpr double kAnyReal = 2e300;    // a real whose value depends on the machine or the step

// A row has no id field: its position in kAllVariables is the id, so rows must not be reordered or
// left out.
struct VariableRow
{
    const char* name;
    bool settable;
    double written; // kNoWrite: read the fresh instance
    double read;
};

// Every instance built-in variable by id: its name, whether it has a setter, and what a fresh instance at
// (10, 20) without sprite, type, room or physics reads after the write (or without one).
const VariableRow kAllVariables[89] = {
    {"x", true, 3.5, 3.5},
    {"y", true, -4, -4},
    {"xprevious", true, 7, 7},
    {"yprevious", true, 8, 8},
    {"xstart", true, 9, 9},
    {"ystart", true, 1, 1},
    {"hspeed", true, 3, 3},
    {"vspeed", true, -4, -4},
    {"direction", true, -90, 270},
    {"speed", true, 2, 2},
    {"friction", true, 0.5, 0.5},
    {"gravity", true, 0.25, 0.25},
    {"gravity_direction", true, 450, 450},
    {"in_collision_tree", false, kNoWrite, 0},
    {"object_index", false, kNoWrite, 0},
    {"id", false, kNoWrite, 100001},
    {"alarm", true, 2.9, 2},
    {"solid", true, -1, 1},
    {"visible", true, 0.5, 0},
    {"persistent", true, 2, 1},
    {"depth", true, -100, -100},
    // Without an object type nothing marks the new box dirty: it keeps its start value until a change.
    {"bbox_left", false, kNoWrite, 0},
    {"bbox_right", false, kNoWrite, 0},
    {"bbox_top", false, kNoWrite, 0},
    {"bbox_bottom", false, kNoWrite, 0},
    {"sprite_index", true, 5.9, 5},
    {"image_index", true, 17.5, 17.5},
    {"image_single", true, 3, 3},
    {"image_number", false, kNoWrite, 0},
    {"sprite_width", false, kNoWrite, 0},
    {"sprite_height", false, kNoWrite, 0},
    {"sprite_xoffset", false, kNoWrite, 0},
    {"sprite_yoffset", false, kNoWrite, 0},
    {"image_xscale", true, -2, -2},
    {"image_yscale", true, 3, 3},
    {"image_angle", true, 45, 45},
    {"image_alpha", true, 0.5, 0.5},
    {"image_blend", true, 255, 255},
    {"image_speed", true, 0.25, 0.25},
    {"mask_index", true, 3.5, 4},
    {"path_index", false, kNoWrite, -1},
    {"path_position", true, 1.5, 1},
    {"path_positionprevious", true, -1, 0},
    {"path_speed", true, 2, 2},
    {"path_scale", true, 1.5, 1.5},
    {"path_orientation", true, 90, 90},
    {"path_endaction", true, 1.5, 2},
    {"timeline_index", true, 0.5, 0},
    {"timeline_position", true, 12, 12},
    {"timeline_speed", true, 3, 3},
    {"timeline_running", true, -1, 0},
    {"timeline_loop", true, 1, 1},
    {"async_load", false, kNoWrite, -1},
    {"event_data", false, kNoWrite, -1},
    {"iap_data", false, kNoWrite, -1},
    {"phy_rotation", true, kNoWrite, kUndefined},
    {"phy_position_x", true, kNoWrite, kUndefined},
    {"phy_position_y", true, kNoWrite, kUndefined},
    {"phy_angular_velocity", true, kNoWrite, kUndefined},
    {"phy_linear_velocity_x", true, kNoWrite, kUndefined},
    {"phy_linear_velocity_y", true, kNoWrite, kUndefined},
    {"phy_speed_x", true, kNoWrite, kUndefined},
    {"phy_speed_y", true, kNoWrite, kUndefined},
    {"phy_angular_damping", true, kNoWrite, kUndefined},
    {"phy_linear_damping", true, kNoWrite, kUndefined},
    {"phy_bullet", true, kNoWrite, kUndefined},
    {"phy_fixed_rotation", true, kNoWrite, kUndefined},
    {"phy_active", true, kNoWrite, kUndefined},
    {"phy_mass", false, kNoWrite, kUndefined},
    {"phy_inertia", false, kNoWrite, kUndefined},
    {"phy_com_x", false, kNoWrite, kUndefined},
    {"phy_com_y", false, kNoWrite, kUndefined},
    {"phy_speed", false, kNoWrite, kUndefined},
    {"phy_dynamic", false, kNoWrite, kUndefined},
    {"phy_kinematic", false, kNoWrite, kUndefined},
    {"phy_sleeping", false, kNoWrite, kUndefined},
    {"phy_position_xprevious", false, kNoWrite, kUndefined},
    {"phy_position_yprevious", false, kNoWrite, kUndefined},
    {"phy_collision_points", false, kNoWrite, kUndefined},
    {"phy_collision_x", false, kNoWrite, kUndefined},
    {"phy_collision_y", false, kNoWrite, kUndefined},
    {"phy_col_normal_x", false, kNoWrite, kUndefined},
    {"phy_col_normal_y", false, kNoWrite, kUndefined},
    {"display_aa", false, kNoWrite, kAnyReal},
    {"delta_time", false, kNoWrite, kAnyReal},
    {"webgl_enabled", false, kNoWrite, 1},
    {"layer", true, 5, -1}, // no layer of that id: stored, read as -1 off any layer
    {"in_sequence", false, kNoWrite, 0},
    {"sequence_instance", false, kNoWrite, kUndefined},
};

} // namespace

TEST_F(InstanceVariables, RegistryTableOfEveryInstanceVariable)
{
    ASSERT_GE(Variable_BuiltIn_Count(), 89);
    for (int32_t id = 0; id < 89; ++id) {
        const VariableRow& row = kAllVariables[id];
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(Variable_BuiltIn_Name(id), row.name);
        const BuiltinVariableDef* entry = Variable_BuiltIn_Entry(id);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->settable, row.settable);
        // The flag and the setter pointer are separate fields, and a mismatch would either hide a
        // setter or announce one that is null.
        EXPECT_EQ(entry->setter != nullptr, row.settable);

        // display_aa and delta_time are served by the display and the game step, which install their getters.
        if (row.read == kAnyReal && entry->getter == Variable_BuiltIn_Unavailable) continue;
        // A new instance per row keeps earlier writes from leaking into later defaults. It is
        // given id 100001 again because the id row expects that number.
        CInstance* fresh = Make(10, 20, -1, 100001);
        inst = fresh;
        // A moved box is dirty and recomputed on reading: the position without a sprite.
        if (std::strncmp(row.name, "bbox_", 5) == 0) {
            RValue v = RValue_MakeUndefined();
            EXPECT_TRUE(Variable_GetBuiltIn(fresh, id, ARRAY_INDEX_NONE, &v));
            EXPECT_EQ(v.real, 0.0);
            fresh->SetPosition(10.5f, 20.5f);
            EXPECT_TRUE(Variable_GetBuiltIn(fresh, id, ARRAY_INDEX_NONE, &v));
            // Position 5 is the first letter after the prefix, so left and right expect 10 and top
            // and bottom expect 20, the whole parts of 10.5 and 20.5.
            EXPECT_EQ(v.real, row.name[5] == 'l' || row.name[5] == 'r' ? 10.0 : 20.0);
            continue;
        }
        if (row.written != kNoWrite) {
            EXPECT_TRUE(Write(row.name, row.written));
        }
        RValue v = RValue_MakeUndefined();
        // Catching the error here turns it into a failure of this row alone, and the loop still
        // checks the remaining ids.
        try {
            EXPECT_TRUE(Variable_GetBuiltIn(fresh, id, ARRAY_INDEX_NONE, &v));
        } catch (const ZBQILException&) {
            ADD_FAILURE() << "reading raised an error";
            continue;
        }
        const uint32_t kind = v.kind & RVALUE_KIND_MASK;
        if (row.read == kUndefined) {
            EXPECT_EQ(kind, static_cast<uint32_t>(KIND_UNDEFINED));
        } else {
            ASSERT_EQ(kind, static_cast<uint32_t>(KIND_REAL));
            if (row.read != kAnyReal) {
                EXPECT_EQ(v.real, row.read);
            }
        }
        RValue_Free(&v);
    }
}
