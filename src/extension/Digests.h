// Text and file digests of the hash built-ins: SHA-1 and MD5 as lower-case hexadecimal text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class DigestKind
{
    SHA1,
    MD5
};

// The digest of the bytes as hexadecimal text (40 characters for SHA-1, 32 for MD5).
std::string Digest_Hex(DigestKind kind, const void* bytes, size_t length);
// The UTF-8 text as 16-bit little-endian units: a code point below 0x10000 is one unit, a larger one two
// units (its low 16 bits, then the bits above 16).
std::vector<uint8_t> Digest_Utf16Units(const char* text);
// The digest of a file: from the save area when it exists there (read in pieces of 2048 bytes), else from the
// bundle; an empty text when it exists in neither or cannot be read.
std::string Digest_FileHex(DigestKind kind, const char* name);
