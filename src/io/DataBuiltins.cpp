/*
 * Connects script calls to the JSON, CSV and archive routines. Each function takes its arguments
 * from `args`, calls one routine and leaves the outcome in `result`; the table pairs the functions
 * with their script names, and registration passes that table on.
 */
#include "io/DataBuiltins.h"

#include "core/ArgumentFetch.h"
#include "core/RValue.h"
#include "core/RunTimeError.h"
#include "io/Csv.h"
#include "io/Json.h"
#include "io/Zip.h"
#include "script/BuiltinFunctions.h"
#include "script/BuiltinResults.h"

namespace {

void F_JsonEncode(BUILTIN_ARGS)
{
    RValue_SetString(&result, Json_Encode(Arg_GetInt32(args, 0)).c_str());
}

void F_JsonDecode(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Json_Decode(&args[0]));
}

void F_JsonStringify(BUILTIN_ARGS)
{
    // The count is checked here, before args[0] is touched.
    if (argc < 1) {
        VM_ThrowError("json_stringify expects a parameter");
        return;
    }
    RValue_SetString(&result, Json_Stringify(&args[0]).c_str());
}

void F_JsonParse(BUILTIN_ARGS)
{
    if (argc < 1 || RValue_Kind(&args[0]) != KIND_STRING) {
        VM_ThrowError("json_parse : expects a string argument");
        return;
    }
    // The result is released and made undefined first, because the parser writes straight into it.
    RValue_Free(&result);
    result = RValue_MakeUndefined();
    const RefString* s = args[0].str;
    // A string value without text is parsed as an empty text of length 0.
    const char* text = s != nullptr && s->Text() != nullptr ? s->Text() : "";
    if (!Json_Parse(text, s != nullptr ? static_cast<size_t>(s->Length()) : 0, &result))
        VM_ThrowError("JSON parse error");
}

void F_LoadCsv(BUILTIN_ARGS)
{
    // Set before the type check, so that a wrong argument leaves -1 as the result.
    Builtin_SetReal(result, -1);
    if (RValue_Kind(&args[0]) != KIND_STRING) {
        VM_ThrowError("load_csv - parameter should be a filename");
        return;
    }
    Builtin_SetReal(result, Support_LoadCSV(Arg_GetString(args, 0)));
}

void F_ZipUnzip(BUILTIN_ARGS)
{
    const char* archive = Arg_GetString(args, 0);
    Builtin_SetReal(result, Zip_Unzip(archive, Arg_GetString(args, 1)));
}

} // namespace

const BuiltinTableEntry* Data_BuiltinTable(size_t* count)
{
    // Static, so the pointer returned stays valid after the call.
    static const BuiltinTableEntry table[] = {
        {"json_encode", F_JsonEncode, 1},
        {"json_decode", F_JsonDecode, 1},
        {"json_stringify", F_JsonStringify, 0, 1, BUILTIN_OWN_COUNT_TEXT},
        {"json_parse", F_JsonParse, 1},
        {"load_csv", F_LoadCsv, 1},
        {"zip_unzip", F_ZipUnzip, 2},
    };
    *count = sizeof table / sizeof table[0];
    return table;
}

void InitDataFileFunctions()
{
    size_t count = 0;
    const BuiltinTableEntry* table = Data_BuiltinTable(&count);
    Code_Function_AddTable(table, count);
}
