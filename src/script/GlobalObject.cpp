/*
 * Fills the global object with the standard script objects and builds the qm object, which exposes
 * the built-in functions, constants and global built-in variables as properties. JS_InitGlobals
 * drives the set-up calls in a fixed order and hands MakeQmObject to the global-functions step as
 * a callback. Because that step precedes the one for Object, prototypes are patched in at the end.
 */
#include "script/GlobalObject.h"

#include <cstring>

#include "core/BuiltinVariables.h"
#include "core/GCHeap.h"
#include "core/GCObjectContainer.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/ArrayObject.h"
#include "objectmodel/BooleanObject.h"
#include "objectmodel/DateObject.h"
#include "objectmodel/FunctionObjects.h"
#include "objectmodel/FunctionPrototype.h"
#include "objectmodel/GlobalFunctions.h"
#include "objectmodel/JsonObject.h"
#include "objectmodel/MathObject.h"
#include "objectmodel/NumberObject.h"
#include "objectmodel/ObjectReflection.h"
#include "objectmodel/Properties.h"
#include "objectmodel/RegExpObject.h"
#include "objectmodel/ScriptErrors.h"
#include "objectmodel/StandardObjects.h"
#include "objectmodel/StringObject.h"
#include "script/BuiltinFunctions.h"
#include "script/Constants.h"

namespace {

ZBObjectBase* MakeQmObject()
{
    ZBObjectBase* qm = JS_NewPlainObject();
    qm->m_prototype = g_JSObjectPrototype; // null here: Object's set-up comes later
    GCObjectContainer_Add(qm);
    for (int32_t i = 0; i < Code_Function_Count(); ++i) {
        const BuiltinFunctionDef* def = Code_Function_Entry(i);
        if (def == nullptr || def->routine == nullptr) continue;
        qm->AddObject(def->name, JS_NewBuiltinFunction(def->routine, def->argumentCount, false), PROPERTY_ENUMERABLE);
    }
    // Names come by index but values by name, so when a name was added twice both rounds read the
    // entry added last. An asset of the same name takes precedence, and the property then holds
    // its index.
    for (int32_t i = 0; i < Code_Constant_Count(); ++i) {
        const char* name = Code_Constant_Name(i);
        if (name == nullptr || std::strcmp(name, "global") == 0) continue;
        RValue value = RValue_MakeUndefined();
        if (!Code_Constant_Find(name, &value)) continue;
        qm->AddValue(name, &value, PROPERTY_ENUMERABLE);
        // The lookup made this copy, so it is released once the property has been added.
        RValue_Free(&value);
    }
    for (int32_t i = 0; i < Variable_BuiltIn_Count(); ++i) {
        const BuiltinVariableDef* def = Variable_BuiltIn_Entry(i);
        if (def == nullptr || def->name == nullptr || !JS_IsGlobalBuiltinVariableName(def->name)) continue;
        // Variables become accessor pairs bound to the table index rather than stored values. A
        // missing getter or setter is passed on as false, as for a variable that can be read but
        // not written.
        ZBObjectBase* pair = JS_NewVariableAccessorPair(i, def->getter != nullptr, def->setter != nullptr);
        qm->AddObject(def->name, pair, PROPERTY_ENUMERABLE);
    }
    return qm;
}

} // namespace

void JS_InitGlobals()
{
    // Without a global object nothing is touched, not even the old pointers.
    ZBObjectBase* global = GC_GetGlobalObject();
    if (global == nullptr) return;
    // The pointers of an earlier game point at objects of that game's heap; each set-up below sets its own.
    JS_ForgetStandardObjects();
    JS_InitFunctionObjects(global);
    JS_InitGlobalFunctions(global, MakeQmObject);
    JS_InitObjectObjects(global);
    JS_InitArrayObjects(global);
    JS_InitStringObjects(global);
    JS_InitMathObject(global);
    JS_InitBooleanObjects(global);
    JS_InitErrorObjects(global);
    JS_InitNumberObjects(global);
    JS_InitDateObjects(global);
    JS_InitRegExpObjects(global);
    JS_InitJsonObject(global);
    // The global object and the qm object join the chain once Object.prototype exists: the global-functions
    // set-up runs before Object's and would leave them without one.
    for (ZBObjectBase* early : {global, g_JSQmObject}) {
        // An object that already has a prototype keeps it, and a qm object that was not created is
        // skipped.
        if (early == nullptr || early->m_prototype != nullptr) continue;
        early->m_prototype = g_JSObjectPrototype;
        GC_WriteBarrier(early, g_JSObjectPrototype);
    }
}
