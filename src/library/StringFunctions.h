// The string library: the rules of the string built-ins over UTF-8 texts. Positions and counts are 1-based
// characters unless a name says bytes. Results are new texts; nothing here changes its arguments.
#pragma once

#include <cstdint>
#include <string>

std::string String_Chr(uint32_t codePoint);
std::string String_AnsiChar(int32_t n);
uint32_t String_Ord(const char* text);
std::string String_CharAt(const char* text, int32_t pos);
int32_t String_OrdAt(const char* text, int32_t pos);
int32_t String_ByteAt(const char* text, int32_t pos);
// False when pos - 1 lies outside the text's bytes.
bool String_SetByteAt(const char* text, int32_t pos, int32_t byte, std::string* out);
std::string String_Copy(const char* text, int32_t index, int32_t count);
std::string String_Delete(const char* text, int32_t index, int32_t count);
std::string String_Insert(const char* sub, const char* text, int32_t index);
int32_t String_Pos(const char* sub, const char* text);
int32_t String_PosExt(const char* sub, const char* text, int32_t startPos);
int32_t String_LastPos(const char* sub, const char* text);
int32_t String_LastPosExt(const char* sub, const char* text, int32_t startPos);
int32_t String_Count(const char* sub, const char* text);
std::string String_Replace(const char* text, const char* sub, const char* replacement, bool all);
std::string String_Repeat(const char* text, int32_t n);
std::string String_Upper(const char* text);
// The largest text a string built-in makes from a count (256 MB): past it the built-in raises "too large".
constexpr int64_t STRING_MAX_BYTES = int64_t{1} << 28;
std::string String_Lower(const char* text);
enum StringFilter
{
    STRING_FILTER_LETTERS,
    STRING_FILTER_DIGITS,
    STRING_FILTER_LETTERS_DIGITS
};
std::string String_Filter(const char* text, StringFilter filter);
std::string String_HashToNewline(const char* text);
// The number right-aligned in a field of total (+ decimals + 1 when decimals > 0) characters with the given
// decimals. Field width and decimals are limited (STRING_FORMAT_MAX_WIDTH, STRING_FORMAT_MAX_DECIMALS) so a
// script cannot ask for an unbounded text.
constexpr int32_t STRING_FORMAT_MAX_WIDTH = 1 << 20;
constexpr int32_t STRING_FORMAT_MAX_DECIMALS = 1100;
std::string String_Format(double value, int32_t total, int32_t decimals);

// Case mapping of one code point (Latin-1, Latin Extended-A, Greek and Cyrillic; others unchanged), the same
// whatever the process locale.
uint32_t Case_ToUpper(uint32_t c);
uint32_t Case_ToLower(uint32_t c);
