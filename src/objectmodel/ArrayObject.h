// Array objects of the script object model (class "Array"): an element store of 16-byte cells in internal
// slot 1, the hooks that map index names onto the store, the "length" accessor, the Array constructor with
// Array.isArray, Array.prototype with its members, and the two hooks of Arguments objects, which keep their
// elements in the same kind of store. These are not the engine's script arrays (value kind array): nothing
// converts between the two.
#pragma once

#include <cstdint>

#include "core/RValue.h"

class ZBObjectBase;

extern ZBObjectBase* g_JSArrayPrototype;

// Array.prototype and the Array constructor; the constructor is stored on the global object as "Array"
// (when one is given).
void JS_InitArrayObjects(ZBObjectBase* globalObject);

// Forgets the length accessor pair shared by the arrays of the current heap.
void JS_ForgetArrayLengthAccessor();

// out := a new, empty Array object with room for `capacity` cells.
void JS_NewArray(RValue* out, uint32_t capacity);
// JS_NewArray, giving back the new array's element store.
ZBObjectBase* JS_NewArrayWithStore(RValue* out, uint32_t capacity);
// What a maker of many arrays with one run of member ids (exec's results) remembers of their layout: filled by
// JS_NewArrayWithMembers, which takes the layout from it while no layout has been looked up since and the name
// table is as it was. A memo serves one run of ids, the same for a given name table.
struct JSArrayLayoutMemo
{
    uint32_t layoutsVersion = 0;
    uint32_t namesVersion = 0;
    int32_t layout = -1;
};
// JS_NewArrayWithStore with own data members past "length" and the internal slots, made in one go with them:
// the member of variable id ids[k] takes values[k] as it stands (kind, payload and flags; a reference moves in).
// A match result of exec is made this way with its "index" and "input".
ZBObjectBase* JS_NewArrayWithMembers(RValue* out, uint32_t capacity, const int32_t* ids, const RValue* values,
                                     int32_t count, JSArrayLayoutMemo* memo = nullptr);
// Stores a copy of the value at the index, growing the store (holes below it become undefined); always 1.
int JS_ArraySetElement(ZBObjectBase* store, uint32_t index, const RValue* value);
// The interpreter's indexed read of an object value: 1 when out was set, 0 when the object has no such member.
int JS_ArrayGetIndexed(const RValue* value, const RValue* key, RValue* out);

// A new element store: count 0, room for `capacity` unset cells; a part of `owner` when one is given.
ZBObjectBase* JS_NewElementStore(uint32_t capacity, ZBObjectBase* owner = nullptr);

// Hooks.
void JS_ArrayGetOwnProperty(ZBObjectBase* object, RValue* out, const char* name);
int JS_ArrayDefineOwnProperty(ZBObjectBase* object, const char* name, RValue* descriptor, bool throwFlag);
int JS_ArrayPut(ZBObjectBase* object, RValue* descriptor, const char* name);
void JS_ArgumentsGetOwnProperty(ZBObjectBase* object, RValue* out, const char* name);
int JS_ArgumentsPut(ZBObjectBase* object, RValue* descriptor, const char* name);

// The sort of Array.prototype.sort over cells lo..hi: 0, or the comparator's failure status -4 (an exception
// is being dispatched) or -5 (an element cannot be compared). Without a comparator (null), elements order by
// the bytes of their texts with undefined last.
constexpr int JS_SORT_EXCEPTION = -4;
constexpr int JS_SORT_CANNOT_COMPARE = -5;
int JS_ArraySortCells(RValue* cells, int32_t lo, int32_t hi, const RValue* comparator);
