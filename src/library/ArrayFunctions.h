// The array library: in-place operations on script arrays (create, push, pop, insert, delete, copy, resize,
// compare and sort) behind the array built-ins, and the typed element getter of compiled code. Callers check
// argument kinds and immutability first; these routines assume a valid array object.
#pragma once

#include <cstdint>

#include "core/RValue.h"

class RefDynamicArrayOfRValue;
class CInstance;

// The value a built-in's array argument names: the value itself, or for a pointer-kind value (a reference that
// compiled code or the reference getter made) the variable or element it points at; null for a null pointer.
RValue* Array_Target(RValue* value);

// result becomes a new array of n elements (owner: the current token), each a copy of value (real 0 when
// value is null); n <= 0 gives an empty array.
void Array_CreateFilled(RValue* result, int32_t n, const RValue* value);
// Appends the values (copy-on-write stores with the token set to the array's own owner, so nothing is copied).
void Array_Push(RValue* arrayValue, const RValue* values, int32_t count, CInstance* self);
// Removes the last element into result (undefined for an empty array).
void Array_Pop(RefDynamicArrayOfRValue* array, RValue* result);
// Inserts the values before index (index past the end pads with real 0).
void Array_Insert(RValue* arrayValue, int32_t index, const RValue* values, int32_t count, CInstance* self);
// Deletes up to count elements from index (index <= length, both non-negative).
void Array_DeleteRange(RefDynamicArrayOfRValue* array, int32_t index, int32_t count);
// Copies length elements from src[srcIndex..] into dest[destIndex..], last first; source indices outside the
// source are skipped.
void Array_CopyRange(RValue* dest, int32_t destIndex, RefDynamicArrayOfRValue* src, int32_t srcIndex, int32_t length,
                     CInstance* self);
// Difference of lengths, then the first element pair that differs (nested arrays recursively, others with the
// value comparison at the math epsilon); 0 when equal.
int32_t Array_CompareElements(const RefDynamicArrayOfRValue* a, const RefDynamicArrayOfRValue* b);

// The order of array_sort: a function value or function id, or ascending / descending.
struct ArraySortOrder
{
    const RValue* function; // null: by value
    bool ascending;
};
// Sorts in place. The ordering is computed on a permutation first, so an error raised by an ordering function
// leaves the array as it was, and an ordering function that changes the array's length cancels the sort.
void Array_Sort(RefDynamicArrayOfRValue* array, const ArraySortOrder& order, CInstance* self, CInstance* other);

// Direct entry of compiled code: element index of an array value (or a reference to one) into result; a value
// that is not an array gives undefined without an error; an index out of range raises
// "array_get :: Index [%d] out of range [%d]".
RValue* Array_Get(RValue* result, RValue* arrayValue, int32_t index, bool asReference);
