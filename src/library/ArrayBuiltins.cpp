// The array built-ins: argument checks with their messages, then the operations of ArrayFunctions.
#include "core/ArgumentFetch.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "core/StackTrace.h"
#include "core/ValueText.h"
#include "library/ArrayFunctions.h"
#include "library/LibraryBuiltins.h"
#include "library/LibrarySupport.h"
#include "objectmodel/TypeConversion.h"

namespace {

// Null is accepted because Array_Target hands back whatever pointer a KIND_PTR value holds. True
// speaks for the kind alone: the arr inside may still be null.
inline bool IsArray(const RValue* v)
{
    return v != nullptr && RValue_Kind(v) == KIND_ARRAY;
}
// The test to make before reading anything through arr.
inline bool HasArrayObject(const RValue* v)
{
    return IsArray(v) && v->arr != nullptr;
}

// Raises the out-of-range message when the last element access left a pending index error.
bool RaisePendingIndex(const char* format)
{
    // Element accesses record a bad index in g_PendingIndexError, and the built-in that made the
    // access supplies the wording. The format must therefore take two %d, index first and length
    // second: index 7 and length 3 under "Index [%d] out of range [%d]" read "Index [7] out of
    // range [3]". True tells the caller to stop.
    if (!g_PendingIndexError.pending) return false;
    // Both numbers are taken out before the clear, and the clear comes before the raise so that
    // the error is not reported again by a later access.
    int32_t index = g_PendingIndexError.index;
    int32_t length = static_cast<int32_t>(g_PendingIndexError.length);
    Array_ClearPendingIndexError();
    VM_ThrowError(format, index, length);
    return true;
}

// The row a[i] of a two-dimensional store, created when missing; null after raising.
RValue* RowForWrite(RValue* a, int32_t i, CInstance* self, const char* indexFormat, const char* rowMessage)
{
    // Starting as undefined means that an access which stores nothing here ends in the row message
    // below.
    RValue reference = RValue_MakeUndefined();
    {
        ArrayOwnerScope token(a->arr->m_owner);
        // The pending error is global and outlives the access that set it. Without this clear, a
        // leftover from earlier code would be reported against index i.
        Array_ClearPendingIndexError();
        // A reference is asked for, not a value, so that the caller's store reaches the row held
        // by the outer array. The inner block ends the owner scope right after this access, before
        // any error is raised.
        RValue_GetArrayElement(&reference, a, self, i, true, true);
    }
    if (RaisePendingIndex(indexFormat)) return nullptr;
    // Anything but a reference becomes null, which HasArrayObject rejects as well, so one test
    // covers a missing reference, an entry of another kind and an array value without an object.
    RValue* row = RValue_Kind(&reference) == KIND_PTR ? static_cast<RValue*>(reference.ptr) : nullptr;
    if (!HasArrayObject(row)) {
        VM_ThrowError("%s", rowMessage);
        return nullptr;
    }
    return row;
}

// The shared checks of the 2D setters; the target array or null (after raising, or silently when allowed).
RValue* Check2DSetter(int32_t argc, RValue* args, const char* countMessage, const char* kindMessage,
                      bool silentWithoutObject)
{
    RValue* a = Array_Target(&args[0]);
    // With a wrong count the message still depends on argument 0: array_set_2d_pre given three
    // arguments complains about the count for an array, but about the kind for a number.
    if (argc != 4) {
        VM_ThrowError("%s", IsArray(a) || silentWithoutObject ? countMessage : kindMessage);
        return nullptr;
    }
    if (!IsArray(a)) {
        VM_ThrowError("%s", kindMessage);
        return nullptr;
    }
    // An array value may carry no object to store into. PLAIN then does nothing and raises
    // nothing, while PRE and POST raise the count message.
    if (a->arr == nullptr) {
        if (!silentWithoutObject) VM_ThrowError("%s", countMessage);
        return nullptr;
    }
    return a;
}

// The modes differ in what they leave in result: PLAIN nothing, PRE the value just stored, POST
// the value the element had before the store.
enum class Store2D
{
    PLAIN,
    PRE,
    POST
};

// Works in two steps: find or create row i of the outer array, then store into element j of that
// row. For the arguments (a, 2, 5, 9), row 2 is fetched for writing and its element 5 becomes 9. A
// failure in the first step returns before anything is stored in the row.
void Set2D(RValue& result, CInstance* self, int32_t argc, RValue* args, Store2D mode)
{
    const char* countMessage = mode == Store2D::PLAIN ? "array_set_2d :: takes 4 arguments"
                               : mode == Store2D::PRE ? "array_set_2d_pre :: takes 4 arguments"
                                                      : "array_set_2d_post :: takes 4 arguments";
    const char* kindMessage = mode == Store2D::PLAIN ? "array_set_2d :: argument 0 is not an array"
                              : mode == Store2D::PRE ? "array_set_2d_pre :: argument 0 is not an array"
                                                     : "array_set_2d_post :: argument 0 is not an array";
    const char* rowMessage = mode == Store2D::PLAIN ? "array_set_2D :: first referenced entry is not an array"
                             : mode == Store2D::PRE ? "array_set_2D_pre :: first referenced entry is not an array"
                                                    : "array_set_2D_post :: first referenced entry is not an array";
    // Serves the row access and the element access alike, so the message does not tell which of
    // the two indices was out of range.
    const char* indexFormat = mode == Store2D::PLAIN ? "array_set_2d :: variable Index [%d] out of range [%d]"
                              : mode == Store2D::PRE ? "array_set_2d_pre :: variable Index [%d] out of range [%d]"
                                                     : "array_set_2d_post :: variable Index [%d] out of range [%d]";
    if (argc != 4 && mode == Store2D::PLAIN) {
        VM_ThrowError("%s", countMessage);
        return;
    }
    RValue* a = Check2DSetter(argc, args, countMessage, kindMessage, mode == Store2D::PLAIN);
    if (a == nullptr) return;
    // Both indices are converted before RowForWrite, so no argument conversion runs while the row
    // pointer is held.
    int32_t i = Arg_GetInt32(args, 1);
    int32_t j = Arg_GetInt32(args, 2);
    RValue* row = RowForWrite(a, i, self, indexFormat, rowMessage);
    if (row == nullptr) return;
    // The old value has to be read before the store replaces it. An index that this read reports
    // as out of range ends the call, so the store is not reached.
    if (mode == Store2D::POST) {
        Array_ClearPendingIndexError();
        RValue_GetArrayElement(&result, row, self, j, false, false);
        if (RaisePendingIndex(indexFormat)) return;
    }
    Array_ClearPendingIndexError();
    RValue_SetArrayElementNoCopy(row, &args[3], self, j);
    if (RaisePendingIndex(indexFormat)) return;
    // Copied from the argument rather than read back from the row, and only once the store has
    // passed its index check.
    if (mode == Store2D::PRE) Library_CopyValue(&result, &args[3]);
}

// Has no POST mode: F_ArraySetPost does that work itself, with different checks.
enum class Store1D
{
    PLAIN,
    PRE
};

void Set1D(RValue& result, CInstance* self, int32_t argc, RValue* args, Store1D mode)
{
    const char* name = mode == Store1D::PLAIN ? "array_set" : "array_set_pre";
    RValue* a = Array_Target(&args[0]);
    // A wrong count and a missing array object share this branch, and the kind of argument 0 picks
    // the message. An array value whose arr is null is thus reported as a wrong count, even when
    // three arguments were given.
    if (argc != 3 || !HasArrayObject(a)) {
        if (IsArray(&args[0]) || IsArray(a))
            VM_ThrowError("%s :: takes 3 arguments", name);
        else
            VM_ThrowError("%s :: argument 0 is not an array", name);
        return;
    }
    int32_t index = Arg_GetInt32(args, 1);
    Array_ClearPendingIndexError();
    RValue_SetArrayElementNoCopy(a, &args[2], self, index);
    if (RaisePendingIndex(mode == Store1D::PLAIN ? "array_set :: variable Index [%d] out of range [%d]"
                                                 : "array_set_pre :: variable Index [%d] out of range [%d]"))
        return;
    if (mode == Store1D::PRE) Library_CopyValue(&result, &args[2]);
}

// The array of an in-place built-in, or null after raising "<name> :: argument 0 is not an array".
RValue* InPlaceArray(int32_t argc, RValue* args, const char* name)
{
    // The count is tested first so that args[0] is not read when there are no arguments. A
    // reference resolves to the array value it points at, which is what the caller then changes.
    RValue* a = argc > 0 ? Array_Target(&args[0]) : nullptr;
    if (!HasArrayObject(a)) {
        VM_ThrowError("%s :: argument 0 is not an array", name);
        return nullptr;
    }
    return a;
}

} // namespace

void F_ArrayCreate(BUILTIN_ARGS)
{
    // The size stays in 64 bits until it has passed the limit. Narrowed first, 4294967297 would
    // turn into 1 and slip through. A negative size, or no argument at all, gives an empty array.
    const int64_t n = argc > 0 ? Arg_GetInt64(args, 0) : 0;
    if (n > ARRAY_MAX_LENGTH) {
        VM_ThrowError("array_create :: size %lld is too large", static_cast<long long>(n));
        return;
    }
    Array_CreateFilled(&result, static_cast<int32_t>(n < 0 ? 0 : n), argc > 1 ? &args[1] : nullptr);
}

// A value that is not an array raises nothing and leaves result as it came in; an array value
// without an object counts as length 0.
void F_ArrayLength(BUILTIN_ARGS)
{
    const RValue* a = Array_Target(&args[0]);
    if (!IsArray(a)) return;
    Library_SetResult(result, RValue_MakeReal(a->arr != nullptr ? a->arr->m_length : 0));
}

// The height is the number of rows, that is, the length of the outer array. A wrong count or a
// value of another kind gives 0 instead of an error.
void F_ArrayHeight2D(BUILTIN_ARGS)
{
    const RValue* a = Array_Target(&args[0]);
    double height = (argc == 1 && HasArrayObject(a)) ? a->arr->m_length : 0;
    Library_SetResult(result, RValue_MakeReal(height));
}

void F_ArrayLength2D(BUILTIN_ARGS)
{
    const RValue* a = Array_Target(&args[0]);
    int32_t i = Arg_GetInt32(args, 1);
    double length = 0;
    // m_elements is read directly here, without the element access that records index errors, so
    // the bounds must be tested first. With three rows, i = 3 gives 0, as does a row that is not
    // an array.
    if (HasArrayObject(a) && i >= 0 && i < a->arr->m_length) {
        const RValue* row = &a->arr->m_elements[i];
        if (HasArrayObject(row)) length = row->arr->m_length;
    }
    Library_SetResult(result, RValue_MakeReal(length));
}

void F_ArrayGet(BUILTIN_ARGS)
{
    RValue* a = Array_Target(&args[0]);
    if (!IsArray(a)) {
        // The target is null when a reference holds a null pointer; the kind of the argument
        // itself is shown then. The raw field is printed in decimal and in hexadecimal, so a field
        // of 5 reads "5(00000005)".
        uint32_t kind = a != nullptr ? a->kind : args[0].kind;
        VM_ThrowError("array_get :: argument 0 is not an array %d(%08x)", static_cast<int32_t>(kind), kind);
        return;
    }
    if (a->arr == nullptr) {
        VM_ThrowError("array_get :: takes 2 arguments");
        return;
    }
    int32_t index = Arg_GetInt32(args, 1);
    // The third argument is optional; without it the element is fetched by value.
    bool asReference = argc > 2 ? Arg_GetBool(args, 2) : false;
    Array_ClearPendingIndexError();
    RValue_GetArrayElement(&result, a, self, index, asReference, false);
    RaisePendingIndex("array_get :: Index [%d] out of range [%d]");
}

void F_ArraySet(BUILTIN_ARGS)
{
    Set1D(result, self, argc, args, Store1D::PLAIN);
}
void F_ArraySetPre(BUILTIN_ARGS)
{
    Set1D(result, self, argc, args, Store1D::PRE);
}

// Reads the old element into result, then stores the new one. Unlike Set1D it has no messages for
// the argument count or kind: a value that is not an array goes through the read and then ends the
// call without a store.
void F_ArraySetPost(BUILTIN_ARGS)
{
    RValue* a = Array_Target(&args[0]);
    // A null reference falls back to the argument itself, so the element read below is handed a
    // real value.
    if (a == nullptr) a = &args[0];
    int32_t index = Arg_GetInt32(args, 1);
    Array_ClearPendingIndexError();
    RValue_GetArrayElement(&result, a, self, index, false, false);
    if (RaisePendingIndex("array_set_post :: variable Index [%d] out of range [%d]")) return;
    if (!HasArrayObject(a)) return;
    RValue_SetArrayElementNoCopy(a, &args[2], self, index);
    RaisePendingIndex("array_set_post :: variable Index [%d] out of range [%d]");
}

void F_ArrayGet2D(BUILTIN_ARGS)
{
    RValue* a = Array_Target(&args[0]);
    if (argc != 3 || !HasArrayObject(a)) {
        VM_ThrowError(IsArray(a) ? "array_get_2D :: takes 3 arguments" : "array_get_2D :: argument 0 is not an array");
        return;
    }
    int32_t i = Arg_GetInt32(args, 1);
    int32_t j = Arg_GetInt32(args, 2);
    // The row is fetched by value into this local. Release frees it on every way out, the early
    // returns included.
    RValue row = RValue_MakeUndefined();
    struct Release
    {
        RValue* v;
        ~Release() { RValue_Free(v); }
    } release{&row};
    {
        ArrayOwnerScope token(a->arr->m_owner);
        Array_ClearPendingIndexError();
        // The row lives in this frame and belongs to no object, so it is fetched with no GC owner.
        // Both scopes close before result is read, which therefore happens under the caller's
        // owners.
        GCOwnerScope none(nullptr);
        RValue_GetArrayElement(&row, a, self, i, false, false);
    }
    if (RaisePendingIndex("array_get_2d :: variable Index [%d] out of range [%d]")) return;
    if (!HasArrayObject(&row)) {
        VM_ThrowError("array_get_2D :: first referenced entry is not an array");
        return;
    }
    Array_ClearPendingIndexError();
    // Must run while the local still holds the row; Release frees it only after result has been
    // filled.
    RValue_GetArrayElement(&result, &row, self, j, false, false);
    RaisePendingIndex("array_get_2d :: variable Index [%d] out of range [%d]");
}

void F_ArraySet2D(BUILTIN_ARGS)
{
    Set2D(result, self, argc, args, Store2D::PLAIN);
}
void F_ArraySet2DPre(BUILTIN_ARGS)
{
    Set2D(result, self, argc, args, Store2D::PRE);
}
void F_ArraySet2DPost(BUILTIN_ARGS)
{
    Set2D(result, self, argc, args, Store2D::POST);
}

void F_ArrayEquals(BUILTIN_ARGS)
{
    if (argc != 2) {
        VM_ThrowError("array_equals :: takes 2 arguments");
        return;
    }
    const RValue* a = Array_Target(&args[0]);
    const RValue* b = Array_Target(&args[1]);
    if (!IsArray(a)) {
        VM_ThrowError("array_equals :: argument 0 is not an array");
        return;
    }
    if (!IsArray(b)) {
        VM_ThrowError("array_equals :: argument 1 is not an array");
        return;
    }
    // The pointer test settles an array compared with itself without visiting its elements, and
    // also two values without objects. One missing object compares as length 0, so it equals an
    // empty array.
    bool equal = a->arr == b->arr || Array_CompareElements(a->arr, b->arr) == 0;
    Library_SetResult(result, RValue_MakeBool(equal));
}

void F_ArrayCopy(BUILTIN_ARGS)
{
    if (argc != 5) {
        VM_ThrowError("array_copy :: takes 5 arguments");
        return;
    }
    RValue* dest = Array_Target(&args[0]);
    RValue* src = Array_Target(&args[2]);
    if (!HasArrayObject(dest)) {
        VM_ThrowError("array_copy :: argument 0 is not an array");
        return;
    }
    if (!HasArrayObject(src)) {
        VM_ThrowError("array_copy :: argument 2 is not an array");
        return;
    }
    int32_t destIndex = Arg_GetInt32(args, 1);
    int32_t srcIndex = Arg_GetInt32(args, 3);
    int32_t length = Arg_GetInt32(args, 4);
    // The destination goes in as a value because elements are stored through it, the source as its
    // bare array object because it is only read. The two may be the same array.
    Array_CopyRange(dest, destIndex, src->arr, srcIndex, length, self);
    // Array_CopyRange raises nothing for an index that a store rejects; clearing here drops such
    // an error, so that it does not surface in a later built-in.
    Array_ClearPendingIndexError();
}

void F_ArrayResize(BUILTIN_ARGS)
{
    RValue* a = InPlaceArray(argc, args, "array_resize");
    if (a == nullptr) return;
    // Kept in 64 bits for the limit test, which stands first in the condition below, so a size
    // past the limit never reaches the narrowing cast. A size that Resize itself turns down gets
    // the same message.
    const int64_t n = Arg_GetInt64(args, 1);
    if (a->arr->IsImmutable()) {
        VM_ThrowError("Unable to resize an immutable array");
        return;
    }
    // A negative size empties the array.
    if (n > ARRAY_MAX_LENGTH || !a->arr->Resize(static_cast<int32_t>(n < 0 ? 0 : n)))
        VM_ThrowError("array_resize :: size %lld is too large", static_cast<long long>(n));
}

void F_ArrayPush(BUILTIN_ARGS)
{
    RValue* a = InPlaceArray(argc, args, "array_push");
    if (a == nullptr) return;
    // The values start after the array argument. A call with the array alone passes a count of 0
    // and changes nothing.
    Array_Push(a, args + 1, argc - 1, self);
}

void F_ArrayPop(BUILTIN_ARGS)
{
    RValue* a = InPlaceArray(argc, args, "array_pop");
    if (a == nullptr) return;
    Array_Pop(a->arr, &result);
}

void F_ArrayInsert(BUILTIN_ARGS)
{
    if (argc < 2) {
        VM_ThrowError("array_insert() - wrong number of arguments");
        return;
    }
    int32_t index = Arg_GetInt32(args, 1);
    // Array_Insert uses the index directly as a position in storage, so a negative one has to stop
    // here. An index at or past the end is allowed and lengthens the array.
    if (index < 0) {
        VM_ThrowError("array_insert :: base index cannot be negative");
        return;
    }
    RValue* a = InPlaceArray(argc, args, "array_insert");
    if (a == nullptr) return;
    if (a->arr->IsImmutable()) {
        VM_ThrowError("Unable to resize an immutable array");
        return;
    }
    // With just the array and an index the count is 0, and the array stays as it is.
    Array_Insert(a, index, args + 2, argc - 2, self);
}

void F_ArrayDelete(BUILTIN_ARGS)
{
    int32_t index = Arg_GetInt32(args, 1);
    int32_t count = Arg_GetInt32(args, 2);
    if (index < 0) {
        VM_ThrowError("array_delete :: base index cannot be negative");
        return;
    }
    if (count < 0) {
        VM_ThrowError("array_delete :: count delete cannot be negative");
        return;
    }
    RValue* a = InPlaceArray(argc, args, "array_delete");
    if (a == nullptr) return;
    if (a->arr->IsImmutable()) {
        VM_ThrowError("Unable to resize an immutable array");
        return;
    }
    // An index equal to the length passes and removes nothing: with length 4, index 4 and count 2,
    // Array_DeleteRange cuts the count to 0. A count that reaches past the end is shortened in the
    // same way.
    if (index > a->arr->m_length) {
        VM_ThrowError("array_delete :: index is not within the array bounds");
        return;
    }
    Array_DeleteRange(a->arr, index, count);
}

void F_ArraySort(BUILTIN_ARGS)
{
    RValue* a = InPlaceArray(argc, args, "array_sort");
    if (a == nullptr) return;
    // A null function selects the built-in comparison, and ascending matters only then.
    ArraySortOrder order{nullptr, true};
    const RValue* how = &args[1];
    uint32_t kind = RValue_Kind(how);
    // Numbers count as functions too, so a real 1 names an ordering function and does not mean
    // "ascending". Other kinds are read as a boolean for the direction.
    if (JS_IsCallable(how) || kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64)
        order.function = how;
    else
        order.ascending = RValue_ToBool(how);
    if (a->arr->IsImmutable()) {
        VM_ThrowError("Unable to resize an immutable array");
        return;
    }
    Array_Sort(a->arr, order, self, other);
}

void F_ArraySetOwner(BUILTIN_ARGS)
{
    // Nothing puts the former owner back when this returns, so the new one stays in force for the
    // code that runs next.
    VM_ArrayOwner = Arg_GetInt64(args, 0);
}
