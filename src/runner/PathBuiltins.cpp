/*
 * Lets scripts query, create and edit paths by index, and start or stop an instance along one.
 * Each function fetches its arguments from the script call, looks the path up and leaves the work
 * to CPath or to the Path_ functions. For a missing path the getters answer a default and the
 * setters and point edits do nothing, while duplicate, append and delete raise a script error.
 * InitPathFunctions hands the table of names to the script layer. Following a path goes through
 * CInstance::StartPath instead and needs a self that is an instance.
 */
#include "runner/PathBuiltins.h"

#include "core/ArgumentFetch.h"
#include "core/CInstance.h"
#include "core/RValue.h"
#include "core/RunTimeError.h"
#include "graphics/Path.h"
#include "script/BuiltinFunctions.h"
#include "script/BuiltinResults.h"

namespace {

// Gives null when the index holds no path, so callers test the pointer before using it. The path
// is borrowed from the path table and is not freed here.
CPath* PathArg(RValue* args, int index)
{
    return Path_Get(Arg_GetInt32(args, index));
}

// Getters: a field of the path, or the default when the index holds no path.
template <typename Fn> void Query(RValue& result, RValue* args, double missing, Fn&& get)
{
    // get runs only once a path was found, so the lambdas passed in need no null test. The cast
    // turns whatever type a lambda returns into double.
    CPath* path = PathArg(args, 0);
    Builtin_SetReal(result, path != nullptr ? static_cast<double>(get(*path)) : missing);
}

void F_PathExists(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Path_Exists(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}
void F_PathGetName(BUILTIN_ARGS)
{
    // The old value of result is released before the string is written over it.
    RValue_Free(&result);
    RValue_SetString(&result, Path_GetName(Arg_GetInt32(args, 0)));
}
void F_PathGetLength(BUILTIN_ARGS)
{
    Query(result, args, -1.0, [](const CPath& p) { return p.GetLength(); });
}
void F_PathGetKind(BUILTIN_ARGS)
{
    Query(result, args, -1.0, [](const CPath& p) { return p.GetKind(); });
}
void F_PathGetClosed(BUILTIN_ARGS)
{
    // A missing path answers 0, the same as an open one, whereas the other getters built on Query
    // answer -1. A script needs path_exists to tell the two cases apart.
    Query(result, args, 0.0, [](const CPath& p) { return p.GetClosed() ? 1 : 0; });
}
void F_PathGetPrecision(BUILTIN_ARGS)
{
    Query(result, args, -1.0, [](const CPath& p) { return p.GetPrecision(); });
}
void F_PathGetNumber(BUILTIN_ARGS)
{
    Query(result, args, -1.0, [](const CPath& p) { return p.GetNumber(); });
}
void F_PathGetPointX(BUILTIN_ARGS)
{
    // Fetched before the lookup so that the lambda can capture a plain number; the argument is
    // therefore read even when the path is missing. Which values of n are acceptable is left to
    // CPath::GetPoint.
    int32_t n = Arg_GetInt32(args, 1);
    Query(result, args, -1.0, [n](const CPath& p) { return p.GetPoint(n).x; });
}
void F_PathGetPointY(BUILTIN_ARGS)
{
    int32_t n = Arg_GetInt32(args, 1);
    Query(result, args, -1.0, [n](const CPath& p) { return p.GetPoint(n).y; });
}
void F_PathGetPointSpeed(BUILTIN_ARGS)
{
    int32_t n = Arg_GetInt32(args, 1);
    Query(result, args, -1.0, [n](const CPath& p) { return p.GetPoint(n).speed; });
}
void F_PathGetX(BUILTIN_ARGS)
{
    float t = Arg_GetFloat(args, 1);
    Query(result, args, -1.0, [t](const CPath& p) { return p.GetX(t); });
}
void F_PathGetY(BUILTIN_ARGS)
{
    float t = Arg_GetFloat(args, 1);
    Query(result, args, -1.0, [t](const CPath& p) { return p.GetY(t); });
}
void F_PathGetSpeed(BUILTIN_ARGS)
{
    float t = Arg_GetFloat(args, 1);
    Query(result, args, -1.0, [t](const CPath& p) { return p.GetSpeed(t); });
}
void F_PathSetKind(BUILTIN_ARGS)
{
    // With a missing path the call does nothing, and the second argument is not fetched. The other
    // setters and the point edits below follow the same pattern, and none of them writes result.
    if (CPath* p = PathArg(args, 0)) p->SetKind(Arg_GetInt32(args, 1));
}
void F_PathSetClosed(BUILTIN_ARGS)
{
    if (CPath* p = PathArg(args, 0)) p->SetClosed(Arg_GetBool(args, 1));
}
void F_PathSetPrecision(BUILTIN_ARGS)
{
    if (CPath* p = PathArg(args, 0)) p->SetPrecision(Arg_GetInt32(args, 1));
}
void F_PathAdd(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Path_Add());
}
void F_PathDuplicate(BUILTIN_ARGS)
{
    int32_t index = Arg_GetInt32(args, 0);
    if (!Path_Exists(index)) {
        // Set before the error is raised, so that result already holds -1 whatever VM_ThrowError
        // does with the flow of control.
        Builtin_SetReal(result, -1.0);
        VM_ThrowError("Trying to duplicate non-existing path.");
        return;
    }
    Builtin_SetReal(result, Path_Duplicate(index));
}
void F_PathAssign(BUILTIN_ARGS)
{
    // Append tests each path and names the one that is missing; here Path_Assign judges both
    // indices, and a single message covers its false return.
    if (!Path_Assign(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1))) VM_ThrowError("Error assigning a path.");
}
void F_PathAppend(BUILTIN_ARGS)
{
    CPath* destination = PathArg(args, 0);
    // The destination is tested first, so when both paths are missing the script gets the message
    // about the destination.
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
void F_PathDelete(BUILTIN_ARGS)
{
    int32_t index = Arg_GetInt32(args, 0);
    // Tested apart from the deletion, so that a missing path raises an error while a false from
    // Path_Delete only answers 0.
    if (!Path_Exists(index)) {
        Builtin_SetReal(result, 0.0);
        VM_ThrowError("Trying to delete non-existing path.");
        return;
    }
    Builtin_SetReal(result, Path_Delete(index) ? 1.0 : 0.0);
}
void F_PathAddPoint(BUILTIN_ARGS)
{
    if (CPath* p = PathArg(args, 0)) p->AddPoint(Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3));
}
void F_PathInsertPoint(BUILTIN_ARGS)
{
    if (CPath* p = PathArg(args, 0))
        p->InsertPoint(Arg_GetInt32(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4));
}
void F_PathChangePoint(BUILTIN_ARGS)
{
    if (CPath* p = PathArg(args, 0))
        p->ChangePoint(Arg_GetInt32(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4));
}
void F_PathDeletePoint(BUILTIN_ARGS)
{
    if (CPath* p = PathArg(args, 0)) p->DeletePoint(Arg_GetInt32(args, 1));
}
void F_PathClearPoints(BUILTIN_ARGS)
{
    if (CPath* p = PathArg(args, 0)) p->Clear();
}
void F_PathReverse(BUILTIN_ARGS)
{
    if (CPath* p = PathArg(args, 0)) p->Reverse();
}
void F_PathMirror(BUILTIN_ARGS)
{
    if (CPath* p = PathArg(args, 0)) p->Mirror();
}
void F_PathFlip(BUILTIN_ARGS)
{
    if (CPath* p = PathArg(args, 0)) p->Flip();
}
void F_PathRotate(BUILTIN_ARGS)
{
    if (CPath* p = PathArg(args, 0)) p->Rotate(Arg_GetFloat(args, 1));
}
void F_PathRescale(BUILTIN_ARGS)
{
    if (CPath* p = PathArg(args, 0)) p->Scale(Arg_GetFloat(args, 1), Arg_GetFloat(args, 2));
}
void F_PathShift(BUILTIN_ARGS)
{
    if (CPath* p = PathArg(args, 0)) p->Shift(Arg_GetFloat(args, 1), Arg_GetFloat(args, 2));
}

// Script name, handler and argument count. The count has to cover the highest argument index the
// handler fetches: F_PathInsertPoint reads indices 0 to 4, so it is listed with 5.
const BuiltinTableEntry kPathFunctions[] = {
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

// Returns self unchanged when it is an instance, and null for a null self or another kind of
// object; path_start and path_end then do nothing.
CInstance* FollowerOf(CInstance* self)
{
    // The null test has to come first, since the kind is read through the pointer. The cast relies
    // on self pointing at an object that begins with a ZBObjectBase.
    if (self == nullptr || reinterpret_cast<ZBObjectBase*>(self)->m_kind != OBJECT_KIND_INSTANCE) return nullptr;
    return self;
}

} // namespace

void F_PathStart(BUILTIN_ARGS)
{
    int32_t path = Arg_GetInt32(args, 0);
    float speed = Arg_GetFloat(args, 1);
    int32_t endAction = Arg_GetInt32(args, 2);
    bool absolute = Arg_GetBool(args, 3);
    // StartPath takes a relative flag, so the script's absolute flag is inverted. Scale 1 and
    // orientation 0 start the path unscaled and unrotated.
    if (CInstance* instance = FollowerOf(self)) instance->StartPath(path, speed, 1.0f, 0.0f, !absolute, endAction);
}

void F_PathEnd(BUILTIN_ARGS)
{
    // A negative index makes StartPath store it and return at once, so the remaining arguments are
    // not used and the record keeps its former speed, scale and orientation.
    if (CInstance* instance = FollowerOf(self)) instance->StartPath(-1, 0.0f, 1.0f, 0.0f, false, 0);
}

void InitPathFunctions()
{
    Code_Function_AddTable(kPathFunctions);
}
