// Collision and position queries: which instances lie at a point, rectangle, ellipse or line, whether an
// instance would meet others at a place, distances, and the pure geometry tests. Each query either searches the
// collision tree or walks the room's and object types' instance lists, as the target asks.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;
class CObjectDef;

constexpr int32_t TARGET_SELF = -1;
constexpr int32_t TARGET_OTHER = -2;
constexpr int32_t TARGET_ALL = -3;
constexpr int32_t TARGET_NOONE = -4;
constexpr int32_t INSTANCE_ID_FIRST = 100000;

// How a target is searched: through the tree, by walking lists, or not at all (nothing can be found).
constexpr int32_t QUERY_TREE = 1;
constexpr int32_t QUERY_LISTS = 2;
constexpr int32_t QUERY_NOTHING = -1;

// Decides how the target is searched, putting the instances it names into the tree first when needed; the
// object type of an object-index target goes to *type.
int32_t CollisionTree_PrepareTarget(int32_t target, CObjectDef** type);

// A found list collects every hit (the result is then null); without one the first hit is returned.
using CollisionHits = std::vector<CInstance*>;

CInstance* Collision_PointQuery(CInstance* self, float x, float y, int32_t target, bool precise, bool notMe,
                                CollisionHits* hits);
CInstance* Collision_RectangleQuery(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notMe, CollisionHits* hits);
CInstance* Collision_EllipseQuery(CInstance* self, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                                  bool notMe, CollisionHits* hits);
CInstance* Collision_LineQuery(CInstance* self, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                               bool notMe, CollisionHits* hits);

// The first instance of the target that self, placed at (x, y), would meet. A null self raises
// "current self is not an instance".
CInstance* Instance_PlaceQuery(CInstance* self, float x, float y, int32_t target, CollisionHits* hits);
// The first instance of the target whose shape contains the point (always a list walk).
CInstance* Instance_PositionQuery(float x, float y, int32_t target, CollisionHits* hits);

bool Place_Empty(CInstance* self, float x, float y, int32_t target);
// True when self at (x, y) meets no solid instance.
bool Place_Free(CInstance* self, float x, float y);
bool Place_Meeting(CInstance* self, int32_t target, float x, float y);
// position_meeting: -1 and -2 become self's and other's ids; the tree form tests the point truncated to integers.
bool Position_Meeting(CInstance* self, CInstance* other, double x, double y, int32_t target);

// Appends the ids of the hits to the user's ds_list (sorted by distance from the reference point when ordered);
// returns their number, or -1 when the list does not exist (the list lookup has reported it).
int32_t Collision_FillList(const CollisionHits& hits, int32_t listIndex, float refX, float refY, bool ordered);

bool Place_Snapped(CInstance* self, float hs, float vs);
double Distance_ToPoint(CInstance* self, double x, double y);

// Geometry tests.
bool Point_InRectangle(float px, float py, float x1, float y1, float x2, float y2);
bool Point_InTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3);
bool Point_InCircle(float px, float py, float cx, float cy, float radius);
// 0 apart, 1 source inside destination, 2 overlapping or touching otherwise.
int32_t Rectangle_InRectangle(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2, float dy2);
int32_t Rectangle_InTriangle(float sx1, float sy1, float sx2, float sy2, float x1, float y1, float x2, float y2,
                             float x3, float y3);
int32_t Rectangle_InCircle(float sx1, float sy1, float sx2, float sy2, float cx, float cy, float radius);
