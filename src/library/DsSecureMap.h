// Secure map files: a map's JSON text, Base64-encoded with its terminating zero byte, behind an 80-character
// key derived from the machine identifier, so that a saved map loads only on the machine that wrote it.
// File, buffer, JSON and machine-identifier access go through the file area's services (library/FileAreaServices.h).
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t DS_MACHINE_KEY_LENGTH = 80;

// The machine key: two SHA-1 digests of texts derived from the machine identifier, each word as eight
// lower-case hex digits. Empty when the machine identifier is not available.
std::string DS_GetMachineKey();
// True only when the first 80 bytes equal a freshly built key (false for a shorter block or no key).
bool DS_CheckMachineKey(const char* bytes, int32_t length);

// The secure content of a map: key, then the Base64 of its JSON text (or "{ }") and the zero byte. Empty when
// the key or the JSON encoder is not available.
std::string DS_SecureMapContent(int32_t mapIndex);
// A new map from secure content, or -1 for another machine's key, damaged content or a missing service.
int32_t DS_SecureMapFromContent(const char* bytes, int32_t length);
