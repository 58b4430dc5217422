/*
 * Implements the camera and view functions that scripts call and registers them through one table.
 * Most camera functions begin with Prologue, which presets the result to -1, checks the argument
 * count and finds the camera in g_CameraManager; on null they stop, and the getters otherwise
 * replace the -1. Families of similar functions are templates, whose parameter picks the field,
 * script slot or setter. The view functions keep no state of their own and go through the getter
 * or setter of the matching built-in variable.
 */
#include "room/CameraBuiltins.h"

#include "core/ArgumentFetch.h"
#include "core/BuiltinVariables.h"
#include "core/RValue.h"
#include "core/RunTimeError.h"
#include "core/StringValues.h"
#include "render/MatrixBuiltins.h"
#include "room/Cameras.h"
#include "script/BuiltinFunctions.h"

namespace {

// The common prologue: result -1, the count checked, the camera looked up (null: nothing to do).
CViewCamera* Prologue(RValue& result, int32_t argc, int32_t expected, const char* name, RValue* args)
{
    // Releases what the result held before it is overwritten. The -1 then stands for a wrong count
    // or an unknown camera, and is also what setters return on success.
    RValue_Free(&result);
    result = RValue_MakeReal(-1.0);
    if (argc != expected) {
        VM_ThrowError("%s() - wrong number of arguments", name);
        return nullptr;
    }
    // The id is read only after the count check, which guarantees that argument 0 exists, since
    // the callers expect at least one.
    return g_CameraManager.GetCamera(Arg_GetInt32(args, 0));
}

// Reads a 16-element array argument; false (after the error) when it is not one.
bool ReadMatrixArgument(const RValue& value, const char* name, Matrix44* out)
{
    // A negative length marks a value that is not a usable array, which gets a different message
    // from an array of the wrong size. The output matrix is written only when both checks pass.
    int32_t length = Matrix_ArrayLength(value);
    if (length < 0) {
        VM_ThrowError("%s() - array invalid (has it been created properly?)", name);
        return false;
    }
    if (length != 16) {
        VM_ThrowError("%s() - must be 16 entries in array", name);
        return false;
    }
    *out = Matrix_ReadArray(value);
    return true;
}

void F_CameraCreate(BUILTIN_ARGS)
{
    RValue_Free(&result);
    result = RValue_MakeReal(-1.0);
    if (argc != 0) {
        VM_ThrowError("camera_create() - doesn't take any arguments");
        return;
    }
    // There is no id to look up here, so this function sets the -1 and checks the count itself
    // instead of using Prologue.
    result = RValue_MakeReal(g_CameraManager.CreateCamera()->GetId());
}

void F_CameraCreateView(BUILTIN_ARGS)
{
    RValue_Free(&result);
    result = RValue_MakeReal(-1.0);
    // Only the minimum is checked: arguments 5 to 10 are optional, and further ones are not read.
    if (argc < 4) {
        VM_ThrowError("camera_create_view() - must have at least 4 arguments");
        return;
    }
    CViewCamera* camera = g_CameraManager.CreateCamera();
    result = RValue_MakeReal(camera->GetId());
    CameraViewSetup setup;
    setup.x = Arg_GetFloat(args, 0);
    setup.y = Arg_GetFloat(args, 1);
    setup.width = Arg_GetFloat(args, 2);
    setup.height = Arg_GetFloat(args, 3);
    // An optional argument is read only when it was passed; otherwise the default of
    // CameraViewSetup stands. A call with 6 arguments sets the angle and target and leaves speeds
    // and borders at their defaults.
    if (argc > 4) setup.angle = Arg_GetFloat(args, 4);
    if (argc > 5) setup.target = Arg_GetInt32(args, 5);
    if (argc > 6) setup.speedX = Arg_GetFloat(args, 6);
    if (argc > 7) setup.speedY = Arg_GetFloat(args, 7);
    if (argc > 8) setup.borderX = Arg_GetFloat(args, 8);
    if (argc > 9) setup.borderY = Arg_GetFloat(args, 9);
    camera->SetUpView(setup);
}

void F_CameraDestroy(BUILTIN_ARGS)
{
    // Used here for its checks alone. Once it succeeds the camera exists, so the comparison below
    // cannot match merely because both sides are null.
    if (Prologue(result, argc, 1, "camera_destroy", args) == nullptr) return;
    int32_t id = Arg_GetInt32(args, 0);
    // The active camera is deselected before it is destroyed, or the manager would go on naming a
    // camera that is gone.
    if (g_CameraManager.GetActiveCamera() == g_CameraManager.GetCamera(id)) g_CameraManager.SetActiveCamera(-1);
    g_CameraManager.DestroyCamera(id);
}

void F_CameraApply(BUILTIN_ARGS)
{
    if (CViewCamera* camera = Prologue(result, argc, 1, "camera_apply", args)) camera->Apply();
}

void F_CameraGetActive(BUILTIN_ARGS)
{
    // Takes no id and so skips Prologue; the result is -1 when no camera is active.
    CViewCamera* camera = g_CameraManager.GetActiveCamera();
    RValue_Free(&result);
    result = RValue_MakeReal(camera != nullptr ? camera->GetId() : -1);
}

void F_CameraGetDefault(BUILTIN_ARGS)
{
    // The stored id is looked up again instead of being returned directly, so an id the manager no
    // longer knows gives -1.
    CViewCamera* camera = g_CameraManager.GetCamera(g_DefaultCameraId);
    RValue_Free(&result);
    result = RValue_MakeReal(camera != nullptr ? camera->GetId() : -1);
}

void F_CameraSetDefault(BUILTIN_ARGS)
{
    int32_t id = Arg_GetInt32(args, 0);
    // An unknown id leaves the current default in place without an error. The result is not
    // touched in either case.
    if (g_CameraManager.GetCamera(id) != nullptr) g_DefaultCameraId = id;
}

// Shared body of the two matrix setters; View picks both the name used in error messages and the
// matrix replaced.
template <bool View> void SetMatrix(RValue& result, int32_t argc, RValue* args)
{
    const char* name = View ? "camera_set_view_mat" : "camera_set_proj_mat";
    CViewCamera* camera = Prologue(result, argc, 2, name, args);
    if (camera == nullptr) return;
    Matrix44 m;
    // The array is checked before the camera is touched, so a bad one leaves the camera unchanged.
    if (!ReadMatrixArgument(args[1], name, &m)) return;
    // Any pending rebuild is done first, since one that ran later could overwrite the matrix set
    // here.
    camera->RebuildIfDirty();
    if (View) {
        camera->SetViewMat(m);
    } else {
        camera->SetProjMat(m);
    }
}

void F_CameraSetViewMat(BUILTIN_ARGS)
{
    SetMatrix<true>(result, argc, args);
}

void F_CameraSetProjMat(BUILTIN_ARGS)
{
    SetMatrix<false>(result, argc, args);
}

void F_CameraGetViewMat(BUILTIN_ARGS)
{
    CViewCamera* camera = Prologue(result, argc, 1, "camera_get_view_mat", args);
    if (camera == nullptr) return;
    // Brings the matrix up to date with earlier changes to the view before it is read.
    camera->RebuildIfDirty();
    Matrix44 m;
    camera->GetViewMat(&m);
    Matrix_SetResult(result, m);
}

void F_CameraGetProjMat(BUILTIN_ARGS)
{
    CViewCamera* camera = Prologue(result, argc, 1, "camera_get_proj_mat", args);
    if (camera == nullptr) return;
    camera->RebuildIfDirty();
    Matrix44 m;
    camera->GetProjMat(&m);
    // The script receives the projection with element 1 of each row negated, so 0.5 at (1, 1) is
    // returned as -0.5. Only the local copy changes; the camera keeps its own sign.
    for (int row = 0; row < 4; ++row)
        m.at(row, 1) = -m.at(row, 1);
    Matrix_SetResult(result, m);
}

// The values index SetScriptNames and GetScriptNames, so the order here and in both arrays must
// stay the same.
enum ScriptSlot
{
    SCRIPT_BEGIN,
    SCRIPT_END,
    SCRIPT_UPDATE
};

const char* const SetScriptNames[] = {"camera_set_begin_script", "camera_set_end_script", "camera_set_update_script"};
const char* const GetScriptNames[] = {"camera_get_begin_script", "camera_get_end_script", "camera_get_update_script"};

// SCRIPT_UPDATE is served by the default case. The caller gets a reference, not a copy of its own,
// which is why F_CameraGetScript copies it into the result.
const RValue& ScriptOf(const CViewCamera* camera, int slot)
{
    switch (slot) {
    case SCRIPT_BEGIN:
        return camera->GetBeginScript();
    case SCRIPT_END:
        return camera->GetEndScript();
    default:
        return camera->GetUpdateScript();
    }
}

template <int Slot> void F_CameraSetScript(BUILTIN_ARGS)
{
    CViewCamera* camera = Prologue(result, argc, 2, SetScriptNames[Slot], args);
    if (camera == nullptr) return;
    // Slot is fixed at compile time, so exactly one of these three tests holds in each instance.
    if (Slot == SCRIPT_BEGIN) camera->SetBeginScript(args[1]);
    if (Slot == SCRIPT_END) camera->SetEndScript(args[1]);
    if (Slot == SCRIPT_UPDATE) camera->SetUpdateScript(args[1]);
}

template <int Slot> void F_CameraGetScript(BUILTIN_ARGS)
{
    CViewCamera* camera = Prologue(result, argc, 1, GetScriptNames[Slot], args);
    if (camera == nullptr) return;
    // Releases the -1 left by Prologue before the script value is copied over it.
    RValue_Free(&result);
    RValue_CopyInto(&result, &ScriptOf(camera, Slot));
}

// The field family: one float (or the target) per built-in, in CameraField's order.
const char* const GetterNames[] = {"camera_get_view_x",        "camera_get_view_y",        "camera_get_view_width",
                                   "camera_get_view_height",   "camera_get_view_speed_x",  "camera_get_view_speed_y",
                                   "camera_get_view_border_x", "camera_get_view_border_y", "camera_get_view_angle",
                                   "camera_get_view_target"};

// The value of F indexes GetterNames for the error text, while GetField uses F itself, so an array
// out of step with the enum would report the wrong function name. The target is returned as a
// real, like the other fields.
template <CameraField F> void F_CameraGetField(BUILTIN_ARGS)
{
    CViewCamera* camera = Prologue(result, argc, 1, GetterNames[static_cast<int>(F)], args);
    if (camera == nullptr) return;
    result = RValue_MakeReal(camera->GetField(F));
}

// Setters of a pair of fields (position, size, follow speed, border).
template <void (CViewCamera::*Set)(float, float)>
void SetPair(RValue& result, int32_t argc, RValue* args, const char* name)
{
    // Expects 3 arguments, the id and the two values. Set is a member function bound at compile
    // time, which lets four built-ins share this body.
    CViewCamera* camera = Prologue(result, argc, 3, name, args);
    if (camera == nullptr) return;
    float a = Arg_GetFloat(args, 1);
    float b = Arg_GetFloat(args, 2);
    (camera->*Set)(a, b);
}

void F_CameraSetViewPos(BUILTIN_ARGS)
{
    SetPair<&CViewCamera::MoveView>(result, argc, args, "camera_set_view_pos");
}

void F_CameraSetViewSize(BUILTIN_ARGS)
{
    SetPair<&CViewCamera::ResizeView>(result, argc, args, "camera_set_view_size");
}

void F_CameraSetViewSpeed(BUILTIN_ARGS)
{
    SetPair<&CViewCamera::SetFollowSpeed>(result, argc, args, "camera_set_view_speed");
}

void F_CameraSetViewBorder(BUILTIN_ARGS)
{
    SetPair<&CViewCamera::SetFollowBorder>(result, argc, args, "camera_set_view_border");
}

void F_CameraSetViewAngle(BUILTIN_ARGS)
{
    CViewCamera* camera = Prologue(result, argc, 2, "camera_set_view_angle", args);
    if (camera == nullptr) return;
    camera->TurnView(Arg_GetFloat(args, 1));
}

void F_CameraSetViewTarget(BUILTIN_ARGS)
{
    CViewCamera* camera = Prologue(result, argc, 2, "camera_set_view_target", args);
    if (camera == nullptr) return;
    // The target is read as an integer, unlike the float fields of the other view setters.
    camera->SetTarget(Arg_GetInt32(args, 1));
}

// The view built-ins are the function forms of the view variables, the view index as the array index.
const char* const ViewVariables[] = {"view_camera", "view_visible", "view_xport",     "view_yport",
                                     "view_wport",  "view_hport",   "view_surface_id"};

// Finds the variable by name on each call. Both callers test for null, so a name that is not
// registered makes the function do nothing.
const BuiltinVariableDef* ViewVariable(int which)
{
    return Variable_BuiltIn_Entry(Variable_BuiltIn_Find(ViewVariables[which]));
}

template <int Which> void F_ViewGet(BUILTIN_ARGS)
{
    const BuiltinVariableDef* def = ViewVariable(Which);
    // Returns before the result is touched, so whatever the caller put there stays.
    if (def == nullptr || def->getter == nullptr) return;
    RValue_Free(&result);
    // Preset so that a getter which writes nothing leaves undefined, not an old value. Argument 0
    // becomes the array index: view_get_xport(2) reads view_xport[2].
    result = RValue_MakeUndefined();
    def->getter(self, Arg_GetInt32(args, 0), &result);
}

template <int Which> void F_ViewSet(BUILTIN_ARGS)
{
    const BuiltinVariableDef* def = ViewVariable(Which);
    if (def == nullptr || def->setter == nullptr) return;
    // The new value is converted to a real whichever variable is set, and the setter receives a
    // pointer to this local. The result is left alone.
    RValue value = RValue_MakeReal(Arg_GetReal(args, 1));
    def->setter(self, Arg_GetInt32(args, 0), &value);
}

} // namespace

// The number in F_ViewGet and F_ViewSet is a position in ViewVariables, so 6 reaches
// view_surface_id; reordering that array would redirect these entries without a compile error. The
// number after each function is its argument count, which for camera_create_view is the minimum of
// 4.
const BuiltinTableEntry kCameraBuiltins[] = {
    {"camera_create", F_CameraCreate, 0, 1, BUILTIN_OWN_COUNT_TEXT},
    {"camera_create_view", F_CameraCreateView, 4, 1, BUILTIN_OWN_COUNT_TEXT},
    {"camera_destroy", F_CameraDestroy, 1},
    {"camera_apply", F_CameraApply, 1},
    {"camera_get_active", F_CameraGetActive, 0},
    {"camera_get_default", F_CameraGetDefault, 0},
    {"camera_set_default", F_CameraSetDefault, 1},
    {"camera_set_view_mat", F_CameraSetViewMat, 2},
    {"camera_set_proj_mat", F_CameraSetProjMat, 2},
    {"camera_set_update_script", F_CameraSetScript<SCRIPT_UPDATE>, 2},
    {"camera_set_begin_script", F_CameraSetScript<SCRIPT_BEGIN>, 2},
    {"camera_set_end_script", F_CameraSetScript<SCRIPT_END>, 2},
    {"camera_set_view_pos", F_CameraSetViewPos, 3},
    {"camera_set_view_size", F_CameraSetViewSize, 3},
    {"camera_set_view_speed", F_CameraSetViewSpeed, 3},
    {"camera_set_view_border", F_CameraSetViewBorder, 3},
    {"camera_set_view_angle", F_CameraSetViewAngle, 2},
    {"camera_set_view_target", F_CameraSetViewTarget, 2},
    {"camera_get_view_mat", F_CameraGetViewMat, 1},
    {"camera_get_proj_mat", F_CameraGetProjMat, 1},
    {"camera_get_update_script", F_CameraGetScript<SCRIPT_UPDATE>, 1},
    {"camera_get_begin_script", F_CameraGetScript<SCRIPT_BEGIN>, 1},
    {"camera_get_end_script", F_CameraGetScript<SCRIPT_END>, 1},
    {"camera_get_view_x", F_CameraGetField<CameraField::X>, 1},
    {"camera_get_view_y", F_CameraGetField<CameraField::Y>, 1},
    {"camera_get_view_width", F_CameraGetField<CameraField::Width>, 1},
    {"camera_get_view_height", F_CameraGetField<CameraField::Height>, 1},
    {"camera_get_view_speed_x", F_CameraGetField<CameraField::SpeedX>, 1},
    {"camera_get_view_speed_y", F_CameraGetField<CameraField::SpeedY>, 1},
    {"camera_get_view_border_x", F_CameraGetField<CameraField::BorderX>, 1},
    {"camera_get_view_border_y", F_CameraGetField<CameraField::BorderY>, 1},
    {"camera_get_view_angle", F_CameraGetField<CameraField::Angle>, 1},
    {"camera_get_view_target", F_CameraGetField<CameraField::Target>, 1},
    {"view_get_camera", F_ViewGet<0>, 1},
    {"view_get_visible", F_ViewGet<1>, 1},
    {"view_get_xport", F_ViewGet<2>, 1},
    {"view_get_yport", F_ViewGet<3>, 1},
    {"view_get_wport", F_ViewGet<4>, 1},
    {"view_get_hport", F_ViewGet<5>, 1},
    {"view_get_surface_id", F_ViewGet<6>, 1},
    {"view_set_camera", F_ViewSet<0>, 2},
    {"view_set_visible", F_ViewSet<1>, 2},
    {"view_set_xport", F_ViewSet<2>, 2},
    {"view_set_yport", F_ViewSet<3>, 2},
    {"view_set_wport", F_ViewSet<4>, 2},
    {"view_set_hport", F_ViewSet<5>, 2},
    {"view_set_surface_id", F_ViewSet<6>, 2},
};

void InitCameraFunctions()
{
    Code_Function_AddTable(kCameraBuiltins);
}
