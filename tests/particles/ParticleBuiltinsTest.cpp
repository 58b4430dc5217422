// The particle built-ins: the registration table and the handlers that do more than pass their arguments on.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/RValue.h"
#include "particles/ParticleBuiltins.h"
#include "particles/ParticleFixture.h"
#include "script/BuiltinFunctions.h"

namespace {

// Calls the particle built-ins by name through the function table, as a script would, and checks
// the table itself as well as what the calls do to systems, types and emitters. The table is
// shared by the whole program, so it is emptied around each test, and each test registers the
// built-ins itself before its first call. Registration depends on a setting of the loaded data
// file, which a test may change beforehand. Expected names are kept in groups in registration
// order, so one group can be left out for older files.
class ParticleBuiltinsTest : public ParticleFixture
{
protected:
    void SetUp() override
    {
        ParticleFixture::SetUp();
        // Emptied but not filled again: a test can still change the general info before it
        // registers, and the index of an entry then starts from 0.
        Code_Function_Free();
    }
    void TearDown() override
    {
        // The table is emptied before the base class takes down its own state, the reverse of the
        // order in SetUp.
        Code_Function_Free();
        ParticleFixture::TearDown();
    }

    // Calls a registered built-in with the given arguments; the result.
    RValue Call(const char* name, std::vector<RValue> args)
    {
        int32_t id = -1;
        // An ASSERT cannot be used here because the function returns a value, so an unknown name
        // is recorded as a failure and the null check on def below guards the call.
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        const BuiltinFunctionDef* def = Code_Function_Entry(id);
        // Starting as undefined lets a test recognise a handler that writes no result.
        RValue result = RValue_MakeUndefined();
        if (def != nullptr) def->routine(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        // The arguments belong to this call and are released once the handler is done, so callers
        // can pass fresh texts without keeping track of them.
        for (RValue& a : args)
            RValue_Free(&a);
        return result;
    }
    static RValue Real(double d) { return RValue_MakeReal(d); }
    static RValue Text(const char* text)
    {
        RValue v = RValue_MakeUndefined();
        RValue_SetString(&v, text);
        return v;
    }
};

using Row = std::pair<const char*, int32_t>;

// Each row is a name and its argument count, in the order of registration. The six colour setters
// appear twice, first all in one spelling and then all in the other, and the order of the rows is
// part of what is compared.
const std::vector<Row> kTypes = {
    {"part_type_create", 0},    {"part_type_destroy", 1},     {"part_type_exists", 1},     {"part_type_clear", 1},
    {"part_type_shape", 2},     {"part_type_sprite", 5},      {"part_type_size", 5},       {"part_type_scale", 3},
    {"part_type_life", 3},      {"part_type_step", 3},        {"part_type_death", 3},      {"part_type_speed", 5},
    {"part_type_direction", 5}, {"part_type_orientation", 6}, {"part_type_gravity", 3},    {"part_type_color_mix", 3},
    {"part_type_color_rgb", 7}, {"part_type_color_hsv", 7},   {"part_type_color1", 2},     {"part_type_color2", 3},
    {"part_type_color3", 4},    {"part_type_colour_mix", 3},  {"part_type_colour_rgb", 7}, {"part_type_colour_hsv", 7},
    {"part_type_colour1", 2},   {"part_type_colour2", 3},     {"part_type_colour3", 4},    {"part_type_alpha1", 2},
    {"part_type_alpha2", 3},    {"part_type_alpha3", 4},      {"part_type_blend", 2},
};
const std::vector<Row> kSystems = {
    {"part_system_create", 0},   {"part_system_destroy", 1},          {"part_system_exists", 1},
    {"part_system_clear", 1},    {"part_system_draw_order", 2},       {"part_system_depth", 2},
    {"part_system_position", 3}, {"part_system_automatic_update", 2}, {"part_system_automatic_draw", 2},
    {"part_system_update", 1},   {"part_system_drawit", 1},
};
// Kept apart from the other system built-ins because older data files do not get these three.
const std::vector<Row> kLayers = {
    {"part_system_create_layer", 2}, {"part_system_get_layer", 1}, {"part_system_layer", 2}};
const std::vector<Row> kRest = {
    {"part_particles_create", 5}, {"part_particles_create_color", 6}, {"part_particles_create_colour", 6},
    {"part_particles_clear", 1},  {"part_particles_count", 1},        {"part_emitter_create", 1},
    {"part_emitter_destroy", 2},  {"part_emitter_destroy_all", 1},    {"part_emitter_exists", 2},
    {"part_emitter_clear", 2},    {"part_emitter_region", 8},         {"part_emitter_burst", 4},
    {"part_emitter_stream", 4},   {"effect_create_below", 5},         {"effect_create_above", 5},
    {"effect_clear", 0},
};

// Walks the table by index, so the rows come out in registration order. It lists everything in the
// table, which matches the particle names only because SetUp emptied it first.
std::vector<Row> Registered()
{
    std::vector<Row> out;
    for (int32_t i = 0; i < Code_Function_Count(); ++i) {
        const BuiltinFunctionDef* d = Code_Function_Entry(i);
        out.emplace_back(d->name, d->argumentCount);
    }
    return out;
}

// Comparing pairs of char pointers would compare addresses, and equal names stored in two places
// would differ. Copies in std::string make the comparison go by content.
std::vector<std::pair<std::string, int32_t>> Texts(const std::vector<Row>& rows)
{
    std::vector<std::pair<std::string, int32_t>> out;
    for (const Row& r : rows)
        out.emplace_back(r.first, r.second);
    return out;
}

TEST_F(ParticleBuiltinsTest, NewerDataFilesRegisterAllSixtyOneNamesInTheirOrder)
{
    InitParticleFunctions();
    std::vector<Row> want = kTypes;
    want.insert(want.end(), kSystems.begin(), kSystems.end());
    want.insert(want.end(), kLayers.begin(), kLayers.end());
    want.insert(want.end(), kRest.begin(), kRest.end());
    // Checks the expected list itself before it is used: 31 type, 11 system, 3 layer and 16
    // remaining names make 61.
    ASSERT_EQ(want.size(), 61u);
    EXPECT_EQ(Texts(Registered()), Texts(want));
}

TEST_F(ParticleBuiltinsTest, OlderDataFilesLackTheThreeLayerBuiltins)
{
    // Has to be cleared before the registration, which decides then whether the layer built-ins
    // are entered.
    GeneralInfo_Mutable().newerTool = false;
    InitParticleFunctions();
    std::vector<Row> want = kTypes;
    // The layer group is left out and the rest keeps its order, so 58 names remain and the ones
    // after the gap move up by three.
    want.insert(want.end(), kSystems.begin(), kSystems.end());
    want.insert(want.end(), kRest.begin(), kRest.end());
    EXPECT_EQ(Texts(Registered()), Texts(want));
    int32_t id = 0;
    EXPECT_FALSE(Code_Function_Find("part_system_create_layer", &id));
}

TEST_F(ParticleBuiltinsTest, BothSpellingsOfAColourSetterShareOneHandler)
{
    InitParticleFunctions();
    int32_t a = -1, b = -1;
    ASSERT_TRUE(Code_Function_Find("part_type_color2", &a));
    ASSERT_TRUE(Code_Function_Find("part_type_colour2", &b));
    EXPECT_NE(a, b);
    // Two entries with separate ids lead to one routine, so a change to the handler reaches both
    // spellings.
    EXPECT_EQ(Code_Function_Entry(a)->routine, Code_Function_Entry(b)->routine);
    RValue t = Call("part_type_create", {});
    Call("part_type_colour2", {Real(t.real), Real(0x0000FF), Real(0x00FF00)});
    EXPECT_EQ(ParticleType_Get(static_cast<int32_t>(t.real))->colourMode, 1);
    // The first argument is the type, so index 1 holds the third argument, the second of the two
    // colours.
    EXPECT_EQ(ParticleType_Get(static_cast<int32_t>(t.real))->colour[1], 0x00FF00);
}

TEST_F(ParticleBuiltinsTest, QueriesAnswerRealsAndSettersLeaveTheResult)
{
    InitParticleFunctions();
    RValue s = Call("part_system_create", {});
    EXPECT_EQ(RValue_Kind(&s), KIND_REAL);
    // The first system made in a fresh fixture gets id 0, and the calls below rely on that when
    // they pass 0 as the system.
    EXPECT_DOUBLE_EQ(s.real, 0.0);
    RValue exists = Call("part_system_exists", {Real(0)});
    EXPECT_DOUBLE_EQ(exists.real, 1.0);
    RValue missing = Call("part_type_exists", {Real(3)});
    EXPECT_DOUBLE_EQ(missing.real, 0.0);
    RValue set = Call("part_system_position", {Real(0), Real(4), Real(5)});
    // Still the undefined value that Call started with, which shows that the setter wrote no
    // result; its effect is read from the system instead.
    EXPECT_EQ(RValue_Kind(&set), KIND_UNDEFINED);
    EXPECT_FLOAT_EQ(ParticleSystem_Get(0)->y, 5.0f);
    RValue t = Call("part_type_create", {});
    // The last argument is the number of particles, so the count asked for next is 3.
    Call("part_particles_create_colour", {Real(0), Real(1), Real(2), Real(t.real), Real(0x00FF00), Real(3)});
    RValue count = Call("part_particles_count", {Real(0)});
    EXPECT_DOUBLE_EQ(count.real, 3.0);
    // System 7 was never made, so no emitter is created and the answer is -1.
    RValue emitter = Call("part_emitter_create", {Real(7)});
    EXPECT_DOUBLE_EQ(emitter.real, -1.0);
}

TEST_F(ParticleBuiltinsTest, ASystemOnAnUnknownLayerIsNotMadeAndOneOnANamedLayerEndsWithTheRoomUnlessPersistent)
{
    InitParticleFunctions();
    // An unknown layer name gives -1, and the count below shows that no system was left behind,
    // even though the call asked for a persistent one.
    RValue none = Call("part_system_create_layer", {Text("Nowhere"), Real(1)});
    EXPECT_DOUBLE_EQ(none.real, -1.0);
    EXPECT_EQ(ParticleSystem_CountExisting(), 0);

    CRoomLayer* layer = Layer_Create(room, 40, "Effects");
    // The name matches the layer \"Effects\" in spite of the different case. The second argument 0
    // makes this system end with the room.
    RValue gone = Call("part_system_create_layer", {Text("effects"), Real(0)});
    // A layer can be given by its id as well as by its name; this system is persistent.
    RValue kept = Call("part_system_create_layer", {Real(layer->m_id), Real(1)});
    // A negative id here would make the check that the system is gone after the room end pass for
    // the wrong reason.
    ASSERT_GE(gone.real, 0.0);
    ASSERT_GE(kept.real, 0.0);
    EXPECT_DOUBLE_EQ(Call("part_system_get_layer", {Real(kept.real)}).real, layer->m_id);
    RValue plain = Call("part_system_create", {});
    Particle_RoomEnd();
    EXPECT_FALSE(ParticleSystem_Exists(static_cast<int32_t>(gone.real)));
    EXPECT_TRUE(ParticleSystem_Exists(static_cast<int32_t>(kept.real)));
    EXPECT_TRUE(ParticleSystem_Exists(static_cast<int32_t>(plain.real))) << "part_system_create is persistent";
}

TEST_F(ParticleBuiltinsTest, MovingASystemToALayerAnswersMinusOneEvenWhenItMoved)
{
    InitParticleFunctions();
    CRoomLayer* layer = Layer_Create(room, -7, "Top");
    RValue s = Call("part_system_create", {});
    RValue moved = Call("part_system_layer", {Real(s.real), Text("Top")});
    // The answer is -1 here and also for the unknown layer below, so a script cannot learn from it
    // whether the move worked; the layer of the system has to be asked for separately.
    EXPECT_DOUBLE_EQ(moved.real, -1.0);
    EXPECT_EQ(ParticleSystem_GetLayer(static_cast<int32_t>(s.real)), layer->m_id);
    RValue unknown = Call("part_system_layer", {Real(s.real), Text("Bottom")});
    EXPECT_DOUBLE_EQ(unknown.real, -1.0);
    EXPECT_EQ(ParticleSystem_GetLayer(static_cast<int32_t>(s.real)), layer->m_id) << "an unknown layer changes nothing";
}

} // namespace
