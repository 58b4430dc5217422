// Base64 text with the standard alphabet and "=" padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Characters Base64_Encode writes for `length` bytes, without the terminating NUL.
size_t Base64_EncodedLength(size_t length);
// Writes the text and a NUL into `output`, which holds at least Base64_EncodedLength(length) + 1 bytes.
void Base64_Encode(const void* data, size_t length, char* output);
// Bytes that decoding the text gives: decoding stops at "=" or at the first character outside the alphabet.
size_t Base64_DecodedLength(const char* text);
// Decodes into `output` (at least Base64_DecodedLength(text) bytes); returns the number of bytes written.
size_t Base64_Decode(const char* text, void* output);

// The same as text: the Base64 of `length` bytes.
std::string Base64_EncodeString(const void* data, size_t length);
// Decodes at most `length` characters (the text need not end in NUL), stopping early as above.
std::string Base64_DecodeString(const char* text, size_t length);
