#include "objectmodel/StringObject.h"

#include <cstdio>
#include <cstring>

#include "core/GCHeap.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/Properties.h"
#include "objectmodel/ScriptErrors.h"
#include "objectmodel/StandardSupport.h"
#include "objectmodel/TypeConversion.h"
#include "objectmodel/Utf16String.h"

ZBObjectBase* g_JSStringPrototype = nullptr;

namespace {

const C_UTF16String* SoUnits(ZBObjectBase* wrapper)
{
    if (wrapper->m_variables == nullptr) return nullptr;
    bool found = false;
    RValue* cell = Object_FindMemberIfPresent(wrapper, "[[PrimitiveValue_UTF16]]", &found);
    if (!found || RValue_Kind(cell) != KIND_PTR) return nullptr;
    return static_cast<const C_UTF16String*>(static_cast<CNativeObject*>(cell->ptr));
}

} // namespace

ZBObjectBase* JS_NewStringObject(const RValue* text)
{
    ZBObjectBase* o = JS_NewPlainObject();
    o->m_prototype = g_JSStringPrototype;
    GC_WriteBarrier(o, g_JSStringPrototype);
    o->m_className = "String";
    o->m_getOwnProperty = JS_StringGetOwnProperty;
    const char* t = RValue_Kind(text) == KIND_STRING && text->str != nullptr && text->str->m_text != nullptr
                        ? text->str->m_text
                        : "";
    o->AddString("[[PrimitiveValue]]", t, 0);
    auto* units = new C_UTF16String(t);
    RValue* cell = o->FindOrAllocVarByName("[[PrimitiveValue_UTF16]]");
    RValue_Free(cell);
    cell->v64 = 0;
    cell->ptr = static_cast<CNativeObject*>(units);
    cell->kind = KIND_PTR;
    cell->flags = RVALUE_FLAG_OWNS_NATIVE;
    for (int32_t i = 0; i < units->Count(); ++i) {
        char name[12];
        std::snprintf(name, sizeof name, "%d", i);
        RValue placeholder = RValue_MakeUndefined();
        o->AddValue(name, &placeholder, PROPERTY_ALL);
    }
    o->AddReal("length", units->Count(), 0);
    return o;
}

void JS_StringGetOwnProperty(ZBObjectBase* object, RValue* out, const char* name)
{
    JS_DefaultGetOwnProperty(object, out, name);
    if (RValue_Kind(out) != KIND_UNSET && RValue_Kind(out) != KIND_UNDEFINED) return;
    *out = RValue_MakeOfKind(KIND_UNSET);
    int32_t index = 0;
    if (!JS_IsIndexName(name, &index)) return;
    char canonical[12];
    std::snprintf(canonical, sizeof canonical, "%u", static_cast<uint32_t>(index));
    if (std::strcmp(canonical, name) != 0 || index < 0) return;
    const C_UTF16String* units = SoUnits(object);
    if (units == nullptr || index >= units->Count()) {
        *out = RValue_MakeUndefined();
        return;
    }
    // The answer is a new string: the hook hands out values it does not keep, so it lives in a cell of the
    // wrapper's own that is replaced by the next such read.
    RValue* scratch = object->FindOrAllocVarByName("[[IndexRead]]");
    units->ToString(scratch, index, 1);
    scratch->flags = PROPERTY_ENUMERABLE;
    *out = *scratch;
}
