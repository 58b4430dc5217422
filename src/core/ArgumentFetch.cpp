/*
 * Turns the tagged values passed to a built-in into plain C++ values. A fetcher picks its
 * conversion from the kind of args[index]: numeric payloads are cast directly, while digit strings
 * and objects that the number fetchers accept go through ToNumberValue. A kind it does not take
 * goes to TypeError, followed by a fallback return. Arg_GetString writes the texts it has to build
 * into a chain of blocks shared with the reset and free functions, so those texts live only until
 * the area is reset.
 */
#include "core/ArgumentFetch.h"

#include <cmath>
#include <cstring>

#include "core/MemoryManager.h"
#include "core/NumberText.h"
#include "core/ObjectHooks.h"
#include "core/RunTimeError.h"
#include "core/ValueText.h"

const char* g_CurrentBuiltinName = nullptr;

namespace {

const char* Name()
{
    return g_CurrentBuiltinName != nullptr ? g_CurrentBuiltinName : "<unknown>";
}

// The index is zero-based and printed plus one, so index 0 is reported as argument 1.
void TypeError(const RValue* args, int index, const char* expecting)
{
    VM_ThrowError("%s argument %d incorrect type (%s) expecting a %s", Name(), index + 1, RValue_KindName(&args[index]),
                  expecting);
}

// Only the first character is tested: "12abc" passes, while "-5", " 5", ".5" and an empty text do
// not.
bool IsDigitString(const RValue* v)
{
    return RValue_Kind(v) == KIND_STRING && v->str != nullptr && v->str->m_text != nullptr &&
           v->str->m_text[0] >= '0' && v->str->m_text[0] <= '9';
}

// The number a digit string or an object converts to (a real, or an int64 for hexadecimal texts); NaN when an
// object does not convert.
RValue ToNumberValue(const RValue* v, bool keepInteger)
{
    if (RValue_Kind(v) == KIND_STRING) {
        bool isInt64 = false;
        int64_t asInt = 0;
        const char* t = v->str != nullptr ? v->str->m_text : nullptr;
        double d = NumberText_Read(t, v->str != nullptr ? v->str->m_length : 0, keepInteger, &isInt64, &asInt);
        // The kind of the result varies, so callers must test for KIND_INT64 before they read the
        // real field.
        return isInt64 ? RValue_MakeInt64(asInt) : RValue_MakeReal(d);
    }
    RValue n = RValue_MakeOfKind(KIND_UNSET);
    if (ObjectHooks_ObjectToNumber(&n, v, keepInteger) != JS_STATUS_OK || RValue_Kind(&n) == KIND_UNSET) {
        RValue_Free(&n);
        return RValue_MakeReal(JS_NaN());
    }
    return n;
}

double NumberAsReal(const RValue* n)
{
    return RValue_Kind(n) == KIND_INT64 ? static_cast<double>(n->v64) : n->real;
}

// The argument text area: a chain of blocks. A full block is never moved, so earlier texts stay valid; a new
// block is chained with half again the capacity of the last one (or of the size needed).
struct TextBlock
{
    TextBlock* next;
    int32_t capacity;
    int32_t used;
    // The texts run on past this one-byte array into the extra capacity bytes allocated with the
    // struct.
    char data[1];
};
TextBlock* g_firstBlock = nullptr;
// Texts are appended here. Blocks chained after it are left from before a reset, and their used
// counts are stale until AreaAlloc steps into them.
TextBlock* g_currentBlock = nullptr;

char* AreaAlloc(int32_t size)
{
    if (g_currentBlock != nullptr) {
        // Reuse chained blocks left over from before the last reset.
        while (g_currentBlock->capacity - g_currentBlock->used < size && g_currentBlock->next != nullptr) {
            g_currentBlock = g_currentBlock->next;
            g_currentBlock->used = 0;
        }
        if (g_currentBlock->capacity - g_currentBlock->used >= size) {
            char* p = g_currentBlock->data + g_currentBlock->used;
            g_currentBlock->used += size;
            return p;
        }
    }
    int64_t last = g_currentBlock != nullptr ? g_currentBlock->capacity : 0;
    // A first request of 10 bytes gets the minimum of 256; a later one that does not fit gets 384,
    // and one of 1000 bytes gets 1500. The arithmetic is 64-bit so that tripling a size cannot
    // overflow.
    int64_t capacity = last * 3 / 2;
    if (capacity < static_cast<int64_t>(size) * 3 / 2) capacity = static_cast<int64_t>(size) * 3 / 2;
    if (capacity < 256) capacity = 256;
    TextBlock* b = static_cast<TextBlock*>(MM_ALLOC(sizeof(TextBlock) + static_cast<size_t>(capacity), false));
    b->next = nullptr;
    b->capacity = static_cast<int32_t>(capacity);
    b->used = size;
    if (g_currentBlock != nullptr) {
        b->next = g_currentBlock->next;
        g_currentBlock->next = b;
    } else {
        g_firstBlock = b;
    }
    g_currentBlock = b;
    return b->data;
}

} // namespace

// Keeps the blocks for reuse and clears only the first one's count; AreaAlloc clears the others as
// it reaches them. Texts handed out earlier may be overwritten from here on.
void Arg_ResetStringBuffer()
{
    g_currentBlock = g_firstBlock;
    if (g_currentBlock != nullptr) g_currentBlock->used = 0;
}

// Clearing both pointers at the end lets a later Arg_GetString start a new chain.
void Arg_FreeStringBuffer()
{
    for (TextBlock* b = g_firstBlock; b != nullptr;) {
        TextBlock* next = b->next;
        MM_FREE(b);
        b = next;
    }
    g_firstBlock = g_currentBlock = nullptr;
}

// Strings are rejected, even digit strings, and negative reals and integers read as false.
bool Arg_GetBool(const RValue* args, int index)
{
    const RValue* v = &args[index];
    switch (RValue_Kind(v)) {
    case KIND_REAL:
        // A real is compared with one half, so 0.5 is false and 0.6 is true.
        return v->real > 0.5;
    case KIND_BOOL:
        return v->real != 0.0;
    case KIND_INT32:
        return v->v32 > 0;
    case KIND_INT64:
        return v->v64 > 0;
    case KIND_OBJECT:
        return v->obj != nullptr;
    case KIND_UNDEFINED:
        return false;
    default:
        TypeError(args, index, "Boolean (ZBGB)");
        return false;
    }
}

float Arg_GetFloatAnyKind(const RValue* args, int index)
{
    const RValue* v = &args[index];
    switch (RValue_Kind(v)) {
    case KIND_REAL:
    case KIND_BOOL:
        return static_cast<float>(v->real);
    case KIND_INT32:
        return static_cast<float>(v->v32);
    case KIND_INT64:
        return static_cast<float>(v->v64);
    case KIND_STRING: {
        const char* t = (v->str != nullptr) ? v->str->m_text : nullptr;
        // A minus sign followed by a digit is accepted in this fetcher alone: "-5" converts here,
        // but the other number fetchers reject it. The length test keeps t[1] inside the text.
        bool negativeDigit = t != nullptr && v->str->m_length >= 2 && t[0] == '-' && t[1] >= '0' && t[1] <= '9';
        if (!IsDigitString(v) && !negativeDigit) break;
        RValue n = ToNumberValue(v, false);
        return static_cast<float>(NumberAsReal(&n));
    }
    case KIND_OBJECT: {
        RValue n = ToNumberValue(v, false);
        // An object that does not convert yields NaN without a message, unlike in
        // Arg_GetInt32AnyKind.
        return static_cast<float>(NumberAsReal(&n));
    }
    default:
        break;
    }
    TypeError(args, index, "Number (ZBGF)");
    return 0.0f;
}

int32_t Arg_GetInt32AnyKind(const RValue* args, int index)
{
    const RValue* v = &args[index];
    switch (RValue_Kind(v)) {
    case KIND_REAL:
    case KIND_BOOL:
        return static_cast<int32_t>(static_cast<uint32_t>(Real_ToInt64(v->real)));
    case KIND_INT32:
        return v->v32;
    case KIND_INT64:
        // Keeps the low 32 bits instead of clamping: 4294967301 becomes 5.
        return static_cast<int32_t>(static_cast<uint32_t>(v->v64));
    case KIND_STRING:
    case KIND_OBJECT: {
        bool isString = RValue_Kind(v) == KIND_STRING;
        if (isString && !IsDigitString(v)) break;
        RValue n = ToNumberValue(v, false);
        if (RValue_Kind(&n) == KIND_INT64) return static_cast<int32_t>(static_cast<uint32_t>(n.v64));
        if (std::isnan(n.real)) {
            if (isString) {
                VM_ThrowError("%s argument %d unable to convert to integer from provided string (%s), result is nan",
                              Name(), index + 1, v->str->m_text);
            } else {
                VM_ThrowError("%s argument %d unable to convert to integer, result is nan", Name(), index + 1);
            }
        }
        return static_cast<int32_t>(static_cast<uint32_t>(Real_ToInt64(n.real)));
    }
    default:
        break;
    }
    TypeError(args, index, "Number (ZBGI32)");
    return 0;
}

uint32_t Arg_GetUInt32(const RValue* args, int index)
{
    const RValue* v = &args[index];
    double d;
    switch (RValue_Kind(v)) {
    case KIND_REAL:
    case KIND_BOOL:
        d = v->real;
        break;
    case KIND_INT32:
        return static_cast<uint32_t>(v->v32);
    case KIND_INT64:
        return static_cast<uint32_t>(v->v64);
    case KIND_STRING:
    case KIND_OBJECT: {
        if (RValue_Kind(v) == KIND_STRING && !IsDigitString(v)) {
            TypeError(args, index, "Number (ZBGU32)");
            return 0;
        }
        RValue n = ToNumberValue(v, false);
        if (RValue_Kind(&n) == KIND_INT64) return static_cast<uint32_t>(n.v64);
        d = n.real;
        break;
    }
    default:
        TypeError(args, index, "Number (ZBGU32)");
        return 0;
    }
    // Negative values go through the signed 32-bit conversion and wrap, so -1.0 becomes
    // 4294967295. Others go through 64 bits, which lets 3000000000.0 keep its value though it
    // exceeds the int32 range.
    if (d < 0) return static_cast<uint32_t>(Real_ToInt32(d));
    return static_cast<uint32_t>(Real_ToInt64(d));
}

int64_t Arg_GetInt64(const RValue* args, int index)
{
    const RValue* v = &args[index];
    switch (RValue_Kind(v)) {
    case KIND_REAL:
    case KIND_BOOL:
        return Real_ToInt64(v->real);
    case KIND_INT32:
        return v->v32;
    case KIND_INT64:
        return v->v64;
    case KIND_STRING:
    case KIND_OBJECT: {
        if (RValue_Kind(v) == KIND_STRING && !IsDigitString(v)) break;
        // The one fetcher that asks ToNumberValue to keep integers. An int64 result is returned
        // without a detour through double, which would lose exactness beyond 2^53.
        RValue n = ToNumberValue(v, true);
        if (RValue_Kind(&n) == KIND_INT64) return n.v64;
        return Real_ToInt64(n.real);
    }
    default:
        break;
    }
    TypeError(args, index, "Number");
    return 0;
}

double Arg_GetRealAnyKind(const RValue* args, int index)
{
    const RValue* v = &args[index];
    switch (RValue_Kind(v)) {
    case KIND_REAL:
    case KIND_BOOL:
        return v->real;
    case KIND_INT32:
        return static_cast<double>(v->v32);
    case KIND_INT64:
        return static_cast<double>(v->v64);
    case KIND_STRING:
    case KIND_OBJECT: {
        if (RValue_Kind(v) == KIND_STRING && !IsDigitString(v)) break;
        RValue n = ToNumberValue(v, false);
        return NumberAsReal(&n);
    }
    default:
        break;
    }
    TypeError(args, index, "Number (ZBGR)");
    return 0.0;
}

void* Arg_GetPointer(const RValue* args, int index)
{
    const RValue* v = &args[index];
    if (RValue_Kind(v) == KIND_PTR) return v->ptr;
    TypeError(args, index, "Pointer");
    return nullptr;
}

int64_t Arg_GetNumberOrPointer(const RValue* args, int index)
{
    const RValue* v = &args[index];
    switch (RValue_Kind(v)) {
    case KIND_REAL:
        return Real_ToInt64(v->real);
    case KIND_PTR:
    case KIND_INT64:
        return v->v64;
    case KIND_INT32:
        return v->v32;
    default:
        TypeError(args, index, "Number or Pointer");
        // Falls back to -1, where the other integer fetchers return 0.
        return -1;
    }
}

const char* Arg_GetString(const RValue* args, int index)
{
    const RValue* v = &args[index];
    switch (RValue_Kind(v)) {
    case KIND_STRING:
        // The argument's own text is returned uncopied, so resetting the text area does not affect
        // it. A missing text reads as "".
        return (v->str != nullptr && v->str->m_text != nullptr) ? v->str->m_text : "";
    case KIND_REAL:
    case KIND_BOOL:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_OBJECT: {
        // The length is unknown until the value has been written out, so the text is built in
        // scratch first and then copied with room for the NUL. The copy must precede scratch.Free.
        GrowableText scratch;
        scratch.Init(16);
        RValue_AppendText(&scratch, v);
        int32_t n = scratch.Length();
        char* p = AreaAlloc(n + 1);
        memcpy(p, scratch.Text(), static_cast<size_t>(n));
        p[n] = '\0';
        scratch.Free();
        return p;
    }
    default:
        TypeError(args, index, "String (ZBGS)");
        return "";
    }
}
