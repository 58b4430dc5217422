// C-text routines over memory-manager memory. Texts are UTF-8 and NUL-terminated;
// every new text here is a memory-manager block released with VM_Free.
#pragma once

#include <cstddef>
#include <cstdint>

// A copy of the text (length + 1 bytes); null for a null text.
char* VM_StrDup(const char* text);

// A new text holding both texts one after the other; a copy of the other when one is
// null; null when both are null.
char* VM_StrConcat(const char* first, const char* second);

// The position of the first NUL byte within `maximum` bytes, else `maximum` (0 for null).
size_t VM_StrNLen(const char* text, size_t maximum);

// The shared empty text (never freed).
const char* VM_EmptyString();

// The value as text in `buffer` (at least 34 bytes) in the given radix (2 to 36, lower-case
// digits); returns the buffer. Radix 10 writes negative values with a minus sign; other
// radices write the value's 32-bit two's-complement bits. Another radix gives the empty text.
char* VM_IToA(int32_t value, char* buffer, int radix);

// Frees a memory-manager block (null is allowed).
void VM_Free(const void* block);

// Replaces the text held by `*holder` (freeing the old one) with a copy of `text` without
// leading and trailing blanks; a text of blanks only gives the empty text; a null text
// leaves the holder null. Blanks are the bytes 0x01 to 0x20 (space and the ASCII control
// characters); bytes of multi-byte UTF-8 characters (0x80 and above) are never trimmed.
void String_SetTrimmed(char** holder, const char* text);
