// Script exceptions of the object model: the pending exception, error objects, the throwers and the
// dispatcher that hands an exception to an interpreter try record or, when none can take it, to the
// run-time error reporter.
#pragma once

#include <cstdint>

#include "core/RValue.h"
#include "core/RoutineTypes.h"

class ZBObjectBase;

struct PendingException
{
    RValue value = RValue_MakeUndefined();
    bool exceptionPending = false;
    bool handlerFound = false;
};
extern PendingException g_PendingException;

// The script-error-objects option (bit 15 of the game's information flags). Clear: TypeErrors are plain
// run-time errors holding the message alone.
void JS_SetScriptErrorObjects(bool enabled);
bool JS_GetScriptErrorObjects();

// The seven error types: their prototypes (made by JS_InitErrorObjects; null before).
enum JSErrorType
{
    JS_ERROR,
    JS_EVAL_ERROR,
    JS_RANGE_ERROR,
    JS_REFERENCE_ERROR,
    JS_SYNTAX_ERROR,
    JS_TYPE_ERROR,
    JS_URI_ERROR,
    JS_ERROR_TYPE_COUNT
};
extern ZBObjectBase* g_JSErrorPrototypes[JS_ERROR_TYPE_COUNT];
// Makes the seven prototypes and constructors and stores the constructors on the global object (when given).
void JS_InitErrorObjects(ZBObjectBase* globalObject);
const char* JS_ErrorTypeName(JSErrorType type);

void JS_CreateError(const char* name, ZBObjectBase* prototype, RValue* out, int32_t argc, RValue* args);
void JS_ErrorToString(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

void JS_ThrowTypeError(const char* message);
void JS_ThrowRangeError(const char* message);
void JS_ThrowReferenceError(const char* message);
void JS_ThrowSyntaxError(const char* message);
void JS_ThrowValue(const RValue* value);

// Interpreter try records: the interpreter installs the search for a handler; without it no frame can take
// an exception and every dispatch ends in the run-time error.
using HandlerSearch = bool (*)();
void JS_SetHandlerSearch(HandlerSearch search);
void JS_DispatchException();
