/*
 * Keeps the cameras and turns each one's view rectangle, angle and projection into the matrices
 * used for drawing. The set owns the cameras through a slot array in which the slot number is the
 * camera id, and caches pointers to the default camera and to the cameras of the room's eight
 * views. Moving, resizing or turning a view only marks it dirty; the matrices follow at the next
 * Update, Apply or RebuildIfDirty. Update runs the camera's script or follows its target, and
 * Apply passes the result to the display and the renderer. A handle object lets the garbage
 * collector reach methods held as camera scripts.
 */
#include "room/Cameras.h"

#include <cmath>
#include <cstring>

#include "core/CInstance.h"
#include "core/Console.h"
#include "core/GCHeap.h"
#include "core/GCObjectContainer.h"
#include "core/MemoryManager.h"
#include "core/RoutineTypes.h"
#include "core/RunTimeError.h"
#include "core/StringValues.h"
#include "core/ValueSave.h"
#include "datafile/GeneralInfo.h"
#include "objectmodel/FunctionObjects.h"
#include "objectmodel/TypeConversion.h"
#include "render/GRDevice.h"
#include "render/MatrixStore.h"
#include "room/EventDispatch.h"
#include "room/ObjectTypes.h"
#include "room/Room.h"
#include "script/Scripts.h"

CViewCameraSet g_CameraManager;
// The id of the camera that fills entry 0 of the view cache; -1 until Camera_InitGame makes one.
int32_t g_DefaultCameraId = -1;

namespace {

constexpr float DegToRad = 0.017453292f;
// Targets from this number up are read as instance ids, smaller ones as object type indexes.
constexpr int32_t FirstInstanceId = 100000;

// The current room's facts the camera set reads: whether one runs, its size and its views' camera ids.
bool HasRoom()
{
    // Must hold before RoomSize or ViewCameraId is called, as both use Run_Room without a check.
    return Run_Room != nullptr;
}

void RoomSize(int32_t* width, int32_t* height)
{
    *width = Run_Room->m_width;
    *height = Run_Room->m_height;
}

int32_t ViewCameraId(int32_t view)
{
    const CRoomView* roomView = Run_Room->m_views[view];
    // A view with no record counts as a view with no camera.
    return roomView != nullptr ? roomView->cameraId : -1;
}

// Start value of a new camera's combined matrix and its inverse, which stay zero until the first
// SetViewMat or SetProjMat.
Matrix44 Zero()
{
    Matrix44 m;
    std::memset(m.m, 0, sizeof m.m);
    return m;
}

// Inverse, or the matrix itself when it has none.
Matrix44 InverseOf(const Matrix44& m)
{
    Matrix44 inverse = m;
    inverse.Invert();
    return inverse;
}

// (x, y, z, 1) x M, the w of the result ignored.
Vector3 Transform(const Matrix44& m, float x, float y, float z)
{
    return Matrix44_TransformPoint(m, x, y, z);
}

float Length(const Vector3& v)
{
    float squared = v.x * v.x + v.y * v.y + v.z * v.z;
    // A NaN sum fails the comparison as well, so the length comes out as 0 and not as NaN.
    return squared > 0.0f ? std::sqrt(squared) : 0.0f;
}

Vector3 Minus(const Vector3& a, const Vector3& b)
{
    return Vector3{a.x - b.x, a.y - b.y, a.z - b.z};
}

bool IsScriptIndexKind(uint32_t kind)
{
    return kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64 || kind == KIND_BOOL;
}

bool IsFunctionValue(const RValue& value)
{
    return RValue_Kind(&value) == KIND_OBJECT && value.obj != nullptr && JS_IsFunctionObject(value.obj);
}

// The saved form of a script value: its index, or -1 for a method or nothing.
int32_t SavedScriptIndex(const RValue& value)
{
    // RunScript takes -1 as no script, so a camera whose script is a method comes back from a save
    // without it.
    if (!IsScriptIndexKind(RValue_Kind(&value))) return -1;
    return RValue_ToInt32(&value);
}

// The instance a camera follows: an instance id, or the first live instance of an object type.
CInstance* FindTarget(int32_t target)
{
    // A negative target means that the camera follows nothing.
    if (target < 0) return nullptr;
    if (target >= FirstInstanceId) {
        CInstance* instance = CInstance_FindById(target);
        // An id that still finds an instance is not enough: one that is no longer live is not
        // followed.
        return instance != nullptr && instance->IsLive() ? instance : nullptr;
    }
    CObjectDef* type = Object_FindByIndex(target);
    if (type == nullptr) return nullptr;
    for (CInstance* instance : type->m_instances)
        if (instance->IsLive()) return instance;
    return nullptr;
}

// One axis of the following rule: keep the instance inside the border, clamp to the room, limit the speed.
float FollowAxis(float position, float size, float border, float speed, float target, bool room, int32_t roomSize)
{
    float next;
    // With a border of half the view or more there is no free zone left, so the target is centred:
    // size 640, border 320 and target 1000 give 680.
    if (2.0f * border >= size) {
        next = target - size / 2.0f;
    } else if (position > target - border) {
        next = target - border;
    } else if (border + target > position + size) {
        next = border + target - size;
    } else {
        next = position;
    }
    // The far edge is clamped after the near one and so wins when the view is larger than the
    // room: size 640 in a room of 500 gives -140.
    next = std::max(0.0f, next);
    if (room && size + next > static_cast<float>(roomSize)) next = static_cast<float>(roomSize) - size;
    // A negative speed means no limit, and 0 holds the view still. The limit comes after the room
    // clamp, so a view outside the room returns at this pace: from 200 towards 260 at speed 5
    // gives 205.
    if (speed >= 0.0f) {
        if (position > next && position - next > speed) next = position - speed;
        if (next > position && next - position > speed) next = position + speed;
    }
    return next;
}

} // namespace

// Checks only the kind of the value: a number passes whether or not a script has that index, while
// undefined and null raise the error.
bool Script_CheckReference(const RValue& value, const char* caller)
{
    uint32_t kind = RValue_Kind(&value);
    if (IsScriptIndexKind(kind) || IsFunctionValue(value)) return true;
    VM_ThrowError("%s :: invalid script reference", caller);
    return false;
}

// ---------------------------------------------------------------- the script handle

Camera_GCProxy::Camera_GCProxy(CViewCamera* camera) : ZBObjectBase(0, KIND_UNSET), m_camera(camera)
{
    m_kind = OBJECT_KIND_CONTAINER;
    GC_RegisterObject(this);
    // Paired with the removal in the camera's destructor.
    GCObjectContainer_Add(this);
}

// The handle does not own its camera, so nothing of the camera is released here.
Camera_GCProxy::~Camera_GCProxy() = default;

// Reports the camera's three script values to the collector, so that a method held only by a
// camera is not collected. The pointer is null once the camera is gone, and then only the handle's
// own variables count.
bool Camera_GCProxy::Mark(uint32_t* liveBits, int32_t bitCount)
{
    if (!ZBObjectBase::Mark(liveBits, bitCount)) return false;
    if (m_camera != nullptr) {
        GC_PushGreyValue(&m_camera->m_beginScript);
        GC_PushGreyValue(&m_camera->m_endScript);
        GC_PushGreyValue(&m_camera->m_updateScript);
    }
    return true;
}

void Camera_GCProxy::Free(bool recycle)
{
    // The variables have to go before the object that holds them deletes itself.
    FreeVariables(recycle, nullptr);
    delete this;
}

void Camera_GCProxy::ThreadFree(bool recycle, GCReleaseRecord* record)
{
    FreeVariables(recycle, record);
    delete this;
}

// ---------------------------------------------------------------- the camera

CViewCamera::CViewCamera()
    : m_projection(Matrix44::Identity()), m_view(Matrix44::Identity()), m_viewProjection(Zero()),
      m_invProjection(Matrix44::Identity()), m_invView(Matrix44::Identity()), m_invViewProjection(Zero()),
      m_beginScript(RValue_MakeReal(-1.0)), m_endScript(RValue_MakeReal(-1.0)), m_updateScript(RValue_MakeReal(-1.0))
{
}

// The handle can outlive the camera, so its back pointer is cleared first; otherwise a later Mark
// would read the script values of a deleted camera.
CViewCamera::~CViewCamera()
{
    if (m_scriptHandle != nullptr) {
        m_scriptHandle->m_camera = nullptr;
        GCObjectContainer_Remove(m_scriptHandle);
        m_scriptHandle = nullptr;
    }
    RValue_Free(&m_beginScript);
    RValue_Free(&m_endScript);
    RValue_Free(&m_updateScript);
}

// Renews the product (view times projection) and both affected inverses together, so that they
// always belong to the matrices now stored.
void CViewCamera::SetProjMat(const Matrix44& m)
{
    m_projection = m;
    m_invProjection = InverseOf(m);
    Matrix44_Multiply(&m_viewProjection, m_view, m_projection);
    m_invViewProjection = InverseOf(m_viewProjection);
    UpdateIs2D();
}

// Leaves the rectangle, the angle and the dirty flag alone. A later rebuild works from the
// rectangle and angle and so replaces a matrix set here.
void CViewCamera::SetViewMat(const Matrix44& m)
{
    m_view = m;
    m_invView = InverseOf(m);
    Matrix44_Multiply(&m_viewProjection, m_view, m_projection);
    m_invViewProjection = InverseOf(m_viewProjection);
    UpdateIs2D();
}

void CViewCamera::UpdateIs2D()
{
    const Matrix44& p = m_projection;
    // Element (2, 3) is what makes w depend on depth, the mark of a perspective projection. The
    // other projection elements would mix the axes, and the two view elements would let x or y
    // change the depth. Turning about the z axis and shifting pass the test. The comparisons are
    // exact, so even a tiny rounding remainder counts as not flat.
    bool flat = p.at(2, 3) == 0.0f && p.at(1, 0) == 0.0f && p.at(2, 0) == 0.0f && p.at(0, 1) == 0.0f &&
                p.at(2, 1) == 0.0f && p.at(0, 2) == 0.0f && p.at(1, 2) == 0.0f && m_view.at(0, 2) == 0.0f &&
                m_view.at(1, 2) == 0.0f;
    m_is2D = flat ? 1 : 0;
}

void CViewCamera::Build2DMatrices(float cx, float cy)
{
    // The angle is in degrees and is negated for the up vector: 0 gives (0, 1, 0) and 90 gives
    // (-1, 0, 0).
    float a = -m_angle * DegToRad;
    Matrix44 view, projection;
    // The eye stands halfway along the depth range of 0 to 32000, so depths from -16000 to 16000
    // fall inside the view.
    Matrix44_BuildLookAt(&view, Vector3{cx, cy, -16000.0f}, Vector3{cx, cy, 0.0f},
                         Vector3{std::sin(a), std::cos(a), 0.0f});
    Matrix44_BuildOrtho(&projection, m_viewWidth, m_viewHeight, 0.0f, 32000.0f);
    SetViewMat(view);
    SetProjMat(projection);
    // The two setters do not touch the flag; it is cleared here because the matrices now match the
    // rectangle.
    m_viewDirty = 0;
}

void CViewCamera::BuildPerspectiveMatrices(float cx, float cy)
{
    float a = -m_angle * DegToRad;
    Matrix44 view, projection;
    // The eye stands one view width in front of the plane z = 0, so a wider view moves it further
    // back.
    Matrix44_BuildLookAt(&view, Vector3{cx, cy, -m_viewWidth}, Vector3{cx, cy, 0.0f},
                         Vector3{std::sin(a), std::cos(a), 0.0f});
    // A view of 640 by 480 gives -0.75; a width of 0 gives 0 and avoids the division.
    float aspect = m_viewWidth != 0.0f ? -m_viewHeight / m_viewWidth : 0.0f;
    Matrix44_BuildPerspective(&projection, 1.0f, aspect, 1.0f, 32000.0f);
    SetViewMat(view);
    SetProjMat(projection);
    m_viewDirty = 0;
}

// Works from the centre of the rectangle, so the view turns about its middle: x 100 and width 640
// give a centre of 420.
void CViewCamera::RebuildMatrices()
{
    float cx = m_viewX + m_viewWidth * 0.5f;
    float cy = m_viewY + m_viewHeight * 0.5f;
    if (IsPerspective()) {
        BuildPerspectiveMatrices(cx, cy);
    } else {
        Build2DMatrices(cx, cy);
    }
}

// Replaces the whole rectangle and all follow settings and rebuilds at once, so no dirty state is
// left. The scripts stay as they were.
void CViewCamera::SetUpView(const CameraViewSetup& setup)
{
    m_viewX = setup.x;
    m_viewY = setup.y;
    m_viewWidth = setup.width;
    m_viewHeight = setup.height;
    m_angle = setup.angle;
    m_target = setup.target;
    m_speedX = setup.speedX;
    m_speedY = setup.speedY;
    m_borderX = setup.borderX;
    m_borderY = setup.borderY;
    RebuildMatrices();
}

// Reads the stored settings, not the matrices, so it does not show a view that was set through
// SetViewMat. A value outside the enum gives -1.
double CViewCamera::GetField(CameraField field) const
{
    switch (field) {
    case CameraField::X:
        return m_viewX;
    case CameraField::Y:
        return m_viewY;
    case CameraField::Width:
        return m_viewWidth;
    case CameraField::Height:
        return m_viewHeight;
    case CameraField::SpeedX:
        return m_speedX;
    case CameraField::SpeedY:
        return m_speedY;
    case CameraField::BorderX:
        return m_borderX;
    case CameraField::BorderY:
        return m_borderY;
    case CameraField::Angle:
        return m_angle;
    case CameraField::Target:
        return m_target;
    }
    return -1.0;
}

// Only marks the view, so that several changes in a row cost a single rebuild.
void CViewCamera::MoveView(float x, float y)
{
    m_viewX = x;
    m_viewY = y;
    m_viewDirty = 1;
}

void CViewCamera::ResizeView(float width, float height)
{
    m_viewWidth = width;
    m_viewHeight = height;
    m_viewDirty = 1;
}

void CViewCamera::TurnView(float angle)
{
    m_angle = angle;
    m_viewDirty = 1;
}

// The speed, border and target do not enter the matrices, so changing them needs no dirty mark;
// the next Update reads them.
void CViewCamera::SetFollowSpeed(float x, float y)
{
    m_speedX = x;
    m_speedY = y;
}

void CViewCamera::SetFollowBorder(float x, float y)
{
    m_borderX = x;
    m_borderY = y;
}

void CViewCamera::SetTarget(int32_t target)
{
    m_target = target;
}

// For when current matrices are needed without the changes Apply makes to the display and the
// renderer.
void CViewCamera::RebuildIfDirty()
{
    if (IsViewDirty()) RebuildMatrices();
}

// Works the visible rectangle back out of the matrices instead of using the stored one, so that a
// camera whose matrices were set directly is also reported as it really looks.
void CViewCamera::Apply()
{
    if (m_viewDirty) RebuildMatrices();
    float x, y, w, h, angle;
    if (!IsPerspective()) {
        // Clip space runs from -1 to 1, so the difference between its two ends, taken back to
        // world space, spans the full view: an unturned view 640 wide gives a vector of length
        // 640.
        Vector3 xAxis = Minus(Transform(m_invViewProjection, 1, 0, 0), Transform(m_invViewProjection, -1, 0, 0));
        Vector3 yAxis = Minus(Transform(m_invViewProjection, 0, 1, 0), Transform(m_invViewProjection, 0, -1, 0));
        w = Length(xAxis);
        h = Length(yAxis);
        // Row 3 of the inverse view matrix is the eye position, whose x and y are the centre of
        // the view: centre 420 and width 640 give 100.
        x = m_invView.at(3, 0) - w / 2.0f;
        y = m_invView.at(3, 1) - h / 2.0f;
        float cosine = h > 0.0f ? yAxis.y / h : 1.0f;
        // Rounding can push the quotient just past 1, for which acos would return NaN.
        cosine = std::max(-1.0f, std::min(1.0f, cosine));
        float radians = std::acos(cosine);
        // The arc cosine covers only half a turn; the sign of x picks the other half. An axis
        // along negative x has cosine 0, thus 90 degrees, and becomes 270.
        if (h > 0.0f && yAxis.x / h < 0.0f) radians = 6.2831855f - radians;
        angle = radians / 6.2831855f * 360.0f;
    } else {
        // A perspective view has no single rectangle in the room, so the whole room is reported as
        // visible, or 1 by 1 when no room runs.
        int32_t roomWidth = 1, roomHeight = 1;
        if (HasRoom()) RoomSize(&roomWidth, &roomHeight);
        x = 0.0f;
        y = 0.0f;
        w = static_cast<float>(roomWidth);
        h = static_cast<float>(roomHeight);
        angle = 0.0f;
    }
    GRDisplay& display = GR_Display();
    display.viewX = x;
    display.viewY = y;
    display.viewW = w;
    display.viewH = h;
    display.viewAngle = angle;
    Graphics_SetCullView(x, y, w, h, angle);
    // The y output is flipped in a copy, so that m_projection and the matrices derived from it
    // keep their values.
    Matrix44 flipped = m_projection;
    for (int row = 0; row < 4; ++row)
        flipped.at(row, 1) = -flipped.at(row, 1);
    GR_SetMatrices(nullptr, &m_view, &flipped);
}

// An update script replaces the built-in following: the target is looked at only when no script
// was run.
void CViewCamera::Update()
{
    if (!RunScript(m_updateScript)) {
        CInstance* instance = FindTarget(m_target);
        if (instance != nullptr) {
            if (instance->Has(INSTANCE_BBOX_DIRTY)) Compute_BoundingBox(instance, true);
            // The fraction is dropped, so the view follows whole positions and does not shift
            // while the target moves within one unit.
            float ix = std::floor(instance->m_x);
            float iy = std::floor(instance->m_y);
            bool room = HasRoom();
            int32_t roomWidth = 0, roomHeight = 0;
            if (room) RoomSize(&roomWidth, &roomHeight);
            float nx = FollowAxis(m_viewX, m_viewWidth, m_borderX, m_speedX, ix, room, roomWidth);
            float ny = FollowAxis(m_viewY, m_viewHeight, m_borderY, m_speedY, iy, room, roomHeight);
            m_viewX = nx;
            m_viewY = ny;
            float cx = nx + m_viewWidth / 2.0f;
            float cy = ny + m_viewHeight / 2.0f;
            if (IsPerspective()) {
                BuildPerspectiveMatrices(cx, cy);
            } else {
                Build2DMatrices(cx, cy);
            }
        }
    }
    // Following has already rebuilt the matrices and cleared the flag; this catches changes made
    // by the update script or by setters since the last rebuild.
    if (m_viewDirty) RebuildMatrices();
}

bool CViewCamera::RunBeginScript()
{
    return RunScript(m_beginScript);
}

bool CViewCamera::RunEndScript()
{
    return RunScript(m_endScript);
}

// Returns false when the value holds no script, which lets Update fall back to following. During
// the call Current_Event_Object holds the camera id, and every normal return puts the old value
// back.
bool CViewCamera::RunScript(const RValue& value)
{
    uint32_t kind = RValue_Kind(&value);
    if (kind == KIND_UNDEFINED || kind == KIND_UNSET || kind == KIND_NULL) return false;
    int32_t savedEventObject = Current_Event_Object;
    Current_Event_Object = m_id;
    RValue result = RValue_MakeUndefined();
    if (kind == KIND_OBJECT) {
        if (value.obj == nullptr || !JS_IsFunctionObject(value.obj)) {
            Current_Event_Object = savedEventObject;
            return false;
        }
        // An exception passes on with event_object still naming the camera.
        JS_CallValue(AsObjectArg(g_CameraManager.ScriptInstance()), &result, &value, 0, nullptr);
    } else {
        int32_t index = RValue_ToInt32(&value);
        // -1 is the value a new camera starts with and means that no script is set.
        if (index == -1) {
            Current_Event_Object = savedEventObject;
            return false;
        }
        // The flag decides which instance is both self and other for the script: the global
        // object, or the instance the camera set keeps for this purpose.
        if ((GeneralInfo_Get().infoFlags & INFO_SCRIPT_OBJECTS) != 0) {
            CInstance* global = AsInstanceArg(GC_GetGlobalObject());
            Script_Execute(index, global, global, 0, &result, nullptr);
        } else if (g_CameraManager.ScriptInstance() != nullptr) {
            CInstance* self = g_CameraManager.ScriptInstance();
            Script_Execute(index, self, self, 0, &result, nullptr);
        }
    }
    Current_Event_Object = savedEventObject;
    // The result is not used, but it may hold a reference that has to be released.
    RValue_Free(&result);
    return true;
}

void CViewCamera::StoreScript(RValue* slot, const RValue& value, const char* caller)
{
    Script_CheckReference(value, caller); // stores anyway while errors are silenced
    // The handle is made when the first object value is stored and then kept; a camera that only
    // ever gets script indexes has none.
    if (RValue_Kind(&value) == KIND_OBJECT && m_scriptHandle == nullptr) m_scriptHandle = new Camera_GCProxy(this);
    // The push and the pop after the copy must stay paired, and both are left out when there is no
    // handle.
    if (m_scriptHandle != nullptr) GC_PushOwner(m_scriptHandle);
    RValue_Free(slot);
    RValue_CopyInto(slot, &value);
    if (m_scriptHandle != nullptr) GC_PopOwners(1);
}

void CViewCamera::SetBeginScript(const RValue& value)
{
    StoreScript(&m_beginScript, value, "camera_set_begin_script");
}

void CViewCamera::SetEndScript(const RValue& value)
{
    StoreScript(&m_endScript, value, "camera_set_end_script");
}

void CViewCamera::SetUpdateScript(const RValue& value)
{
    StoreScript(&m_updateScript, value, "camera_set_update_script");
}

// Takes over what the other camera shows; the id, follow settings and scripts of this one stay.
void CViewCamera::CopyFrom(const CViewCamera& other)
{
    m_projection = other.m_projection;
    m_view = other.m_view;
    m_viewProjection = other.m_viewProjection;
    m_invProjection = other.m_invProjection;
    m_invView = other.m_invView;
    m_invViewProjection = other.m_invViewProjection;
    m_viewX = other.m_viewX;
    m_viewY = other.m_viewY;
    m_viewWidth = other.m_viewWidth;
    m_viewHeight = other.m_viewHeight;
    m_angle = other.m_angle;
}

// The fields carry no tags, so ReadSaveState must read them in exactly this order and with the
// same types. The matrices are written as they are, which keeps ones set directly by a script.
void CViewCamera::Serialise(IValueBuffer* buffer) const
{
    buffer->WriteS32(m_id);
    for (const Matrix44* m : {&m_projection, &m_view, &m_viewProjection, &m_invProjection, &m_invView,
                              &m_invViewProjection})
        for (float v : m->m)
            ValueBuffer_WriteF32(buffer, v);
    for (float v : {m_viewX, m_viewY, m_viewWidth, m_viewHeight, m_speedX, m_speedY, m_borderX, m_borderY, m_angle})
        ValueBuffer_WriteF32(buffer, v);
    buffer->WriteS32(m_target);
    buffer->WriteS32(SavedScriptIndex(m_beginScript));
    buffer->WriteS32(SavedScriptIndex(m_endScript));
    buffer->WriteS32(SavedScriptIndex(m_updateScript));
    buffer->WriteS32(m_is2D ? 1 : 0);
    buffer->WriteS32(m_viewDirty ? 1 : 0);
}

// On false the camera is only partly filled, and the caller has to discard it.
bool CViewCamera::ReadSaveState(IValueBuffer* buffer)
{
    if (!buffer->ReadS32(&m_id)) return false;
    for (Matrix44* m : {&m_projection, &m_view, &m_viewProjection, &m_invProjection, &m_invView, &m_invViewProjection})
        for (float& v : m->m)
            if (!ValueBuffer_ReadF32(buffer, &v)) return false;
    for (float* v : {&m_viewX, &m_viewY, &m_viewWidth, &m_viewHeight, &m_speedX, &m_speedY, &m_borderX, &m_borderY,
                     &m_angle})
        if (!ValueBuffer_ReadF32(buffer, v)) return false;
    if (!buffer->ReadS32(&m_target)) return false;
    for (RValue* script : {&m_beginScript, &m_endScript, &m_updateScript}) {
        int32_t index;
        if (!buffer->ReadS32(&index)) return false;
        // The old value is released before it is overwritten; a saved -1 becomes no script again.
        RValue_Free(script);
        *script = RValue_MakeReal(index);
    }
    int32_t is2D, dirty;
    if (!buffer->ReadS32(&is2D) || !buffer->ReadS32(&dirty)) return false;
    m_is2D = is2D != 0 ? 1 : 0;
    m_viewDirty = dirty != 0 ? 1 : 0;
    return true;
}

// ---------------------------------------------------------------- the camera set

CViewCameraSet::CViewCameraSet() = default;

CViewCameraSet::~CViewCameraSet()
{
    // Process exit: the cameras' script values belong to a heap that may already be gone; only the slot array
    // (plain memory) is released.
    MM_FREE(m_slots);
    m_slots = nullptr;
}

void CViewCameraSet::Place(CViewCamera* camera)
{
    // Allocated on first use. The search below relies on unused slots being null.
    if (m_slots == nullptr) {
        m_slots = static_cast<CViewCamera**>(MM_ALLOC(sizeof(CViewCamera*) * static_cast<size_t>(m_capacity), true));
    }
    int32_t slot = -1;
    // Slots below m_firstSearchSlot are not handed out here; only AddAtIndex can fill them.
    for (int32_t i = std::max(0, m_firstSearchSlot); i < m_capacity; ++i) {
        if (m_slots[i] == nullptr) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        int32_t old = m_capacity;
        // Doubles, or grows further if the first allowed slot lies beyond that. From 32 slots with
        // a first slot of 0 it grows to 64 and uses slot 32; with a first slot of 40 it uses slot
        // 40. Only the pointer array moves, so pointers to cameras stay valid.
        int32_t grown = std::max(old * 2, m_firstSearchSlot + 1);
        m_slots = static_cast<CViewCamera**>(MM_REALLOC(m_slots, sizeof(CViewCamera*) * static_cast<size_t>(grown)));
        for (int32_t i = old; i < grown; ++i)
            m_slots[i] = nullptr;
        m_capacity = grown;
        slot = std::max(old, m_firstSearchSlot);
    }
    m_slots[slot] = camera;
    camera->m_id = slot;
    m_lastFound = slot;
}

CViewCamera* CViewCameraSet::CreateCamera()
{
    CViewCamera* camera = new CViewCamera();
    Place(camera);
    return camera;
}

// Starts with angle 0 and builds the flat matrices directly, without asking whether the camera is
// a perspective one. A null view creates nothing.
CViewCamera* CViewCameraSet::CreateFromRoomView(const CameraViewSource* view)
{
    if (view == nullptr) return nullptr;
    CViewCamera* camera = CreateCamera();
    camera->m_viewX = static_cast<float>(view->viewX);
    camera->m_viewY = static_cast<float>(view->viewY);
    camera->m_viewWidth = static_cast<float>(view->viewWidth);
    camera->m_viewHeight = static_cast<float>(view->viewHeight);
    camera->m_speedX = static_cast<float>(view->speedX);
    camera->m_speedY = static_cast<float>(view->speedY);
    camera->m_borderX = static_cast<float>(view->borderX);
    camera->m_borderY = static_cast<float>(view->borderY);
    camera->m_target = view->followObject;
    camera->m_angle = 0.0f;
    camera->Build2DMatrices(camera->m_viewX + camera->m_viewWidth * 0.5f,
                            camera->m_viewY + camera->m_viewHeight * 0.5f);
    return camera;
}

CViewCamera* CViewCameraSet::Clone(int32_t id)
{
    CViewCamera* source = GetCamera(id);
    if (source == nullptr) return nullptr;
    CViewCamera* camera = CreateCamera();
    camera->m_viewX = source->m_viewX;
    camera->m_viewY = source->m_viewY;
    camera->m_viewWidth = source->m_viewWidth;
    camera->m_viewHeight = source->m_viewHeight;
    camera->m_speedX = source->m_speedX;
    camera->m_speedY = source->m_speedY;
    camera->m_borderX = source->m_borderX;
    camera->m_borderY = source->m_borderY;
    camera->m_angle = source->m_angle;
    camera->m_target = source->m_target;
    // The setters give the copy its own handle when a script is a method, so the copy does not
    // depend on the life of the source.
    camera->SetBeginScript(source->m_beginScript);
    camera->SetEndScript(source->m_endScript);
    camera->SetUpdateScript(source->m_updateScript);
    camera->SetViewMat(source->m_view);
    camera->SetProjMat(source->m_projection);
    // Marks the copy for RoomEnd, which destroys it unless it belongs to a persistent room.
    camera->m_madeByRoomCopy = 1;
    camera->m_ofPersistentRoom = source->m_ofPersistentRoom;
    return camera;
}

CViewCamera* CViewCameraSet::GetCamera(int32_t id)
{
    // The remembered slot may have been emptied or refilled since, so the id is compared again
    // before it is trusted.
    if (m_slots != nullptr && m_lastFound >= 0 && m_lastFound < m_capacity && m_slots[m_lastFound] != nullptr &&
        m_slots[m_lastFound]->m_id == id)
        return m_slots[m_lastFound];
    for (CViewCamera* camera : m_viewCameras)
        if (camera != nullptr && camera->m_id == id) return camera;
    if (id == -1 || m_slots == nullptr) return nullptr;
    for (int32_t i = 0; i < m_capacity; ++i) {
        if (m_slots[i] != nullptr && m_slots[i]->m_id == id) {
            m_lastFound = i;
            return m_slots[i];
        }
    }
    return nullptr;
}

// Like GetCamera but gives the slot; the cached view cameras are passed over because they carry
// only pointers.
int32_t CViewCameraSet::FindIndex(int32_t id)
{
    if (id == -1 || m_slots == nullptr) return -1;
    if (m_lastFound >= 0 && m_lastFound < m_capacity && m_slots[m_lastFound] != nullptr &&
        m_slots[m_lastFound]->m_id == id)
        return m_lastFound;
    for (int32_t i = 0; i < m_capacity; ++i) {
        if (m_slots[i] != nullptr && m_slots[i]->m_id == id) {
            m_lastFound = i;
            return i;
        }
    }
    return -1;
}

void CViewCameraSet::DestroyCamera(int32_t id)
{
    if (id == -1) return;
    int32_t slot = FindIndex(id);
    if (slot < 0) return;
    CViewCamera* camera = m_slots[slot];
    if (camera == m_activeCamera) m_activeCamera = nullptr;
    // The slot must be emptied before the refresh, which looks cameras up by id and would
    // otherwise find this one again. The deletion comes last, when no pointer in the set leads to
    // it.
    m_slots[slot] = nullptr;
    m_lastFound = -1;
    if (HasRoom()) {
        RefreshViewCameras();
    } else {
        for (CViewCamera*& entry : m_viewCameras)
            if (entry == camera) entry = nullptr;
    }
    // A view refresh only follows ids: make sure nothing still points at the destroyed record.
    for (CViewCamera*& entry : m_viewCameras)
        if (entry == camera) entry = nullptr;
    delete camera;
}

// Takes ownership of the camera. Slot -1 means any free slot; any other negative slot deletes the
// camera, so the caller must not use the pointer afterwards.
void CViewCameraSet::AddAtIndex(CViewCamera* camera, int32_t slot)
{
    if (camera == nullptr) return;
    if (slot == -1) {
        Place(camera);
        return;
    }
    if (slot < 0) {
        delete camera;
        return;
    }
    if (m_slots == nullptr) {
        m_slots = static_cast<CViewCamera**>(MM_ALLOC(sizeof(CViewCamera*) * static_cast<size_t>(m_capacity), true));
    }
    if (slot >= m_capacity) {
        int32_t old = m_capacity;
        // With a capacity of 32, slot 40 grows the array to 64, while slot 100 is past the doubled
        // size and grows it to 116.
        int32_t grown = slot >= old * 2 ? slot + 16 : old * 2;
        m_slots = static_cast<CViewCamera**>(MM_REALLOC(m_slots, sizeof(CViewCamera*) * static_cast<size_t>(grown)));
        for (int32_t i = old; i < grown; ++i)
            m_slots[i] = nullptr;
        m_capacity = grown;
    }
    // A camera already in the slot is destroyed, so the newcomer takes over its id.
    if (m_slots[slot] != nullptr) DestroyCamera(m_slots[slot]->m_id);
    camera->m_id = slot;
    m_slots[slot] = camera;
}

// An unknown id leaves no camera active and returns null.
CViewCamera* CViewCameraSet::SetActiveCamera(int32_t id)
{
    m_activeCamera = GetCamera(id);
    return m_activeCamera;
}

// Entry 0 is the default camera and entries 1 to 8 are views 0 to 7. Ids that find no camera give
// null; without a room the entries stay unchanged.
void CViewCameraSet::RefreshViewCameras()
{
    if (!HasRoom()) return;
    int32_t slot = FindIndex(g_DefaultCameraId);
    m_viewCameras[0] = slot >= 0 ? m_slots[slot] : nullptr;
    for (int32_t view = 0; view < 8; ++view) {
        int32_t id = ViewCameraId(view);
        int32_t found = id == -1 ? -1 : FindIndex(id);
        m_viewCameras[1 + view] = found >= 0 ? m_slots[found] : nullptr;
    }
}

// Run_Room must already be set, or the view cache is not filled. The script instance is made only
// if none is left from before.
void CViewCameraSet::RoomStart()
{
    if (m_scriptInstance == nullptr) {
        m_scriptInstance = new CInstance(0.0f, 0.0f, 0, Object_InternalIndex(), false);
        GCObjectContainer_Add(m_scriptInstance);
    }
    RefreshViewCameras();
}

void CViewCameraSet::RoomEnd()
{
    if (m_scriptInstance != nullptr) {
        GCObjectContainer_Remove(m_scriptInstance);
        // The instance is taken out of the container and forgotten, not deleted here.
        m_scriptInstance = nullptr;
    }
    if (m_slots != nullptr) {
        for (int32_t i = std::max(0, m_firstSearchSlot); i < m_capacity; ++i) {
            CViewCamera* camera = m_slots[i];
            if (camera != nullptr && camera->m_madeByRoomCopy && !camera->m_ofPersistentRoom)
                DestroyCamera(camera->m_id);
        }
    }
    // Cameras that survive the room lose their cache entries too; the next RoomStart looks them up
    // again.
    for (CViewCamera*& entry : m_viewCameras)
        entry = nullptr;
}

// Deletes without a view refresh per camera and clears all cached pointers at the end. The slot
// array and its capacity stay for reuse.
void CViewCameraSet::DestroyAll()
{
    if (m_slots != nullptr) {
        for (int32_t i = 0; i < m_capacity; ++i) {
            delete m_slots[i];
            m_slots[i] = nullptr;
        }
    }
    m_activeCamera = nullptr;
    m_lastFound = -1;
    for (CViewCamera*& entry : m_viewCameras)
        entry = nullptr;
}

void CViewCameraSet::FreeAll()
{
    DestroyAll();
    if (m_scriptInstance != nullptr) {
        GCObjectContainer_Remove(m_scriptInstance);
        m_scriptInstance = nullptr;
    }
}

void CViewCameraSet::Serialise(IValueBuffer* buffer) const
{
    buffer->WriteS32(m_capacity);
    for (int32_t i = 0; i < m_capacity; ++i) {
        // If no array was ever allocated, each slot is written as empty, which keeps the count and
        // the flags in step.
        CViewCamera* camera = m_slots != nullptr ? m_slots[i] : nullptr;
        buffer->WriteS32(camera != nullptr ? 1 : 0);
        if (camera != nullptr) camera->Serialise(buffer);
    }
}

// Existing cameras are destroyed before anything is read. If it fails midway, the cameras read so
// far stay in the set.
bool CViewCameraSet::ReadSaveState(IValueBuffer* buffer)
{
    DestroyAll();
    int32_t count;
    if (!buffer->ReadS32(&count) || count < 0 || count > CAMERA_MAX_SAVED_SLOT) {
        DiagnosticConsole.Output("Saved cameras are damaged: bad slot count\n");
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        int32_t present;
        if (!buffer->ReadS32(&present)) {
            DiagnosticConsole.Output("Saved cameras are damaged: cut short\n");
            return false;
        }
        if (present == 0) continue;
        CViewCamera* camera = new CViewCamera();
        // The id is checked before it is used, since AddAtIndex grows the array to fit it and
        // would take -1 as any free slot.
        if (!camera->ReadSaveState(buffer) || camera->m_id < 0 || camera->m_id > CAMERA_MAX_SAVED_SLOT) {
            delete camera;
            DiagnosticConsole.Output("Saved cameras are damaged: bad camera record\n");
            return false;
        }
        // The saved id decides the slot, not the place in the list, so cameras keep the ids that
        // scripts may have stored. If an id occurs twice, the later record replaces the earlier
        // one.
        AddAtIndex(camera, camera->m_id);
    }
    return true;
}

void Camera_InitGame()
{
    // Emptying the set first lets the default camera take the first slot open to the search.
    g_CameraManager.FreeAll();
    g_DefaultCameraId = g_CameraManager.CreateCamera()->m_id;
}
