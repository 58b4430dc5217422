// Events run from scripts, debug output and the debug requests: the rules behind the event_*,
// show_debug_message and debug_event built-ins and the direct forms compiled code calls.
#pragma once

#include <cstdint>

#include "core/RValue.h"

class CInstance;
class ZBObjectBase;

// The event number of user event n (Other events 10 to 25).
constexpr int32_t EVENT_TYPE_OTHER = 7;
constexpr int32_t EVENT_NUMBER_USER_BASE = 10;

// Direct forms: as the built-ins event_inherited, event_user and event_perform_async.
void Event_Inherited(CInstance* self, CInstance* other);
void Event_User(CInstance* self, CInstance* other, int32_t n);
void Event_PerformAsync(CInstance* self, CInstance* other, int32_t eventNumber, int32_t mapIndex);

// Longest piece of a debug message written in one console call.
constexpr int32_t DEBUG_MESSAGE_PIECE = 1023;
// Writes a debug message on the output console: texts longer than 1024 bytes go out in pieces of 1023 bytes
// and a last piece with the line end. Then queues it for the debugger (newer data, not quiet).
void Debug_WriteMessage(const char* text, int32_t length);
// show_debug_message: the text of any value.
void Debug_ShowMessage(const RValue* value);

// The debug_event requests, by the beginning of the name.
enum DebugRequest
{
    DEBUG_REQUEST_NONE,
    DEBUG_REQUEST_DUMP_MEMORY,
    DEBUG_REQUEST_VM_TRACE_ON,
    DEBUG_REQUEST_VM_TRACE_OFF,
    DEBUG_REQUEST_BAD_REFS_IGNORE,
    DEBUG_REQUEST_BAD_REFS_CRASH,
    DEBUG_REQUEST_MULTITHREAD_GC_ON,
    DEBUG_REQUEST_MULTITHREAD_GC_OFF,
    DEBUG_REQUEST_OUTPUT_DEBUG_ON,
    DEBUG_REQUEST_OUTPUT_DEBUG_OFF,
    DEBUG_REQUEST_BREAK_ON_ERROR,
    DEBUG_REQUEST_RESOURCE_COUNTS,
};
DebugRequest Debug_MatchRequest(const char* name);
// Acts on a request; result members are added to the given struct.
void Debug_PerformRequest(DebugRequest request, ZBObjectBase* result);

// The checks of external_define over the argument types; returns the message to raise, or null.
const char* External_CheckDefinition(int32_t argc, int32_t declaredCount, const int32_t* argumentTypes);
