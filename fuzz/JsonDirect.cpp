// json_parse's direct reader against json-c on the same bytes: the value read with the direct reader first (json-c
// behind it for the texts it does not take) and the value of json-c's tree alone must be the same, bit for bit
// and member for member, or both refused.
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/VariableNames.h"
#include "core/ZBObjectBase.h"
#include "io/Json.h"

namespace {

bool SameValue(const RValue* a, const RValue* b, int depth)
{
    if (depth > 64) return true;
    if (RValue_Kind(a) != RValue_Kind(b) || a->flags != b->flags) return false;
    switch (RValue_Kind(a)) {
    case KIND_REAL:
        return std::memcmp(&a->real, &b->real, sizeof a->real) == 0;
    case KIND_INT64:
        return a->v64 == b->v64;
    case KIND_PTR:
        return a->ptr == b->ptr;
    case KIND_STRING: {
        const int32_t la = a->str != nullptr ? a->str->m_length : -1, lb = b->str != nullptr ? b->str->m_length : -1;
        if (la != lb) return false;
        return la <= 0 || std::memcmp(a->str->m_text, b->str->m_text, static_cast<size_t>(la)) == 0;
    }
    case KIND_ARRAY: {
        const int32_t na = a->arr != nullptr ? a->arr->m_length : 0, nb = b->arr != nullptr ? b->arr->m_length : 0;
        if (na != nb) return false;
        for (int32_t i = 0; i < na; ++i)
            if (!SameValue(&a->arr->m_elements[i], &b->arr->m_elements[i], depth + 1)) return false;
        return true;
    }
    case KIND_OBJECT: {
        if (a->obj->VariableCount() != b->obj->VariableCount()) return false;
        bool same = std::strcmp(a->obj->m_className, b->obj->m_className) == 0;
        a->obj->ForEachVariable([&](int32_t id, RValue* cell) {
            RValue* other = b->obj->FindVar(id);
            if (other == nullptr || !SameValue(cell, other, depth + 1)) same = false;
        });
        return same;
    }
    default:
        return true;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The bytes as they come, zero bytes included, with the terminating zero both readers expect.
    const std::string text(reinterpret_cast<const char*>(data), size);
    Fuzz_ResetHeap();
    Fuzz_Refusable([&] {
        RValue direct = RValue_MakeUndefined(), tree = RValue_MakeUndefined();
        const bool a = Json_Parse(text.c_str(), text.size(), &direct);
        const bool b = Json_ParseThroughTree(text.c_str(), text.size(), &tree);
        if (a != b || (a && !SameValue(&direct, &tree, 0))) std::abort();
        RValue_Free(&direct);
        RValue_Free(&tree);
    });
    Fuzz_ResetHeap();
    return 0;
}
