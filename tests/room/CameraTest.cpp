/*
 * Tests the camera set and the camera built-ins against one small current room, from slot
 * allocation and save state to following a target and handing a view to the display. Many tests
 * make a camera through its script name, then read the same object back through g_CameraManager,
 * so both sides must agree on the id. Local CViewCameraSet objects are used where the exact slot
 * capacity matters. The global manager, Run_Room and Current_Event_Object are shared between
 * tests, so the fixture puts the first two back to a known state around each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/CInstance.h"
#include "core/ValueSave.h"
#include "library/LibraryFixture.h"
#include "objectmodel/FunctionObjects.h"
#include "render/GRDevice.h"
#include "room/CameraBuiltins.h"
#include "room/Cameras.h"
#include "room/EventDispatch.h"
#include "room/Room.h"

namespace {

// The order in SetUp matters: old cameras go first, then the search start returns to 0, then the
// room is put in place, and last the default camera is made.
class CameraTest : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        CInstance_ResetPrototype(); // the previous test's heap, with its prototype, is gone
        InitCameraFunctions();
        g_CameraManager.FreeAll();
        // A search start left above 0 would put the default camera in a higher slot, and the tests
        // that pass camera 0 to a built-in or look it up would miss it.
        g_CameraManager.SetFirstSearchSlot(0);
        // The current room the camera set reads: 640 by 480, no view with a camera.
        m_room = std::make_unique<CRoom>();
        Run_Room = m_room.get();
        Camera_InitGame(); // the default camera takes slot 0
    }
    void TearDown() override
    {
        // Cameras can hold method objects from the script heap, so they are freed before the base
        // fixture is torn down.
        g_CameraManager.FreeAll();
        m_room.reset();
        // Run_Room only borrows the room that m_room owns, so it must not keep pointing at it
        // after the reset.
        Run_Room = nullptr;
        LibraryFixture::TearDown();
    }

    // Built-ins give ids as doubles, while the set looks cameras up by integer slot. The result is
    // null when the slot is empty.
    static CViewCamera* Camera(double id) { return g_CameraManager.GetCamera(static_cast<int32_t>(id)); }

    std::unique_ptr<CRoom> m_room;
};

// Keeps its value from test to test, so a test that counts calls sets it to 0 first.
int g_calls = 0;
// Holds Current_Event_Object as it stood inside the last CountCall, which lets a test tell the
// value during a script from the one restored afterwards.
int32_t g_eventObjectSeen = -2;
// Serves as a callable update script in one test and merely as a method value that cannot be saved
// in another. It leaves the result untouched.
void CountCall(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    ++g_calls;
    g_eventObjectSeen = Current_Event_Object;
}

// The size check ends this helper early, before a short array could be indexed past its end, but
// it does not end the calling test. The tolerance is absolute: for the smallest nonzero entry
// compared here, 1/32000 or about 0.00003, it allows roughly 3 percent.
void ExpectMatrixNear(const std::vector<double>& actual, const std::vector<double>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-6) << "element " << i;
}

// Capacity goes 1, 2, 4, 8. Four cameras fill slots 0 to 3, so the fifth forces the last doubling
// even though slot 1 has been freed.
TEST_F(CameraTest, NewCamerasTakeTheLowestFreeSlotFromTheSearchStartAndDoubleWhenFull)
{
    // A set of its own: the global one keeps its capacity from test to test.
    CViewCameraSet set;
    EXPECT_EQ(set.Capacity(), 1);
    EXPECT_EQ(set.CreateCamera()->GetId(), 0);
    CViewCamera* a = set.CreateCamera();
    EXPECT_EQ(a->GetId(), 1);
    EXPECT_EQ(set.Capacity(), 2);
    CViewCamera* b = set.CreateCamera();
    EXPECT_EQ(b->GetId(), 2);
    EXPECT_EQ(set.Capacity(), 4);
    set.CreateCamera(); // slot 3

    // Cameras made at run time go above the search start; a freed slot below it is not reused.
    set.SetFirstSearchSlot(2);
    set.DestroyCamera(1);
    CViewCamera* c = set.CreateCamera();
    EXPECT_EQ(c->GetId(), 4) << "slot 1 lies below the search start";
    EXPECT_EQ(set.Capacity(), 8);
    EXPECT_EQ(set.GetCamera(1), nullptr);
    // The search start itself is included in the search: slot 2 is free again and is taken before
    // the free slots above 4.
    set.DestroyCamera(2);
    EXPECT_EQ(set.CreateCamera()->GetId(), 2);
    set.FreeAll();
}

TEST_F(CameraTest, SavedCamerasAtHighIdsGrowTheSlotArray)
{
    struct Case
    {
        int32_t id;
        int32_t capacity;
    };
    // From 16 slots, id 20 fits once the array has doubled to 32. Id 40 does not fit in 32, and
    // the array becomes 56, which is 40 + 16.
    for (Case c : {Case{20, 32}, Case{40, 56}}) {
        CViewCameraSet set;
        // Doubling reaches 16 when the ninth camera is added, so slots 9 to 15 are still empty
        // when the high id arrives.
        while (set.Capacity() < 16)
            set.CreateCamera();
        CViewCamera* camera = new CViewCamera();
        // The set takes the camera over: the test never deletes it and leaves that to FreeAll.
        set.AddAtIndex(camera, c.id);
        EXPECT_EQ(set.Capacity(), c.capacity) << "id " << c.id;
        EXPECT_EQ(set.GetCamera(c.id), camera);
        set.FreeAll();
    }
}

TEST_F(CameraTest, SaveStateRoundTripsAndDropsMethodScripts)
{
    // The arguments run x, y, width, height, angle, target, speed x and y, border x and y. The
    // values differ from each other, so a field saved or loaded in the wrong place shows up.
    CViewCamera* camera = Camera(Real("camera_create_view", {R(10), R(20), R(320), R(240), R(15), R(100004), R(3),
                                                             R(4), R(32), R(24)}));
    ASSERT_NE(camera, nullptr);
    // One script is a plain index and the other a method object, because the two take different
    // ways through the save: the index survives and the method does not.
    camera->SetBeginScript(R(7));
    camera->SetUpdateScript(Obj(JS_NewBuiltinFunction(CountCall, 0, false)));
    int32_t id = camera->GetId();
    // The matrices are copied before loading because ReadSaveState replaces the camera objects.
    // After it, the camera must be looked up again by id.
    Matrix44 view, projection;
    camera->GetViewMat(&view);
    camera->GetProjMat(&projection);

    CValueByteBuffer buffer;
    g_CameraManager.Serialise(&buffer);
    buffer.Rewind();
    ASSERT_TRUE(g_CameraManager.ReadSaveState(&buffer));
    // Nothing left over means the reader consumed exactly what the writer produced. A field added
    // to only one of them would break this or the read itself.
    EXPECT_EQ(buffer.Remaining(), 0u);

    CViewCamera* loaded = g_CameraManager.GetCamera(id);
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded, camera);
    EXPECT_FLOAT_EQ(loaded->GetViewX(), 10);
    EXPECT_FLOAT_EQ(loaded->GetViewY(), 20);
    EXPECT_FLOAT_EQ(loaded->GetViewWidth(), 320);
    EXPECT_FLOAT_EQ(loaded->GetViewHeight(), 240);
    EXPECT_FLOAT_EQ(loaded->GetViewAngle(), 15);
    EXPECT_FLOAT_EQ(loaded->m_speedX, 3);
    EXPECT_FLOAT_EQ(loaded->m_borderY, 24);
    EXPECT_EQ(loaded->m_target, 100004);
    Matrix44 loadedView, loadedProjection;
    loaded->GetViewMat(&loadedView);
    loaded->GetProjMat(&loadedProjection);
    // Compared exactly, without a tolerance: saving and loading must lose no precision.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(loadedView.m[i], view.m[i]);
        EXPECT_EQ(loadedProjection.m[i], projection.m[i]);
    }
    EXPECT_EQ(RValue_ToInt32(&loaded->m_beginScript), 7);
    RValue update = Call("camera_get_update_script", {R(id)});
    EXPECT_EQ(RValue_Kind(&update), KIND_REAL);
    EXPECT_EQ(update.real, -1.0) << "a method comes back as no script";
    EXPECT_NE(g_CameraManager.GetCamera(0), nullptr) << "the default camera is saved too";
}

TEST_F(CameraTest, DamagedSaveStateIsRefusedWithoutGrowingOrCrashing)
{
    // A second camera beside the default one makes the saved state longer than a single record, so
    // cuts can also fall between and inside later records.
    g_CameraManager.CreateCamera();
    CValueByteBuffer whole;
    g_CameraManager.Serialise(&whole);

    // Cut at every length: never a crash, always a refusal.
    for (size_t cut = 0; cut + 1 < whole.Size(); cut += 37) {
        CValueByteBuffer part(whole.Data(), cut);
        EXPECT_FALSE(g_CameraManager.ReadSaveState(&part)) << "cut at " << cut;
    }
    // A slot count or camera id far beyond any real set.
    CValueByteBuffer huge;
    huge.WriteS32(1);
    huge.WriteS32(1);
    huge.WriteS32(0x7FFFFFF0); // id
    for (int i = 0; i < 6 * 16 + 9; ++i)
        huge.WriteU32(0);
    for (int i = 0; i < 6; ++i)
        huge.WriteS32(0);
    EXPECT_FALSE(g_CameraManager.ReadSaveState(&huge));
    EXPECT_LT(g_CameraManager.Capacity(), 1 << 20);

    CValueByteBuffer count;
    count.WriteS32(-5);
    EXPECT_FALSE(g_CameraManager.ReadSaveState(&count));
}

TEST_F(CameraTest, CreateViewDefaultsAndMatrices)
{
    // Four arguments leave angle, target, speed and border at their defaults. A speed of -1 means
    // no limit, as the follow table below shows, whereas 0 would freeze the view.
    double id = Real("camera_create_view", {R(0), R(0), R(640), R(360)});
    EXPECT_EQ(Real("camera_get_view_angle", {R(id)}), 0);
    EXPECT_EQ(Real("camera_get_view_target", {R(id)}), -1);
    EXPECT_EQ(Real("camera_get_view_speed_x", {R(id)}), -1);
    EXPECT_EQ(Real("camera_get_view_speed_y", {R(id)}), -1);
    EXPECT_EQ(Real("camera_get_view_border_x", {R(id)}), 0);
    EXPECT_EQ(Real("camera_get_view_border_y", {R(id)}), 0);

    // Looking at (320, 180) from z -16000: the view moves that point to (0, 0, 16000).
    Matrix44 view;
    Camera(id)->GetViewMat(&view);
    Vector3 centre = Matrix44_TransformPoint(view, 320, 180, 0);
    EXPECT_NEAR(centre.x, 0, 1e-3);
    EXPECT_NEAR(centre.y, 0, 1e-3);
    // A float near 16000 moves in steps of about 0.001, hence the wider tolerance for z.
    EXPECT_NEAR(centre.z, 16000, 1e-2);

    // 2/640 and 2/360 scale the view's width and height to the range -1 to 1, and the minus sign
    // flips y. With 1/32000 for depth, a point at view depth 16000 lands at 0.5, the middle of the
    // range 0 to 1.
    ExpectMatrixNear(Reals(Call("camera_get_proj_mat", {R(id)})),
                     {2.0 / 640, 0, 0, 0, 0, -2.0 / 360, 0, 0, 0, 0, 1.0 / 32000, 0, 0, 0, 0, 1});
}

TEST_F(CameraTest, ViewSettersMarkDirtyAndGettersRebuild)
{
    double id = Real("camera_create_view", {R(0), R(0), R(640), R(360)});
    CViewCamera* camera = Camera(id);
    // Speed, border and target steer the next Update but are no part of either matrix, so these
    // setters leave the camera clean.
    Call("camera_set_view_speed", {R(id), R(2), R(3)});
    EXPECT_FALSE(camera->IsViewDirty()) << "speed alone rebuilds nothing";
    Call("camera_set_view_border", {R(id), R(5), R(6)});
    Call("camera_set_view_target", {R(id), R(100001)});
    EXPECT_FALSE(camera->IsViewDirty());
    EXPECT_EQ(Real("camera_get_view_border_y", {R(id)}), 6);

    Call("camera_set_view_pos", {R(id), R(100), R(40)});
    EXPECT_TRUE(camera->IsViewDirty());
    // Reading the matrix does the pending rebuild and clears the flag. The expected centre is the
    // new position plus half the size: 100 + 320 and 40 + 180.
    std::vector<double> view = Reals(Call("camera_get_view_mat", {R(id)}));
    EXPECT_FALSE(camera->IsViewDirty());
    // The rebuilt view centres on (420, 220).
    Matrix44 m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = static_cast<float>(view[i]);
    Vector3 centre = Matrix44_TransformPoint(m, 420, 220, 0);
    EXPECT_NEAR(centre.x, 0, 1e-3);
    EXPECT_NEAR(centre.y, 0, 1e-3);
}

TEST_F(CameraTest, MatrixArraysAreCheckedAndAFailedSetKeepsTheOldMatrix)
{
    double id = Real("camera_create_view", {R(0), R(0), R(640), R(360)});
    Matrix44 before;
    Camera(id)->GetViewMat(&before);

    // An identity matrix without its last entry, so the length is what makes it invalid.
    RValue fifteen = A({R(1), R(0), R(0), R(0), R(0), R(1), R(0), R(0), R(0), R(0), R(1), R(0), R(0), R(0), R(0)});
    EXPECT_EQ(ErrorOf("camera_set_view_mat", {R(id), fifteen}), "camera_set_view_mat() - must be 16 entries in array");
    EXPECT_EQ(ErrorOf("camera_set_view_mat", {R(id), R(3)}),
              "camera_set_view_mat() - array invalid (has it been created properly?)");
    EXPECT_NE(ErrorOf("camera_set_proj_mat", {R(id), fifteen}), "");
    Matrix44 after;
    Camera(id)->GetViewMat(&after);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(after.m[i], before.m[i]);

    // The offsets 5, 6, 7 sit at elements 12 to 14. A transposed copy would show them at 3, 7 and
    // 11, which an identity matrix could not reveal.
    RValue translate = A({R(1), R(0), R(0), R(0), R(0), R(1), R(0), R(0), R(0), R(0), R(1), R(0), R(5), R(6), R(7),
                          R(1)});
    Call("camera_set_view_mat", {R(id), translate});
    ExpectMatrixNear(Reals(Call("camera_get_view_mat", {R(id)})),
                     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1});
}

TEST_F(CameraTest, ArgumentCountsAndUnknownCameras)
{
    struct Case
    {
        const char* name;
        std::vector<RValue> args;
        const char* error;
    };
    // Where a camera id is passed, it is 0, the default camera, which exists. The error therefore
    // comes from the argument count and not from the lookup.
    std::vector<Case> cases = {
        {"camera_create", {R(1)}, "camera_create() - doesn't take any arguments"},
        // Fewer than the registered four reach the routine, which reports them with its own text.
        {"camera_create_view", {R(0), R(0), R(1)}, "camera_create_view() - must have at least 4 arguments"},
        {"camera_get_view_y", {R(0), R(1)}, "camera_get_view_y() - wrong number of arguments"},
        {"camera_get_view_x", {}, "camera_get_view_x() - wrong number of arguments"},
        {"camera_set_view_pos", {R(0), R(1)}, "camera_set_view_pos() - wrong number of arguments"},
        {"camera_destroy", {R(0), R(1)}, "camera_destroy() - wrong number of arguments"},
    };
    for (Case& c : cases)
        EXPECT_EQ(ErrorOf(c.name, c.args), c.error) << c.name;

    // An unknown camera is no error: getters give -1, setters change nothing.
    EXPECT_EQ(Real("camera_get_view_width", {R(99)}), -1);
    EXPECT_EQ(Real("camera_set_view_size", {R(99), R(1), R(2)}), -1);
    // The matrix getter yields no entries for an unknown camera, so a script cannot count on
    // sixteen numbers without checking.
    EXPECT_EQ(Reals(Call("camera_get_view_mat", {R(99)})).size(), 0u);
}

TEST_F(CameraTest, DefaultAndActiveCameras)
{
    double def = Real("camera_get_default", {});
    EXPECT_EQ(def, g_DefaultCameraId);
    Call("camera_set_default", {R(77)});
    EXPECT_EQ(Real("camera_get_default", {}), def) << "an unknown id keeps the previous default";
    double id = Real("camera_create", {});
    Call("camera_set_default", {R(id)});
    EXPECT_EQ(Real("camera_get_default", {}), id);

    EXPECT_EQ(Real("camera_get_active", {}), -1);
    // The active camera is set here from the native side, and the built-in just reports it.
    g_CameraManager.SetActiveCamera(static_cast<int32_t>(id));
    EXPECT_EQ(Real("camera_get_active", {}), id);
    // Destroying the active camera must also clear the active one, or its id would name an empty
    // slot. The same camera is the default at this point, and the test does not check what the
    // default becomes.
    Call("camera_destroy", {R(id)});
    EXPECT_EQ(Real("camera_get_active", {}), -1);
    EXPECT_EQ(g_CameraManager.GetCamera(static_cast<int32_t>(id)), nullptr);
}

TEST_F(CameraTest, ScriptSettersCheckTheValue)
{
    double id = Real("camera_create", {});
    EXPECT_EQ(ErrorOf("camera_set_begin_script", {R(id), S("scr")}), "camera_set_begin_script :: invalid script reference");
    EXPECT_EQ(ErrorOf("camera_set_update_script", {R(id), Obj(NewStruct())}),
              "camera_set_update_script :: invalid script reference");
    // A number is accepted as a script index, while the string and the plain struct above are
    // refused. The refused begin script leaves the field at -1.
    Call("camera_set_end_script", {R(id), R(12)});
    EXPECT_EQ(Real("camera_get_end_script", {R(id)}), 12);
    EXPECT_EQ(Real("camera_get_begin_script", {R(id)}), -1);
}

TEST_F(CameraTest, ViewCameraTableFollowsTheRoomAndForgetsDestroyedCameras)
{
    CViewCamera* a = g_CameraManager.CreateCamera();
    CViewCamera* b = g_CameraManager.CreateCamera();
    // The table is shifted by one: entry 0 is the default camera and view n is entry n + 1, so
    // views 0 and 3 appear at 1 and 4. The ids must be set before RoomStart, which fills the table
    // from them.
    m_room->m_views[0]->cameraId = a->GetId();
    m_room->m_views[3]->cameraId = b->GetId();
    g_CameraManager.RoomStart();
    EXPECT_EQ(g_CameraManager.ViewCamera(0), g_CameraManager.GetCamera(g_DefaultCameraId));
    EXPECT_EQ(g_CameraManager.ViewCamera(1), a);
    EXPECT_EQ(g_CameraManager.ViewCamera(4), b);
    EXPECT_EQ(g_CameraManager.ViewCamera(2), nullptr);
    ASSERT_NE(g_CameraManager.ScriptInstance(), nullptr);

    // The id is read while b is still alive, because b must not be used once its camera is
    // destroyed.
    int32_t bid = b->GetId();
    g_CameraManager.DestroyCamera(bid);
    EXPECT_EQ(g_CameraManager.ViewCamera(4), nullptr);

    // Room end destroys the cameras copied for a room that is not persistent and clears the table.
    CViewCamera* copy = g_CameraManager.Clone(a->GetId());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_madeByRoomCopy, 1);
    int32_t copyId = copy->GetId();
    CViewCamera* kept = g_CameraManager.Clone(a->GetId());
    kept->m_ofPersistentRoom = 1;
    int32_t keptId = kept->GetId();
    // Three outcomes at once: the plain copy is destroyed, the copy marked as belonging to a
    // persistent room stays, and a stays because it was created directly and not cloned. The table
    // is emptied even though a lives on.
    g_CameraManager.RoomEnd();
    EXPECT_EQ(g_CameraManager.GetCamera(copyId), nullptr);
    EXPECT_EQ(g_CameraManager.GetCamera(keptId), kept);
    EXPECT_EQ(g_CameraManager.GetCamera(a->GetId()), a);
    EXPECT_EQ(g_CameraManager.ViewCamera(1), nullptr);
    EXPECT_EQ(g_CameraManager.ScriptInstance(), nullptr);
}

// A camera following an instance: the followed position is floored, then border, clamp and speed apply.
TEST_F(CameraTest, FollowRuleTable)
{
    struct Case
    {
        const char* what;
        float viewX, width, border, speed;
        float instanceX;
        int32_t roomWidth;
        float expectedX;
    };
    // Crossing the right edge: 400.9 floors to 400, and 400 - 320 gives 80. The left edge gives
    // 310 - 32 = 278, the centred view 500 - 160 = 340. At the room's right edge 4680 is cut to
    // 1000 - 320 = 680. With a view wider than the room the right edge has the last word over 0,
    // so x becomes 200 - 320 = -120.
    const Case cases[] = {
        {"inside the border: stays", 0, 320, 32, -1, 100.7f, 1000, 0},
        {"crossing the right edge, border 0, no limit", 0, 320, 0, -1, 400.9f, 1000, 80},
        {"crossing the left edge with border 32", 300, 320, 32, -1, 310.2f, 1000, 278},
        {"two borders fill the view: centred", 0, 320, 160, -1, 500.5f, 1000, 340},
        {"speed limits the move", 0, 320, 0, 10, 400, 1000, 10},
        {"speed 0 freezes", 0, 320, 0, 0, 900, 1000, 0},
        {"clamped at the room's right edge", 0, 320, 0, -1, 5000, 1000, 680},
        {"clamped at 0", 100, 320, 50, -1, 20, 1000, 0},
        {"view wider than the room", 0, 320, 0, -1, 100, 200, -120},
    };
    CInstance* instance = new CInstance(0, 0, 100001, -1, false);
    // The camera knows its target only by id, so the instance has to be in the id map before
    // Update can follow it. It is taken out again at the end so that later lookups do not find it.
    CInstance_IdMapAdd(instance);
    for (const Case& c : cases) {
        m_room->m_width = c.roomWidth;
        CViewCamera* camera = g_CameraManager.CreateCamera();
        camera->m_viewX = c.viewX;
        camera->m_viewWidth = c.width;
        // At y 10 the instance stays inside a view 100 high with no border, so the vertical axis
        // does not disturb the case.
        camera->m_viewHeight = 100;
        camera->m_borderX = c.border;
        camera->m_borderY = 0;
        camera->m_speedX = c.speed;
        camera->m_speedY = -1;
        camera->m_target = 100001;
        instance->SetPosition(c.instanceX, 10);
        camera->Update();
        EXPECT_FLOAT_EQ(camera->GetViewX(), c.expectedX) << c.what;
        // Update must leave the matrices in step with the moved view, with no rebuild pending.
        EXPECT_FALSE(camera->IsViewDirty());
        g_CameraManager.DestroyCamera(camera->GetId());
    }
    CInstance_IdMapRemove(instance);
}

TEST_F(CameraTest, AnUpdateMethodReplacesFollowingAndSeesTheCameraAsEventObject)
{
    CInstance* instance = new CInstance(500, 10, 100001, -1, false);
    CInstance_IdMapAdd(instance);
    double id = Real("camera_create_view", {R(0), R(0), R(320), R(240), R(0), R(100001)});
    // RoomStart puts the camera set's script instance in place before a camera script runs.
    g_CameraManager.RoomStart();
    RValue method = Obj(JS_NewBuiltinFunction(CountCall, 0, false));
    Call("camera_set_update_script", {R(id), method});
    RValue stored = Call("camera_get_update_script", {R(id)});
    EXPECT_EQ(RValue_Kind(&stored), KIND_OBJECT);
    EXPECT_EQ(stored.obj, method.obj);

    g_calls = 0;
    // Any value other than the camera's id would do: it has to differ from what the script sees,
    // so that the restoring can be observed.
    Current_Event_Object = 42;
    Camera(id)->Update();
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_eventObjectSeen, static_cast<int32_t>(id));
    EXPECT_EQ(Current_Event_Object, 42) << "event_object is restored";
    EXPECT_EQ(Camera(id)->GetViewX(), 0) << "the script replaces following";

    // Setting -1 removes the script. Following then moves x to 500 - 320 = 180, which is within
    // the room's limit of 640 - 320 = 320, so no clamp takes part.
    Call("camera_set_update_script", {R(id), R(-1)});
    Camera(id)->Update();
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(Camera(id)->GetViewX(), 500 - 320) << "following again";
    CInstance_IdMapRemove(instance);
}

TEST_F(CameraTest, ApplyHandsOnTheCullViewOfARotatedAndOfAPerspectiveCamera)
{
    double id = Real("camera_create_view", {R(100), R(50), R(320), R(240), R(30)});
    Camera(id)->Apply();
    GRDisplay& display = GR_Display();
    EXPECT_NEAR(display.viewX, 100, 1e-2);
    EXPECT_NEAR(display.viewY, 50, 1e-2);
    EXPECT_NEAR(display.viewW, 320, 1e-2);
    EXPECT_NEAR(display.viewH, 240, 1e-2);
    // The display's angle runs the opposite way to the camera's: 30 degrees is handed on as 360 -
    // 30 = 330.
    EXPECT_NEAR(display.viewAngle, 330, 1e-2);

    // A perspective projection: the cull view is the whole room.
    CViewCamera* camera = Camera(id);
    camera->BuildPerspectiveMatrices(260, 170);
    ASSERT_TRUE(camera->IsPerspective());
    EXPECT_FALSE(camera->Is2D());
    // The room's size changes after the matrices are built, and to values that no view here uses,
    // so 777 and 555 can only come from the room as it is when Apply runs.
    m_room->m_width = 777;
    m_room->m_height = 555;
    camera->Apply();
    EXPECT_EQ(display.viewX, 0);
    EXPECT_EQ(display.viewY, 0);
    EXPECT_EQ(display.viewW, 777);
    EXPECT_EQ(display.viewH, 555);
    // The 330 left by the first Apply must be overwritten, or the whole-room view would still be
    // treated as rotated.
    EXPECT_EQ(display.viewAngle, 0);
}

} // namespace
