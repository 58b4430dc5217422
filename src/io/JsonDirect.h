// The direct reader of json_parse: standard JSON text straight to values (see JsonDirect.cpp for the form it
// takes); every other text is for json-c to read.
#pragma once

#include <cstddef>

#include "core/RValue.h"

enum class JsonDirectResult {
    Value,    // out holds the document's value
    Null,     // the document is JSON null; out is left as it was
    NotPlain, // the text is not of the plain form (or not JSON at all): out is left as it was
};

JsonDirectResult Json_ParseDirect(const char* text, size_t length, RValue* out);
