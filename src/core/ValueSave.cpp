#include "core/ValueSave.h"

#include <cstring>

#include "core/CInstance.h"
#include "core/CScriptRef.h"
#include "core/GCHeap.h"
#include "core/MemoryManager.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "script/RunTimeError.h"

#include <string>
#include <utility>
#include <vector>

// ---- in-memory buffer ----

CValueByteBuffer::CValueByteBuffer(const void* data, size_t size)
{
    Put(data, size);
}

CValueByteBuffer::~CValueByteBuffer()
{
    MM_FREE(m_data);
}

void CValueByteBuffer::Put(const void* bytes, size_t n)
{
    if (n == 0) return;
    if (m_size + n > m_capacity) {
        size_t cap = m_capacity * 2;
        if (cap < m_size + n) cap = m_size + n;
        if (cap < 64) cap = 64;
        m_data = static_cast<uint8_t*>(MM_REALLOC(m_data, cap));
        m_capacity = cap;
    }
    memcpy(m_data + m_size, bytes, n);
    m_size += n;
}

bool CValueByteBuffer::Take(void* bytes, size_t n)
{
    if (Remaining() < n) return false;
    memcpy(bytes, m_data + m_readPos, n);
    m_readPos += n;
    return true;
}

// The format is little-endian, as is every platform the runner builds for.
void CValueByteBuffer::WriteU32(uint32_t v)
{
    Put(&v, 4);
}
void CValueByteBuffer::WriteS32(int32_t v)
{
    Put(&v, 4);
}
void CValueByteBuffer::WriteF64(double v)
{
    Put(&v, 8);
}
void CValueByteBuffer::WriteU64(uint64_t v)
{
    Put(&v, 8);
}
void CValueByteBuffer::WriteString(const char* text)
{
    if (text != nullptr) Put(text, strlen(text));
    uint8_t nul = 0;
    Put(&nul, 1);
}
bool CValueByteBuffer::ReadS32(int32_t* v)
{
    return Take(v, 4);
}
bool CValueByteBuffer::PeekS32(int32_t* v)
{
    if (Remaining() < 4) return false;
    memcpy(v, m_data + m_readPos, 4);
    return true;
}
bool CValueByteBuffer::ReadF64(double* v)
{
    return Take(v, 8);
}
bool CValueByteBuffer::ReadU64(uint64_t* v)
{
    return Take(v, 8);
}
bool CValueByteBuffer::ReadString(const char** text, int32_t* length)
{
    if (Remaining() == 0) return false; // nothing left (an empty buffer may have no data block at all)
    const uint8_t* start = m_data + m_readPos;
    const void* nul = memchr(start, 0, Remaining());
    if (nul == nullptr) return false;
    size_t n = static_cast<const uint8_t*>(nul) - start;
    if (n > 0x7FFFFFFE) return false;
    *text = reinterpret_cast<const char*>(start);
    *length = static_cast<int32_t>(n);
    m_readPos += n + 1;
    return true;
}

// ---- methods ----

namespace {

ValueSaveMethodHooks g_methodHooks;
bool g_bindingOpen = false;
// Methods read in the open binding scope and the ids of the instances they belong to. The collector does not
// run while a save is read, so the methods stay alive until the scope closes.
std::vector<std::pair<CScriptRef*, int32_t>>& PendingBindings()
{
    static std::vector<std::pair<CScriptRef*, int32_t>> pending;
    return pending;
}

void BindMethod(CScriptRef* method, ZBObjectBase* self)
{
    if (self == nullptr) return;
    RValue_Free(&method->m_boundSelf);
    method->m_boundSelf.obj = self;
    method->m_boundSelf.flags = 0;
    method->m_boundSelf.kind = KIND_OBJECT;
    GC_WriteBarrier(method, self);
}

// The script name and bound instance of a method that can be saved by name.
bool DescribeMethod(const RValue* v, const char** name, int32_t* boundInstance)
{
    if (v->obj == nullptr || v->obj->m_kind != OBJECT_KIND_SCRIPTREF) return false;
    const auto* method = static_cast<const CScriptRef*>(v->obj);
    const char* functionName = g_methodHooks.nameOf != nullptr ? g_methodHooks.nameOf(method) : nullptr;
    if (functionName == nullptr) return false;
    *boundInstance = -1;
    const RValue& self = method->m_boundSelf;
    if (RValue_Kind(&self) == KIND_OBJECT && self.obj != nullptr) {
        if (self.obj->m_kind != OBJECT_KIND_INSTANCE) return false;
        *boundInstance = static_cast<const CInstance*>(self.obj)->m_id;
    }
    *name = functionName;
    return true;
}

} // namespace

void ValueSave_SetMethodHooks(const ValueSaveMethodHooks& hooks)
{
    g_methodHooks = hooks;
}

void ValueSave_BeginMethodBinding()
{
    PendingBindings().clear();
    g_bindingOpen = true;
}

void ValueSave_EndMethodBinding(ZBObjectBase* (*instanceOf)(int32_t id))
{
    std::vector<std::pair<CScriptRef*, int32_t>> pending;
    pending.swap(PendingBindings());
    g_bindingOpen = false;
    if (instanceOf == nullptr) return;
    for (const auto& [method, id] : pending)
        BindMethod(method, instanceOf(id));
}

// ---- writing ----

namespace {

bool WriteValue(const RValue* v, IValueBuffer* b, int depth)
{
    uint32_t k = RValue_Kind(v);
    const char* methodName = nullptr;
    int32_t boundInstance = -1;
    if (k == KIND_OBJECT && DescribeMethod(v, &methodName, &boundInstance)) {
        b->WriteU32(VALUE_SAVE_METHOD_KIND);
        b->WriteString(methodName);
        b->WriteS32(boundInstance);
        return true;
    }
    b->WriteU32(k);
    switch (k) {
    case KIND_REAL:
    case KIND_BOOL:
        b->WriteF64(v->real);
        return true;
    case KIND_STRING:
        b->WriteString(v->str != nullptr ? v->str->m_text : nullptr);
        return true;
    case KIND_ARRAY: {
        RefDynamicArrayOfRValue* a = v->arr;
        if (a == nullptr) {
            b->WriteS32(0);
            return true;
        }
        if (depth >= VALUE_SAVE_MAX_DEPTH) {
            VM_ThrowError("unable to save value: arrays nested deeper than %d (or containing themselves)",
                          VALUE_SAVE_MAX_DEPTH);
            return false;
        }
        b->WriteS32(a->m_length);
        for (int32_t i = 0; i < a->m_length; ++i)
            if (!WriteValue(&a->m_elements[i], b, depth + 1)) return false;
        return true;
    }
    case KIND_PTR:
    case KIND_INT64:
        b->WriteU64(static_cast<uint64_t>(v->v64));
        return true;
    case KIND_INT32:
        b->WriteS32(v->v32);
        return true;
    default:
        return true;
    }
}

// Reading reports through a reason text; nothing throws until the partly built value has been freed.
const char* ReadValue(RValue* v, IValueBuffer* b, int depth)
{
    *v = RValue_MakeUndefined();
    int32_t kind;
    if (!b->ReadS32(&kind)) return "the data ends before a value's kind";
    switch (kind) {
    case KIND_REAL:
    case KIND_BOOL: {
        double d;
        if (!b->ReadF64(&d)) return "the data ends inside a number";
        v->real = d;
        v->kind = static_cast<uint32_t>(kind);
        return nullptr;
    }
    case KIND_STRING: {
        const char* text;
        int32_t length;
        if (!b->ReadString(&text, &length)) return "a text without its terminating NUL";
        v->str = RefString::Create(text, length);
        v->kind = KIND_STRING;
        return nullptr;
    }
    case KIND_ARRAY: {
        if (depth >= VALUE_SAVE_MAX_DEPTH) return "arrays nested too deeply";
        int32_t count;
        if (!b->ReadS32(&count)) return "the data ends before an array's count";
        // Every element takes at least its 4-byte kind: a count the remaining bytes cannot hold is damage.
        if (count < 0 || count > ARRAY_MAX_LENGTH || static_cast<size_t>(count) > b->Remaining() / 4) {
            return "an array count that does not fit the data";
        }
        RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::Create();
        v->arr = a;
        v->kind = KIND_ARRAY;
        if (count > 0 && !a->Resize(count)) return "an array too large to build";
        for (int32_t i = 0; i < count; ++i) {
            const char* reason = ReadValue(&a->m_elements[i], b, depth + 1);
            if (reason != nullptr) return reason;
        }
        return nullptr;
    }
    case KIND_PTR:
        return "a native pointer, which a saved value cannot restore";
    case static_cast<int32_t>(VALUE_SAVE_METHOD_KIND): {
        const char* text;
        int32_t length;
        int32_t boundInstance = -1;
        if (!b->ReadString(&text, &length)) return "a method name without its terminating NUL";
        std::string name(text, static_cast<size_t>(length));
        if (!b->ReadS32(&boundInstance)) return "the data ends inside a method";
        v->kind = KIND_OBJECT;
        v->obj = nullptr;
        if (g_methodHooks.make == nullptr || !g_methodHooks.make(name.c_str(), v) || RValue_Kind(v) != KIND_OBJECT ||
            v->obj == nullptr || v->obj->m_kind != OBJECT_KIND_SCRIPTREF) {
            RValue_Free(v);
            v->kind = KIND_OBJECT; // a script this game does not have: a null object, as other objects
            v->obj = nullptr;
            return nullptr;
        }
        auto* method = static_cast<CScriptRef*>(v->obj);
        if (boundInstance >= 0) {
            if (g_bindingOpen)
                PendingBindings().emplace_back(method, boundInstance);
            else
                BindMethod(method, CInstance_FindById(boundInstance));
        }
        return nullptr;
    }
    case KIND_INT64: {
        uint64_t n;
        if (!b->ReadU64(&n)) return "the data ends inside a 64-bit integer";
        v->v64 = static_cast<int64_t>(n);
        v->kind = KIND_INT64;
        return nullptr;
    }
    case KIND_INT32: {
        int32_t n;
        if (!b->ReadS32(&n)) return "the data ends inside an integer";
        v->v32 = n;
        v->kind = KIND_INT32;
        return nullptr;
    }
    case KIND_VEC3:
    case KIND_UNDEFINED:
    case KIND_OBJECT:
    case KIND_VEC4:
    case KIND_VEC44:
    case KIND_ACCESSOR:
    case KIND_NULL:
    case KIND_ITERATOR:
    case static_cast<int32_t>(KIND_UNSET):
        v->kind = static_cast<uint32_t>(kind);
        return nullptr;
    default:
        return "an unknown value kind";
    }
}

} // namespace

namespace {

bool SavesWhole(const RValue* v, int depth)
{
    switch (RValue_Kind(v)) {
    case KIND_OBJECT: {
        const char* name = nullptr;
        int32_t bound = -1;
        return v->obj == nullptr || DescribeMethod(v, &name, &bound);
    }
    case KIND_ARRAY:
        if (v->arr == nullptr) return true;
        if (depth >= VALUE_SAVE_MAX_DEPTH) return false;
        for (int32_t i = 0; i < v->arr->m_length; ++i)
            if (!SavesWhole(&v->arr->m_elements[i], depth + 1)) return false;
        return true;
    case KIND_PTR:
        return false;
    default:
        return true;
    }
}

} // namespace

bool RValue_CanSaveWhole(const RValue* value)
{
    return SavesWhole(value, 0);
}

bool RValue_WriteToBuffer(const RValue* value, IValueBuffer* buffer)
{
    return WriteValue(value, buffer, 0);
}

bool RValue_ReadFromBuffer(RValue* value, IValueBuffer* buffer)
{
    const char* reason = ReadValue(value, buffer, 0);
    if (reason == nullptr) return true;
    // Give back what was built (arrays go to the collector once no value holds them) and leave undefined.
    RValue_Free(value);
    *value = RValue_MakeUndefined();
    VM_ThrowError("damaged saved value: %s", reason);
    return false;
}

void ValueBuffer_WriteF32(IValueBuffer* buffer, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    buffer->WriteU32(bits);
}

bool ValueBuffer_ReadF32(IValueBuffer* buffer, float* value)
{
    int32_t bits;
    if (!buffer->ReadS32(&bits)) return false;
    std::memcpy(value, &bits, sizeof *value);
    return true;
}
