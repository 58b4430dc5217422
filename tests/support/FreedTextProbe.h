// Reads a text value after a new text of the same length was made: when the value's text was freed without the
// value knowing, the new one tends to take its block, so the read shows the new text (or ASan reports the read).
#pragma once

#include <cstddef>
#include <string>

#include "core/RValue.h"
#include "core/RefString.h"

inline std::string TextAfterALookalike(const RValue* value, std::size_t length)
{
    RValue lookalike = RValue_MakeUndefined();
    RValue_SetString(&lookalike, std::string(length, 'z').c_str());
    std::string seen = RValue_Kind(value) == KIND_STRING && value->str != nullptr
                           ? std::string(value->str->m_text, static_cast<std::size_t>(value->str->m_length))
                           : "<not a text>";
    RValue_Free(&lookalike);
    return seen;
}
