// The JSON object of the script layer: parse runs json-c's tokener and builds script objects, Array objects
// and values; stringify writes the text of the json_stringify built-in, so both give the same text.
#pragma once

#include <string>

#include "core/RValue.h"

struct json_object;
class ZBObjectBase;

// The JSON reader and writer of the file layer, which stands above the object model: it installs its two
// conversions here when it is linked in (the JSON built-ins' own routines, so both texts agree).
struct JsonServices
{
    std::string (*stringify)(const RValue* value) = nullptr;
    void (*scalarToValue)(json_object* node, RValue* out) = nullptr;
};
void JS_SetJsonServices(const JsonServices& services);

// The JSON object; "JSON" on the global object (when given).
void JS_InitJsonObject(ZBObjectBase* globalObject);
// JSON.parse of text[0, length) through json-c's tree: result := the value, or a SyntaxError raised. (JSON.parse
// reads standard JSON directly and hands every other text to this.)
void JS_JsonParseThroughTree(RValue& result, const char* text, int length);
// The script value of a json-c node.
void JS_JsonToValue(json_object* node, RValue* out);
