/*
 * Clears the global pointers to the built-in prototypes, builds the struct that maps asset names
 * to indices, and turns a script value into an object whose members can be read.
 * JS_MakeResourceStruct needs the global object to exist already, since its result is stored
 * there. F_JS_ToObject answers through its status: out is written only on the paths that return
 * JS_STATUS_OK, so a caller tests the status before it reads out.
 */
#include "objectmodel/StandardObjects.h"

#include "core/GCHeap.h"
#include "core/RunTimeError.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/ArrayObject.h"
#include "objectmodel/BooleanObject.h"
#include "objectmodel/DateObject.h"
#include "objectmodel/FunctionPrototype.h"
#include "objectmodel/GlobalFunctions.h"
#include "objectmodel/JsonObject.h"
#include "objectmodel/MathObject.h"
#include "objectmodel/NumberObject.h"
#include "objectmodel/ObjectReflection.h"
#include "objectmodel/Properties.h"
#include "objectmodel/RegExpObject.h"
#include "objectmodel/ScriptErrors.h"
#include "objectmodel/StringObject.h"
#include "objectmodel/TypeConversion.h"

// Only the pointers are cleared; the objects themselves are not freed here.
void JS_ForgetStandardObjects()
{
    g_JSFunctionPrototype = nullptr;
    g_JSObjectPrototype = nullptr;
    g_JSArrayPrototype = nullptr;
    g_JSStringPrototype = nullptr;
    g_JSBooleanPrototype = nullptr;
    g_JSNumberPrototype = nullptr;
    g_JSDatePrototype = nullptr;
    g_JSRegExpPrototype = nullptr;
    g_JSQmObject = nullptr;
    for (ZBObjectBase*& prototype : g_JSErrorPrototypes)
        prototype = nullptr;
    JS_ForgetArrayLengthAccessor();
}

ZBObjectBase* JS_MakeResourceStruct(const ResourceKind* kinds, int32_t kindCount)
{
    // Tested before anything is made, so a call without a global object allocates nothing.
    ZBObjectBase* global = GC_GetGlobalObject();
    if (global == nullptr) return nullptr;
    ZBObjectBase* resource = JS_NewPlainObject();
    for (int32_t k = 0; k < kindCount; ++k) {
        const ResourceKind& kind = kinds[k];
        int32_t n = kind.count();
        for (int32_t i = 0; i < n; ++i) {
            // Indices may have gaps: with index 1 missing out of three, the members hold 0 and 2,
            // not 0 and 1.
            if (!kind.exists(i)) continue;
            const char* name = kind.name(i);
            if (name == nullptr || name[0] == '\0') continue;
            RValue index = RValue_MakeReal(i);
            resource->AddValue(name, &index, PROPERTY_ENUMERABLE);
        }
    }
    // Reached also when no asset was added; the global member is then an empty struct.
    global->AddObject("resource", resource, PROPERTY_ENUMERABLE);
    return resource;
}

int F_JS_ToObject(RValue* out, const RValue* value)
{
    ZBObjectBase* wrapper = nullptr;
    switch (RValue_Kind(value)) {
    case KIND_REAL:
        wrapper = JS_NewNumberObject(value->real);
        break;
    case KIND_INT32:
        wrapper = JS_NewNumberObject(value->v32);
        break;
    case KIND_INT64:
        // A double holds whole numbers exactly only up to 2^53, so 9007199254740993 is wrapped as
        // 9007199254740992.
        wrapper = JS_NewNumberObject(static_cast<double>(value->v64));
        break;
    case KIND_STRING:
        wrapper = JS_NewStringObject(value);
        break;
    case KIND_BOOL:
        wrapper = JS_NewBooleanObject(value->real != 0.0);
        break;
    case KIND_OBJECT:
        // An object value without an object (a no-one instance, an accessor's missing half) converts as null
        // does: callers go on to read members of the object they get.
        if (value->obj == nullptr) return JS_STATUS_CANNOT_CONVERT;
        // An object is handed back as itself, without a wrapper, so writes through out reach the
        // original.
        RValue_Free(out);
        *out = JS_ObjectValue(value->obj);
        return JS_STATUS_OK;
    case KIND_UNDEFINED:
    case KIND_NULL:
        return JS_STATUS_CANNOT_CONVERT;
    default:
        VM_ThrowError("unhandled type (%d) for F_JS_ToObject", static_cast<int>(RValue_Kind(value)));
        return JS_STATUS_CANNOT_CONVERT;
    }
    // The wrapper was already made from value, so value is no longer needed when out is released.
    RValue_Free(out);
    *out = JS_ObjectValue(wrapper);
    return JS_STATUS_OK;
}
