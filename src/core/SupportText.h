// Small text and number helpers used across the runner.
#pragma once

#include <cstdint>

// A new text (memory manager; free with MM_FREE): the path up to its last '\'
// or '/', with that separator when keepSeparator is set. Empty when the path
// has no separator or the result would be empty.
char* Support_ExtractFilePath(const char* path, bool keepSeparator);

// Dialog texts of older data files use '#' for a line break: rewrites the text
// in place, each '#' becoming "\n" and each "\#" becoming '#', and returns the
// number of UTF-8 characters written. With newer data files the text is left
// as it is and its length in UTF-8 characters returned. Null gives 0.
int Support_HashToNewline(char* text);
// Set from the game data's general information: true for newer data files.
void Support_SetNewerDataFormat(bool newer);

// The smallest power of two not below n; 0 for 0 and for n above 2^31.
uint32_t NextPowerOfTwo(uint32_t n);

// A new byte text (memory manager, cleared) of the same length holding the low
// byte of each UTF-16 unit; null for null.
char* Common_WideToByteString(const char16_t* text);

// False: vertex data needs no byte swapping on this platform.
bool Platform_NeedsByteSwap();
