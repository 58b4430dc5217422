/*
 * Gives scripts their Boolean wrapper objects: calling Boolean yields a plain bool, constructing
 * with it yields an object that keeps the bool in a hidden member, and toString and valueOf read
 * that member back. JS_InitBooleanObjects has to run before wrappers are made, since
 * JS_NewBooleanObject takes the prototype from the shared global set there.
 */
#include "objectmodel/BooleanObject.h"

#include "core/GCHeap.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/Properties.h"
#include "objectmodel/ScriptErrors.h"
#include "objectmodel/StandardSupport.h"
#include "objectmodel/TypeConversion.h"

ZBObjectBase* g_JSBooleanPrototype = nullptr;

namespace {

// The own "[[PrimitiveValue]]" cell (made unset when missing); null for a non-Boolean self.
const RValue* BoPrimitive(CInstance* self, const char* failure)
{
    ZBObjectBase* s = AsObjectArg(self);
    if (!JS_HasClass(s, "Boolean")) {
        // A null return tells the callers that the TypeError has been raised, so they return at
        // once and leave their result alone.
        JS_ThrowTypeError(failure);
        return nullptr;
    }
    return s->FindOrAllocVarIfNameKnown("[[PrimitiveValue]]");
}

void BoCall(BUILTIN_ARGS)
{
    // Called with no argument, the length test answers false before args[0] is read.
    JS_ResultBool(result, argc > 0 && JS_ToBoolean(&args[0]));
}

void BoConstruct(BUILTIN_ARGS)
{
    JS_ResultObject(result, JS_NewBooleanObject(argc > 0 && JS_ToBoolean(&args[0])));
}

void BoToString(BUILTIN_ARGS)
{
    const RValue* cell = BoPrimitive(self, "Boolean.toString : object is not a Boolean");
    if (cell == nullptr) return;
    JS_ResultString(result, cell->real != 0.0 ? "true" : "false");
}

void BoValueOf(BUILTIN_ARGS)
{
    const RValue* cell = BoPrimitive(self, "Boolean.valueOf : object is not a Boolean");
    if (cell == nullptr) return;
    JS_ResultBool(result, cell->v64 != 0);
}

} // namespace

ZBObjectBase* JS_NewBooleanObject(bool value)
{
    ZBObjectBase* o = JS_NewPlainObject();
    o->m_prototype = g_JSBooleanPrototype;
    GC_WriteBarrier(o, g_JSBooleanPrototype);
    o->m_className = "Boolean";
    o->AddBool("[[PrimitiveValue]]", value ? 1 : 0, 0);
    JS_AttachCompanion(o, 6);
    return o;
}

void JS_InitBooleanObjects(ZBObjectBase* globalObject)
{
    ZBObjectBase* prototype = JS_NewStandardPrototype("Boolean");
    prototype->AddBool("[[PrimitiveValue]]", 0, 0);
    g_JSBooleanPrototype = prototype;
    JS_AddMethod(prototype, "toString", BoToString, 0, 0);
    JS_AddMethod(prototype, "valueOf", BoValueOf, 0, 0);
    CScriptRef* ctor = JS_NewConstructor(BoCall, BoConstruct, 0, prototype, 6);
    prototype->AddObject("constructor", ctor, 0);
    // Without a global object the constructor can still be reached through the prototype's
    // constructor member.
    if (globalObject != nullptr) globalObject->AddObject("Boolean", ctor, 0);
}
