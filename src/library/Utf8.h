// UTF-8 routines of the runtime. The width of a sequence is decided by its first byte alone (below 0x80 one
// byte, 0xF0-0xF7 four, else three when bit 5 is set, otherwise two) and nothing is validated; positions count
// characters. Decoding never reads past a terminating NUL: a sequence cut short by the end of the text ends
// at the NUL, with the missing bytes taken as 0.
#pragma once

#include <cstdint>
#include <string>

// Bytes of the sequence that starts with this byte.
int32_t UTF8_Width(uint8_t first);
// Decodes one character at the cursor and moves the cursor past it.
uint32_t UTF8_DecodeChar(const char** cursor);
// Writes the 1-4 byte encoding at the cursor and moves it; no terminator.
void UTF8_EncodeChar(char** cursor, uint32_t codePoint);
// Bytes the encoding of a code point takes.
int32_t UTF8_EncodedLength(uint32_t codePoint);
// Characters up to the terminating NUL (0 for null).
int32_t UTF8_Length(const char* text);
// Character comparison over at most n characters; an ended text counts as code point 0.
int32_t UTF8_StrNCmp(const char* a, const char* b, int32_t n);
// Comparison of whole texts through tolower; the difference at the first mismatch is of the unlowered points.
int32_t UTF8_StrICmp(const char* a, const char* b);
// First position in haystack where the needle matches, or null; an empty haystack never matches.
const char* UTF8_StrStr(const char* haystack, const char* needle);
// Last character, scanning back from the terminator itself, equal to a or b as 8-bit characters; or null.
const char* UTF8_FindLastOf(const char* text, uint32_t a, uint32_t b);
// The text without count characters from character pos (0-based); the characters after them are decoded and
// encoded again.
std::string UTF8_DeleteChars(const char* text, int32_t pos, int32_t count);
// The byte offset of character pos (0-based), limited to the text's end.
int32_t UTF8_ByteOffset(const char* text, int32_t pos);
