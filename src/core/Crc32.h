// CRC-32 over the reflected polynomial 0xEDB88320, without the final inversion (the complement of the
// usual CRC-32), as the runner's value hashes and file checks use it.
#pragma once

#include <cstddef>
#include <cstdint>

void CRC32_InitTable();
uint32_t CRC32_Buffer(const void* data, size_t length);
// Carries a running value over more bytes: CRC32_Buffer of A then B is CRC32_Continue(CRC32_Buffer(A), B).
uint32_t CRC32_Continue(uint32_t crc, const void* data, size_t length);
// Over the bytes of a NUL-terminated text; 0xFFFFFFFF for a null text.
uint32_t CRC32_String(const char* text);
