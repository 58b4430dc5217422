// The string built-ins: argument reading and results; the rules live in StringFunctions.
#include <cstring>
#include <string>

#include "core/ArgumentFetch.h"
#include "core/ValueText.h"
#include "library/LibraryBuiltins.h"
#include "library/LibrarySupport.h"
#include "library/StringFunctions.h"
#include "library/Utf8.h"
#include "script/BuiltinResults.h"
#include "script/RunTimeError.h"

namespace {

inline void SetReal(RValue& result, double d)
{
    Library_SetResult(result, RValue_MakeReal(d));
}

} // namespace

LIBRARY_BUILTIN(F_String)
{
    GrowableText text;
    text.Init(256);
    RValue_AppendText(&text, &args[0]);
    RValue_SetString(&result, text.Text());
}

LIBRARY_BUILTIN(F_StringFormat)
{
    if (RValue_Kind(&args[0]) == KIND_STRING) {
        Library_CopyValue(&result, &args[0]);
        return;
    }
    double value = Arg_GetReal(args, 0);
    int32_t total = Arg_GetInt32(args, 1);
    int32_t decimals = Arg_GetInt32(args, 2);
    Builtin_SetText(result, String_Format(value, total, decimals));
}

LIBRARY_BUILTIN(F_Chr)
{
    Builtin_SetText(result, String_Chr(static_cast<uint32_t>(Arg_GetInt32(args, 0))));
}
LIBRARY_BUILTIN(F_AnsiChar)
{
    Builtin_SetText(result, String_AnsiChar(Arg_GetInt32(args, 0)));
}
LIBRARY_BUILTIN(F_Ord)
{
    SetReal(result, String_Ord(Arg_GetString(args, 0)));
}
LIBRARY_BUILTIN(F_StringLength)
{
    SetReal(result, UTF8_Length(Arg_GetString(args, 0)));
}
LIBRARY_BUILTIN(F_StringByteLength)
{
    const char* text = Arg_GetString(args, 0);
    SetReal(result, text != nullptr ? static_cast<double>(std::strlen(text)) : 0.0);
}
LIBRARY_BUILTIN(F_StringByteAt)
{
    const char* text = Arg_GetString(args, 0);
    SetReal(result, String_ByteAt(text, Arg_GetInt32(args, 1)));
}
LIBRARY_BUILTIN(F_StringSetByteAt)
{
    const char* text = Arg_GetString(args, 0);
    int32_t pos = Arg_GetInt32(args, 1);
    int32_t byte = Arg_GetInt32(args, 2);
    std::string out;
    if (!String_SetByteAt(text, pos, byte, &out)) {
        VM_ThrowError("string_set_byte_at : index beyond end of string");
        return;
    }
    Builtin_SetText(result, out);
}
LIBRARY_BUILTIN(F_StringCharAt)
{
    const char* text = Arg_GetString(args, 0);
    Builtin_SetText(result, String_CharAt(text, Arg_GetInt32(args, 1)));
}
LIBRARY_BUILTIN(F_StringOrdAt)
{
    const char* text = Arg_GetString(args, 0);
    SetReal(result, String_OrdAt(text, Arg_GetInt32(args, 1)));
}
LIBRARY_BUILTIN(F_StringCopy)
{
    const char* text = Arg_GetString(args, 0);
    int32_t index = Arg_GetInt32(args, 1);
    int32_t count = Arg_GetInt32(args, 2);
    Builtin_SetText(result, String_Copy(text, index, count));
}
LIBRARY_BUILTIN(F_StringDelete)
{
    const char* text = Arg_GetString(args, 0);
    int32_t index = Arg_GetInt32(args, 1);
    int32_t count = Arg_GetInt32(args, 2);
    Builtin_SetText(result, String_Delete(text, index, count));
}
LIBRARY_BUILTIN(F_StringInsert)
{
    const char* sub = Arg_GetString(args, 0);
    const char* text = Arg_GetString(args, 1);
    Builtin_SetText(result, String_Insert(sub, text, Arg_GetInt32(args, 2)));
}
LIBRARY_BUILTIN(F_StringPos)
{
    const char* sub = Arg_GetString(args, 0);
    SetReal(result, String_Pos(sub, Arg_GetString(args, 1)));
}
LIBRARY_BUILTIN(F_StringPosExt)
{
    const char* sub = Arg_GetString(args, 0);
    const char* text = Arg_GetString(args, 1);
    SetReal(result, String_PosExt(sub, text, Arg_GetInt32(args, 2)));
}
LIBRARY_BUILTIN(F_StringLastPos)
{
    const char* sub = Arg_GetString(args, 0);
    SetReal(result, String_LastPos(sub, Arg_GetString(args, 1)));
}
LIBRARY_BUILTIN(F_StringLastPosExt)
{
    const char* sub = Arg_GetString(args, 0);
    const char* text = Arg_GetString(args, 1);
    SetReal(result, String_LastPosExt(sub, text, Arg_GetInt32(args, 2)));
}
LIBRARY_BUILTIN(F_StringCount)
{
    const char* sub = Arg_GetString(args, 0);
    SetReal(result, String_Count(sub, Arg_GetString(args, 1)));
}
LIBRARY_BUILTIN(F_StringReplace)
{
    const char* text = Arg_GetString(args, 0);
    const char* sub = Arg_GetString(args, 1);
    Builtin_SetText(result, String_Replace(text, sub, Arg_GetString(args, 2), false));
}
LIBRARY_BUILTIN(F_StringReplaceAll)
{
    const char* text = Arg_GetString(args, 0);
    const char* sub = Arg_GetString(args, 1);
    Builtin_SetText(result, String_Replace(text, sub, Arg_GetString(args, 2), true));
}
LIBRARY_BUILTIN(F_StringRepeat)
{
    const char* text = Arg_GetString(args, 0);
    int32_t n = Arg_GetInt32(args, 1);
    // A script string holds at most 2^31 - 1 bytes.
    if (n > 0 && text != nullptr && static_cast<int64_t>(std::strlen(text)) * n > INT32_MAX) {
        VM_ThrowError("string_repeat :: result too large");
        return;
    }
    Builtin_SetText(result, String_Repeat(text, n));
}
LIBRARY_BUILTIN(F_StringUpper)
{
    Builtin_SetText(result, String_Upper(Arg_GetString(args, 0)));
}
LIBRARY_BUILTIN(F_StringLower)
{
    Builtin_SetText(result, String_Lower(Arg_GetString(args, 0)));
}
LIBRARY_BUILTIN(F_StringLetters)
{
    Builtin_SetText(result, String_Filter(Arg_GetString(args, 0), STRING_FILTER_LETTERS));
}
LIBRARY_BUILTIN(F_StringDigits)
{
    Builtin_SetText(result, String_Filter(Arg_GetString(args, 0), STRING_FILTER_DIGITS));
}
LIBRARY_BUILTIN(F_StringLettersDigits)
{
    Builtin_SetText(result, String_Filter(Arg_GetString(args, 0), STRING_FILTER_LETTERS_DIGITS));
}
LIBRARY_BUILTIN(F_StringHashToNewline)
{
    if (RValue_Kind(&args[0]) == KIND_STRING) {
        Builtin_SetText(result, String_HashToNewline(args[0].str != nullptr ? args[0].str->m_text : ""));
        return;
    }
    GrowableText text;
    text.Init(1024);
    RValue_AppendText(&text, &args[0]);
    Builtin_SetText(result, String_HashToNewline(text.Text()));
}
