// Standard Base64 (alphabet A-Z a-z 0-9 + /, "=" padding), used by buffers and the secure map files.
#pragma once

#include <cstddef>
#include <string>

std::string Base64_Encode(const void* data, size_t length);
// Decodes up to the first "=" or the first character outside the alphabet.
std::string Base64_Decode(const char* text, size_t length);
