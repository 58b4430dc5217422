// Making string values and copying values into storage that is not yet initialised.
// (RValue_SetString and the copies into initialised values live with RValue.)
#pragma once

#include "core/RValue.h"

// Makes `v` a new string value (count 1) holding a copy of `text`, without giving back
// anything: for storage that holds no value yet. A null text gives a string of length 0
// and no text.
void RValue_InitString(RValue* v, const char* text);

// Fills the string record at `record` (storage of sizeof(RefString) bytes; a
// memory-manager block when the record may be released to a count of 0) with a copy of
// `text`, its length and count 1; no text and length 0 for a null text.
void RefString_InitCopy(RefString* record, const char* text);

// Gives back what `v` held, then makes it a string value sharing the text of `record`
// with a reference of its own. A null record gives a string of length 0 and no text.
// Safe when `v` already holds that very record.
void RValue_SetStringShared(RValue* v, RefString* record);

// Copies kind, flags and payload of `src` into `dst` without giving back what `dst`
// held (its storage is not initialised), taking a reference for strings, arrays and
// objects. As with every value copy, the copy never owns a native object.
void RValue_CopyInto(RValue* dst, const RValue* src);
