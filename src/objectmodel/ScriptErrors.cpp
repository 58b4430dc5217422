/*
 * Builds the script error constructors, prototypes and instances, and carries a thrown value to a
 * handler or to a fatal report. Setup fills a table of prototypes indexed by error type, which
 * both the constructors and the native throw helpers use to create errors. A throw copies its
 * value into the shared pending exception, marks it pending and asks the installed handler search
 * for a taker. When one is found, the throw returns normally to its caller, so native code must
 * leave by itself after throwing.
 */
#include "objectmodel/ScriptErrors.h"

#include "platform/SeamRegistry.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/ArgumentFetch.h"
#include "core/GCHeap.h"
#include "core/GCObjectContainer.h"
#include "core/RunTimeError.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/FunctionObjects.h"
#include "objectmodel/Properties.h"
#include "objectmodel/TypeConversion.h"

PendingException g_PendingException;
ZBObjectBase* g_JSErrorPrototypes[JS_ERROR_TYPE_COUNT];

namespace {

// Consulted by JS_ThrowTypeError alone; the range, reference and syntax helpers create an error
// object whatever its value.
bool g_scriptErrorObjects = false;
// While this is null, dispatch treats each thrown value as having no handler.
HandlerSearch g_handlerSearch = nullptr;
SEAM_REGISTER(g_handlerSearch);

// Indexed by JSErrorType, so the order must match the enum and kConstructors. The text serves both
// as the global property name and as the "name" of prototypes and instances.
const char* const kTypeNames[JS_ERROR_TYPE_COUNT] = {"Error",       "EvalError", "RangeError", "ReferenceError",
                                                     "SyntaxError", "TypeError", "URIError"};

uint32_t KindOf(const RValue* v)
{
    return v->kind & RVALUE_KIND_MASK;
}

// A builtin routine has no parameter for the error type, so each type gets its own instantiation
// with the table index fixed at compile time.
template <int Type> void ErrorConstructor(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    JS_CreateError(kTypeNames[Type], g_JSErrorPrototypes[Type], &result, argc, args);
}

const BuiltinRoutine kConstructors[JS_ERROR_TYPE_COUNT] = {
    ErrorConstructor<JS_ERROR>,           ErrorConstructor<JS_EVAL_ERROR>,   ErrorConstructor<JS_RANGE_ERROR>,
    ErrorConstructor<JS_REFERENCE_ERROR>, ErrorConstructor<JS_SYNTAX_ERROR>, ErrorConstructor<JS_TYPE_ERROR>,
    ErrorConstructor<JS_URI_ERROR>};

// Converts through the script's ToString, which can re-enter JS_ErrorToString when the value is
// itself an error. A failed conversion, a non-string result or a null text all give the empty
// string.
std::string TextOf(const RValue* value)
{
    RValue text = RValue_MakeUndefined();
    if (F_JS_ToString(&text, value) != JS_STATUS_OK || KindOf(&text) != KIND_STRING) {
        RValue_Free(&text);
        return std::string();
    }
    std::string s = text.str != nullptr && text.str->m_text != nullptr ? text.str->m_text : "";
    RValue_Free(&text);
    return s;
}

void Throw(JSErrorType type, const char* message)
{
    RValue v = RValue_MakeUndefined();
    RValue_SetString(&v, message);
    RValue e = RValue_MakeUndefined();
    JS_CreateError(kTypeNames[type], g_JSErrorPrototypes[type], &e, 1, &v);
    RValue_Free(&v);
    // JS_ThrowValue returns when a handler is found but may also leave by a C++ exception, so the
    // local error value is released on both paths.
    try {
        JS_ThrowValue(&e);
    } catch (...) {
        RValue_Free(&e);
        throw;
    }
    RValue_Free(&e);
}

} // namespace

void JS_SetScriptErrorObjects(bool enabled)
{
    g_scriptErrorObjects = enabled;
}

bool JS_GetScriptErrorObjects()
{
    return g_scriptErrorObjects;
}

const char* JS_ErrorTypeName(JSErrorType type)
{
    return kTypeNames[type];
}

void JS_InitErrorObjects(ZBObjectBase* globalObject)
{
    // JS_ERROR has to be handled first, because the other prototypes take its entry in the table
    // as their parent.
    for (int t = 0; t < JS_ERROR_TYPE_COUNT; ++t) {
        ZBObjectBase* prototype = JS_NewPlainObject();
        if (t != JS_ERROR) {
            prototype->m_prototype = g_JSErrorPrototypes[JS_ERROR];
            GC_WriteBarrier(prototype, prototype->m_prototype);
        }
        prototype->m_className = "[[Error]]";
        prototype->AddString("name", kTypeNames[t], 6);
        prototype->AddString("message", "", 6);
        prototype->AddObject("toString", JS_NewBuiltinFunction(JS_ErrorToString, 0, false), 6);
        g_JSErrorPrototypes[t] = prototype;

        CScriptRef* constructor = JS_NewBuiltinFunction(kConstructors[t], 0, false);
        constructor->m_constructHook = kConstructors[t];
        // Internal slot 0 of a constructor holds its prototype, while the prototype's
        // "constructor" property points back. The slot is written directly, hence the explicit
        // write barrier.
        RValue* slot = JS_InternalSlot(constructor, 0);
        *slot = JS_ObjectValue(prototype, 6);
        GC_WriteBarrier(constructor, prototype);
        prototype->AddObject("constructor", constructor, 0);
        GCObjectContainer_Add(prototype);
        if (globalObject != nullptr) globalObject->AddObject(kTypeNames[t], constructor, 0);
    }
}

// The message is copied into a local string before any object is allocated; with no arguments it
// stays empty. The previous value of out is released only once the new error is complete.
void JS_CreateError(const char* name, ZBObjectBase* prototype, RValue* out, int32_t argc, RValue* args)
{
    std::string message;
    if (argc > 0) {
        const char* text = Arg_GetString(args, 0);
        if (text != nullptr) message = text;
    }
    ZBObjectBase* error = JS_NewPlainObject();
    error->m_prototype = prototype;
    GC_WriteBarrier(error, prototype);
    error->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    error->m_className = "Error";
    error->AddString("message", message.c_str(), 0);
    error->AddString("name", name, 0);
    error->AddString("callstack", "", 0);

    // The error and this companion refer to each other: the companion's "constructor" is the
    // error, and the error's internal slot 0 holds the companion.
    ZBObjectBase* companion = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    companion->AddObject("constructor", error, 6);
    companion->m_prototype = g_JSObjectPrototype;
    GC_WriteBarrier(companion, g_JSObjectPrototype);
    RValue* slot = JS_InternalSlot(error, 0);
    *slot = JS_ObjectValue(companion, 6);
    GC_WriteBarrier(error, companion);

    RValue_Free(out);
    *out = JS_ObjectValue(error);
}

void JS_ErrorToString(RValue& result, CInstance* self, CInstance*, int32_t, RValue*)
{
    ZBObjectBase* object = AsObjectArg(self);
    // Instances from JS_CreateError carry the class name "Error", whereas the prototypes carry
    // "[[Error]]", so calling toString directly on a prototype raises the type error.
    if (object == nullptr || object->m_className == nullptr || std::strcmp(object->m_className, "Error") != 0) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    // An error whose name or message leads back to itself (e.name = e) gives the empty text where its text is
    // asked for again inside its own: it converted itself without end until the stack ran out.
    static std::vector<ZBObjectBase*> converting;
    if (std::find(converting.begin(), converting.end(), object) != converting.end()) {
        RValue_SetString(&result, "");
        return;
    }
    // The destructor removes the entry even when a conversion below throws; a stale entry would
    // make later conversions of that object yield empty text.
    struct ConvertingScope
    {
        explicit ConvertingScope(ZBObjectBase* o) { converting.push_back(o); }
        ~ConvertingScope() { converting.pop_back(); }
    } scope(object);
    RValue n = RValue_MakeOfKind(KIND_UNSET);
    JS_GetOwned(object, &n, "name");
    std::string name = TextOf(&n);
    RValue_Free(&n);
    RValue m = RValue_MakeOfKind(KIND_UNSET);
    JS_GetOwned(object, &m, "message");
    std::string message = TextOf(&m);
    RValue_Free(&m);
    std::string text;
    // Name "RangeError" with message "bad" gives "RangeError: bad"; if either is empty, the other
    // stands alone without the separator.
    if (!name.empty() && !message.empty()) {
        text = name + ": " + message;
    } else if (!name.empty()) {
        text = name;
    } else {
        text = message;
    }
    RValue_SetString(&result, text.c_str());
}

void JS_ThrowTypeError(const char* message)
{
    // With error objects switched off, the message goes straight to the VM's text error, and
    // neither the pending exception nor the handler search is used here.
    if (!g_scriptErrorObjects) {
        VM_ThrowErrorText(message);
        return;
    }
    Throw(JS_TYPE_ERROR, message);
}

void JS_ThrowRangeError(const char* message)
{
    Throw(JS_RANGE_ERROR, message);
}

void JS_ThrowReferenceError(const char* message)
{
    Throw(JS_REFERENCE_ERROR, message);
}

void JS_ThrowSyntaxError(const char* message)
{
    Throw(JS_SYNTAX_ERROR, message);
}

void JS_ThrowValue(const RValue* value)
{
    {
        GCOwnerScope local(nullptr);
        RValue_Copy(&g_PendingException.value, value);
    }
    // The value and the flag must be set before dispatch, which reads the pending value to build
    // its report.
    g_PendingException.exceptionPending = true;
    JS_DispatchException();
}

void JS_SetHandlerSearch(HandlerSearch search)
{
    g_handlerSearch = search;
}

void JS_DispatchException()
{
    if (g_handlerSearch != nullptr && g_handlerSearch()) {
        g_PendingException.handlerFound = true;
        return;
    }
    g_PendingException.handlerFound = false;
    RValue text = RValue_MakeUndefined();
    // If the thrown value cannot be turned into a string, dispatch ends here without the fatal
    // report, leaving handlerFound false.
    if (F_JS_ToString(&text, &g_PendingException.value) != JS_STATUS_OK || KindOf(&text) != KIND_STRING) {
        RValue_Free(&text);
        return;
    }
    std::string thrown = text.str != nullptr && text.str->m_text != nullptr ? text.str->m_text : "";
    RValue_Free(&text);
    // This default remains for thrown primitives and for objects without a string "callstack".
    // Errors from JS_CreateError start with an empty one, so their report has a blank second line
    // unless it was changed.
    std::string callstack = "NO CALLSTACK";
    const RValue& value = g_PendingException.value;
    if (KindOf(&value) == KIND_OBJECT && value.obj != nullptr) {
        RValue own;
        JS_GetOwnProperty(value.obj, &own, "callstack");
        if (KindOf(&own) == KIND_STRING)
            callstack = own.str != nullptr && own.str->m_text != nullptr ? own.str->m_text : "";
    }
    VM_ThrowError("Unable to find a handler for exception %s\n%s\n", thrown.c_str(), callstack.c_str());
}
