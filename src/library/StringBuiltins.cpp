// The string built-ins: argument reading and results; the rules live in StringFunctions.
#include <cstring>
#include <string>

#include "core/ArgumentFetch.h"
#include "core/RunTimeError.h"
#include "core/ValueText.h"
#include "library/LibraryBuiltins.h"
#include "library/LibrarySupport.h"
#include "library/StringFunctions.h"
#include "library/Utf8.h"
#include "script/BuiltinResults.h"

namespace {

// Lengths, positions, code points and byte values come back from the helpers as integers and are
// widened to double here, so scripts receive them as reals.
inline void SetReal(RValue& result, double d)
{
    Library_SetResult(result, RValue_MakeReal(d));
}

} // namespace

// The value takes the general conversion path through RValue_AppendText whatever its kind; there
// is no shortcut for strings like the ones in F_StringFormat and F_StringHashToNewline.
void F_String(BUILTIN_ARGS)
{
    GrowableText text;
    text.Init(256);
    RValue_AppendText(&text, &args[0]);
    RValue_SetString(&result, text.Text());
}

void F_StringFormat(BUILTIN_ARGS)
{
    // A string argument is handed back as it is, before total and decimals are read, so neither
    // padding nor rounding applies to it.
    if (RValue_Kind(&args[0]) == KIND_STRING) {
        Library_CopyValue(&result, &args[0]);
        return;
    }
    double value = Arg_GetReal(args, 0);
    int32_t total = Arg_GetInt32(args, 1);
    int32_t decimals = Arg_GetInt32(args, 2);
    Builtin_SetText(result, String_Format(value, total, decimals));
}

void F_Chr(BUILTIN_ARGS)
{
    Builtin_SetText(result, String_Chr(static_cast<uint32_t>(Arg_GetInt32(args, 0))));
}
void F_AnsiChar(BUILTIN_ARGS)
{
    Builtin_SetText(result, String_AnsiChar(Arg_GetInt32(args, 0)));
}
void F_Ord(BUILTIN_ARGS)
{
    // Gives the code point of the first character, or 0 for a null or empty text.
    SetReal(result, String_Ord(Arg_GetString(args, 0)));
}
void F_StringLength(BUILTIN_ARGS)
{
    SetReal(result, UTF8_Length(Arg_GetString(args, 0)));
}
void F_StringByteLength(BUILTIN_ARGS)
{
    const char* text = Arg_GetString(args, 0);
    // Counts bytes up to the terminator, where F_StringLength counts characters: a text holding
    // one two-byte character gives 2 here and 1 there. Null counts as 0 because strlen must not
    // receive it.
    SetReal(result, text != nullptr ? static_cast<double>(std::strlen(text)) : 0.0);
}
void F_StringByteAt(BUILTIN_ARGS)
{
    // The text is fetched in its own statement because C++ leaves the evaluation order of call
    // arguments open; this way argument 0 is converted before argument 1. The other multi-argument
    // built-ins follow the same pattern.
    const char* text = Arg_GetString(args, 0);
    SetReal(result, String_ByteAt(text, Arg_GetInt32(args, 1)));
}
void F_StringSetByteAt(BUILTIN_ARGS)
{
    const char* text = Arg_GetString(args, 0);
    int32_t pos = Arg_GetInt32(args, 1);
    int32_t byte = Arg_GetInt32(args, 2);
    std::string out;
    // String_SetByteAt fills out only when it succeeds, so the failure path must leave before out
    // is used as the result.
    if (!String_SetByteAt(text, pos, byte, &out)) {
        VM_ThrowError("string_set_byte_at : index beyond end of string");
        return;
    }
    Builtin_SetText(result, out);
}
void F_StringCharAt(BUILTIN_ARGS)
{
    const char* text = Arg_GetString(args, 0);
    Builtin_SetText(result, String_CharAt(text, Arg_GetInt32(args, 1)));
}
void F_StringOrdAt(BUILTIN_ARGS)
{
    const char* text = Arg_GetString(args, 0);
    SetReal(result, String_OrdAt(text, Arg_GetInt32(args, 1)));
}
void F_StringCopy(BUILTIN_ARGS)
{
    const char* text = Arg_GetString(args, 0);
    int32_t index = Arg_GetInt32(args, 1);
    int32_t count = Arg_GetInt32(args, 2);
    Builtin_SetText(result, String_Copy(text, index, count));
}
void F_StringDelete(BUILTIN_ARGS)
{
    const char* text = Arg_GetString(args, 0);
    int32_t index = Arg_GetInt32(args, 1);
    int32_t count = Arg_GetInt32(args, 2);
    Builtin_SetText(result, String_Delete(text, index, count));
}
void F_StringInsert(BUILTIN_ARGS)
{
    // The text to insert is argument 0 and the text that receives it is argument 1. The search
    // built-ins below also take sub first, while the replace built-ins take the full text first.
    const char* sub = Arg_GetString(args, 0);
    const char* text = Arg_GetString(args, 1);
    Builtin_SetText(result, String_Insert(sub, text, Arg_GetInt32(args, 2)));
}
void F_StringPos(BUILTIN_ARGS)
{
    const char* sub = Arg_GetString(args, 0);
    SetReal(result, String_Pos(sub, Arg_GetString(args, 1)));
}
void F_StringPosExt(BUILTIN_ARGS)
{
    const char* sub = Arg_GetString(args, 0);
    const char* text = Arg_GetString(args, 1);
    SetReal(result, String_PosExt(sub, text, Arg_GetInt32(args, 2)));
}
void F_StringLastPos(BUILTIN_ARGS)
{
    const char* sub = Arg_GetString(args, 0);
    SetReal(result, String_LastPos(sub, Arg_GetString(args, 1)));
}
void F_StringLastPosExt(BUILTIN_ARGS)
{
    const char* sub = Arg_GetString(args, 0);
    const char* text = Arg_GetString(args, 1);
    SetReal(result, String_LastPosExt(sub, text, Arg_GetInt32(args, 2)));
}
void F_StringCount(BUILTIN_ARGS)
{
    const char* sub = Arg_GetString(args, 0);
    SetReal(result, String_Count(sub, Arg_GetString(args, 1)));
}
void F_StringReplace(BUILTIN_ARGS)
{
    const char* text = Arg_GetString(args, 0);
    const char* sub = Arg_GetString(args, 1);
    // The final false stops after the first match; F_StringReplaceAll differs only in passing
    // true.
    Builtin_SetText(result, String_Replace(text, sub, Arg_GetString(args, 2), false));
}
void F_StringReplaceAll(BUILTIN_ARGS)
{
    const char* text = Arg_GetString(args, 0);
    const char* sub = Arg_GetString(args, 1);
    Builtin_SetText(result, String_Replace(text, sub, Arg_GetString(args, 2), true));
}
void F_StringRepeat(BUILTIN_ARGS)
{
    const char* text = Arg_GetString(args, 0);
    // The count is checked as the number it is: a wrapped 32-bit count would pass the size check.
    const int64_t n = Arg_GetInt64(args, 1);
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    // Testing n alone first keeps the product within 64 bits, since the multiplication runs only
    // for n up to 268,435,456. A 3-byte text repeated 100,000,000 times would need 300,000,000
    // bytes and raises the error. An empty text or a count of 0 or less skips the check.
    if (n > 0 && length > 0 && (n > STRING_MAX_BYTES || static_cast<int64_t>(length) * n > STRING_MAX_BYTES)) {
        VM_ThrowError("string_repeat :: result too large");
        return;
    }
    // Here n fits in 32 bits whenever it is used. An empty text may still arrive with a huge n
    // that skipped the size check, so it passes 0 and the count is not narrowed.
    Builtin_SetText(result, String_Repeat(text, n > 0 && length > 0 ? static_cast<int32_t>(n) : 0));
}
void F_StringUpper(BUILTIN_ARGS)
{
    Builtin_SetText(result, String_Upper(Arg_GetString(args, 0)));
}
void F_StringLower(BUILTIN_ARGS)
{
    Builtin_SetText(result, String_Lower(Arg_GetString(args, 0)));
}
void F_StringLetters(BUILTIN_ARGS)
{
    Builtin_SetText(result, String_Filter(Arg_GetString(args, 0), STRING_FILTER_LETTERS));
}
void F_StringDigits(BUILTIN_ARGS)
{
    Builtin_SetText(result, String_Filter(Arg_GetString(args, 0), STRING_FILTER_DIGITS));
}
void F_StringLettersDigits(BUILTIN_ARGS)
{
    Builtin_SetText(result, String_Filter(Arg_GetString(args, 0), STRING_FILTER_LETTERS_DIGITS));
}
void F_StringHashToNewline(BUILTIN_ARGS)
{
    if (RValue_Kind(&args[0]) == KIND_STRING) {
        // A string value with no string object behind it is treated as an empty text.
        Builtin_SetText(result, String_HashToNewline(args[0].str != nullptr ? args[0].str->m_text : ""));
        return;
    }
    // Other kinds are turned into text first and then get the same '#' handling as strings.
    GrowableText text;
    text.Init(1024);
    RValue_AppendText(&text, &args[0]);
    Builtin_SetText(result, String_HashToNewline(text.Text()));
}
