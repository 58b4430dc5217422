// The message of a run-time error as the error struct a script would catch carries it.
#pragma once

#include <string>

#include "core/RValue.h"
#include "core/RunTimeError.h"
#include "core/ZBObjectBase.h"

inline std::string ScriptErrorMessage(const ZBQILException& e)
{
    const RValue& v = e.Value();
    if (RValue_Kind(&v) != KIND_OBJECT || v.obj == nullptr) return "<no struct>";
    RValue* m = v.obj->FindOrAllocVarByName("message");
    if (m == nullptr || RValue_Kind(m) != KIND_STRING || m->str == nullptr) return "<not a string>";
    return m->str->m_text;
}
