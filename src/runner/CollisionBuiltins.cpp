// Built-in shells of the collision and position queries and the geometry tests.
#include <cstdint>

#include "core/ArgumentFetch.h"
#include "core/CInstance.h"
#include "library/DsTables.h"
#include "runner/CollisionQueries.h"
#include "runner/GameBuiltins.h"
#include "script/RunTimeError.h"

namespace {

#define GAME_BUILTIN(name)                                                                                             \
    void name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other,    \
              [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue* args)

float F(RValue* a, int i)
{
    return Arg_GetFloat(a, i);
}
int32_t I(RValue* a, int i)
{
    return Arg_GetInt32(a, i);
}
bool B(RValue* a, int i)
{
    return Arg_GetBool(a, i);
}

void SetReal(RValue& result, double v)
{
    RValue_Free(&result);
    result = RValue_MakeReal(v);
}

// A first-hit form: the id of the instance found, or -4.
void First(RValue& result, CInstance* found)
{
    Game_SetInstanceResult(result, found);
}

// A list form: the list is looked up before anything else; a missing list leaves the result untouched.
template <typename Query>
void ListForm(RValue& result, int32_t listIndex, float refX, float refY, bool ordered, Query query)
{
    if (DsList_Get(listIndex) == nullptr) return; // reported by the lookup
    CollisionHits hits;
    query(&hits);
    int32_t count = Collision_FillList(hits, listIndex, refX, refY, ordered);
    if (count >= 0) SetReal(result, count);
}

// ---------------------------------------------------------------- collision_*

GAME_BUILTIN(F_CollisionPoint)
{
    First(result, Collision_PointQuery(Game_SelfInstance(self), F(args, 0), F(args, 1), I(args, 2), B(args, 3),
                                       B(args, 4), nullptr));
}

GAME_BUILTIN(F_CollisionPointList)
{
    float x = F(args, 0), y = F(args, 1);
    int32_t target = I(args, 2);
    bool precise = B(args, 3), notMe = B(args, 4), ordered = B(args, 6);
    ListForm(result, I(args, 5), x, y, ordered, [&](CollisionHits* hits) {
        Collision_PointQuery(Game_SelfInstance(self), x, y, target, precise, notMe, hits);
    });
}

GAME_BUILTIN(F_CollisionRectangle)
{
    First(result, Collision_RectangleQuery(Game_SelfInstance(self), F(args, 0), F(args, 1), F(args, 2), F(args, 3),
                                           I(args, 4), B(args, 5), B(args, 6), nullptr));
}

GAME_BUILTIN(F_CollisionRectangleList)
{
    float x1 = F(args, 0), y1 = F(args, 1), x2 = F(args, 2), y2 = F(args, 3);
    int32_t target = I(args, 4);
    bool precise = B(args, 5), notMe = B(args, 6), ordered = B(args, 8);
    ListForm(result, I(args, 7), (x1 + x2) / 2.0f, (y1 + y2) / 2.0f, ordered, [&](CollisionHits* hits) {
        Collision_RectangleQuery(Game_SelfInstance(self), x1, y1, x2, y2, target, precise, notMe, hits);
    });
}

GAME_BUILTIN(F_CollisionCircle)
{
    float x = F(args, 0), y = F(args, 1), r = F(args, 2);
    First(result, Collision_EllipseQuery(Game_SelfInstance(self), x - r, y - r, x + r, y + r, I(args, 3), B(args, 4),
                                         B(args, 5), nullptr));
}

GAME_BUILTIN(F_CollisionCircleList)
{
    float x = F(args, 0), y = F(args, 1), r = F(args, 2);
    int32_t target = I(args, 3);
    bool precise = B(args, 4), notMe = B(args, 5), ordered = B(args, 7);
    ListForm(result, I(args, 6), x, y, ordered, [&](CollisionHits* hits) {
        Collision_EllipseQuery(Game_SelfInstance(self), x - r, y - r, x + r, y + r, target, precise, notMe, hits);
    });
}

GAME_BUILTIN(F_CollisionEllipse)
{
    First(result, Collision_EllipseQuery(Game_SelfInstance(self), F(args, 0), F(args, 1), F(args, 2), F(args, 3),
                                         I(args, 4), B(args, 5), B(args, 6), nullptr));
}

GAME_BUILTIN(F_CollisionEllipseList)
{
    float x1 = F(args, 0), y1 = F(args, 1), x2 = F(args, 2), y2 = F(args, 3);
    int32_t target = I(args, 4);
    bool precise = B(args, 5), notMe = B(args, 6), ordered = B(args, 8);
    ListForm(result, I(args, 7), (x1 + x2) / 2.0f, (y1 + y2) / 2.0f, ordered, [&](CollisionHits* hits) {
        Collision_EllipseQuery(Game_SelfInstance(self), x1, y1, x2, y2, target, precise, notMe, hits);
    });
}

GAME_BUILTIN(F_CollisionLine)
{
    First(result, Collision_LineQuery(Game_SelfInstance(self), F(args, 0), F(args, 1), F(args, 2), F(args, 3),
                                      I(args, 4), B(args, 5), B(args, 6), nullptr));
}

GAME_BUILTIN(F_CollisionLineList)
{
    float x1 = F(args, 0), y1 = F(args, 1), x2 = F(args, 2), y2 = F(args, 3);
    int32_t target = I(args, 4);
    bool precise = B(args, 5), notMe = B(args, 6), ordered = B(args, 8);
    ListForm(result, I(args, 7), x1, y1, ordered, [&](CollisionHits* hits) {
        Collision_LineQuery(Game_SelfInstance(self), x1, y1, x2, y2, target, precise, notMe, hits);
    });
}

// ---------------------------------------------------------------- place and position

GAME_BUILTIN(F_InstancePlace)
{
    First(result, Instance_PlaceQuery(Game_SelfInstance(self), F(args, 0), F(args, 1), I(args, 2), nullptr));
}

GAME_BUILTIN(F_InstancePlaceList)
{
    float x = F(args, 0), y = F(args, 1);
    int32_t target = I(args, 2);
    bool ordered = B(args, 4);
    ListForm(result, I(args, 3), x, y, ordered,
             [&](CollisionHits* hits) { Instance_PlaceQuery(Game_SelfInstance(self), x, y, target, hits); });
}

GAME_BUILTIN(F_InstancePosition)
{
    First(result, Instance_PositionQuery(F(args, 0), F(args, 1), I(args, 2), nullptr));
}

GAME_BUILTIN(F_InstancePositionList)
{
    float x = F(args, 0), y = F(args, 1);
    int32_t target = I(args, 2);
    bool ordered = B(args, 4);
    ListForm(result, I(args, 3), x, y, ordered,
             [&](CollisionHits* hits) { Instance_PositionQuery(x, y, target, hits); });
}

GAME_BUILTIN(F_PlaceEmpty)
{
    int32_t target = argc == 3 ? I(args, 2) : TARGET_ALL;
    SetReal(result, Place_Empty(Game_SelfInstance(self), F(args, 0), F(args, 1), target) ? 1.0 : 0.0);
}

GAME_BUILTIN(F_PlaceFree)
{
    SetReal(result, Place_Free(Game_SelfInstance(self), F(args, 0), F(args, 1)) ? 1.0 : 0.0);
}

GAME_BUILTIN(F_PlaceMeeting)
{
    float x = F(args, 0), y = F(args, 1);
    int32_t target = I(args, 2);
    CInstance* me = Game_SelfInstance(self);
    CInstance* them = Game_SelfInstance(other);
    if (target == TARGET_SELF && me != nullptr) target = me->m_id;
    if (target == TARGET_OTHER && them != nullptr) target = them->m_id;
    if (target == TARGET_NOONE) {
        SetReal(result, 0.0);
        return;
    }
    SetReal(result, Place_Meeting(me, target, x, y) ? 1.0 : 0.0);
}

GAME_BUILTIN(F_PlaceSnapped)
{
    SetReal(result, Place_Snapped(Game_SelfInstance(self), F(args, 0), F(args, 1)) ? 1.0 : 0.0);
}

GAME_BUILTIN(F_PositionEmpty)
{
    SetReal(result, Instance_PositionQuery(F(args, 0), F(args, 1), TARGET_ALL, nullptr) == nullptr ? 1.0 : 0.0);
}

GAME_BUILTIN(F_PositionMeeting)
{
    bool met = Position_Meeting(Game_SelfInstance(self), Game_SelfInstance(other), Arg_GetReal(args, 0),
                                Arg_GetReal(args, 1), I(args, 2));
    RValue_Free(&result);
    result = RValue_MakeBool(met);
}

GAME_BUILTIN(F_DistanceToPoint)
{
    SetReal(result, Distance_ToPoint(Game_SelfInstance(self), F(args, 0), F(args, 1)));
}

// ---------------------------------------------------------------- geometry

GAME_BUILTIN(F_PointInRectangle)
{
    SetReal(result, Point_InRectangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5)) ? 1 : 0);
}

GAME_BUILTIN(F_PointInTriangle)
{
    SetReal(result, Point_InTriangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                                     F(args, 7))
                        ? 1
                        : 0);
}

GAME_BUILTIN(F_PointInCircle)
{
    SetReal(result, Point_InCircle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)) ? 1 : 0);
}

GAME_BUILTIN(F_RectangleInRectangle)
{
    SetReal(result, Rectangle_InRectangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                          F(args, 6), F(args, 7)));
}

GAME_BUILTIN(F_RectangleInTriangle)
{
    SetReal(result, Rectangle_InTriangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                         F(args, 6), F(args, 7), F(args, 8), F(args, 9)));
}

GAME_BUILTIN(F_RectangleInCircle)
{
    SetReal(result,
            Rectangle_InCircle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6)));
}

const GameBuiltinEntry kTable[] = {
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

const GameBuiltinEntry* CollisionBuiltins_Table(int32_t* count)
{
    *count = static_cast<int32_t>(sizeof(kTable) / sizeof(kTable[0]));
    return kTable;
}
