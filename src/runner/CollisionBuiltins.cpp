// Built-in shells of the collision and position queries and the geometry tests.
#include <cstdint>

#include "core/CInstance.h"
#include "core/RunTimeError.h"
#include "library/DsTables.h"
#include "room/CollisionQueries.h"
#include "runner/GameBuiltins.h"

namespace {

// A first-hit form: the id of the instance found, or -4.
void First(RValue& result, CInstance* found)
{
    Game_SetInstanceResult(result, found);
}

// A list form: the list is looked up before anything else; a missing list leaves the result untouched.
template <typename Query>
void ListForm(RValue& result, int32_t listIndex, float refX, float refY, bool ordered, Query query)
{
    // Stopping here also saves the query, whose hits would have nowhere to go.
    if (DsList_Get(listIndex) == nullptr) return; // reported by the lookup
    CollisionHits hits;
    // The query only collects. The reference point and the ordered flag go to Collision_FillList
    // alone, so they cannot change which instances are hit.
    query(&hits);
    int32_t count = Collision_FillList(hits, listIndex, refX, refY, ordered);
    // A count of 0 is still written, so a query without hits yields 0; only a negative count
    // leaves the result as it was.
    if (count >= 0) Game_SetReal(result, count);
}

// ---------------------------------------------------------------- collision_*

void F_CollisionPoint(BUILTIN_ARGS)
{
    // The null last argument asks for the first-hit form; the list builtin below calls the same
    // query with a collector instead.
    First(result, Collision_PointQuery(Game_SelfInstance(self), GameArg_Float(args, 0), GameArg_Float(args, 1),
                                       GameArg_Int(args, 2), GameArg_Bool(args, 3), GameArg_Bool(args, 4), nullptr));
}

// The list index comes before the ordered flag in the script's arguments (5 and 6 here), a layout
// the other list builtins share. The lambda captures the locals by reference, which holds because
// ListForm runs it before returning.
void F_CollisionPointList(BUILTIN_ARGS)
{
    float x = GameArg_Float(args, 0), y = GameArg_Float(args, 1);
    int32_t target = GameArg_Int(args, 2);
    bool precise = GameArg_Bool(args, 3), notMe = GameArg_Bool(args, 4), ordered = GameArg_Bool(args, 6);
    ListForm(result, GameArg_Int(args, 5), x, y, ordered, [&](CollisionHits* hits) {
        Collision_PointQuery(Game_SelfInstance(self), x, y, target, precise, notMe, hits);
    });
}

// The two corners are passed on in the script's order, without sorting them here.
void F_CollisionRectangle(BUILTIN_ARGS)
{
    First(result, Collision_RectangleQuery(Game_SelfInstance(self), GameArg_Float(args, 0), GameArg_Float(args, 1),
                                           GameArg_Float(args, 2), GameArg_Float(args, 3), GameArg_Int(args, 4),
                                           GameArg_Bool(args, 5), GameArg_Bool(args, 6), nullptr));
}

void F_CollisionRectangleList(BUILTIN_ARGS)
{
    float x1 = GameArg_Float(args, 0), y1 = GameArg_Float(args, 1), x2 = GameArg_Float(args, 2),
          y2 = GameArg_Float(args, 3);
    int32_t target = GameArg_Int(args, 4);
    bool precise = GameArg_Bool(args, 5), notMe = GameArg_Bool(args, 6), ordered = GameArg_Bool(args, 8);
    // The reference point is the middle of the rectangle: corners (10, 20) and (30, 60) give (20,
    // 40). Swapping the corners gives the same point.
    ListForm(result, GameArg_Int(args, 7), (x1 + x2) / 2.0f, (y1 + y2) / 2.0f, ordered, [&](CollisionHits* hits) {
        Collision_RectangleQuery(Game_SelfInstance(self), x1, y1, x2, y2, target, precise, notMe, hits);
    });
}

// A circle is queried as the ellipse that fills its bounding square: centre (100, 50) with radius
// 10 becomes the corners (90, 40) and (110, 60).
void F_CollisionCircle(BUILTIN_ARGS)
{
    float x = GameArg_Float(args, 0), y = GameArg_Float(args, 1), r = GameArg_Float(args, 2);
    First(result, Collision_EllipseQuery(Game_SelfInstance(self), x - r, y - r, x + r, y + r, GameArg_Int(args, 3),
                                         GameArg_Bool(args, 4), GameArg_Bool(args, 5), nullptr));
}

void F_CollisionCircleList(BUILTIN_ARGS)
{
    float x = GameArg_Float(args, 0), y = GameArg_Float(args, 1), r = GameArg_Float(args, 2);
    int32_t target = GameArg_Int(args, 3);
    bool precise = GameArg_Bool(args, 4), notMe = GameArg_Bool(args, 5), ordered = GameArg_Bool(args, 7);
    // The centre is at hand as x and y, so no midpoint is worked out; the corners are built as in
    // the first-hit form.
    ListForm(result, GameArg_Int(args, 6), x, y, ordered, [&](CollisionHits* hits) {
        Collision_EllipseQuery(Game_SelfInstance(self), x - r, y - r, x + r, y + r, target, precise, notMe, hits);
    });
}

// The ellipse is given by the corners of its bounding box, not by a centre and radii, so the
// argument layout equals that of the rectangle form.
void F_CollisionEllipse(BUILTIN_ARGS)
{
    First(result, Collision_EllipseQuery(Game_SelfInstance(self), GameArg_Float(args, 0), GameArg_Float(args, 1),
                                         GameArg_Float(args, 2), GameArg_Float(args, 3), GameArg_Int(args, 4),
                                         GameArg_Bool(args, 5), GameArg_Bool(args, 6), nullptr));
}

void F_CollisionEllipseList(BUILTIN_ARGS)
{
    float x1 = GameArg_Float(args, 0), y1 = GameArg_Float(args, 1), x2 = GameArg_Float(args, 2),
          y2 = GameArg_Float(args, 3);
    int32_t target = GameArg_Int(args, 4);
    bool precise = GameArg_Bool(args, 5), notMe = GameArg_Bool(args, 6), ordered = GameArg_Bool(args, 8);
    // The middle of the bounding box is the centre of the ellipse, which makes the reference point
    // agree with the circle form when the box is square.
    ListForm(result, GameArg_Int(args, 7), (x1 + x2) / 2.0f, (y1 + y2) / 2.0f, ordered, [&](CollisionHits* hits) {
        Collision_EllipseQuery(Game_SelfInstance(self), x1, y1, x2, y2, target, precise, notMe, hits);
    });
}

void F_CollisionLine(BUILTIN_ARGS)
{
    // Takes the end points where the rectangle form takes corners; the remaining arguments keep
    // their places.
    First(result, Collision_LineQuery(Game_SelfInstance(self), GameArg_Float(args, 0), GameArg_Float(args, 1),
                                      GameArg_Float(args, 2), GameArg_Float(args, 3), GameArg_Int(args, 4),
                                      GameArg_Bool(args, 5), GameArg_Bool(args, 6), nullptr));
}

void F_CollisionLineList(BUILTIN_ARGS)
{
    float x1 = GameArg_Float(args, 0), y1 = GameArg_Float(args, 1), x2 = GameArg_Float(args, 2),
          y2 = GameArg_Float(args, 3);
    int32_t target = GameArg_Int(args, 4);
    bool precise = GameArg_Bool(args, 5), notMe = GameArg_Bool(args, 6), ordered = GameArg_Bool(args, 8);
    // The reference point is the line's first end, not its middle, so direction matters here: a
    // line from (0, 0) to (100, 0) uses (0, 0), and the same line drawn backwards uses (100, 0).
    ListForm(result, GameArg_Int(args, 7), x1, y1, ordered, [&](CollisionHits* hits) {
        Collision_LineQuery(Game_SelfInstance(self), x1, y1, x2, y2, target, precise, notMe, hits);
    });
}

// ---------------------------------------------------------------- place and position

void F_InstancePlace(BUILTIN_ARGS)
{
    // Unlike the collision_* forms, this takes no precise or notMe flag from the script; the query
    // gets only the calling instance, the position and the target.
    First(result, Instance_PlaceQuery(Game_SelfInstance(self), GameArg_Float(args, 0), GameArg_Float(args, 1),
                                      GameArg_Int(args, 2), nullptr));
}

void F_InstancePlaceList(BUILTIN_ARGS)
{
    float x = GameArg_Float(args, 0), y = GameArg_Float(args, 1);
    int32_t target = GameArg_Int(args, 2);
    bool ordered = GameArg_Bool(args, 4);
    // The reference point is the position being tried, from the arguments, not the calling
    // instance's present one.
    ListForm(result, GameArg_Int(args, 3), x, y, ordered,
             [&](CollisionHits* hits) { Instance_PlaceQuery(Game_SelfInstance(self), x, y, target, hits); });
}

// The query is not told which instance is calling, so it cannot leave the caller out of the
// search.
void F_InstancePosition(BUILTIN_ARGS)
{
    First(result,
          Instance_PositionQuery(GameArg_Float(args, 0), GameArg_Float(args, 1), GameArg_Int(args, 2), nullptr));
}

void F_InstancePositionList(BUILTIN_ARGS)
{
    float x = GameArg_Float(args, 0), y = GameArg_Float(args, 1);
    int32_t target = GameArg_Int(args, 2);
    bool ordered = GameArg_Bool(args, 4);
    // The lambda passes no self, in line with the first-hit form, and the tested point doubles as
    // the reference point.
    ListForm(result, GameArg_Int(args, 3), x, y, ordered,
             [&](CollisionHits* hits) { Instance_PositionQuery(x, y, target, hits); });
}

void F_PlaceEmpty(BUILTIN_ARGS)
{
    // The target is optional: only a call with exactly three arguments reads it, and a call with
    // two tests against everything.
    int32_t target = argc == 3 ? GameArg_Int(args, 2) : TARGET_ALL;
    Game_SetReal(result, Place_Empty(Game_SelfInstance(self), GameArg_Float(args, 0), GameArg_Float(args, 1), target)
                             ? 1.0
                             : 0.0);
}

void F_PlaceFree(BUILTIN_ARGS)
{
    Game_SetReal(result,
                 Place_Free(Game_SelfInstance(self), GameArg_Float(args, 0), GameArg_Float(args, 1)) ? 1.0 : 0.0);
}

void F_PlaceMeeting(BUILTIN_ARGS)
{
    float x = GameArg_Float(args, 0), y = GameArg_Float(args, 1);
    int32_t target = GameArg_Int(args, 2);
    CInstance* me = Game_SelfInstance(self);
    CInstance* them = Game_SelfInstance(other);
    // The self and other keywords are turned into instance ids before the query. When the matching
    // instance is null, the keyword stays in target and goes to Place_Meeting unchanged.
    if (target == TARGET_SELF && me != nullptr) target = me->m_id;
    if (target == TARGET_OTHER && them != nullptr) target = them->m_id;
    // Nothing can be met when the target is noone, so the answer is 0 without a query.
    if (target == TARGET_NOONE) {
        Game_SetReal(result, 0.0);
        return;
    }
    Game_SetReal(result, Place_Meeting(me, target, x, y) ? 1.0 : 0.0);
}

void F_PlaceSnapped(BUILTIN_ARGS)
{
    Game_SetReal(result,
                 Place_Snapped(Game_SelfInstance(self), GameArg_Float(args, 0), GameArg_Float(args, 1)) ? 1.0 : 0.0);
}

void F_PositionEmpty(BUILTIN_ARGS)
{
    // Empty means that a first-hit query against all targets finds nothing, hence the comparison
    // with null. The caller is not passed in, so it gets no special treatment.
    Game_SetReal(result,
                 Instance_PositionQuery(GameArg_Float(args, 0), GameArg_Float(args, 1), TARGET_ALL, nullptr) == nullptr
                     ? 1.0
                     : 0.0);
}

void F_PositionMeeting(BUILTIN_ARGS)
{
    // Both self and other are handed over, so the keyword targets are not resolved here as they
    // are in F_PlaceMeeting. The coordinates are read with Arg_GetReal instead of the float reader
    // used by the neighbouring builtins.
    bool met = Position_Meeting(Game_SelfInstance(self), Game_SelfInstance(other), Arg_GetReal(args, 0),
                                Arg_GetReal(args, 1), GameArg_Int(args, 2));
    // The result is assigned directly below, so whatever it held is released first. This builtin
    // returns a bool value, where the other yes-or-no tests here write the real 1 or 0.
    RValue_Free(&result);
    result = RValue_MakeBool(met);
}

void F_DistanceToPoint(BUILTIN_ARGS)
{
    // The distance goes out as the query returns it; a null self is not filtered here, so that
    // case is left to Distance_ToPoint.
    Game_SetReal(result, Distance_ToPoint(Game_SelfInstance(self), GameArg_Float(args, 0), GameArg_Float(args, 1)));
}

// ---------------------------------------------------------------- geometry

void F_PointInRectangle(BUILTIN_ARGS)
{
    // The six numbers go through in script order, the point first and then the two corners. The
    // answer is reduced to 1 or 0.
    Game_SetReal(result, Point_InRectangle(GameArg_Float(args, 0), GameArg_Float(args, 1), GameArg_Float(args, 2),
                                           GameArg_Float(args, 3), GameArg_Float(args, 4), GameArg_Float(args, 5))
                             ? 1
                             : 0);
}

void F_PointInTriangle(BUILTIN_ARGS)
{
    // The point comes first, followed by three corner pairs, which makes eight arguments.
    Game_SetReal(result, Point_InTriangle(GameArg_Float(args, 0), GameArg_Float(args, 1), GameArg_Float(args, 2),
                                          GameArg_Float(args, 3), GameArg_Float(args, 4), GameArg_Float(args, 5),
                                          GameArg_Float(args, 6), GameArg_Float(args, 7))
                             ? 1
                             : 0);
}

void F_PointInCircle(BUILTIN_ARGS)
{
    Game_SetReal(result, Point_InCircle(GameArg_Float(args, 0), GameArg_Float(args, 1), GameArg_Float(args, 2),
                                        GameArg_Float(args, 3), GameArg_Float(args, 4))
                             ? 1
                             : 0);
}

void F_RectangleInRectangle(BUILTIN_ARGS)
{
    // The return value is stored as it comes, not reduced to 1 or 0 as in the point tests, so a
    // script sees whatever number the test gives.
    Game_SetReal(result, Rectangle_InRectangle(GameArg_Float(args, 0), GameArg_Float(args, 1), GameArg_Float(args, 2),
                                               GameArg_Float(args, 3), GameArg_Float(args, 4), GameArg_Float(args, 5),
                                               GameArg_Float(args, 6), GameArg_Float(args, 7)));
}

void F_RectangleInTriangle(BUILTIN_ARGS)
{
    // Four numbers for the rectangle and six for the triangle; the order must match the parameters
    // of Rectangle_InTriangle, since ten floats in a row give the compiler no way to notice a
    // swap.
    Game_SetReal(result, Rectangle_InTriangle(GameArg_Float(args, 0), GameArg_Float(args, 1), GameArg_Float(args, 2),
                                              GameArg_Float(args, 3), GameArg_Float(args, 4), GameArg_Float(args, 5),
                                              GameArg_Float(args, 6), GameArg_Float(args, 7), GameArg_Float(args, 8),
                                              GameArg_Float(args, 9)));
}

void F_RectangleInCircle(BUILTIN_ARGS)
{
    Game_SetReal(result, Rectangle_InCircle(GameArg_Float(args, 0), GameArg_Float(args, 1), GameArg_Float(args, 2),
                                            GameArg_Float(args, 3), GameArg_Float(args, 4), GameArg_Float(args, 5),
                                            GameArg_Float(args, 6)));
}

// Each row ties a script name to its shell and an argument count. The count is one more than the
// highest index the shell reads, for example 9 for collision_line_list, which reads up to index 8;
// place_empty leaves its optional third out. A shell that starts reading another argument needs
// its row changed too.
const BuiltinTableEntry kTable[] = {
    {"place_free", F_PlaceFree, 2},
    {"place_empty", F_PlaceEmpty, 2},
    {"place_meeting", F_PlaceMeeting, 3},
    {"place_snapped", F_PlaceSnapped, 2},
    {"distance_to_point", F_DistanceToPoint, 2},
    {"collision_point", F_CollisionPoint, 5},
    {"collision_point_list", F_CollisionPointList, 7},
    {"collision_rectangle", F_CollisionRectangle, 7},
    {"collision_rectangle_list", F_CollisionRectangleList, 9},
    {"collision_circle", F_CollisionCircle, 6},
    {"collision_circle_list", F_CollisionCircleList, 8},
    {"collision_ellipse", F_CollisionEllipse, 7},
    {"collision_ellipse_list", F_CollisionEllipseList, 9},
    {"collision_line", F_CollisionLine, 7},
    {"collision_line_list", F_CollisionLineList, 9},
    {"instance_position", F_InstancePosition, 3},
    {"instance_position_list", F_InstancePositionList, 5},
    {"instance_place", F_InstancePlace, 3},
    {"instance_place_list", F_InstancePlaceList, 5},
    {"position_empty", F_PositionEmpty, 2},
    {"position_meeting", F_PositionMeeting, 3},
    {"point_in_rectangle", F_PointInRectangle, 6},
    {"point_in_triangle", F_PointInTriangle, 8},
    {"point_in_circle", F_PointInCircle, 5},
    {"rectangle_in_rectangle", F_RectangleInRectangle, 8},
    {"rectangle_in_triangle", F_RectangleInTriangle, 10},
    {"rectangle_in_circle", F_RectangleInCircle, 7},
};

} // namespace

// Writes the row count through the pointer without a check, so count must not be null. The size is
// taken from the array, so a new row needs no other change here.
const BuiltinTableEntry* CollisionBuiltins_Table(size_t* count)
{
    *count = sizeof(kTable) / sizeof(kTable[0]);
    return kTable;
}
