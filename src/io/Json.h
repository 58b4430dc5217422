// Conversions between JSON text and the script world: data-structure maps and lists (json_encode, json_decode,
// the secure map files) and ordinary values (json_stringify, json_parse). json-c holds the document; numbers
// and the text layout are written by our own writer.
#pragma once

#include <cstdint>
#include <string>

#include "core/RValue.h"

struct json_object;

// The JSON node of a value (null for an absent node, which writes "null"); takes the data-structure lock.
// Structures met again while being converted (cycles) give absent nodes.
json_object* Json_FromValue(const RValue* value);
// The text of a node in the system's layout ("{ \"a\": 1.0 }", "[ 1, 2 ]").
std::string Json_Write(json_object* node);
// The system's form of a double: "%.32g" with ".0" added when no '.' was written; the infinities and NaN as the
// JSON strings "infinity", "-infinity" and "nan".
std::string Json_WriteDouble(double value);

// The value of a parsed node, as json_parse makes it.
void Json_ToValue(json_object* node, RValue* out);
// Null, booleans, numbers and strings (the 64-bit integer text form gives an int64); containers leave out as it is.
void Json_ScalarToValue(json_object* node, RValue* out);
// A new ds_map (ds_list) filled from an object (array); its index.
int32_t Json_ObjectToNewDsMap(json_object* node);
int32_t Json_ArrayToNewDsList(json_object* node);

// The JSON text of a map as a new memory-manager text, or null when the index names no map.
char* Json_EncodeDsMap(int32_t mapIndex);
// A new map from JSON text, or -1 on a parse error (the second argument is not used).
int32_t Json_DecodeToDsMap(const char* text, int32_t targetMap);

// The built-ins' work. Json_Parse: false for a parse error or a document that is JSON null.
std::string Json_Stringify(const RValue* value);
bool Json_Parse(const char* text, size_t length, RValue* out);
// json_parse's reading through json-c's tree, the reader of every text the direct reader does not take; the
// text must be followed by a zero byte.
bool Json_ParseThroughTree(const char* text, size_t length, RValue* out);
// "" for an index that names no map.
std::string Json_Encode(int32_t mapIndex);
// The json_decode rules: non-object texts become the member "default"; -1 when nothing parses.
int32_t Json_Decode(const RValue* argument);
