// The layer, element, tilemap and tile built-ins called through the built-in table.
#include "room/LayerFixture.h"

#include <cmath>
#include <initializer_list>

#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "core/ValueTestUtil.h"
#include "graphics/AssetDrawingBuiltins.h"
#include "room/LayerBuiltins.h"
#include "script/BuiltinFunctions.h"

using namespace valuetest;

namespace {

// Runs the layer built-ins the way a script call reaches them, by name through the function table
// with an argument array. The helpers build on Call and differ in what they make of the result:
// Real wants a number, Array a list of numbers, and Error the message of a raised error.
class LayerBuiltinsTest : public LayerFixture
{
protected:
    // Results are kept here until TearDown, so a string or array inside a returned value stays
    // alive while the test looks at it.
    std::vector<RValue> held;

    void SetUp() override
    {
        LayerFixture::SetUp();
        int32_t id;
        // The function table outlives a single test, so finding one known name means that
        // registration has already been done. The tileset functions are registered between the two
        // layer groups, which fixes their order in the table.
        if (!Code_Function_Find("layer_create", &id)) {
            InitLayerFunctions();
            InitTilesetTextureFunctions();
            InitLayerFunctionsAfterTilesets();
        }
        // The built-ins keep state of their own between calls, such as the target room. It is
        // reset here and again in TearDown so that neither an earlier nor a later test sees it.
        Layer_ResetBuiltinState();
    }
    void TearDown() override
    {
        // Held values are released before the base fixture is taken down, while everything it set
        // up still exists.
        for (RValue& v : held)
            RValue_Free(&v);
        held.clear();
        Layer_ResetBuiltinState();
        LayerFixture::TearDown();
    }

    // Call takes over the arguments and frees them after the built-in returns, so a caller must
    // not use or free them again. The result belongs to held, and the returned copy is only for
    // looking at.
    RValue Call(const char* name, std::vector<RValue> args)
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        RValue result = RValue_MakeUndefined();
        VM_CallBuiltinArray(nullptr, nullptr, &result, static_cast<int32_t>(args.size()), id, args.data());
        for (RValue& a : args)
            RValue_Free(&a);
        held.push_back(result);
        return result;
    }
    // Accepts real, bool and int32 alike, so expectations do not depend on which numeric kind a
    // built-in returns. Any other kind is a failure, and the NAN returned then compares unequal to
    // whatever the caller expects.
    double Real(const char* name, std::vector<RValue> args)
    {
        RValue r = Call(name, std::move(args));
        switch (RValue_Kind(&r)) {
        case KIND_REAL:
        case KIND_BOOL:
            return r.real;
        case KIND_INT32:
            return r.v32;
        default:
            ADD_FAILURE() << name << " returned kind " << RValue_Kind(&r);
            return NAN;
        }
    }
    // Elements are read as reals without a look at their kind, so this suits only arrays of real
    // numbers. Use Real where a built-in answers with a plain -1 instead of an array.
    std::vector<double> Array(const char* name, std::vector<RValue> args)
    {
        RValue r = Call(name, std::move(args));
        std::vector<double> out;
        if (RValue_Kind(&r) != KIND_ARRAY) {
            ADD_FAILURE() << name << " did not return an array";
            return out;
        }
        for (int32_t i = 0; i < r.arr->m_length; ++i)
            out.push_back(r.arr->m_elements[i].real);
        return out;
    }
    // Gives the message raised by the call, which most callers compare in full, so wording and
    // punctuation are part of what is tested.
    std::string Error(const char* name, std::vector<RValue> args)
    {
        return ErrorOf([&] { Call(name, args); });
    }
};

// Both layers have depth 100, so the order in the lists can only come from creation. Placing an
// instance adds a third, automatic layer at the same depth, which the lists have to leave out.
TEST_F(LayerBuiltinsTest, UnnamedLayersAreNamedByTheirHexIdAndListedInOrder)
{
    double a = Real("layer_create", {R(100)});
    double b = Real("layer_create", {R(100)});
    ASSERT_GE(a, 0);
    EXPECT_EQ(b, a + 1);
    char expected[32];
    std::snprintf(expected, sizeof expected, "_layer_%x", static_cast<unsigned>(a));
    EXPECT_EQ(TextOf(Call("layer_get_name", {R(a)})), expected);
    CInstance* inst = MakeInstance(100001, 100.0f);
    Layer_PlaceInstance(room, inst); // an automatic layer at 100 is in neither list
    EXPECT_EQ(Array("layer_get_all", {}), (std::vector<double>{a, b}));
    EXPECT_EQ(Array("layer_get_id_at_depth", {R(100)}), (std::vector<double>{a, b}));
    EXPECT_EQ(Array("layer_get_id_at_depth", {R(5)}), (std::vector<double>{-1}));
    // Dropping the seven characters of the lower case prefix leaves the hex digits. Putting an
    // upper case prefix in front shows that generated names are also found without regard to case.
    EXPECT_EQ(Real("layer_get_id", {Str(("_LAYER_" + std::string(expected).substr(7)).c_str())}), a);
}

// The two list built-ins differ when there is nothing to list. layer_get_all gives an empty array
// for an empty room but the plain number -1 without a room, while layer_get_id_at_depth gives an
// array holding -1 in both cases.
TEST_F(LayerBuiltinsTest, EmptyRoomGivesAnEmptyListButNoDepthGivesMinusOne)
{
    EXPECT_EQ(Array("layer_get_all", {}), std::vector<double>{});
    EXPECT_EQ(Array("layer_get_id_at_depth", {R(0)}), (std::vector<double>{-1}));
    Run_Room = nullptr;
    EXPECT_EQ(Real("layer_get_all", {}), -1);
    EXPECT_EQ(Array("layer_get_id_at_depth", {R(0)}), (std::vector<double>{-1}));
    EXPECT_EQ(Real("layer_create", {R(0)}), -1);
}

// The forced depth is limited to 16000 on either side, so 20000 is stored as 16000 and -20000 as
// -16000.
TEST_F(LayerBuiltinsTest, ForcedDepthIsClamped)
{
    EXPECT_EQ(Real("layer_is_draw_depth_forced", {}), 0);
    Call("layer_force_draw_depth", {B(1), R(20000)});
    EXPECT_EQ(Real("layer_is_draw_depth_forced", {}), 1);
    EXPECT_EQ(Real("layer_get_forced_depth", {}), 16000);
    Call("layer_force_draw_depth", {B(1), R(-20000)});
    EXPECT_EQ(Real("layer_get_forced_depth", {}), -16000);
    EXPECT_EQ(Error("layer_force_draw_depth", {R(1), R(2), R(3)}), "layer_force_draw_depth() - takes two parameters");
}

// What a missing layer yields depends on the built-in: 0 for the offset and visibility, -1 for
// depth and name, and a raised error when an instance is to be added. Scripts may rely on these
// differences, so they are pinned one by one.
TEST_F(LayerBuiltinsTest, MissingLayersGiveEachBuiltinsDefault)
{
    EXPECT_EQ(Real("layer_get_x", {R(999)}), 0);
    EXPECT_EQ(Real("layer_get_depth", {R(999)}), -1);
    EXPECT_NE(Log().find("layer_get_depth() - layer not found in current room\n"), std::string::npos);
    EXPECT_EQ(Real("layer_get_visible", {R(999)}), 0);
    EXPECT_NE(Log().find("layer_get_visible() - could not find specified layer in current room\n"), std::string::npos);
    EXPECT_EQ(Real("layer_exists", {Str("nothing")}), 0);
    EXPECT_EQ(Real("layer_get_name", {R(999)}), -1);
    EXPECT_EQ(Error("layer_add_instance", {R(999), R(100001)}),
              "layer_add_instance() - could not find specified layer in current room");
    EXPECT_EQ(Error("layer_create", {}), "layer_create() - must have at least 1 argument");
    EXPECT_EQ(Error("layer_get_all", {R(1)}), "layer_get_all() - doesn't take any arguments");
    EXPECT_EQ(Error("layer_depth", {R(1), R(2), R(3)}), "layer_depth() - wrong number of parameters");
    double made = Real("layer_create", {R(1), Str("x"), R(3)}); // extra arguments ignored
    EXPECT_EQ(made, Layer_LastLayerId());
    EXPECT_EQ(TextOf(Call("layer_get_name", {R(made)})), "x");
}

// Setters and getters take an id or a name, and names match in any case: a write through
// "background" is read back through the id of "Background".
TEST_F(LayerBuiltinsTest, LayerPropertiesByNameOrId)
{
    double id = Real("layer_create", {R(10), Str("Background")});
    Call("layer_x", {Str("background"), R(3.5)});
    Call("layer_vspeed", {R(id), R(-2)});
    Call("layer_set_visible", {Str("BACKGROUND"), B(0)});
    Call("layer_shader", {R(id), R(4)});
    EXPECT_EQ(Real("layer_get_x", {R(id)}), 3.5);
    EXPECT_EQ(Real("layer_get_vspeed", {Str("Background")}), -2);
    EXPECT_EQ(Real("layer_get_visible", {R(id)}), 0);
    EXPECT_EQ(Real("layer_get_shader", {R(id)}), 4);
    EXPECT_EQ(Real("layer_get_depth", {R(id)}), 10);
    EXPECT_EQ(Real("layer_exists", {R(id)}), 1);
    Call("layer_destroy", {R(id)});
    EXPECT_EQ(Real("layer_exists", {R(id)}), 0);
}

// A script never set reads as -1. Setting one checks the value first, so a string that names no
// script raises an error.
TEST_F(LayerBuiltinsTest, ScriptValuesAreCheckedAndCopied)
{
    double id = Real("layer_create", {R(0)});
    Call("layer_script_begin", {R(id), R(3)});
    EXPECT_EQ(Real("layer_get_script_begin", {R(id)}), 3);
    EXPECT_EQ(Real("layer_get_script_end", {R(id)}), -1);
    EXPECT_EQ(Error("layer_script_end", {R(id), Str("oops")}), "layer_script_end :: invalid script reference");
}

TEST_F(LayerBuiltinsTest, TargetRoomActsOnTheTemplate)
{
    // Four rooms are added first so that the next one gets index 4, which the calls below use as
    // their target.
    for (int32_t i = 0; i < 4; ++i)
        Room_Add();
    ASSERT_EQ(Room_Add(), 4);
    CRoomLayers* tmpl = &Room_Data(4)->m_layers;
    // Created before the target changes, so it belongs to the running room and serves as the probe
    // for which room a lookup goes to.
    double mine = Real("layer_create", {R(0), Str("Mine")});
    Call("layer_set_target_room", {R(4)});
    EXPECT_EQ(Real("layer_get_target_room", {}), 4);
    double there = Real("layer_create", {R(7), Str("There")});
    EXPECT_NE(Layer_FindById(tmpl, static_cast<int32_t>(there)), nullptr);
    EXPECT_EQ(Layer_FindById(room, static_cast<int32_t>(there)), nullptr);
    // While the target is room 4, lookups go to its template alone, so a layer of the running room
    // counts as missing.
    EXPECT_EQ(Real("layer_exists", {R(mine)}), 0);
    // An element made in a template stays unprepared until the room runs.
    double sprite = Real("layer_sprite_create", {R(there), R(1), R(2), R(3)});
    EXPECT_EQ(Layer_FindElementById(tmpl, static_cast<int32_t>(sprite))->m_prepared, 0);
    Call("layer_reset_target_room", {});
    EXPECT_EQ(Real("layer_exists", {R(mine)}), 1);
    Call("layer_set_target_room", {R(-5)});
    EXPECT_EQ(Real("layer_exists", {R(mine)}), 1); // no such room: the current room
    // The getter returns the number that was set even though no such room exists and the calls
    // fall back to the current one.
    EXPECT_EQ(Real("layer_get_target_room", {}), -5);
}

// Follows one instance through being added, moved, given a new depth, deactivated and destroyed by
// layer. The steps build on each other: it starts on layer a, goes to b, and is moved back to a
// through its element.
TEST_F(LayerBuiltinsTest, InstancesOnLayers)
{
    double a = Real("layer_create", {R(0), Str("a")});
    double b = Real("layer_create", {R(5), Str("b")});
    CInstance* inst = MakeInstance(100001, 0.0f, 3);
    Call("layer_add_instance", {R(a), R(100001)});
    EXPECT_EQ(inst->m_layer, a);
    EXPECT_EQ(Real("layer_has_instance", {R(a), R(100001)}), 1);
    EXPECT_EQ(Real("layer_has_instance", {R(b), R(100001)}), -1); // not 0
    EXPECT_EQ(Real("layer_has_instance", {R(a), R(3)}), 1);       // by object index
    // Adding the instance to a second layer moves it there and also gives it that layer's depth,
    // 5.
    Call("layer_add_instance", {R(b), R(100001)});
    EXPECT_EQ(inst->m_layer, b);
    EXPECT_EQ(inst->m_depth, 5.0f);
    EXPECT_EQ(Error("layer_add_instance", {R(a), R(100077)}),
              "layer_add_instance() - could not find specified instance");
    // The layer lists an element that wraps the instance, so the element id has to be fetched here
    // before the element calls below can be made.
    std::vector<double> elements = Array("layer_get_all_elements", {R(b)});
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(Real("layer_instance_get_instance", {R(elements[0])}), 100001);
    EXPECT_EQ(Real("layer_get_element_type", {R(elements[0])}), LAYER_ELEMENT_INSTANCE);
    EXPECT_EQ(Real("layer_get_element_layer", {R(elements[0])}), b);

    // Moving the element keeps the instance's depth.
    Call("layer_element_move", {R(elements[0]), R(a)});
    EXPECT_EQ(inst->m_layer, a);
    EXPECT_EQ(inst->m_depth, 5.0f);

    Call("layer_depth", {R(a), R(40)});
    EXPECT_EQ(inst->m_depth, 40.0f);
    // The depth went from 0 to 5 to 40, yet there is one pending entry for the instance.
    EXPECT_EQ(Instance_PendingDepthCount(), 1);

    Call("instance_deactivate_layer", {R(a)});
    EXPECT_TRUE(inst->Has(INSTANCE_DEACTIVATED));
    Call("instance_activate_layer", {R(a)});
    EXPECT_FALSE(inst->Has(INSTANCE_DEACTIVATED));

    // Only the instances go; the layer itself must still exist afterwards.
    Call("layer_destroy_instances", {R(a)});
    EXPECT_EQ(destroyed, (std::vector<int32_t>{100001}));
    EXPECT_EQ(Real("layer_exists", {R(a)}), 1);
}

// Three causes lead to the same -1, an unknown element, an unknown target layer and no running
// room, so it is the logged line that tells them apart.
TEST_F(LayerBuiltinsTest, ElementDiagnostics)
{
    EXPECT_EQ(Real("layer_get_element_type", {R(123456)}), -1);
    EXPECT_NE(Log().find("layer_get_element_type() - can't find specified element\n"), std::string::npos);
    double l = Real("layer_create", {R(0)});
    double s = Real("layer_sprite_create", {R(l), R(0), R(0), R(1)});
    EXPECT_EQ(Real("layer_element_move", {R(s), R(999)}), -1);
    EXPECT_NE(Log().find("layer_element_move() - can't find target layer\n"), std::string::npos);
    Run_Room = nullptr;
    EXPECT_EQ(Real("layer_get_element_layer", {R(s)}), -1);
    EXPECT_NE(Log().find("layer_get_element_layer() - room is invalid\n"), std::string::npos);
}

// New elements read back their creation values; unknown ones give each getter's default.
TEST_F(LayerBuiltinsTest, BackgroundAndSpriteGetterTable)
{
    double l = Real("layer_create", {R(0)});
    double bg = Real("layer_background_create", {R(l), R(6)});
    double sp = Real("layer_sprite_create", {R(l), R(12), R(-3), R(9)});
    // created is the value right after creation, and unknown is the answer for an id that no
    // element has.
    struct Row
    {
        const char* name;
        double created;
        double unknown;
    };
    // The defaults for an unknown id are not simply zero: scale reads 1, and sprite or index reads
    // -1. The untouched blend has all 32 bits set, which the background getter gives as the signed
    // -1 and the sprite getter as the unsigned 4294967295.
    std::vector<std::pair<double, std::vector<Row>>> groups = {
        {bg,
         {{"layer_background_get_visible", 1, 1},
          {"layer_background_get_sprite", 6, -1},
          {"layer_background_get_htiled", 0, 0},
          {"layer_background_get_vtiled", 0, 0},
          {"layer_background_get_xscale", 1, 1},
          {"layer_background_get_yscale", 1, 1},
          {"layer_background_get_stretch", 0, 0},
          {"layer_background_get_blend", -1, 0},
          {"layer_background_get_alpha", 1, 0},
          {"layer_background_get_index", 0, -1},
          {"layer_background_get_speed", 1, 0}}},
        {sp,
         {{"layer_sprite_get_sprite", 9, -1},
          {"layer_sprite_get_index", 0, -1},
          {"layer_sprite_get_speed", 1, 0},
          {"layer_sprite_get_xscale", 1, 1},
          {"layer_sprite_get_yscale", 1, 1},
          {"layer_sprite_get_angle", 0, 0},
          {"layer_sprite_get_blend", 4294967295.0, 0},
          {"layer_sprite_get_alpha", 1, 0},
          {"layer_sprite_get_x", 12, 0},
          {"layer_sprite_get_y", -3, 0}}},
    };
    for (auto& [id, rows] : groups) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(Real(row.name, {R(id)}), row.created);
            EXPECT_EQ(Real(row.name, {R(987654)}), row.unknown);
        }
    }
    // A background getter given a sprite element treats it as not found.
    EXPECT_EQ(Real("layer_background_get_sprite", {R(sp)}), -1);
    // The exists calls check the type as well as the layer, so a sprite element on the right layer
    // is still not a background.
    EXPECT_EQ(Real("layer_background_exists", {R(l), R(sp)}), 0);
    EXPECT_EQ(Real("layer_sprite_exists", {R(l), R(sp)}), 1);
}

TEST_F(LayerBuiltinsTest, BackgroundAndSpriteSetters)
{
    double l = Real("layer_create", {R(0)});
    double bg = Real("layer_background_create", {R(l), R(6)});
    double sp = Real("layer_sprite_create", {R(l), R(0), R(0), R(1)});
    // change and sprite both end up in the value that layer_background_get_sprite reads.
    Call("layer_background_change", {R(bg), R(8)});
    EXPECT_EQ(Real("layer_background_get_sprite", {R(bg)}), 8);
    Call("layer_background_sprite", {R(bg), R(2)});
    EXPECT_EQ(Real("layer_background_get_sprite", {R(bg)}), 2);
    Call("layer_background_blend", {R(bg), R(0x00FF00)});
    EXPECT_EQ(Real("layer_background_get_blend", {R(bg)}), 0x00FF00);
    Call("layer_background_htiled", {R(bg), B(1)});
    EXPECT_EQ(Real("layer_background_get_htiled", {R(bg)}), 1);
    // Setter results are no sign of success: layer_sprite_index returns 0 and layer_sprite_x
    // returns -1, although both values are stored. The getter is what shows that the write took
    // place.
    EXPECT_EQ(Real("layer_sprite_index", {R(sp), R(2.5)}), 0);
    EXPECT_EQ(Real("layer_sprite_get_index", {R(sp)}), 2.5);
    EXPECT_EQ(Real("layer_sprite_x", {R(sp), R(4)}), -1);
    EXPECT_EQ(Real("layer_sprite_get_x", {R(sp)}), 4);
    EXPECT_EQ(Error("layer_sprite_x", {R(sp), R(1), R(2)}), "layer_sprite_x() - wrong number of arguments");
    // Destroying does not check the type.
    Call("layer_sprite_destroy", {R(bg)});
    EXPECT_EQ(Real("layer_background_exists", {R(l), R(bg)}), 0);
}

TEST_F(LayerBuiltinsTest, DestroyingTheLastElementOfAnAutomaticLayerDestroysIt)
{
    CRoomLayer* autoLayer = Layer_CreateAuto(room, 3);
    // The id is copied out first, because destroying the sprite also destroys the layer and leaves
    // autoLayer pointing at nothing usable.
    int32_t layerId = autoLayer->m_id;
    double sp = Real("layer_sprite_create", {R(layerId), R(0), R(0), R(1)});
    Call("layer_sprite_destroy", {R(sp)});
    EXPECT_EQ(Layer_FindById(room, layerId), nullptr);
}

// ---- tile data words ----------------------------------------------------------------------------------------------

TEST_F(LayerBuiltinsTest, TileWordTruthTable)
{
    // Arguments are kept as plain doubles and turned into fresh values for each row, since Call
    // frees what it is given.
    struct Row
    {
        const char* name;
        std::vector<double> args;
        double expected;
    };
    // Tile index 5 with mirror and flip set but not rotate, so a getter that looked at the wrong
    // bit would give a different answer. A word with only TILE_MIRROR still counts as empty, as
    // just the index decides that. For the flags, 0.5 is off and 0.51 is on.
    const double word = static_cast<double>(TILE_MIRROR | TILE_FLIP | 5);
    std::vector<Row> rows = {
        {"tile_get_empty", {static_cast<double>(TILE_MIRROR)}, 1},
        {"tile_get_empty", {7}, 0},
        {"tile_get_index", {word}, 5},
        {"tile_get_mirror", {word}, 1},
        {"tile_get_flip", {word}, 1},
        {"tile_get_rotate", {word}, 0},
        {"tile_set_index", {word, 7}, static_cast<double>(TILE_MIRROR | TILE_FLIP | 7)},
        {"tile_set_empty", {word}, static_cast<double>(TILE_MIRROR | TILE_FLIP)},
        {"tile_set_flip", {word, 0.5}, static_cast<double>(TILE_MIRROR | 5)},
        {"tile_set_flip", {5, 0.51}, static_cast<double>(TILE_FLIP | 5)},
        {"tile_set_mirror", {word, 0}, static_cast<double>(TILE_FLIP | 5)},
        {"tile_set_rotate", {5, 1}, static_cast<double>(TILE_ROTATE | 5)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<RValue> args;
        for (double d : row.args)
            args.push_back(R(d));
        EXPECT_EQ(Real(row.name, args), row.expected);
    }
    EXPECT_EQ(Error("tile_get_index", {R(1), R(2)}), "tilemap_tile_get_index() - wrong number of arguments");
    EXPECT_EQ(Error("tile_set_index", {R(1), R(2), R(3)}), "tile_set_index() - wrong number of arguments");
}

// ---- tilemaps -----------------------------------------------------------------------------------------------------

class TilemapBuiltinsTest : public LayerBuiltinsTest
{
protected:
    double layerId = -1;
    double map = -1;

    // The tileset must be registered before a map refers to it as number 2. Ten by ten cells of 16
    // pixels make a map of 160 by 160 pixels with its corner at (0, 0).
    void SetUp() override
    {
        LayerBuiltinsTest::SetUp();
        LayerTilesetInfo info;
        info.tileWidth = 16;
        info.tileHeight = 16;
        info.tileCount = 10;
        tilesets[2] = info;
        layerId = Real("layer_create", {R(0), Str("Ground")});
        map = Real("layer_tilemap_create", {R(layerId), R(0), R(0), R(2), R(10), R(10)});
    }
};

TEST_F(TilemapBuiltinsTest, CellsAtPixelsFollowTheLayerOffset)
{
    Call("layer_x", {R(layerId), R(8)});
    struct Row
    {
        double x;
        double column;
    };
    // With the layer moved right by 8, the column is (x - 8) / 16 rounded down. Pixel 8 is the
    // first of column 0, 167.9 gives 9.99 and so column 9, and 168 would be column 10, which is
    // outside and reads as -1.
    for (Row row : {Row{7, -1}, Row{8, 0}, Row{167.9, 9}, Row{168, -1}}) {
        SCOPED_TRACE(row.x);
        EXPECT_EQ(Real("tilemap_get_cell_x_at_pixel", {R(map), R(row.x), R(0)}), row.column);
    }
    EXPECT_EQ(Real("tilemap_get_cell_y_at_pixel", {R(map), R(8), R(33)}), 2);
    // Pixel (40, 20) is column (40 - 8) / 16 = 2 and row 20 / 16 = 1, since only x has an offset.
    // That is why the plain tilemap_get below looks at cell (2, 1).
    EXPECT_EQ(Real("tilemap_set_at_pixel", {R(map), R(4), R(40), R(20)}), 1);
    EXPECT_EQ(Real("tilemap_get", {R(map), R(2), R(1)}), 4);
    EXPECT_EQ(Real("tilemap_get_at_pixel", {R(map), R(40), R(20)}), 4);
    // Pixel 500 would be column 30 of 10, so the write is refused and reports 0.
    EXPECT_EQ(Real("tilemap_set_at_pixel", {R(map), R(4), R(500), R(20)}), 0);
}

TEST_F(TilemapBuiltinsTest, SetChecksTheMaskedIndexButStoresTheWholeWord)
{
    // With bit 31 masked off the index is 3, which fits the 10 tiles, but the cell must keep that
    // bit and read back as the same positive number.
    double bit31 = static_cast<double>(0x80000003u);
    EXPECT_EQ(Real("tilemap_set", {R(map), R(bit31), R(1), R(1)}), 1);
    EXPECT_EQ(Real("tilemap_get", {R(map), R(1), R(1)}), bit31);
    EXPECT_EQ(Real("tilemap_set", {R(map), R(12), R(0), R(0)}), 0); // index 12 of 10 tiles
    EXPECT_NE(Log().find("tilemap_set() - tile index outside tile set size\n"), std::string::npos);
    // A mask of 3 changes what the size check sees: 14 & 3 = 2 is accepted, although 14 alone
    // would be beyond the tileset. The cell still stores 14.
    Call("tilemap_set_mask", {R(map), R(3)});
    EXPECT_EQ(Real("tilemap_get_mask", {R(map)}), 3);
    EXPECT_EQ(Real("tilemap_set", {R(map), R(14), R(0), R(0)}), 1); // checks as 2
    EXPECT_EQ(Real("tilemap_get", {R(map), R(0), R(0)}), 14);
    EXPECT_EQ(Real("tilemap_set", {R(map), R(1), R(10), R(0)}), 0); // outside, silent
    EXPECT_EQ(Real("tilemap_get", {R(map), R(-1), R(0)}), -1);
}

// tile_set_index does not mask its index, so a word may carry bits above the index field; a write checks the
// masked index, and nothing reads past the tileset.
TEST_F(TilemapBuiltinsTest, AnUnmaskedIndexNeverReachesPastTheTileset)
{
    // Each bit below the top one is set here, the largest value an int32 can hold, so the cast in
    // the next check does not overflow.
    double word = Real("tile_set_index", {R(0), R(0x7FFFFFFF)});
    EXPECT_EQ(static_cast<uint32_t>(static_cast<int32_t>(word)), 0x7FFFFFFFu);
    EXPECT_EQ(Real("tilemap_set", {R(map), R(word), R(0), R(0)}), 0);
    EXPECT_EQ(Real("tilemap_set_at_pixel", {R(map), R(word), R(0), R(0)}), 0);
    // Both refused writes must leave the cell as it was, which is 0 in a new map.
    EXPECT_EQ(Real("tilemap_get", {R(map), R(0), R(0)}), 0);
    EXPECT_EQ(Real("draw_tile", {R(2), R(word), R(0), R(0), R(0)}), -1);
    EXPECT_NE(Log().find("draw_tile() - tile index outside tile set count\n"), std::string::npos);
}

// A width of 0 is raised to 1, so column 0 survives with its 5 in row 3, while the 6 in column 1
// is dropped and that column then reads as outside. The height is not affected.
TEST_F(TilemapBuiltinsTest, ResizingKeepsTheFirstColumn)
{
    Call("tilemap_set", {R(map), R(5), R(0), R(3)});
    Call("tilemap_set", {R(map), R(6), R(1), R(3)});
    Call("tilemap_set_width", {R(map), R(0)});
    EXPECT_EQ(Real("tilemap_get_width", {R(map)}), 1);
    EXPECT_EQ(Real("tilemap_get_height", {R(map)}), 10);
    EXPECT_EQ(Real("tilemap_get", {R(map), R(0), R(3)}), 5);
    EXPECT_EQ(Real("tilemap_get", {R(map), R(1), R(0)}), -1);
    Call("tilemap_clear", {R(map), R(7)});
    // Row 9 is the last one, so this shows that clearing fills the resized map to its end.
    EXPECT_EQ(Real("tilemap_get", {R(map), R(0), R(9)}), 7);
}

TEST_F(TilemapBuiltinsTest, CreateRefusesSizesWithoutCellsOrBeyondRange)
{
    // Each pair catches a different shortcut. The product of -4 and -4 is a harmless looking 16,
    // so the sides have to be checked singly, and 70000 times 70000 is 4.9 billion cells, more
    // than an int32 can count.
    for (auto size : {std::pair<double, double>{0, 5}, {5, -1}, {-4, -4}, {70000, 70000}}) {
        SCOPED_TRACE(size.first);
        EXPECT_EQ(Real("layer_tilemap_create", {R(layerId), R(0), R(0), R(2), R(size.first), R(size.second)}), -1);
    }
    EXPECT_NE(Log().find("layer_tilemap_create() - invalid tilemap size"), std::string::npos);
    // An unknown layer raises an error here, unlike a bad size, which is logged and answered with
    // -1.
    EXPECT_EQ(Error("layer_tilemap_create", {R(999), R(0), R(0), R(2), R(1), R(1)}),
              "layer_tilemap_create() - could not find specified layer in current room\n");
}

TEST_F(TilemapBuiltinsTest, MissingTilemapsAndGlobalMask)
{
    EXPECT_EQ(Real("tilemap_clear", {R(4242), R(0)}), -1);
    // Clearing an unknown map is silent, whereas reading from one writes a log line.
    EXPECT_EQ(Log().find("tilemap_clear"), std::string::npos);
    EXPECT_EQ(Real("tilemap_get", {R(4242), R(0), R(0)}), -1);
    EXPECT_NE(Log().find("tilemap_get() - couldn't find specified tilemap\n"), std::string::npos);
    EXPECT_EQ(Real("tilemap_get_global_mask", {R(1), R(2)}), 0x7FFFFFFF); // arguments ignored
    Call("tilemap_set_global_mask", {R(1)});
    EXPECT_EQ(Real("tilemap_set", {R(map), R(2), R(0), R(0)}), 1); // 2 & 1 = 0 fits
    // Layer_Init puts the global mask back to its default, and the map made in SetUp is still
    // usable after it.
    Layer_Init();
    EXPECT_EQ(Real("tilemap_get_global_mask", {}), 0x7FFFFFFF);
    EXPECT_EQ(Real("tilemap_get_tile_width", {R(map)}), 16);
    // Changing the tileset does not check that number 77 exists. The error comes later, from the
    // calls that need the tile size.
    Call("tilemap_tileset", {R(map), R(77)});
    EXPECT_EQ(Error("tilemap_get_tile_height", {R(map)}),
              "tilemap_get_tile_height() - could not find tileset for this map");
    EXPECT_EQ(Error("tilemap_get_at_pixel", {R(map), R(0), R(0)}),
              "tilemap_get_at_pixel() - could not find tileset for this map");
}

// Every refusal here returns -1, so the log is what separates the causes: an unknown tileset, an
// index past the last tile, or an unknown map.
TEST_F(TilemapBuiltinsTest, DrawingBuiltinsReportWhatTheyCannotDraw)
{
    EXPECT_EQ(Real("draw_tile", {R(99), R(1), R(0), R(0), R(0)}), -1);
    EXPECT_NE(Log().find("draw_tile() - couldn't find specified tilemap\n"), std::string::npos);
    EXPECT_EQ(Real("draw_tile", {R(2), R(10), R(0), R(0), R(0)}), -1); // 10 tiles: index 10 is outside
    EXPECT_NE(Log().find("draw_tile() - tile index outside tile set count\n"), std::string::npos);
    // The empty tile also returns -1, so an unchanged log length is the proof that it was not
    // refused. The extreme frame and coordinates must not add a message either.
    size_t refusals = Log().size();
    EXPECT_EQ(Real("draw_tile", {R(2), R(0), R(-5), R(1e30), R(-1e30)}), -1); // the empty tile is not refused
    EXPECT_EQ(Log().size(), refusals);
    EXPECT_EQ(Real("draw_tilemap", {R(4242), R(0), R(0)}), -1);
    EXPECT_NE(Log().find("draw_tilemap() - couldn't find specified tilemap\n"), std::string::npos);
}

// The map is found only when both layer and element match. An unknown element on the right layer
// and a known map on an unknown layer both give 0.
TEST_F(TilemapBuiltinsTest, TilemapElementsAreFoundByLayer)
{
    EXPECT_EQ(Real("layer_tilemap_exists", {R(layerId), R(map)}), 1);
    EXPECT_EQ(Real("layer_tilemap_exists", {R(layerId), R(31337)}), 0);
    EXPECT_EQ(Real("layer_tilemap_exists", {Str("nowhere"), R(map)}), 0);
    EXPECT_NE(Log().find("layer_tilemap_exists() - specified tilemap not found\n"), std::string::npos);
    EXPECT_EQ(Real("layer_tilemap_get_id", {R(layerId)}), -1); // created maps carry no name
    Call("layer_tilemap_destroy", {R(map)});
    EXPECT_EQ(Real("layer_tilemap_exists", {R(layerId), R(map)}), 0);
}

// ---- tile elements ------------------------------------------------------------------------------------------------

TEST_F(LayerBuiltinsTest, TileElements)
{
    double l = Real("layer_create", {R(0)});
    // After the layer and position (5, 6) comes the sprite, then the four region values 16, 32, 8
    // and 9, which layer_tile_get_region gives back in the same order.
    double t = Real("layer_tile_create", {R(l), R(5), R(6), R(2), R(16), R(32), R(8), R(9)});
    EXPECT_EQ(Real("layer_tile_get_visible", {R(t)}), 1);
    EXPECT_EQ(Real("layer_tile_get_xscale", {R(t)}), 1);
    EXPECT_EQ(Real("layer_tile_get_alpha", {R(t)}), 1);
    EXPECT_EQ(Real("layer_tile_get_blend", {R(t)}), 4294967295.0);
    EXPECT_EQ(Array("layer_tile_get_region", {R(t)}), (std::vector<double>{16, 32, 8, 9}));
    // An unknown element gives the plain number -1 and not an array, so this is read with Real.
    EXPECT_EQ(Real("layer_tile_get_region", {R(55555)}), -1);
    Call("layer_tile_visible", {R(t), R(0)});
    EXPECT_EQ(Real("layer_tile_get_visible", {R(t)}), 0);
    // Visibility here does not round: 0.3 is not zero and turns the tile on, while the flag in a
    // tile word would take it as off.
    Call("layer_tile_visible", {R(t), R(0.3)});
    EXPECT_EQ(Real("layer_tile_get_visible", {R(t)}), 1);
    // The colour is cut to a whole number, so 255.7 is stored as 255 and not rounded up to 256.
    Call("layer_tile_blend", {R(t), R(255.7)});
    EXPECT_EQ(Real("layer_tile_get_blend", {R(t)}), 255);
    // With one argument the call accepts an element of another type, here a sprite. With a layer
    // in front it checks the type too, so the same sprite gives 0 and the tile gives 1.
    double s = Real("layer_sprite_create", {R(l), R(0), R(0), R(1)});
    EXPECT_EQ(Real("layer_tile_exists", {R(s)}), 1);
    EXPECT_EQ(Real("layer_tile_exists", {R(l), R(s)}), 0);
    EXPECT_EQ(Real("layer_tile_exists", {R(l), R(t)}), 1);
    EXPECT_EQ(Error("layer_tile_x", {R(t), R(1), R(2)}), "\"layer_tile_x\"() - wrong number of arguments");
    EXPECT_EQ(Error("layer_tile_exists", {}), "layer_tile_exists() - takes one or two parameters");
    // A missing layer gives -1 and a log line here, while layer_tilemap_create raises an error for
    // the same mistake.
    EXPECT_EQ(Real("layer_tile_create", {R(999), R(0), R(0), R(0), R(0), R(0), R(1), R(1)}), -1);
    EXPECT_NE(Log().find("layer_tile_create() - could not find specified layer in current room\n"), std::string::npos);
}

// A create whose argument cannot be read raises before an element is taken: a script that catches the error and
// tries again does not drain the element pools, and nothing is left on the layer.
TEST_F(LayerBuiltinsTest, ARefusedCreateArgumentTakesNoElementFromItsPool)
{
    double l = Real("layer_create", {R(0)});
    // The arguments are ready-made values and not doubles, because each case needs a string in the
    // place of the sprite or tileset number. type selects the pool to watch.
    struct Case
    {
        const char* name;
        uint32_t type;
        std::vector<RValue> args;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"layer_tile_create", LAYER_ELEMENT_TILE, {R(l), R(0), R(0), Str("tiles"), R(0), R(0), R(1), R(1)}});
    cases.push_back({"layer_sprite_create", LAYER_ELEMENT_SPRITE, {R(l), R(0), R(0), Str("sprite")}});
    cases.push_back({"layer_background_create", LAYER_ELEMENT_BACKGROUND, {R(l), Str("back")}});
    for (Case& c : cases) {
        LayerPoolStats before = Layer_PoolStats(static_cast<int32_t>(c.type));
        EXPECT_FALSE(Error(c.name, c.args).empty()) << c.name; // a string where a number belongs
        LayerPoolStats after = Layer_PoolStats(static_cast<int32_t>(c.type));
        // Allocated minus free is the number of elements in use. Comparing that difference lets a
        // pool grow without failing the test, as long as no element was handed out and kept.
        EXPECT_EQ(after.allocated - after.freeCount, before.allocated - before.freeCount) << c.name;
    }
    // The three failed calls used the same valid layer, so an element attached before its
    // arguments were read would show up in this list.
    EXPECT_TRUE(Array("layer_get_all_elements", {R(l)}).empty());
}

} // namespace
