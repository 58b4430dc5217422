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

// Installs the name of object types (used for type 4, " Step Event<name>"); null names are "<undefined>".
using ObjectNameProvider = const char* (*)(int32_t objectIndex);
void Event_SetObjectNameProvider(ObjectNameProvider provider);
