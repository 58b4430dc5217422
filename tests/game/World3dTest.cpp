// The tunnel projection, the 3D drawing routines, the saucer model and the 3D parent's direction wrap.
#include <cmath>

#include "DrawRecorder.h"
#include "GameWorldFixture.h"
#include "library/MathFunctions.h"

using game::Value;

namespace {

// Checks how a direction, a depth and a height in the tunnel become a point on the screen, and how
// the drawing scripts use that point. The table below drives Coords itself; later tests record the
// built-in drawing calls and compare them with Coords or with a plain vertex at the expected
// place. The projection also depends on the view, twist and curve globals, so these are set before
// a Coords is made. The last tests run the 3D parent's own step and draw events.
struct CoordsCase
{
    const char* what;
    // Direction, depth and height. 256 units of direction make a full turn, depth 0 is drawn at
    // full size, and height rises from the wall towards the tunnel's axis.
    double px, py, pz;
    // Picks the circle through the middles of the sides instead of the one through the corners.
    bool onFace;
    double sides, rot, vx, vy, twist, curve;
    bool inTunnel;
    // Expected, for a 256 x 256 room (centre 128, 128); the test moves them to the room's centre.
    double x, y, dir, scale;
};

// With eight sides a side's middle lies at this share of the corner radius: 112 * 0.92388 is about
// 103.5.
constexpr double kCos8 = 0.92387953251128674; // cos(pi / 8)

// The size factor is (1152 - depth) / (8 * (depth + 144)), and the scale member holds it minus 1.
// Depth 0 gives 1152 / 1152 = 1, so scale 0; depth 144 gives 1008 / 2304 = 0.4375; depth -128
// gives 1280 / 128 = 10. The dir member is the direction less the view's, in degrees: (37 - 10) *
// 360 / 256 = 37.96875.
const CoordsCase kCoords[] = {
    {"wall below the centre, corner circle", 0, 0, 0, false, 8, 0, 0, 0, 0, 0, true, 128, 240, 0, 0},
    {"wall below the centre, face circle", 0, 0, 0, true, 8, 0, 0, 0, 0, 0, true, 128, 128 + 112 * kCos8, 0, 0},
    {"a quarter turn is the right wall", 64, 0, 0, false, 8, 0, 0, 0, 0, 0, true, 240, 128, 90, 0},
    {"half a turn is the top", 128, 0, 0, false, 8, 0, 0, 0, 0, 0, true, 128, 16, 180, 0},
    {"320 is the direction of 64, dir not reduced", 320, 0, 0, false, 8, 0, 0, 0, 0, 0, true, 240, 128, 450, 0},
    {"the vanishing depth is the centre", 37, 1152, 5, true, 8, 10, 7, -9, 0, 0.5, true, 128, 128, 37.96875, -1},
    {"depth -128", 0, -128, 0, false, 8, 0, 0, 0, 0, 0, true, 128, 128 + 112 * 10, 0, 9},
    {"depth -500 is clamped to -128", 0, -500, 0, false, 8, 0, 0, 0, 0, 0, true, 128, 128 + 112 * 10, 0, 9},
    {"depth 144 gives the factor 0.4375", 0, 144, 0, false, 8, 0, 0, 0, 0, 0, true, 128, 128 + 112 * 0.4375, 0,
     -0.5625},
    {"depth 2000 is mirrored through the centre", 0, 2000, 0, false, 8, 0, 0, 0, 0, 0, true, 128,
     128 + 112 * (1152.0 - 2000) / (8 * (2000 + 144.0)), 0, (1152.0 - 2000) / (8 * (2000 + 144.0)) - 1},
    {"height 112 lies on the axis", 40, 0, 112, true, 8, 0, 0, 0, 0, 0, true, 128, 128, 56.25, 0},
    {"height 200 stops at the axis", 40, 0, 200, true, 8, 0, 0, 0, 0, 0, true, 128, 128, 56.25, 0},
    {"three sides: wall 116, face radius halved", 0, 0, 0, true, 3, 0, 0, 0, 0, 0, true, 128, 128 + 58, 0, 0},
    {"a negative twist changes nothing", 0, 0, 0, false, 8, 0, 0, 0, -1, 0, true, 128, 240, 0, 0},
    {"a twist within the epsilon changes nothing", 0, 100, 0, false, 8, 0, 0, 0, 0.000005, 0, true, 128,
     128 + 112 * (1052.0 / (8 * 244)), 0, 1052.0 / (8 * 244) - 1},
    {"a negative curve changes nothing", 0, 0, 0, false, 8, 0, 0, 0, 0, -0.5, true, 128, 240, 0, 0},
    {"the flat plane ignores view, twist and curve", 10, 0, -20, true, 8, 33, 5, 32, 1, 1, false, 138, 108, 0, 0},
    {"view_y 32 at depth 0 lifts by 32", 0, 0, 0, false, 8, 0, 0, 32, 0, 0, true, 128, 208, 0, 0},
    {"view_y 32 at depth 144 lifts by 14", 0, 144, 0, false, 8, 0, 0, 32, 0, 0, true, 128,
     128 + (112 - 32) * 0.4375, 0, -0.5625},
    {"the view direction is drawn at the bottom", 100, 0, 0, false, 8, 100, 0, 0, 0, 0, true, 128, 240, 0, 0},
};

} // namespace

TEST_F(GameWorldTest, CoordsProjectsTheEdgeCases)
{
    // Moves the table's centre of 128 to the room's own; a room 426 wide would give 213 - 128 =
    // 85.
    const double offX = d.Variable(self, "room_width").Real() / 2 - 128;
    const double offY = d.Variable(self, "room_height").Real() / 2 - 128;
    for (const CoordsCase& c : kCoords) {
        SCOPED_TRACE(c.what);
        // View, twist and curve are set again for each row, so no row inherits them from the one
        // before.
        SetView(c.sides, c.rot, c.vx, c.vy);
        d.SetGlobal("twist", c.twist);
        d.SetGlobal("curve", c.curve);
        // The face circle rows leave the last argument out, which checks its default as well.
        Value p = c.onFace ? NEW(Coords, c.px, c.py, c.pz, c.inTunnel) : NEW(Coords, c.px, c.py, c.pz, c.inTunnel, false);
        EXPECT_NEAR(p.Get(VAR_NAME(x)).Real(), c.x + offX, 1e-3);
        EXPECT_NEAR(p.Get(VAR_NAME(y)).Real(), c.y + offY, 1e-3);
        EXPECT_NEAR(p.Get(VAR_NAME(dir)).Real(), c.dir, 1e-4);
        EXPECT_NEAR(p.Get(VAR_NAME(scale)).Real(), c.scale, 1e-4);
    }
}

TEST_F(GameWorldTest, CoordsTwistTurnsByTheDepthAndCurveShiftsTheCrossSection)
{
    d.SetGlobal("twist", 1);
    Value twisted = NEW(Coords, 0, 112.5, 0);
    EXPECT_NEAR(twisted.Get(VAR_NAME(dir)).Real(), 10, 1e-9);
    // Twist has to be off again, or the points at depth 144 would turn as well as shift.
    d.SetGlobal("twist", 0);
    d.SetGlobal("curve", 1);
    // With view_rot 0 the far tunnel bends to the right: shift c = y (0.125 + 8/64) at depth 144.
    Value straight = NEW(Coords, 0, 0, 0);
    Value bent = NEW(Coords, 0, 144, 0);
    d.SetGlobal("curve", 0);
    Value unbent = NEW(Coords, 0, 144, 0);
    // The shift in the tunnel is 144 * 0.25 = 36, and the size factor at that depth brings it to
    // 36 * 0.4375 = 15.75 on the screen.
    EXPECT_NEAR(bent.Get(VAR_NAME(x)).Real() - unbent.Get(VAR_NAME(x)).Real(), 144 * 0.25 * 0.4375, 1e-3);
    EXPECT_NEAR(bent.Get(VAR_NAME(y)).Real(), unbent.Get(VAR_NAME(y)).Real(), 1e-3);
    // At depth 0 the shift is 0 even with the curve on, so the near end stays in place.
    EXPECT_NEAR(straight.Get(VAR_NAME(x)).Real(), unbent.Get(VAR_NAME(x)).Real(), 1e-3);
}

TEST_F(GameWorldTest, CoordsMakesAStructOfItsFourMembersInOrder)
{
    Value p = NEW(Coords, 0, 0, 0);
    ASSERT_TRUE(p.IsStruct());
    EXPECT_EQ(CALL_BUILTIN(instanceof)(p).Text(), std::string("Coords"));
    EXPECT_EQ(CALL_BUILTIN(variable_struct_names_count)(p).Real(), 4);
    // A coordinate that is not a number is the arithmetic's run-time error.
    EXPECT_ANY_THROW(NEW(Coords, "left", 0, 0));
}

TEST_F(GameWorldTest, GetDepthFallsLinearlyWithoutClamping)
{
    // The fade is (1024 - depth) / 1152, so 448 gives 576 / 1152 = 0.5. Depths outside -128 to
    // 1024 give values above 1 or below 0, which callers have to expect.
    const std::pair<double, double> cases[] = {{-128, 1}, {448, 0.5}, {1024, 0}, {-200, 1.0625}, {1100, -76.0 / 1152}};
    for (auto [depth, fade] : cases)
        EXPECT_NEAR(CALL_SCRIPT(get_depth)(depth).Real(), fade, 1e-12) << depth;
}

TEST_F(GameWorldTest, DrawVertex3dAddsTheProjectedPointWithDefaultFlags)
{
    DrawRecorder rec;
    CALL_SCRIPT(draw_vertex_3d)(64, 0, 0);
    // Undefined flags must count as left out, not as false.
    CALL_SCRIPT(draw_vertex_3d)(64, 0, 0, Value(), Value());
    CALL_SCRIPT(draw_vertex_3d)(0, 2000, 0);
    auto v = rec.Named("draw_vertex");
    ASSERT_EQ(v.size(), 3u);
    Value p = NEW(Coords, 64, 0, 0, true, true);
    EXPECT_DOUBLE_EQ(v[0].args[0], p.Get(VAR_NAME(x)).Real());
    EXPECT_DOUBLE_EQ(v[0].args[1], p.Get(VAR_NAME(y)).Real());
    EXPECT_EQ(v[0].args, v[1].args);
    // Beyond the vanishing depth the vertex is still added, above the centre (mirrored from the bottom wall).
    EXPECT_LT(v[2].args[1], d.Variable(self, "room_height").Real() / 2);
}

TEST_F(GameWorldTest, DrawVertex3dRotateTurnsTheOffsetInDirectionAndDepth)
{
    DrawRecorder rec;
    // Each rotated vertex is followed by a plain one at the place it should reach, and the loop
    // compares them in pairs. A turn of 90 takes the offset (1, 0) to (0, -1), so depth 100
    // becomes 99, and (0, 1) to (1, 0), so direction 10 becomes 11.
    CALL_SCRIPT(draw_vertex_3d_rotate)(10, 100, 3, 5, 0, 0);
    CALL_SCRIPT(draw_vertex_3d)(13, 105, 0);
    CALL_SCRIPT(draw_vertex_3d_rotate)(10, 100, 1, 0, 0, 90);
    CALL_SCRIPT(draw_vertex_3d)(10, 99, 0);
    CALL_SCRIPT(draw_vertex_3d_rotate)(10, 100, 0, 1, 0, 90);
    CALL_SCRIPT(draw_vertex_3d)(11, 100, 0);
    CALL_SCRIPT(draw_vertex_3d_rotate)(10, 100, 3, 5, 0, 180);
    CALL_SCRIPT(draw_vertex_3d)(7, 95, 0);
    auto v = rec.Named("draw_vertex");
    ASSERT_EQ(v.size(), 8u);
    for (size_t i = 0; i < 8; i += 2)
        EXPECT_EQ(v[i].args, v[i + 1].args) << i;
}

TEST_F(GameWorldTest, DrawSprite3dScalesByTheSizeFactorAndStopsBeyondTheVanishingDepth)
{
    DrawRecorder rec;
    CALL_SCRIPT(draw_sprite_3d)(2, 0, 0, 1153, 0, 1, 1, 0, 255, 1);
    EXPECT_TRUE(rec.Named("draw_sprite_ext").empty());
    CALL_SCRIPT(draw_sprite_3d)(2, 0, 0, 1152, 0, 1, 1, 0, 255, 1);
    // The factor here is about -0.0000096, against -0.000096 at depth 1153, where nothing is
    // drawn. The cut-off therefore lies slightly beyond 1152.
    CALL_SCRIPT(draw_sprite_3d)(2, 0, 0, 1152.1, 0, 1, 1, 0, 255, 1);
    CALL_SCRIPT(draw_sprite_3d)(2, 1, 64, 0, 0, 2, 3, 10, 255, 0.5);
    CALL_SCRIPT(draw_sprite_3d)(2, 1, 0, -128, 0, 1, 1, 0, 255, 1);
    auto s = rec.Named("draw_sprite_ext");
    ASSERT_EQ(s.size(), 4u);
    EXPECT_NEAR(s[0].args[4], 0, 1e-12); // size factor 0 at 1152, yet the built-in is called
    EXPECT_LT(s[1].args[4], 0);          // just beyond: still drawn, factor just below 0
    // At depth 0 a quarter turn: full size, turned by 90 degrees on top of its own rotation.
    EXPECT_EQ(s[2].args[0], 2);
    EXPECT_EQ(s[2].args[1], 1);
    EXPECT_DOUBLE_EQ(s[2].args[4], 2);
    EXPECT_DOUBLE_EQ(s[2].args[5], 3);
    EXPECT_DOUBLE_EQ(s[2].args[6], 100);
    EXPECT_EQ(s[2].args[7], 255);
    EXPECT_EQ(s[2].args[8], 0.5);
    EXPECT_NEAR(s[3].args[4], 10, 1e-9); // ten times as large at depth -128
}

TEST_F(GameWorldTest, DrawText3dOnTheFlatPlaneKeepsItsAngle)
{
    DrawRecorder rec;
    d.SetGlobal("view_rot", 40);
    CALL_SCRIPT(draw_text_3d)(0, 0, 0, "HI", 1, 1, 0, false);
    CALL_SCRIPT(draw_text_3d)(0, 1153, 0, "GONE", 1, 1, 0);
    std::vector<DrawRecorder::Call> texts = rec.Named("draw_text_ext");
    // Either built-in may draw the text, so the calls of both are gathered before counting. One
    // call in total also shows that the text at depth 1153 was left out.
    for (auto& c : rec.Named("draw_text_ext_transformed"))
        texts.push_back(c);
    ASSERT_EQ(texts.size(), 1u);
    ASSERT_EQ(texts[0].texts.size(), 1u);
    EXPECT_EQ(texts[0].texts[0], "HI");
    if (texts[0].name == "draw_text_ext_transformed") { EXPECT_EQ(texts[0].args.back(), 0); }
}

TEST_F(GameWorldTest, TheSaucerModelTurnsWithTheClockAndHasTwelveVerticesPerCorner)
{
    CInstance* ufo = Create(obj_3dparent, 100, 300);
    d.SetVariable(ufo, "z", 4);
    d.SetVariable(ufo, "alpha", 0.5);
    // Hides the fixture's self: draw_ufo is passed only the step, so place and alpha come from the
    // instance it runs as.
    CInstance* self = ufo;
    // The step is the angle between corners: 120 degrees gives 3 corners and 3 * 12 = 36 vertices.
    for (auto [step, count] : {std::pair{120, 36}, {90, 48}, {60, 72}}) {
        DrawRecorder rec;
        CALL_SCRIPT(draw_ufo)(step);
        auto prims = rec.Primitives();
        ASSERT_EQ(prims.size(), 1u);
        EXPECT_EQ(prims[0].kind, 2);
        EXPECT_EQ(static_cast<int>(prims[0].vertices.size()), count) << step;
        EXPECT_EQ(prims[0].alphas.front(), 0.5);
        // Colour and alpha are back to white and 1 afterwards.
        EXPECT_EQ(rec.Named("draw_set_colour").back().args[0], 16777215);
        EXPECT_EQ(rec.Named("draw_set_alpha").back().args[0], 1);
    }
    // The first corner lies at the clock's phase: 0.17578125 degrees a millisecond around the centre.
    auto firstCorner = [&]() {
        DrawRecorder rec;
        CALL_SCRIPT(draw_ufo)(90);
        return rec.Primitives().at(0).vertices.at(0);
    };
    auto cornerAt = [&](double degrees) {
        // The corner circle has radius 10 in both direction and depth, around the place given to
        // Create above. The sine is subtracted, so at 90 degrees the corner is at depth 290.
        Value p = NEW(Coords, 100 + 10 * std::cos(degrees * MATH_PI / 180), 300 - 10 * std::sin(degrees * MATH_PI / 180), 4);
        return std::pair{p.Get(VAR_NAME(x)).Real(), p.Get(VAR_NAME(y)).Real()};
    };
    // 10240 ms is five whole turns: the corner is at 0 degrees; 256 ms on it is at 45, 512 ms on at 90.
    for (auto [ms, degrees] : {std::pair{10240, 0.0}, {10496, 45.0}, {10752, 90.0}}) {
        // The clock must be set before drawing, as the model's phase is read from it.
        d.SetCurrentTime(ms);
        auto corner = firstCorner();
        EXPECT_NEAR(corner.first, cornerAt(degrees).first, 0.01) << ms;
        EXPECT_NEAR(corner.second, cornerAt(degrees).second, 0.01) << ms;
    }
}

TEST_F(GameWorldTest, TheParentWrapsTheDirectionOnceAStep)
{
    // Below 0 the step adds 256 and above 256 it subtracts 256. 256 itself stays, and so does
    // -0.000005, which is too close to 0 to count as below it.
    const std::pair<double, double> once[] = {{-0.5, 255.5}, {256.5, 0.5}, {256, 256}, {0, 0}, {-0.000005, -0.000005}};
    CInstance* p = Create(obj_3dparent, 0, 0);
    for (auto [from, to] : once) {
        d.SetVariable(p, "x", from);
        qil_Object_obj_3dparent_Step_2(p, p);
        EXPECT_FLOAT_EQ(static_cast<float>(Real(p, "x")), static_cast<float>(to)) << from;
    }
    d.SetVariable(p, "x", -300);
    // One step wraps only once, so a value more than a turn away needs several: -300 + 256 = -44,
    // then -44 + 256 = 212.
    EndStep(p);
    EXPECT_DOUBLE_EQ(Real(p, "x"), -44);
    EndStep(p);
    EXPECT_DOUBLE_EQ(Real(p, "x"), 212);
    EXPECT_EQ(Real(p, "z"), 0);
}

TEST_F(GameWorldTest, TheParentOutlinesOnlyInDebugMode)
{
    CInstance* p = Create(obj_3dparent, 10, 10);
    DrawRecorder rec;
    // The event is called directly rather than through a frame, so the recorder sees this
    // instance's drawing alone.
    qil_Object_obj_3dparent_Draw_0(p, p);
    EXPECT_TRUE(rec.Named("draw_rectangle").empty());
}
