// The canonical text of a value that holds no container, for tests that compare values read two ways: the bits of
// a number, the bytes and length of a string, null or a pointer; false for an array or an object, which the test
// prints its own way.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/RValue.h"

inline bool CanonicalScalar(const RValue* v, std::string* out)
{
    char text[64];
    switch (RValue_Kind(v)) {
    case KIND_REAL: {
        uint64_t bits = 0;
        std::memcpy(&bits, &v->real, sizeof bits);
        std::snprintf(text, sizeof text, "r%016llx", static_cast<unsigned long long>(bits));
        break;
    }
    case KIND_INT64: std::snprintf(text, sizeof text, "i%lld", static_cast<long long>(v->v64)); break;
    case KIND_PTR: *out = v->ptr == nullptr ? "null" : "ptr"; return true;
    case KIND_STRING:
        *out = "s\"";
        if (v->str != nullptr && v->str->m_text != nullptr) out->append(v->str->m_text, v->str->m_length);
        *out += "\"" + std::to_string(v->str != nullptr ? v->str->m_length : -1);
        return true;
    case KIND_ARRAY:
    case KIND_OBJECT: return false;
    default: std::snprintf(text, sizeof text, "kind%u", RValue_Kind(v)); break;
    }
    *out = text;
    return true;
}
