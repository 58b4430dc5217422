// Names of events, keys and mouse, other and asynchronous events, for error texts.
#pragma once

#include <cstdint>

// The event's name. The text lives in a buffer reused by the next call.
const char* Event_GetName(int32_t eventType, int32_t eventNumber);
// The key's name ("<Enter>", "A-key", "F5", "<unknown>"); reused buffer.
const char* Event_KeyName(int32_t key);
const char* Event_MouseName(int32_t number);
const char* Event_OtherName(int32_t number);
const char* Event_AsyncName(int32_t number);
// Type 4 is " Step Event" with the object type's name (Object_GetName: "<undefined>" for none).
