/*
 * Carries out array operations on values whose kind and arguments the caller has already checked.
 * Elements are stored through the runtime's setters, which lengthen the array as needed, while
 * inserting, deleting and sorting also shift raw bytes within m_elements. Such a shift keeps
 * reference counts right only if each value ends up in exactly one slot, so vacated slots are
 * zeroed. The operations that change an existing array expect a non-null array object.
 */
#include "library/ArrayFunctions.h"

#include <cstring>
#include <vector>

#include "core/GCHeap.h"
#include "core/MemoryManager.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "core/StackTrace.h"
#include "core/ValueText.h"
#include "core/ZBObjectBase.h"
#include "library/LibrarySupport.h"
#include "script/EntryPoints.h"

// Follows one level of reference. The result is null when the reference holds null, so callers
// test it before use.
RValue* Array_Target(RValue* value)
{
    if (RValue_Kind(value) != KIND_PTR) return value;
    return static_cast<RValue*>(value->ptr);
}

// Fills from the last index down, so the first store already brings the array to its full length:
// n = 3 stores at 2, 1 and 0. A null value means real 0, and n of 0 or less leaves the new array
// empty.
void Array_CreateFilled(RValue* result, int32_t n, const RValue* value)
{
    RValue_MakeNewArray(result);
    if (n <= 0) return;
    RValue zero = RValue_MakeReal(0.0);
    const RValue* fill = value != nullptr ? value : &zero;
    for (int32_t i = n - 1; i >= 0; --i)
        RValue_SetArrayElementNoCopy(result, fill, nullptr, i);
}

void Array_Push(RValue* arrayValue, const RValue* values, int32_t count, CInstance* self)
{
    RefDynamicArrayOfRValue* a = arrayValue->arr;
    ArrayOwnerScope token(a->m_owner);
    // Taken before the loop because the first store changes m_length. With length 3 and two
    // values, values[1] goes to index 4 and then values[0] to index 3.
    int32_t length = a->m_length;
    // The last value first, so the array grows once.
    for (int32_t i = count - 1; i >= 0; --i)
        RValue_SetArrayElement(arrayValue, &values[i], self, length + i);
}

void Array_Pop(RefDynamicArrayOfRValue* a, RValue* result)
{
    // Done before the length test, so popping an empty array gives undefined.
    RValue_Free(result);
    *result = RValue_MakeUndefined();
    if (a->m_length <= 0) return;
    RValue* last = &a->m_elements[a->m_length - 1];
    {
        GCOwnerScope none(nullptr);
        // The copy must come before the Resize below, which gives up the last slot.
        RValue_Copy(result, last);
    }
    a->Resize(a->m_length - 1);
}

void Array_Insert(RValue* arrayValue, int32_t index, const RValue* values, int32_t count, CInstance* self)
{
    RefDynamicArrayOfRValue* a = arrayValue->arr;
    if (count <= 0) return;
    int32_t oldLength = a->m_length;
    // Only an insertion before the end has elements to shift; otherwise the stores below lengthen
    // the array by themselves.
    if (index < oldLength) {
        if (!a->Resize(oldLength + count)) {
            VM_ThrowError("array_insert :: array too large");
            return;
        }
        // With length 4, index 1 and count 2, the array has grown to 6 and elements 1 to 3 move to
        // 3 to 5. m_elements is read after Resize because growing may move the storage.
        std::memmove(static_cast<void*>(&a->m_elements[index + count]), &a->m_elements[index],
                     static_cast<size_t>(oldLength - index) * sizeof(RValue));
        // The opened slots still hold the bytes of values that now live further up. Zeroing them
        // keeps the stores below from releasing those values.
        std::memset(static_cast<void*>(&a->m_elements[index]), 0, static_cast<size_t>(count) * sizeof(RValue));
    }
    ArrayOwnerScope token(a->m_owner);
    for (int32_t i = count - 1; i >= 0; --i)
        RValue_SetArrayElement(arrayValue, &values[i], self, index + i);
}

void Array_DeleteRange(RefDynamicArrayOfRValue* a, int32_t index, int32_t count)
{
    int32_t length = a->m_length;
    // Compared by subtraction, since index + count could overflow. With length 5 and index 3, a
    // count of 10 becomes 2.
    if (count > length - index) count = length - index;
    if (count <= 0) return;
    for (int32_t i = index; i < index + count; ++i) {
        RValue_Free(&a->m_elements[i]);
        a->m_elements[i] = RValue_MakeUndefined();
    }
    // With length 5, index 1 and count 2, elements 3 and 4 move down to 1 and 2, over the slots
    // just freed.
    std::memmove(static_cast<void*>(&a->m_elements[index]), &a->m_elements[index + count],
                 static_cast<size_t>(length - index - count) * sizeof(RValue));
    // The vacated tail still repeats the bytes of moved values; zeroed, it gives Resize nothing to
    // release a second time.
    std::memset(static_cast<void*>(&a->m_elements[length - count]), 0, static_cast<size_t>(count) * sizeof(RValue));
    a->Resize(length - count);
}

void Array_CopyRange(RValue* dest, int32_t destIndex, RefDynamicArrayOfRValue* src, int32_t srcIndex, int32_t length,
                     CInstance* self)
{
    // Only offsets k whose source index lies inside the source are visited, last first.
    int64_t last = static_cast<int64_t>(length) - 1;
    // Offsets are worked out in 64 bits so that extreme indices cannot overflow. With a source of
    // length 5, srcIndex 3 and length 4, last drops from 3 to 1; a srcIndex of -2 makes first 2.
    // When nothing overlaps the source, last is below first and the loop does not run.
    int64_t lastInSource = static_cast<int64_t>(src->m_length) - 1 - srcIndex;
    if (last > lastInSource) last = lastInSource;
    int64_t first = srcIndex < 0 ? -static_cast<int64_t>(srcIndex) : 0;
    for (int64_t k = last; k >= first; --k) {
        int64_t s = static_cast<int64_t>(srcIndex) + k;
        int64_t d = static_cast<int64_t>(destIndex) + k;
        // An unusable target index skips that one element: destIndex -1 with three elements still
        // stores offsets 2 and 1 at 1 and 0.
        if (d < 0 || d > ARRAY_MAX_LENGTH) continue;
        // Re-read the element each time: a store into the same array may move its storage.
        RValue element = RValue_MakeUndefined();
        Library_CopyValue(&element, &src->m_elements[s]);
        RValue_SetArrayElementNoCopy(dest, &element, self, static_cast<int32_t>(d));
        RValue_Free(&element);
    }
}

int32_t Array_CompareElements(const RefDynamicArrayOfRValue* a, const RefDynamicArrayOfRValue* b)
{
    int32_t la = a != nullptr ? a->m_length : 0;
    int32_t lb = b != nullptr ? b->m_length : 0;
    // Length decides before content, so [9] comes before [1, 1].
    if (la != lb) return la - lb;
    for (int32_t i = 0; i < la; ++i) {
        const RValue* x = &a->m_elements[i];
        const RValue* y = &b->m_elements[i];
        int32_t c;
        // Nested arrays are compared by content, and a shared object is settled without descending
        // into it. Other pairs use RValue_Compare with the global epsilon.
        if (RValue_Kind(x) == KIND_ARRAY && RValue_Kind(y) == KIND_ARRAY)
            c = (x->arr == y->arr) ? 0 : Array_CompareElements(x->arr, y->arr);
        else
            c = RValue_Compare(x, y, g_MathEpsilon, false);
        if (c != 0) return c;
    }
    return 0;
}

namespace {

// Borrowed pointers, valid for a single Array_Sort call.
struct SortContext
{
    RefDynamicArrayOfRValue* array;
    const ArraySortOrder* order;
    CInstance* self;
    CInstance* other;
};

// Negative when element i goes before element j.
int32_t CompareAt(const SortContext& ctx, int32_t i, int32_t j)
{
    // Both point into the array's storage and must not be used after the ordering function has
    // run.
    const RValue* x = &ctx.array->m_elements[i];
    const RValue* y = &ctx.array->m_elements[j];
    if (ctx.order->function == nullptr) {
        int32_t c = RValue_Compare(x, y, g_MathEpsilon, false);
        return ctx.order->ascending ? c : -c;
    }
    // The ordering function gets copies: it may change the array meanwhile.
    RValue a = RValue_MakeUndefined();
    RValue b = RValue_MakeUndefined();
    Library_CopyValue(&a, x);
    Library_CopyValue(&b, y);
    RValue r = RValue_MakeUndefined();
    RValue* callArgs[2] = {&a, &b};
    struct Release
    {
        RValue* values[3];
        ~Release()
        {
            for (RValue* v : values)
                RValue_Free(v);
        }
    } release{{&a, &b, &r}};
    VM_CallMethod(ctx.self, ctx.other, &r, 2, ctx.order->function, callArgs);
    // The number is read before Release frees r. The merge looks only at whether it is negative.
    return RValue_ToInt32(&r);
}

} // namespace

void Array_Sort(RefDynamicArrayOfRValue* array, const ArraySortOrder& order, CInstance* self, CInstance* other)
{
    // Positions are sorted, not values, so the array keeps its old order while the ordering
    // function runs. The length is fixed here for the whole sort.
    int32_t n = array->m_length;
    if (n < 2) return;
    SortContext ctx{array, &order, self, other};
    // Bottom-up merge sort of a permutation: any ordering function, however inconsistent, ends in a permutation.
    std::vector<int32_t> index(static_cast<size_t>(n));
    std::vector<int32_t> scratch(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        index[static_cast<size_t>(i)] = i;
    for (int32_t width = 1; width < n; width *= 2) {
        for (int32_t lo = 0; lo < n; lo += 2 * width) {
            // Runs are cut off at n. For n = 5 and width 1, the run at lo = 4 has mid = hi = 5, so
            // its right half is empty and the left is copied as it is.
            int32_t mid = lo + width < n ? lo + width : n;
            int32_t hi = lo + 2 * width < n ? lo + 2 * width : n;
            int32_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) {
                // An ordering function that changes the length would make the saved positions
                // invalid; the sort is then given up without moving anything.
                if (array->m_length != n) return;
                // The right element goes first only when it is strictly before the left one, so
                // equal elements keep their order.
                if (CompareAt(ctx, index[static_cast<size_t>(j)], index[static_cast<size_t>(i)]) < 0)
                    scratch[static_cast<size_t>(k++)] = index[static_cast<size_t>(j++)];
                else
                    scratch[static_cast<size_t>(k++)] = index[static_cast<size_t>(i++)];
            }
            while (i < mid)
                scratch[static_cast<size_t>(k++)] = index[static_cast<size_t>(i++)];
            while (j < hi)
                scratch[static_cast<size_t>(k++)] = index[static_cast<size_t>(j++)];
        }
        index.swap(scratch);
    }
    // Needed once more because the last comparison may have changed the length after the loop's
    // test.
    if (array->m_length != n) return;
    // Apply the permutation with bitwise moves: every value keeps its one reference.
    std::vector<RValue> sorted(static_cast<size_t>(n));
    // Gathered in a second buffer, since writing in place would overwrite slots not yet read.
    // Positions {2, 0, 1} over b, c, a give a, b, c.
    for (int32_t i = 0; i < n; ++i)
        std::memcpy(&sorted[static_cast<size_t>(i)], &array->m_elements[index[static_cast<size_t>(i)]], sizeof(RValue));
    std::memcpy(static_cast<void*>(array->m_elements), sorted.data(), static_cast<size_t>(n) * sizeof(RValue));
}

RValue* Array_Get(RValue* result, RValue* arrayValue, int32_t index, bool asReference)
{
    RValue* a = Array_Target(arrayValue);
    // Unlike F_ArrayGet, a value that is not an array gives undefined here and raises nothing.
    if (a == nullptr || RValue_Kind(a) != KIND_ARRAY || a->arr == nullptr) {
        RValue_Free(result);
        *result = RValue_MakeUndefined();
        return result;
    }
    Array_ClearPendingIndexError();
    RValue_GetArrayElement(result, a, nullptr, index, asReference, false);
    if (g_PendingIndexError.pending) {
        Array_ClearPendingIndexError();
        VM_ThrowError("array_get :: Index [%d] out of range [%d]", index, static_cast<int32_t>(a->arr->m_length));
    }
    return result;
}
