// The tunnel's grid, its view following the players, its draw pass, and the background's band pattern.
#include <cmath>

#include "DrawRecorder.h"
#include "GameWorldFixture.h"

using game::Value;

namespace {

class TunnelTest : public GameWorldTest
{
protected:
    void SetUp() override
    {
        GameWorldTest::SetUp();
        tunnel = Create(obj_tunnel, 0, 0);
        ASSERT_NE(tunnel, nullptr);
        d.SetGlobal("difficulty", 1);
        d.SetGlobal("player_count", 1);
        d.SetGlobal("last_player_x", 0);
    }
    std::vector<DrawRecorder::Primitive> DrawTunnel()
    {
        DrawRecorder rec;
        qil_Object_obj_tunnel_Draw_0(tunnel, tunnel);
        return rec.Primitives();
    }
    CInstance* tunnel = nullptr;
};

} // namespace

TEST_F(TunnelTest, TheGridHasARingPerSixtyFourUnitsAndALinePerCorner)
{
    struct Case
    {
        double sides;
        size_t perRing; // vertices of a ring, and the number of lengthwise lines
    };
    const Case cases[] = {{3, 4}, {8, 9}, {12.5, 13}, {13, 14}, {13.00001, 14}, {13.5, 0}, {14, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sides);
        d.SetGlobal("tunnel_sides", c.sides);
        auto prims = DrawTunnel();
        if (c.perRing == 0) {
            EXPECT_TRUE(prims.empty());
            continue;
        }
        ASSERT_EQ(prims.size(), 19 + c.perRing);
        for (size_t i = 0; i < 19; ++i) {
            EXPECT_EQ(prims[i].kind, 3);
            EXPECT_EQ(prims[i].vertices.size(), c.perRing);
        }
        for (size_t i = 19; i < prims.size(); ++i)
            EXPECT_EQ(prims[i].vertices.size(), 19u);
    }
}

TEST_F(TunnelTest, TheRingsScrollWithTheOffsetAndFadeWithDepth)
{
    for (double offset : {0.0, 32.0, 64.0 + 32.0}) {
        SCOPED_TRACE(offset);
        d.SetVariable(tunnel, "tunnel_offset", offset);
        auto prims = DrawTunnel();
        ASSERT_EQ(prims.size(), 28u);
        const double d0 = -128 - std::fmod(offset, 64);
        // Each ring has one alpha, the fade of its depth; the lengthwise lines change it from vertex to vertex.
        for (size_t i = 0; i < 19; ++i)
            EXPECT_NEAR(prims[i].alphas.front(), 1 - (d0 + 64 * i + 128) / 1152, 1e-9);
        EXPECT_NEAR(prims[19].alphas.front(), 1 - (d0 + 128) / 1152, 1e-9);
        EXPECT_NEAR(prims[19].alphas.back(), 1 - (d0 + 64 * 18 + 128) / 1152, 1e-9);
        // The nearest ring's vertex on direction 0 is the projected polygon corner at its depth.
        Value corner = NEW(Coords, 0, d0, 0, true, false);
        EXPECT_NEAR(prims[0].vertices[0].first, corner.Get(VAR_NAME(x)).Real(), 1e-3);
        EXPECT_NEAR(prims[0].vertices[0].second, corner.Get(VAR_NAME(y)).Real(), 1e-3);
    }
}

TEST_F(TunnelTest, EachShipGetsAnArrowheadOnTheWall)
{
    CInstance* ship = Create(obj_player, 30, 16);
    ASSERT_NE(ship, nullptr);
    d.SetGlobal("tunnel_sides", 14);
    auto prims = DrawTunnel();
    ASSERT_EQ(prims.size(), 2u); // the arrow, then the ship's own model from the draw pass
    ASSERT_EQ(prims[0].vertices.size(), 5u);
    EXPECT_EQ(prims[0].alphas.front(), 0.5);
    Value nose = NEW(Coords, 30, 24, 0);
    EXPECT_NEAR(prims[0].vertices[0].first, nose.Get(VAR_NAME(x)).Real(), 1e-3);
    EXPECT_NEAR(prims[0].vertices[0].second, nose.Get(VAR_NAME(y)).Real(), 1e-3);
    EXPECT_EQ(prims[0].vertices[0], prims[0].vertices[4]);
}

TEST_F(TunnelTest, TheViewFollowsThePlayers)
{
    struct Case
    {
        double viewRot, shipX;
        double expected;
    };
    // Past 256 it is not wrapped; below 0 it is.
    const Case cases[] = {{0.5, 250, 255.6875}, {250, 10, 252}, {10, 10, 10}};
    CInstance* ship = Create(obj_player, 0, 16);
    for (const Case& c : cases) {
        d.SetVariable(ship, "x", c.shipX);
        d.SetGlobal("view_rot", c.viewRot);
        qil_Object_obj_tunnel_Step_0(tunnel, tunnel);
        EXPECT_NEAR(d.Global("view_rot").Real(), c.expected, 1e-9) << c.viewRot << " " << c.shipX;
    }
    // Half the speed twice closes what full speed closes once.
    d.SetVariable(ship, "x", 100);
    d.SetGlobal("view_rot", 0);
    d.SetGlobal("game_speed", 0.5);
    const double offset = Real(tunnel, "tunnel_offset");
    qil_Object_obj_tunnel_Step_0(tunnel, tunnel);
    qil_Object_obj_tunnel_Step_0(tunnel, tunnel);
    EXPECT_NEAR(d.Global("view_rot").Real(), 100 * 0.125, 1e-9);
    EXPECT_DOUBLE_EQ(Real(tunnel, "tunnel_offset"), offset + 8);
    // No ship: the view turns toward the last ship's place.
    CALL_BUILTIN(instance_destroy)(d.Variable(ship, "id"));
    d.SetGlobal("game_speed", 1);
    d.SetGlobal("last_player_x", 64);
    d.SetGlobal("view_rot", 0);
    qil_Object_obj_tunnel_Step_0(tunnel, tunnel);
    EXPECT_NEAR(d.Global("view_rot").Real(), 8, 1e-9);
}

TEST_F(TunnelTest, TwoShipsOnOppositeSidesHalveTheFollowRate)
{
    d.SetGlobal("player_count", 2);
    Create(obj_player, 0, 16);
    Create(obj_player, 128, 16);
    d.SetGlobal("view_rot", 0);
    EXPECT_EQ(ErrorOf([&] { qil_Object_obj_tunnel_Step_0(tunnel, tunnel); }), "");
    // Midpoint 64, rate 0.0625.
    EXPECT_NEAR(d.Global("view_rot").Real(), 4, 1e-9);
}

TEST_F(TunnelTest, TheShakeMovesTheViewAndTheSwayFollowsTheClock)
{
    // At 2048 ms the sway is sin(2048 / 1024) = sin 2 = 0.9092974268256817.
    d.SetCurrentTime(2048);
    d.SetGlobal("shake", -0.25);
    qil_Object_obj_tunnel_Step_0(tunnel, tunnel);
    EXPECT_EQ(d.Global("view_x").Real(), 0);
    EXPECT_NEAR(d.Global("view_y").Real(), 32.90929742682568, 1e-9);
    d.SetGlobal("tunnel_sides", 3);
    d.SetGlobal("shake", 16);
    d.SetGlobal("level", 3);
    double spread = 0;
    for (int i = 0; i < 50; ++i) {
        qil_Object_obj_tunnel_Step_0(tunnel, tunnel);
        const double vx = d.Global("view_x").Real(), vy = d.Global("view_y").Real() - 12.909297426825681;
        EXPECT_LE(std::fabs(vx), 6);
        EXPECT_LE(std::fabs(vy), 6);
        spread = std::max(spread, std::fabs(vx));
    }
    EXPECT_GT(spread, 1); // amplitude sqrt(16) x (1 + 3/6) = 6
}

TEST_F(TunnelTest, TheDrawPassRunsVisibleModelsFarthestFirst)
{
    d.SetGlobal("tunnel_sides", 14);
    CInstance* near = Create(obj_playerbullet, 0, 100);
    CInstance* far = Create(obj_playerbullet, 64, 500);
    CInstance* middle = Create(obj_playerbullet, 128, 300);
    CInstance* hidden = Create(obj_playerbullet, 192, 400);
    d.SetVariable(hidden, "visible", false);
    auto prims = DrawTunnel();
    ASSERT_EQ(prims.size(), 3u);
    CInstance* order[] = {far, middle, near};
    for (size_t i = 0; i < 3; ++i) {
        Value tail = NEW(Coords, Real(order[i], "x"), Real(order[i], "y") - 16, 0);
        EXPECT_NEAR(prims[i].vertices[0].first, tail.Get(VAR_NAME(x)).Real(), 1e-3) << i;
        EXPECT_NEAR(prims[i].vertices[0].second, tail.Get(VAR_NAME(y)).Real(), 1e-3) << i;
    }
}

// The grid's surface is laid over the frame once, after the grid and before the models, tinted in the light colour
// at seven eighths of the tunnel's alpha, and the drawing alpha is back to 1 for the models.
TEST_F(TunnelTest, TheGridIsLaidOverTheFrameTintedAndFaded)
{
    d.SetGlobal("tunnel_sides", 8);
    d.SetGlobal("color_light", 0x123456);
    d.SetVariable(tunnel, "tunnel_alpha", 0.5);
    Create(obj_playerbullet, 0, 100);
    DrawRecorder rec;
    qil_Object_obj_tunnel_Draw_0(tunnel, tunnel);
    auto laid = rec.Named("draw_surface_ext");
    ASSERT_EQ(laid.size(), 1u);
    EXPECT_EQ(laid[0].args, (std::vector<double>{Real(tunnel, "surf"), 0, 0, 1, 1, 0, 0x123456, 0.4375}));
    const auto& calls = rec.Calls();
    size_t at = 0, lastGridEnd = 0, firstModel = calls.size();
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].name == "draw_surface_ext") at = i;
        if (calls[i].name == "draw_primitive_end" && at == 0) lastGridEnd = i;
        if (calls[i].name == "draw_primitive_begin" && at != 0 && firstModel == calls.size()) firstModel = i;
    }
    EXPECT_GT(at, lastGridEnd);
    EXPECT_LT(at, firstModel);
    ASSERT_LT(firstModel, calls.size()); // the bullet's model is drawn
    double alpha = -1;
    for (size_t i = 0; i < at; ++i)
        if (calls[i].name == "draw_set_alpha") alpha = calls[i].args.at(0);
    EXPECT_EQ(alpha, 1);
}

TEST_F(TunnelTest, ALostSurfaceIsMadeAgainAndRecreateReplacesIt)
{
    const Value first = d.Variable(tunnel, "surf");
    EXPECT_TRUE(CALL_BUILTIN(surface_exists)(first).Bool());
    CALL_METHOD(d.Variable(tunnel, "recreate_surface"))();
    const Value second = d.Variable(tunnel, "surf");
    EXPECT_TRUE(CALL_BUILTIN(surface_exists)(second).Bool());
    EXPECT_FALSE(CALL_BUILTIN(surface_exists)(first).Bool() && first != second);
    CALL_BUILTIN(surface_free)(second);
    DrawTunnel();
    EXPECT_TRUE(CALL_BUILTIN(surface_exists)(d.Variable(tunnel, "surf")).Bool());
}

// ---- background ----

namespace {

class BackgroundTest : public GameWorldTest
{
protected:
    void SetUp() override
    {
        GameWorldTest::SetUp();
        bg = Create(obj_background, 0, 0);
        ASSERT_NE(bg, nullptr);
    }
    // Bands of one set: each is two triangles.
    size_t Bands(const char* method, double sense)
    {
        DrawRecorder rec;
        CALL_METHOD(d.Variable(bg, method))(sense);
        auto v = rec.Named("draw_vertex");
        EXPECT_EQ(v.size() % 6, 0u);
        return v.size() / 6;
    }
    CInstance* bg = nullptr;
};

} // namespace

TEST_F(BackgroundTest, EachSetCoversTheRoomWithBandsTwoCellsApart)
{
    // A room 426 x 240, cells of 90, lean of 2 cells: the loop runs while n < (size + 90 - s k) / 90 + 2.
    struct Case
    {
        const char* method;
        double start, sense;
        size_t bands;
    };
    const Case cases[] = {{"draw_ver_line", 0, 1, 5},  {"draw_ver_line", 45, 1, 5}, {"draw_ver_line", 45, -1, 6},
                          {"draw_hor_line", 0, 1, 4},  {"draw_hor_line", 89, 1, 4}, {"draw_hor_line", 89, -1, 5}};
    for (const Case& c : cases) {
        d.SetVariable(bg, "startpoint", c.start);
        EXPECT_EQ(Bands(c.method, c.sense), c.bands) << c.method << " " << c.start << " " << c.sense;
    }
    // The first vertical band of sense 1 at startpoint 0 starts at x0 = -180 and leans two cells to the left.
    d.SetVariable(bg, "startpoint", 0);
    DrawRecorder rec;
    CALL_METHOD(d.Variable(bg, "draw_ver_line"))(1);
    auto v = rec.Named("draw_vertex");
    ASSERT_GE(v.size(), 6u);
    const double expected[6][2] = {{-180, 0}, {-270, 0}, {-450, 240}, {-180, 0}, {-360, 240}, {-450, 240}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].args[0], expected[i][0]) << i;
        EXPECT_EQ(v[i].args[1], expected[i][1]) << i;
    }
}

TEST_F(BackgroundTest, ThePatternWrapsEveryCellAndTogglesTheInversion)
{
    for (int i = 0; i < 179; ++i)
        qil_Object_obj_background_Step_2(bg, bg);
    EXPECT_FALSE(d.Variable(bg, "flashing").Bool());
    qil_Object_obj_background_Step_2(bg, bg);
    EXPECT_TRUE(d.Variable(bg, "flashing").Bool());
    EXPECT_NEAR(Real(bg, "startpoint"), 0, 1e-9);
    for (int i = 0; i < 180; ++i)
        qil_Object_obj_background_Step_2(bg, bg);
    EXPECT_FALSE(d.Variable(bg, "flashing").Bool());
    // Within the epsilon of the cell counts as reaching it; at speed 0 nothing moves.
    d.SetVariable(bg, "startpoint", 90 - 0.5 - 0.000005);
    qil_Object_obj_background_Step_2(bg, bg);
    EXPECT_LT(Real(bg, "startpoint"), 0);
    EXPECT_TRUE(d.Variable(bg, "flashing").Bool());
    d.SetGlobal("game_speed", 0);
    d.SetVariable(bg, "startpoint", 30);
    qil_Object_obj_background_Step_2(bg, bg);
    EXPECT_EQ(Real(bg, "startpoint"), 30);
}

TEST_F(BackgroundTest, TheTypeChoosesTheSetsAndTheInversion)
{
    struct Case
    {
        double type;
        bool flashing;
        size_t vertices; // at startpoint 0 in the 426 x 240 room: vertical sets 5 bands, horizontal sets 4
        size_t rectangles;
    };
    const Case cases[] = {{0, true, 6 * (4 + 4 + 5 + 5), 0}, {1, true, 6 * (5 + 5 + 4), 1}, {1, false, 6 * (5 + 5 + 4), 0},
                          {2, true, 6 * (4 + 4 + 5), 1},     {7, true, 0, 0}};
    for (const Case& c : cases) {
        d.SetVariable(bg, "type", c.type);
        d.SetVariable(bg, "flashing", c.flashing);
        DrawRecorder rec;
        qil_Object_obj_background_Draw_0(bg, bg);
        EXPECT_EQ(rec.Named("draw_vertex").size(), c.vertices) << c.type;
        EXPECT_EQ(rec.Named("draw_rectangle").size(), c.rectangles) << c.type;
        ASSERT_EQ(rec.Primitives().size(), 1u);
        EXPECT_EQ(rec.Primitives()[0].kind, 4);
    }
}
