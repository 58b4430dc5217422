// Cameras: each turns a rectangle of the room into the view and projection matrices a view is drawn with. Every
// camera lives in the one camera set and is known by its slot there (its id). Room views name cameras by id; the
// room drawing applies the camera of each visible view and the Scroll phase updates it (update script or
// following a target instance).
#pragma once

#include <cstdint>

#include "core/RValue.h"
#include "core/ZBObjectBase.h"
#include "render/Matrix44.h"

class CInstance;
class CViewCamera;
class IValueBuffer;

// The camera's collectable handle: keeps the method values stored as camera scripts alive. The global object
// container roots it while the camera exists; the camera's destruction detaches it and the collector frees it.
class Camera_GCProxy : public ZBObjectBase
{
public:
    explicit Camera_GCProxy(CViewCamera* camera);
    ~Camera_GCProxy() override;

    bool Mark(uint32_t* liveBits, int32_t bitCount) override;
    void Free(bool recycle) override;
    void ThreadFree(bool recycle, GCReleaseRecord* record) override;

    CViewCamera* m_camera;
};

// What camera_create_view sets up: the view rectangle, its angle, the instance or object followed, the follow
// speed (-1: as fast as needed) and the border kept around what is followed.
struct CameraViewSetup
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float angle = 0.0f;
    int32_t target = -1;
    float speedX = -1.0f;
    float speedY = -1.0f;
    float borderX = 0.0f;
    float borderY = 0.0f;
};

// The view fields scripts read one at a time.
enum class CameraField
{
    X,
    Y,
    Width,
    Height,
    SpeedX,
    SpeedY,
    BorderX,
    BorderY,
    Angle,
    Target,
};

class CViewCamera
{
public:
    CViewCamera();
    ~CViewCamera();
    CViewCamera(const CViewCamera&) = delete;
    CViewCamera& operator=(const CViewCamera&) = delete;

    // Makes the camera current for drawing: rebuilds dirty matrices, hands the cull view on and sets the view and
    // (y-flipped) projection matrices of the renderer. Does not change the active camera.
    void Apply();
    // The per-step update: the update script, else following the target; then a rebuild when dirty.
    void Update();
    bool RunBeginScript();
    bool RunEndScript();
    // Runs a camera script value (script index or method). False when there is nothing to run.
    bool RunScript(const RValue& value);

    void SetViewMat(const Matrix44& m);
    void SetProjMat(const Matrix44& m);
    void Build2DMatrices(float cx, float cy);
    void BuildPerspectiveMatrices(float cx, float cy);
    void RebuildMatrices();
    void UpdateIs2D();
    bool IsPerspective() const { return m_projection.at(2, 3) != 0.0f; }

    void SetBeginScript(const RValue& value);
    void SetEndScript(const RValue& value);
    void SetUpdateScript(const RValue& value);

    // Copies the six matrices, the rectangle and the angle.
    void CopyFrom(const CViewCamera& other);

    int32_t GetId() const { return m_id; }
    float GetViewX() const { return m_viewX; }
    float GetViewY() const { return m_viewY; }
    float GetViewWidth() const { return m_viewWidth; }
    float GetViewHeight() const { return m_viewHeight; }
    float GetViewAngle() const { return m_angle; }
    bool Is2D() const { return m_is2D != 0; }
    bool IsViewDirty() const { return m_viewDirty != 0; }
    void GetProjMat(Matrix44* out) const { *out = m_projection; }
    void GetViewMat(Matrix44* out) const { *out = m_view; }
    void GetViewProjMat(Matrix44* out) const { *out = m_viewProjection; }
    void GetInvViewProjMat(Matrix44* out) const { *out = m_invViewProjection; }

    // Takes the whole set-up and builds the matrices about the rectangle's centre (perspective ones when the
    // projection is a perspective one).
    void SetUpView(const CameraViewSetup& setup);
    // A field as a real (the target as its id or index).
    double GetField(CameraField field) const;
    // Position, size and angle mark the view dirty: the matrices are rebuilt before the camera is next used.
    void MoveView(float x, float y);
    void ResizeView(float width, float height);
    void TurnView(float angle);
    // Follow settings, used by the next update.
    void SetFollowSpeed(float x, float y);
    void SetFollowBorder(float x, float y);
    void SetTarget(int32_t target);
    // Rebuilds the matrices when the view is dirty.
    void RebuildIfDirty();
    const RValue& GetBeginScript() const { return m_beginScript; }
    const RValue& GetEndScript() const { return m_endScript; }
    const RValue& GetUpdateScript() const { return m_updateScript; }

    // Save record (ids, six matrices, rectangle, follow settings, target, scripts as indices, flags).
    void Serialise(IValueBuffer* buffer) const;
    // False when the record is cut short or damaged; the camera then keeps what was read so far.
    bool ReadSaveState(IValueBuffer* buffer);

    Camera_GCProxy* m_scriptHandle = nullptr;
    Matrix44 m_projection;
    Matrix44 m_view;
    Matrix44 m_viewProjection;
    Matrix44 m_invProjection;
    Matrix44 m_invView;
    Matrix44 m_invViewProjection;
    float m_viewX = 0, m_viewY = 0;
    float m_viewWidth = 0, m_viewHeight = 0;
    float m_speedX = 0, m_speedY = 0;
    float m_borderX = 0, m_borderY = 0;
    float m_angle = 0;
    int32_t m_target = -1; // instance id (100000 and up) or object index; -1 none
    int32_t m_id = -1;
    RValue m_beginScript;
    RValue m_endScript;
    RValue m_updateScript;
    uint8_t m_is2D = 1;
    uint8_t m_viewDirty = 0;
    uint8_t m_madeByRoomCopy = 0;
    uint8_t m_ofPersistentRoom = 0;

private:
    void StoreScript(RValue* slot, const RValue& value, const char* caller);
};

// A room view as the camera set reads it when the ROOM chunk is loaded.
struct CameraViewSource
{
    int32_t viewX, viewY, viewWidth, viewHeight;
    int32_t speedX, speedY;
    int32_t borderX, borderY;
    int32_t followObject;
};

constexpr int32_t CAMERA_VIEW_TABLE_SIZE = 9;
// The highest slot a saved game may name; larger ids are refused as damage.
constexpr int32_t CAMERA_MAX_SAVED_SLOT = 1 << 16;

class CViewCameraSet
{
public:
    CViewCameraSet();
    ~CViewCameraSet();

    CViewCamera* CreateCamera();
    CViewCamera* CreateFromRoomView(const CameraViewSource* view);
    CViewCamera* Clone(int32_t id);
    CViewCamera* GetCamera(int32_t id);
    int32_t FindIndex(int32_t id);
    void DestroyCamera(int32_t id);
    void AddAtIndex(CViewCamera* camera, int32_t slot);
    CViewCamera* GetActiveCamera() const { return m_activeCamera; }
    CViewCamera* SetActiveCamera(int32_t id);
    void RefreshViewCameras();
    void RoomStart();
    void RoomEnd();
    void FreeAll();
    void Serialise(IValueBuffer* buffer) const;
    // False (a clear error on the console) when the data is damaged; cameras read up to then are kept.
    bool ReadSaveState(IValueBuffer* buffer);

    int32_t Capacity() const { return m_capacity; }
    int32_t FirstSearchSlot() const { return m_firstSearchSlot; }
    void SetFirstSearchSlot(int32_t slot) { m_firstSearchSlot = slot; }
    int32_t LastFound() const { return m_lastFound; }
    CViewCamera* ViewCamera(int32_t entry) const
    {
        return entry >= 0 && entry < CAMERA_VIEW_TABLE_SIZE ? m_viewCameras[entry] : nullptr;
    }
    CInstance* ScriptInstance() const { return m_scriptInstance; }

private:
    void Place(CViewCamera* camera);
    void DestroyAll();

    CViewCamera* m_activeCamera = nullptr;
    CInstance* m_scriptInstance = nullptr;
    CViewCamera** m_slots = nullptr;
    CViewCamera* m_viewCameras[CAMERA_VIEW_TABLE_SIZE] = {};
    int32_t m_capacity = 1;
    int32_t m_firstSearchSlot = 0;
    int32_t m_lastFound = -1;
};

extern CViewCameraSet g_CameraManager;
// The id camera_get_default and camera_set_default read and write.
extern int32_t g_DefaultCameraId;

// Game initialisation in data files of the newer tool version: frees every camera, then makes the default camera.
void Camera_InitGame();

// Script values accepted as scripts: reals, int32, int64, bool and function objects; any other raises
// "<caller> :: invalid script reference".
bool Script_CheckReference(const RValue& value, const char* caller);
