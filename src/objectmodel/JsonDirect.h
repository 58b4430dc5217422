// The direct reader of JSON text shared by the json_parse built-in and the standard JSON.parse: standard JSON
// straight to values (see JsonDirect.cpp for the form it takes); every other text is for json-c to read.
#pragma once

#include <cstddef>

#include "core/RValue.h"

enum class JsonDirectResult {
    Value,    // out holds the document's value
    Null,     // the document is JSON null; out is left as it was
    NotPlain, // the text is not of the plain form (or not JSON at all): out is left as it was
};

// json_parse's values: an object becomes a struct (class "___struct___"), an array a script array; a number a
// real, an integer too long for 64 bits the double it stands for.
JsonDirectResult Json_ParseDirect(const char* text, size_t length, RValue* out);
// JSON.parse's values, as its conversion of json-c's tree gives them: an object becomes a plain object whose
// members are defined with flags 7, an array an Array whose elements carry flags 6; a number a real, an integer
// too long for 64 bits held at the end of json-c's integer range (the signed range for a negative one, the
// unsigned range else); JSON null the pointer value 0, which is a Value here.
JsonDirectResult JS_JsonParseDirect(const char* text, size_t length, RValue* out);

// The value of a JSON string: the 64-bit integer text form ("@i64@<hex>$i64$", longer than 10 bytes) gives an
// int64, any other text a string of those bytes.
void Json_StringToValue(const char* text, size_t length, RValue* out);
