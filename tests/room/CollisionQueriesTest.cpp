// Collision and position queries through the built-in registry: targets and not-me, lines, truncation of
// position_meeting, the list forms, the place tests, tree and list paths agreeing on random scenes, and the
// geometry tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "CollisionFixture.h"
#include "room/CollisionQueries.h"

namespace {

using QueryBuiltins = CollisionFixture;

TEST_F(QueryBuiltins, TargetsNotMeLinesAndTruncation)
{
    int32_t ta = AddType({});
    int32_t tb = AddType({});
    CInstance* a = Spawn(0, 0, ta);     // box 0..15
    CInstance* b = Spawn(10, 10, tb);   // box 10..25
    CInstance* c = Spawn(100, 100, tb); // box 100..115
    const double A = a->m_id, B = b->m_id, C = c->m_id, none = -4;
    struct Case
    {
        const char* name;
        std::vector<RValue> args;
        CInstance* self;
        double expected;
    };
    const std::vector<Case> cases = {
        // not me with the caller's own id: nothing, without a search
        {"collision_rectangle", {R(0), R(0), R(20), R(20), R(A), R(0), R(1)}, a, none},
        {"collision_rectangle", {R(0), R(0), R(20), R(20), R(A), R(0), R(0)}, a, A},
        {"collision_rectangle", {R(0), R(0), R(20), R(20), R(-3), R(0), R(1)}, a, B},
        {"collision_rectangle", {R(20), R(20), R(0), R(0), R(tb), R(0), R(0)}, a, B},
        // self and other as targets find nothing
        {"collision_rectangle", {R(0), R(0), R(20), R(20), R(-1), R(0), R(0)}, a, none},
        {"collision_rectangle", {R(0), R(0), R(20), R(20), R(-2), R(0), R(0)}, a, none},
        {"collision_point", {R(5), R(5), R(-1), R(0), R(0)}, a, none},
        {"instance_position", {R(5), R(5), R(-1)}, a, none},
        {"instance_place", {R(0), R(0), R(-2)}, a, none},
        // a vertical line is still found through the tree
        {"collision_line", {R(105), R(0), R(105), R(300), R(-3), R(0), R(0)}, nullptr, C},
        {"collision_line", {R(105), R(300), R(105), R(0), R(tb), R(0), R(0)}, nullptr, C},
        {"collision_line", {R(99), R(0), R(99), R(300), R(-3), R(0), R(0)}, nullptr, none},
        {"collision_line", {R(0), R(90), R(200), R(90), R(-3), R(0), R(0)}, nullptr, none},
        {"collision_line", {R(-50), R(-50), R(150), R(150), R(-3), R(0), R(1)}, a, B},
        {"collision_point", {R(12), R(12), R(-3), R(0), R(0)}, nullptr, A},
        {"collision_point", {R(12), R(12), R(-3), R(0), R(1)}, a, B},
        {"collision_point", {R(12), R(12), R(C), R(0), R(0)}, nullptr, none},
        {"collision_circle", {R(120), R(120), R(8), R(-3), R(0), R(0)}, nullptr, C},
        {"collision_circle", {R(125), R(125), R(8), R(-3), R(0), R(0)}, nullptr, none},
        {"collision_ellipse", {R(95), R(95), R(101), R(101), R(tb), R(0), R(0)}, nullptr, C},
        {"instance_position", {R(20), R(20), R(-3)}, nullptr, B},
        {"instance_place", {R(90), R(90), R(-3)}, a, C},
        {"instance_place", {R(90), R(90), R(tb)}, a, C},
        {"instance_place", {R(200), R(200), R(-3)}, a, none},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& k = cases[i];
        EXPECT_EQ(Call(k.name, k.args, k.self), k.expected) << "case " << i << " " << k.name;
    }
    // instance_place leaves the caller where it was.
    EXPECT_FLOAT_EQ(a->m_x, 0.0f);
    EXPECT_FLOAT_EQ(a->m_y, 0.0f);

    // place_meeting turns -1 into self's id: an instance never meets itself.
    EXPECT_EQ(Call("place_meeting", {R(0), R(0), R(-1)}, a), 0.0);
    EXPECT_EQ(Call("place_meeting", {R(0), R(0), R(-2)}, a, b), 1.0);
    EXPECT_EQ(Call("place_meeting", {R(0), R(0), R(-4)}, a), 0.0);
    EXPECT_EQ(Call("place_meeting", {R(95), R(95), R(tb)}, a), 1.0);

    // position_meeting: the tree form truncates (-0.5 becomes 0, inside a's box), the list form does not.
    RValue viaTree = CallValue("position_meeting", {R(-0.5), R(5), R(ta)}, b);
    EXPECT_EQ(viaTree.kind, static_cast<uint32_t>(KIND_BOOL));
    EXPECT_EQ(viaTree.real, 1.0);
    EXPECT_EQ(CallValue("position_meeting", {R(-0.5), R(5), R(A)}, b).real, 0.0);
    EXPECT_EQ(CallValue("position_meeting", {R(0.5), R(5), R(A)}, b).real, 1.0);
    EXPECT_EQ(CallValue("position_meeting", {R(5), R(5), R(-1)}, a).real, 1.0);
    EXPECT_EQ(Call("position_empty", {R(50), R(50)}), 1.0);
    EXPECT_EQ(Call("position_empty", {R(110), R(101)}), 0.0);
}

TEST_F(QueryBuiltins, DestroyedAndDeactivatedInstancesAreNotFound)
{
    int32_t t = AddType({});
    CInstance* a = Spawn(0, 0, t);
    CInstance* b = Spawn(4, 4, t);
    EXPECT_EQ(Call("collision_point", {R(8), R(8), R(-3), R(0), R(0)}), a->m_id);
    a->m_instanceFlags |= INSTANCE_DOOMED;
    EXPECT_EQ(Call("collision_point", {R(8), R(8), R(-3), R(0), R(0)}), b->m_id);
    EXPECT_EQ(Call("collision_rectangle", {R(0), R(0), R(8), R(8), R(-3), R(0), R(0)}), b->m_id);
    b->m_instanceFlags |= INSTANCE_DEACTIVATED;
    EXPECT_EQ(Call("collision_rectangle", {R(0), R(0), R(8), R(8), R(-3), R(0), R(0)}), -4.0);
    EXPECT_EQ(Call("collision_rectangle", {R(0), R(0), R(8), R(8), R(b->m_id), R(0), R(0)}), -4.0);
}

TEST_F(QueryBuiltins, ListFormsAppendInWalkOrderOrByDistance)
{
    int32_t t = AddType({});
    CInstance* far = Spawn(40, 0, t);
    CInstance* near = Spawn(0, 0, t);
    CInstance* mid = Spawn(20, 0, t);
    int32_t list = NewList();
    RValue keep = R(7);
    DsList_Get(list)->Add(&keep);
    EXPECT_EQ(Call("collision_rectangle_list", {R(-100), R(-100), R(100), R(100), R(t), R(0), R(0), R(list), R(1)}),
              3.0);
    // Appended, never cleared; ordered by distance from the rectangle's centre (0, 0).
    EXPECT_EQ(ListValues(list), (std::vector<double>{7, double(near->m_id), double(mid->m_id), double(far->m_id)}));

    int32_t walk = NewList();
    EXPECT_EQ(Call("collision_point_list", {R(5), R(5), R(-3), R(0), R(0), R(walk), R(0)}), 1.0);
    EXPECT_EQ(Call("instance_position_list", {R(45), R(5), R(-3), R(walk), R(0)}), 1.0);
    EXPECT_EQ(ListValues(walk), (std::vector<double>{double(near->m_id), double(far->m_id)}));

    // The unordered list form lists hits in the order of the type's list.
    int32_t unordered = NewList();
    EXPECT_EQ(Call("collision_line_list", {R(-10), R(5), R(100), R(5), R(t), R(0), R(0), R(unordered), R(0)}), 3.0);
    std::vector<double> values = ListValues(unordered);
    std::set<double> got(values.begin(), values.end());
    EXPECT_EQ(got, (std::set<double>{double(near->m_id), double(mid->m_id), double(far->m_id)}));

    // instance_place_list from self at (20, 0): meets near? no (0..15 vs 20..35), mid is self, far at 40..55 no.
    int32_t placed = NewList();
    EXPECT_EQ(Call("instance_place_list", {R(30), R(0), R(-3), R(placed), R(1)}, mid), 1.0);
    EXPECT_EQ(ListValues(placed), (std::vector<double>{double(far->m_id)}));

    // A list that does not exist: an error, and no list is touched.
    EXPECT_THROW(Call("collision_point_list", {R(5), R(5), R(-3), R(0), R(0), R(999), R(0)}), ZBQILException);
    EXPECT_EQ(DsList_Get(list)->Size(), 4);
}

// Ordered, every list form sorts its hits by the squared distance from the query's reference point, and two
// instances at the same distance may come in either order (the sort is not stable). Unordered, the forms that
// walk the lists give the walk order.
TEST_F(QueryBuiltins, OrderedListFormsSortByDistanceAndLeaveTiesInEitherOrder)
{
    int32_t t = AddType({});
    int32_t small = AddType({}, 1);
    // Reference point (8, 8) for every query below; every box holds it.
    CInstance* c = Spawn(0, 0, t); // distance² 128
    CInstance* a = Spawn(4, 8, t); // 16
    CInstance* b = Spawn(8, 4, t); // 16: a tie with a
    CInstance* d = Spawn(8, 8, t); // 0
    CInstance* me = Spawn(300, 300, small);
    const double A = a->m_id, B = b->m_id, C = c->m_id, D = d->m_id;
    struct Query
    {
        const char* name;
        std::vector<double> args; // the list and the ordered flag follow
        CInstance* self;
        bool walksTheLists;
    };
    const Query queries[] = {
        {"collision_point_list", {8, 8, -3, 0, 0}, nullptr, true},
        {"collision_circle_list", {8, 8, 1, -3, 0, 0}, nullptr, true},
        {"collision_ellipse_list", {7, 7, 9, 9, -3, 0, 0}, nullptr, true},
        {"instance_position_list", {8, 8, -3}, nullptr, true},
        {"collision_rectangle_list", {7, 7, 9, 9, -3, 0, 0}, nullptr, false},
        {"collision_line_list", {8, 8, 9, 9, -3, 0, 0}, nullptr, false},
        {"instance_place_list", {8, 8, -3}, me, false},
    };
    for (const Query& q : queries) {
        SCOPED_TRACE(q.name);
        for (bool ordered : {true, false}) {
            int32_t list = NewList();
            std::vector<RValue> args;
            for (double v : q.args)
                args.push_back(R(v));
            args.push_back(R(list));
            args.push_back(R(ordered ? 1 : 0));
            EXPECT_EQ(Call(q.name, args, q.self), 4.0);
            std::vector<double> got = ListValues(list);
            ASSERT_EQ(got.size(), 4u);
            if (ordered) {
                EXPECT_EQ(got[0], D);
                EXPECT_EQ(std::set<double>(got.begin() + 1, got.begin() + 3), (std::set<double>{A, B}));
                EXPECT_EQ(got[3], C);
            } else if (q.walksTheLists) {
                EXPECT_EQ(got, (std::vector<double>{C, A, B, D}));
            } else {
                EXPECT_EQ(std::set<double>(got.begin(), got.end()), (std::set<double>{A, B, C, D}));
            }
        }
    }
    EXPECT_FLOAT_EQ(me->m_x, 300.0f);
}

TEST_F(QueryBuiltins, PlaceTestsCountSolidsAndNeedAnInstance)
{
    int32_t wall = AddType({}, 0, OBJECT_SOLID);
    int32_t plain = AddType({});
    Spawn(100, 0, wall);
    Spawn(0, 100, plain);
    CInstance* me = Spawn(0, 0, plain);
    EXPECT_EQ(Call("place_free", {R(90), R(0)}, me), 0.0);
    EXPECT_EQ(Call("place_free", {R(80), R(0)}, me), 1.0);
    EXPECT_EQ(Call("place_free", {R(0), R(95)}, me), 1.0); // not solid
    EXPECT_EQ(Call("place_empty", {R(0), R(95)}, me), 0.0);
    EXPECT_EQ(Call("place_empty", {R(0), R(95), R(wall)}, me), 1.0);
    EXPECT_EQ(Call("place_empty", {R(0), R(0)}, me), 1.0); // self is not in the way
    EXPECT_FLOAT_EQ(me->m_x, 0.0f);
    EXPECT_EQ(Call("place_snapped", {R(16), R(16)}, me), 1.0);
    me->SetPosition(3, 0);
    EXPECT_EQ(Call("place_snapped", {R(16), R(0)}, me), 0.0);
    // Box 3..18 x 0..15.
    EXPECT_DOUBLE_EQ(Call("distance_to_point", {R(-3), R(-4)}, me), std::sqrt(52.0));
    EXPECT_DOUBLE_EQ(Call("distance_to_point", {R(21), R(19)}, me), 5.0);
    EXPECT_DOUBLE_EQ(Call("distance_to_point", {R(5), R(5)}, me), 0.0);
    EXPECT_THROW(Call("place_free", {R(0), R(0)}), ZBQILException);
    EXPECT_THROW(Call("instance_place", {R(0), R(0), R(-3)}), ZBQILException);
}

// Random scenes: every instance found by the tree for all instances (-3) is found by the list walk of its own
// id, and the other way round, for rectangles, lines and places, while instances keep moving.
TEST_F(QueryBuiltins, TreeAndListPathsAgreeOnRandomScenes)
{
    std::mt19937 rng(777);
    std::uniform_real_distribution<float> pos(-20.0f, 400.0f);
    int32_t t8 = AddType({}, 1);
    int32_t t16 = AddType({}, 0);
    std::vector<CInstance*> all;
    for (int i = 0; i < 150; ++i)
        all.push_back(Spawn(pos(rng), pos(rng), i % 2 == 0 ? t8 : t16));
    CInstance* probe = all[0];
    int meetings = 0, placeMeetings = 0;
    for (int round = 0; round < 30; ++round) {
        for (int k = 0; k < 20; ++k)
            all[rng() % all.size()]->SetPosition(pos(rng), pos(rng));
        const float probeX = probe->m_x, probeY = probe->m_y;
        float x1 = pos(rng), y1 = pos(rng), x2 = x1 + pos(rng) / 4.0f, y2 = y1 + pos(rng) / 4.0f;
        if (round % 3 == 0) x2 = x1; // vertical lines too
        CollisionHits rectTree, lineTree, placeTree;
        Collision_RectangleQuery(nullptr, x1, y1, x2, y2, TARGET_ALL, false, false, &rectTree);
        Collision_LineQuery(nullptr, x1, y1, x2, y2, TARGET_ALL, false, false, &lineTree);
        Instance_PlaceQuery(probe, x1, y1, TARGET_ALL, &placeTree);
        std::set<CInstance*> rectSet(rectTree.begin(), rectTree.end()), lineSet(lineTree.begin(), lineTree.end()),
            placeSet(placeTree.begin(), placeTree.end());
        for (CInstance* i : all) {
            EXPECT_EQ(Collision_RectangleQuery(nullptr, x1, y1, x2, y2, i->m_id, false, false, nullptr) == i,
                      rectSet.count(i) == 1)
                << "rectangle, round " << round;
            EXPECT_EQ(Collision_LineQuery(nullptr, x1, y1, x2, y2, i->m_id, false, false, nullptr) == i,
                      lineSet.count(i) == 1)
                << "line, round " << round << " " << x1 << "," << y1 << " " << x2 << "," << y2 << " box "
                << i->m_bbox[0] << "," << i->m_bbox[1] << "," << i->m_bbox[2] << "," << i->m_bbox[3];
            if (i != probe) {
                EXPECT_EQ(Instance_PlaceQuery(probe, x1, y1, i->m_id, nullptr) == i, placeSet.count(i) == 1)
                    << "place, round " << round;
            }
        }

        // place_empty and position_meeting through the registry, at the query's corner and next to an instance
        // (so that they meet something too). place_empty: the list form of each id against the tree form for all,
        // with the target left out or given. position_meeting at whole coordinates (the tree form truncates them,
        // the list form does not): all and each type through the tree meet an instance exactly when the list
        // form of some id of theirs does.
        CInstance* near = all[rng() % all.size()];
        const float spots[][2] = {{x1, y1}, {std::floor(x2), std::floor(y2)}, {near->m_x + 3.0f, near->m_y + 3.0f}};
        for (const auto& spot : spots) {
            const float qx = spot[0], qy = spot[1];
            std::vector<CInstance*> placeHits;
            Instance_PlaceQuery(probe, qx, qy, TARGET_ALL, &placeHits);
            for (CInstance* i : all) {
                if (i == probe) continue;
                bool meets = std::find(placeHits.begin(), placeHits.end(), i) != placeHits.end();
                EXPECT_EQ(Call("place_empty", {R(qx), R(qy), R(i->m_id)}, probe), meets ? 0.0 : 1.0)
                    << "place_empty, round " << round;
            }
            const double emptyAll = placeHits.empty() ? 1.0 : 0.0;
            placeMeetings += placeHits.empty() ? 0 : 1;
            EXPECT_EQ(Call("place_empty", {R(qx), R(qy)}, probe), emptyAll) << "place_empty, round " << round;
            EXPECT_EQ(Call("place_empty", {R(qx), R(qy), R(-3)}, probe), emptyAll) << "place_empty, round " << round;

            const double px = std::floor(qx), py = std::floor(qy);
            bool anyAt = false, any8 = false, any16 = false;
            for (CInstance* i : all) {
                RValue at = CallValue("position_meeting", {R(px), R(py), R(i->m_id)});
                EXPECT_EQ(at.kind, static_cast<uint32_t>(KIND_BOOL));
                if (at.real == 0.0) continue;
                anyAt = true;
                (i->m_objectIndex == t8 ? any8 : any16) = true;
            }
            meetings += anyAt ? 1 : 0;
            EXPECT_EQ(CallValue("position_meeting", {R(px), R(py), R(-3)}).real, anyAt ? 1.0 : 0.0)
                << "position_meeting, round " << round << " at " << px << "," << py;
            EXPECT_EQ(CallValue("position_meeting", {R(px), R(py), R(t8)}).real, any8 ? 1.0 : 0.0)
                << "position_meeting, round " << round << " at " << px << "," << py;
            EXPECT_EQ(CallValue("position_meeting", {R(px), R(py), R(t16)}).real, any16 ? 1.0 : 0.0)
                << "position_meeting, round " << round << " at " << px << "," << py;
        }
        EXPECT_EQ(probe->m_x, probeX);
        EXPECT_EQ(probe->m_y, probeY);
    }
    // The scenes met something often enough for the agreement to mean something.
    EXPECT_GE(meetings, 20);
    EXPECT_GE(placeMeetings, 20);
}

// The geometry built-ins as one table, called through the registry with value arguments.
TEST_F(QueryBuiltins, GeometryBuiltinsContainmentCodes)
{
    struct Case
    {
        const char* name;
        std::vector<double> args;
        double expected;
        const char* what;
    };
    const std::vector<Case> cases = {
        {"point_in_triangle", {5, 5, 0, 0, 10, 0, 0, 10}, 0, "on the edge p2-p3: outside"},
        {"point_in_triangle", {5, 0, 0, 0, 10, 0, 0, 10}, 1, "on the edge p1-p2: inside"},
        {"point_in_triangle", {2, 2, 0, 0, 10, 0, 0, 10}, 1, "inside"},
        {"point_in_triangle", {1, 1, 0, 0, 1, 1, 2, 2}, 0, "degenerate triangle"},
        {"point_in_rectangle", {10, 10, 0, 0, 10, 10}, 1, "on the far corner"},
        {"point_in_rectangle", {5, 5, 10, 10, 0, 0}, 0, "corners are not reordered"},
        {"point_in_circle", {3, 4, 0, 0, 5}, 1, "on the circle"},
        {"point_in_circle", {3, 4.01, 0, 0, 5}, 0, "just outside"},
        {"rectangle_in_rectangle", {0, 0, 10, 10, 0, 0, 10, 10}, 1, "identical"},
        {"rectangle_in_rectangle", {10, 0, 20, 10, 0, 0, 10, 10}, 2, "one shared edge"},
        {"rectangle_in_rectangle", {2, 2, 4, 4, 0, 0, 10, 10}, 1, "inside"},
        {"rectangle_in_rectangle", {-5, 2, 15, 4, 0, 0, 10, 10}, 2, "crossing, no corner inside"},
        {"rectangle_in_rectangle", {11, 0, 20, 10, 0, 0, 10, 10}, 0, "apart"},
        {"rectangle_in_rectangle", {4, 4, 2, 2, 10, 10, 0, 0}, 1, "normalised first"},
        {"rectangle_in_circle", {-1, -1, 1, 1, 0, 0, 5}, 1, "inside"},
        {"rectangle_in_circle", {0, 0, 10, 10, 0, 0, 5}, 2, "partly"},
        {"rectangle_in_circle", {10, 10, 20, 20, 0, 0, 5}, 0, "apart"},
        {"rectangle_in_triangle", {5, 5, 10, 10, 0, 0, 10, 0, 0, 10}, 0, "touching the edge only"},
        {"rectangle_in_triangle", {4, 4, 10, 10, 0, 0, 10, 0, 0, 10}, 2, "one corner inside"},
        {"rectangle_in_triangle", {1, 1, 2, 2, 0, 0, 10, 0, 0, 10}, 1, "all inside"},
        {"rectangle_in_triangle", {4, 4, 8, 8, 0, 0, 10, 0, 0, 10}, 2, "crossing the hypotenuse"},
        {"rectangle_in_triangle", {-1, -1, 11, 11, 2, 2, 3, 2, 2, 3}, 2, "the triangle inside the rectangle"},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args;
        for (double a : c.args)
            args.push_back(R(a));
        EXPECT_EQ(Call(c.name, args), c.expected) << c.name << ": " << c.what;
    }
}

} // namespace
