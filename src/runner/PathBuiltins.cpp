#include "runner/PathBuiltins.h"

#include "core/ArgumentFetch.h"
#include "core/CInstance.h"
#include "core/RValue.h"
#include "runner/Path.h"
#include "script/BuiltinResults.h"
#include "script/BuiltinFunctions.h"
#include "script/RunTimeError.h"

namespace {

#define BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
#define UNUSED_ARGS (void)result, (void)self, (void)other, (void)argc, (void)args

CPath* PathArg(RValue* args, int index)
{
    return Path_Get(Arg_GetInt32(args, index));
}

// Getters: a field of the path, or the default when the index holds no path.
template <typename Fn> void Query(RValue& result, RValue* args, double missing, Fn&& get)
{
    CPath* path = PathArg(args, 0);
    Builtin_SetReal(result, path != nullptr ? static_cast<double>(get(*path)) : missing);
}

BUILTIN(F_PathExists)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, Path_Exists(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}
BUILTIN(F_PathGetName)
{
    UNUSED_ARGS;
    RValue_Free(&result);
    RValue_SetString(&result, Path_GetName(Arg_GetInt32(args, 0)));
}
BUILTIN(F_PathGetLength)
{
    UNUSED_ARGS;
    Query(result, args, -1.0, [](const CPath& p) { return p.GetLength(); });
}
BUILTIN(F_PathGetKind)
{
    UNUSED_ARGS;
    Query(result, args, -1.0, [](const CPath& p) { return p.GetKind(); });
}
BUILTIN(F_PathGetClosed)
{
    UNUSED_ARGS;
    Query(result, args, 0.0, [](const CPath& p) { return p.GetClosed() ? 1 : 0; });
}
BUILTIN(F_PathGetPrecision)
{
    UNUSED_ARGS;
    Query(result, args, -1.0, [](const CPath& p) { return p.GetPrecision(); });
}
BUILTIN(F_PathGetNumber)
{
    UNUSED_ARGS;
    Query(result, args, -1.0, [](const CPath& p) { return p.GetNumber(); });
}
BUILTIN(F_PathGetPointX)
{
    UNUSED_ARGS;
    int32_t n = Arg_GetInt32(args, 1);
    Query(result, args, -1.0, [n](const CPath& p) { return p.GetPoint(n).x; });
}
BUILTIN(F_PathGetPointY)
{
    UNUSED_ARGS;
    int32_t n = Arg_GetInt32(args, 1);
    Query(result, args, -1.0, [n](const CPath& p) { return p.GetPoint(n).y; });
}
BUILTIN(F_PathGetPointSpeed)
{
    UNUSED_ARGS;
    int32_t n = Arg_GetInt32(args, 1);
    Query(result, args, -1.0, [n](const CPath& p) { return p.GetPoint(n).speed; });
}
BUILTIN(F_PathGetX)
{
    UNUSED_ARGS;
    float t = Arg_GetFloat(args, 1);
    Query(result, args, -1.0, [t](const CPath& p) { return p.GetX(t); });
}
BUILTIN(F_PathGetY)
{
    UNUSED_ARGS;
    float t = Arg_GetFloat(args, 1);
    Query(result, args, -1.0, [t](const CPath& p) { return p.GetY(t); });
}
BUILTIN(F_PathGetSpeed)
{
    UNUSED_ARGS;
    float t = Arg_GetFloat(args, 1);
    Query(result, args, -1.0, [t](const CPath& p) { return p.GetSpeed(t); });
}
BUILTIN(F_PathSetKind)
{
    UNUSED_ARGS;
    if (CPath* p = PathArg(args, 0)) p->SetKind(Arg_GetInt32(args, 1));
}
BUILTIN(F_PathSetClosed)
{
    UNUSED_ARGS;
    if (CPath* p = PathArg(args, 0)) p->SetClosed(Arg_GetBool(args, 1));
}
BUILTIN(F_PathSetPrecision)
{
    UNUSED_ARGS;
    if (CPath* p = PathArg(args, 0)) p->SetPrecision(Arg_GetInt32(args, 1));
}
BUILTIN(F_PathAdd)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, Path_Add());
}
BUILTIN(F_PathDuplicate)
{
    UNUSED_ARGS;
    int32_t index = Arg_GetInt32(args, 0);
    if (!Path_Exists(index)) {
        Builtin_SetReal(result, -1.0);
        VM_ThrowError("Trying to duplicate non-existing path.");
        return;
    }
    Builtin_SetReal(result, Path_Duplicate(index));
}
BUILTIN(F_PathAssign)
{
    UNUSED_ARGS;
    if (!Path_Assign(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1))) VM_ThrowError("Error assigning a path.");
}
BUILTIN(F_PathAppend)
{
    UNUSED_ARGS;
    CPath* destination = PathArg(args, 0);
    if (destination == nullptr) {
        VM_ThrowError("Appending to non-existing path.");
        return;
    }
    CPath* source = PathArg(args, 1);
    if (source == nullptr) {
        VM_ThrowError("Appending a non-existing path.");
        return;
    }
    destination->Append(*source);
}
BUILTIN(F_PathDelete)
{
    UNUSED_ARGS;
    int32_t index = Arg_GetInt32(args, 0);
    if (!Path_Exists(index)) {
        Builtin_SetReal(result, 0.0);
        VM_ThrowError("Trying to delete non-existing path.");
        return;
    }
    Builtin_SetReal(result, Path_Delete(index) ? 1.0 : 0.0);
}
BUILTIN(F_PathAddPoint)
{
    UNUSED_ARGS;
    if (CPath* p = PathArg(args, 0))
        p->AddPoint(Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3));
}
BUILTIN(F_PathInsertPoint)
{
    UNUSED_ARGS;
    if (CPath* p = PathArg(args, 0))
        p->InsertPoint(Arg_GetInt32(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4));
}
BUILTIN(F_PathChangePoint)
{
    UNUSED_ARGS;
    if (CPath* p = PathArg(args, 0))
        p->ChangePoint(Arg_GetInt32(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4));
}
BUILTIN(F_PathDeletePoint)
{
    UNUSED_ARGS;
    if (CPath* p = PathArg(args, 0)) p->DeletePoint(Arg_GetInt32(args, 1));
}
BUILTIN(F_PathClearPoints)
{
    UNUSED_ARGS;
    if (CPath* p = PathArg(args, 0)) p->Clear();
}
BUILTIN(F_PathReverse)
{
    UNUSED_ARGS;
    if (CPath* p = PathArg(args, 0)) p->Reverse();
}
BUILTIN(F_PathMirror)
{
    UNUSED_ARGS;
    if (CPath* p = PathArg(args, 0)) p->Mirror();
}
BUILTIN(F_PathFlip)
{
    UNUSED_ARGS;
    if (CPath* p = PathArg(args, 0)) p->Flip();
}
BUILTIN(F_PathRotate)
{
    UNUSED_ARGS;
    if (CPath* p = PathArg(args, 0)) p->Rotate(Arg_GetFloat(args, 1));
}
BUILTIN(F_PathRescale)
{
    UNUSED_ARGS;
    if (CPath* p = PathArg(args, 0)) p->Scale(Arg_GetFloat(args, 1), Arg_GetFloat(args, 2));
}
BUILTIN(F_PathShift)
{
    UNUSED_ARGS;
    if (CPath* p = PathArg(args, 0)) p->Shift(Arg_GetFloat(args, 1), Arg_GetFloat(args, 2));
}

struct Entry
{
    const char* name;
    BuiltinRoutine routine;
    int32_t argumentCount;
};

const Entry kPathFunctions[] = {
    {"path_exists", F_PathExists, 1},
    {"path_get_name", F_PathGetName, 1},
    {"path_get_length", F_PathGetLength, 1},
    {"path_get_kind", F_PathGetKind, 1},
    {"path_get_closed", F_PathGetClosed, 1},
    {"path_get_precision", F_PathGetPrecision, 1},
    {"path_get_number", F_PathGetNumber, 1},
    {"path_get_point_x", F_PathGetPointX, 2},
    {"path_get_point_y", F_PathGetPointY, 2},
    {"path_get_point_speed", F_PathGetPointSpeed, 2},
    {"path_get_x", F_PathGetX, 2},
    {"path_get_y", F_PathGetY, 2},
    {"path_get_speed", F_PathGetSpeed, 2},
    {"path_set_kind", F_PathSetKind, 2},
    {"path_set_closed", F_PathSetClosed, 2},
    {"path_set_precision", F_PathSetPrecision, 2},
    {"path_add", F_PathAdd, 0},
    {"path_duplicate", F_PathDuplicate, 1},
    {"path_assign", F_PathAssign, 2},
    {"path_append", F_PathAppend, 2},
    {"path_delete", F_PathDelete, 1},
    {"path_add_point", F_PathAddPoint, 4},
    {"path_insert_point", F_PathInsertPoint, 5},
    {"path_change_point", F_PathChangePoint, 5},
    {"path_delete_point", F_PathDeletePoint, 2},
    {"path_clear_points", F_PathClearPoints, 1},
    {"path_reverse", F_PathReverse, 1},
    {"path_mirror", F_PathMirror, 1},
    {"path_flip", F_PathFlip, 1},
    {"path_rotate", F_PathRotate, 2},
    {"path_rescale", F_PathRescale, 3},
    {"path_shift", F_PathShift, 3},
};

CInstance* FollowerOf(CInstance* self)
{
    if (self == nullptr || reinterpret_cast<ZBObjectBase*>(self)->m_kind != OBJECT_KIND_INSTANCE) return nullptr;
    return self;
}

} // namespace

void F_PathStart(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    UNUSED_ARGS;
    int32_t path = Arg_GetInt32(args, 0);
    float speed = Arg_GetFloat(args, 1);
    int32_t endAction = Arg_GetInt32(args, 2);
    bool absolute = Arg_GetBool(args, 3);
    if (CInstance* instance = FollowerOf(self)) instance->StartPath(path, speed, 1.0f, 0.0f, !absolute, endAction);
}

void F_PathEnd(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    UNUSED_ARGS;
    if (CInstance* instance = FollowerOf(self)) instance->StartPath(-1, 0.0f, 1.0f, 0.0f, false, 0);
}

void InitPathFunctions()
{
    for (const Entry& e : kPathFunctions)
        Code_Function_Add(e.name, e.routine, e.argumentCount, 1);
}
