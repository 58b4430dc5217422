#include "core/ValueSave.h"

#include "platform/SeamRegistry.h"

#include <cstring>

#include "core/CInstance.h"
#include "core/Console.h"
#include "core/CScriptRef.h"
#include "core/GCHeap.h"
#include "core/MemoryManager.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "core/VariableNames.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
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

// ---- methods and structs ----

namespace {

ValueSaveHooks g_saveHooks;
SEAM_REGISTER(g_saveHooks);
bool g_bindingOpen = false;
// Native pointers read in the open binding scope: reported in one line when the scope closes with its values
// kept, so a save read twice (checked, then applied) reports them once.
int32_t g_pointersInScope = 0;

void ReportNullPointers(int32_t count)
{
    DiagnosticConsole.Output("Saved value: %d native pointer(s) cannot be restored and read back as null pointers\n",
                             count);
}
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

const char* MethodFunctionName(const CScriptRef* method)
{
    return g_saveHooks.nameOf != nullptr ? g_saveHooks.nameOf(method) : nullptr;
}

// A struct made by scripts (or read from JSON): saved with its members. The global object, native objects and
// the objects of the script object model with internal state (patterns) are not.
bool IsSavableStruct(const ZBObjectBase* o)
{
    return o != nullptr && o->m_kind == OBJECT_KIND_STRUCT && o->m_pattern == nullptr && o != GC_GetGlobalObject();
}

// How a method is saved: by its function's name, bound to an instance (by id), to a struct (saved with it), or
// unbound.
enum class MethodForm
{
    None, // cannot be saved by name
    Instance,
    Struct,
};

MethodForm DescribeMethod(const RValue* v, const char** name, int32_t* boundInstance, ZBObjectBase** boundStruct)
{
    if (v->obj == nullptr || v->obj->m_kind != OBJECT_KIND_SCRIPTREF) return MethodForm::None;
    const auto* method = static_cast<const CScriptRef*>(v->obj);
    const char* functionName = MethodFunctionName(method);
    if (functionName == nullptr) return MethodForm::None;
    *name = functionName;
    *boundInstance = -1;
    *boundStruct = nullptr;
    const RValue& self = method->m_boundSelf;
    if (RValue_Kind(&self) != KIND_OBJECT || self.obj == nullptr) return MethodForm::Instance;
    if (self.obj->m_kind == OBJECT_KIND_INSTANCE) {
        *boundInstance = static_cast<const CInstance*>(self.obj)->m_id;
        return MethodForm::Instance;
    }
    if (self.obj == GC_GetGlobalObject()) {
        *boundInstance = VALUE_SAVE_BOUND_TO_GLOBAL;
        return MethodForm::Instance;
    }
    if (IsSavableStruct(self.obj)) {
        *boundStruct = self.obj;
        return MethodForm::Struct;
    }
    return MethodForm::None;
}

// The name a member is saved under; null for an id without a name (such a member is left out).
const char* MemberName(int32_t id)
{
    const char* name = Code_Variable_GetName(nullptr, -1, id);
    if (name == nullptr || std::strcmp(name, "<unknown variable>") == 0) return nullptr;
    return name;
}

// A new empty struct for a saved one of that class: through the script layer when it is installed (it knows the
// game's constructors), else a plain struct.
void MakeStruct(const char* className, RValue* out)
{
    *out = RValue_MakeUndefined();
    if (g_saveHooks.makeStruct != nullptr && g_saveHooks.makeStruct(className, out) && RValue_Kind(out) == KIND_OBJECT &&
        out->obj != nullptr && out->obj->m_kind == OBJECT_KIND_STRUCT)
        return;
    RValue_Free(out);
    ZBObjectBase* o = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    // A class name needs storage that lives as long as the struct: only the plain struct's own is kept here.
    if (className[0] != 0) o->m_className = "___struct___";
    out->obj = o;
    out->flags = 0;
    out->kind = KIND_OBJECT;
}

} // namespace

void ValueSave_SetHooks(const ValueSaveHooks& hooks)
{
    g_saveHooks = hooks;
}

void ValueSave_BeginMethodBinding()
{
    PendingBindings().clear();
    g_bindingOpen = true;
    g_pointersInScope = 0;
}

void ValueSave_EndMethodBinding(ZBObjectBase* (*instanceOf)(int32_t id))
{
    std::vector<std::pair<CScriptRef*, int32_t>> pending;
    pending.swap(PendingBindings());
    g_bindingOpen = false;
    int32_t pointers = g_pointersInScope;
    g_pointersInScope = 0;
    if (instanceOf == nullptr) return;
    if (pointers > 0) ReportNullPointers(pointers);
    for (const auto& [method, id] : pending)
        BindMethod(method, instanceOf(id));
}

// ---- writing ----

namespace {

// The structs of one value, numbered in the order they are first written: a struct met again (shared, or
// containing itself) is written as a reference to its number, so cycles end and sharing survives.
struct SaveWriter
{
    IValueBuffer* b;
    std::unordered_map<const ZBObjectBase*, int32_t> structs;
};

bool WriteValue(SaveWriter& w, const RValue* v, int arrayDepth, int structDepth);

bool WriteStruct(SaveWriter& w, ZBObjectBase* o, int arrayDepth, int structDepth)
{
    IValueBuffer* b = w.b;
    auto known = w.structs.find(o);
    if (known != w.structs.end()) {
        b->WriteU32(VALUE_SAVE_STRUCT_REF_KIND);
        b->WriteS32(known->second);
        return true;
    }
    if (structDepth >= VALUE_SAVE_MAX_STRUCT_DEPTH) {
        VM_ThrowError("unable to save value: structs nested deeper than %d", VALUE_SAVE_MAX_STRUCT_DEPTH);
        return false;
    }
    w.structs.emplace(o, static_cast<int32_t>(w.structs.size()));
    std::vector<std::pair<const char*, RValue*>> members;
    o->ForEachVariable([&members](int32_t id, RValue* cell) {
        if (RValue_Kind(cell) == KIND_UNSET) return;
        if (const char* name = MemberName(id)) members.emplace_back(name, cell);
    });
    b->WriteU32(VALUE_SAVE_STRUCT_KIND);
    b->WriteString(o->m_className != nullptr ? o->m_className : "");
    b->WriteS32(static_cast<int32_t>(members.size()));
    for (const auto& [name, cell] : members) {
        b->WriteString(name);
        if (!WriteValue(w, cell, arrayDepth, structDepth + 1)) return false;
    }
    return true;
}

bool WriteValue(SaveWriter& w, const RValue* v, int arrayDepth, int structDepth)
{
    IValueBuffer* b = w.b;
    uint32_t k = RValue_Kind(v);
    if (k == KIND_OBJECT) {
        const char* methodName = nullptr;
        int32_t boundInstance = -1;
        ZBObjectBase* boundStruct = nullptr;
        switch (DescribeMethod(v, &methodName, &boundInstance, &boundStruct)) {
        case MethodForm::Instance:
            b->WriteU32(VALUE_SAVE_METHOD_KIND);
            b->WriteString(methodName);
            b->WriteS32(boundInstance);
            return true;
        case MethodForm::Struct:
            b->WriteU32(VALUE_SAVE_STRUCT_METHOD_KIND);
            b->WriteString(methodName);
            return WriteStruct(w, boundStruct, arrayDepth, structDepth);
        case MethodForm::None: break;
        }
        if (IsSavableStruct(v->obj)) return WriteStruct(w, v->obj, arrayDepth, structDepth);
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
        if (arrayDepth >= VALUE_SAVE_MAX_DEPTH) {
            VM_ThrowError("unable to save value: arrays nested deeper than %d (or containing themselves)",
                          VALUE_SAVE_MAX_DEPTH);
            return false;
        }
        b->WriteS32(a->m_length);
        for (int32_t i = 0; i < a->m_length; ++i)
            if (!WriteValue(w, &a->m_elements[i], arrayDepth + 1, structDepth)) return false;
        return true;
    }
    case KIND_PTR:
        // An address means nothing in another run (and is not written out): the reader gets a null pointer.
        b->WriteU64(0);
        return true;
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

// Reading reports through a reason text; nothing throws until the partly built value has been freed. The
// structs read so far are numbered as the writer numbered them, for the references to them.
struct SaveReader
{
    IValueBuffer* b;
    std::vector<ZBObjectBase*> structs;
};

const char* ReadValue(SaveReader& r, RValue* v, int arrayDepth, int structDepth);

void SetObject(RValue* v, ZBObjectBase* o)
{
    v->obj = o;
    v->flags = 0;
    v->kind = KIND_OBJECT;
}

// The struct of a struct or reference record (the kind word already read) into v.
const char* ReadStruct(SaveReader& r, int32_t kind, RValue* v, int arrayDepth, int structDepth)
{
    IValueBuffer* b = r.b;
    if (kind == static_cast<int32_t>(VALUE_SAVE_STRUCT_REF_KIND)) {
        int32_t index = -1;
        if (!b->ReadS32(&index)) return "the data ends inside a struct reference";
        if (index < 0 || static_cast<size_t>(index) >= r.structs.size()) return "a reference to a struct not saved";
        SetObject(v, r.structs[static_cast<size_t>(index)]);
        return nullptr;
    }
    if (structDepth >= VALUE_SAVE_MAX_STRUCT_DEPTH) return "structs nested too deeply";
    const char* className = nullptr;
    int32_t classLength = 0;
    if (!b->ReadString(&className, &classLength)) return "a struct's class without its terminating NUL";
    MakeStruct(classLength > 0 ? std::string(className, static_cast<size_t>(classLength)).c_str() : "", v);
    ZBObjectBase* o = v->obj;
    r.structs.push_back(o);
    int32_t count = 0;
    if (!b->ReadS32(&count)) return "the data ends before a struct's member count";
    // Every member takes at least its name's NUL and a 4-byte kind.
    if (count < 0 || static_cast<size_t>(count) > b->Remaining() / 5) return "a struct member count that does not fit the data";
    for (int32_t i = 0; i < count; ++i) {
        const char* text = nullptr;
        int32_t length = 0;
        if (!b->ReadString(&text, &length) || length == 0) return "a struct member without its name";
        std::string name(text, static_cast<size_t>(length));
        RValue member = RValue_MakeUndefined();
        const char* reason = ReadValue(r, &member, arrayDepth, structDepth + 1);
        if (reason == nullptr) o->AddValue(name.c_str(), &member, 7);
        RValue_Free(&member);
        if (reason != nullptr) return reason;
    }
    return nullptr;
}

// A method made again from its saved name into v; a function this game does not have reads as a null object.
bool MakeMethod(const std::string& name, RValue* v)
{
    v->kind = KIND_OBJECT;
    v->obj = nullptr;
    if (g_saveHooks.make != nullptr && g_saveHooks.make(name.c_str(), v) && RValue_Kind(v) == KIND_OBJECT &&
        v->obj != nullptr && v->obj->m_kind == OBJECT_KIND_SCRIPTREF)
        return true;
    RValue_Free(v);
    v->kind = KIND_OBJECT;
    v->obj = nullptr;
    return false;
}

const char* ReadValue(SaveReader& r, RValue* v, int arrayDepth, int structDepth)
{
    IValueBuffer* b = r.b;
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
        if (arrayDepth >= VALUE_SAVE_MAX_DEPTH) return "arrays nested too deeply";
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
            const char* reason = ReadValue(r, &a->m_elements[i], arrayDepth + 1, structDepth);
            if (reason != nullptr) return reason;
        }
        return nullptr;
    }
    case KIND_PTR: {
        // The address of another run: a null pointer, and the rest of the data reads on.
        uint64_t address = 0;
        if (!b->ReadU64(&address)) return "the data ends inside a pointer";
        if (g_bindingOpen)
            ++g_pointersInScope;
        else
            ReportNullPointers(1);
        v->ptr = nullptr;
        v->kind = KIND_PTR;
        return nullptr;
    }
    case static_cast<int32_t>(VALUE_SAVE_METHOD_KIND): {
        const char* text;
        int32_t length;
        int32_t boundInstance = -1;
        if (!b->ReadString(&text, &length)) return "a method name without its terminating NUL";
        std::string name(text, static_cast<size_t>(length));
        if (!b->ReadS32(&boundInstance)) return "the data ends inside a method";
        if (!MakeMethod(name, v)) return nullptr;
        auto* method = static_cast<CScriptRef*>(v->obj);
        if (boundInstance == VALUE_SAVE_BOUND_TO_GLOBAL) {
            BindMethod(method, GC_GetGlobalObject());
        } else if (boundInstance >= 0) {
            if (g_bindingOpen)
                PendingBindings().emplace_back(method, boundInstance);
            else
                BindMethod(method, CInstance_FindById(boundInstance));
        }
        return nullptr;
    }
    case static_cast<int32_t>(VALUE_SAVE_STRUCT_METHOD_KIND): {
        const char* text;
        int32_t length;
        if (!b->ReadString(&text, &length)) return "a method name without its terminating NUL";
        std::string name(text, static_cast<size_t>(length));
        int32_t selfKind = 0;
        if (!b->ReadS32(&selfKind)) return "the data ends inside a method";
        if (selfKind != static_cast<int32_t>(VALUE_SAVE_STRUCT_KIND) &&
            selfKind != static_cast<int32_t>(VALUE_SAVE_STRUCT_REF_KIND))
            return "a method bound to something other than a struct";
        RValue self = RValue_MakeUndefined();
        const char* reason = ReadStruct(r, selfKind, &self, arrayDepth, structDepth);
        if (reason == nullptr && MakeMethod(name, v)) BindMethod(static_cast<CScriptRef*>(v->obj), self.obj);
        RValue_Free(&self);
        return reason;
    }
    case static_cast<int32_t>(VALUE_SAVE_STRUCT_KIND):
    case static_cast<int32_t>(VALUE_SAVE_STRUCT_REF_KIND):
        return ReadStruct(r, kind, v, arrayDepth, structDepth);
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

// Whether a value reads back whole; structs already looked at count as whole (their first visit decides).
bool SavesWhole(const RValue* v, int depth, std::unordered_set<const ZBObjectBase*>& seen)
{
    switch (RValue_Kind(v)) {
    case KIND_OBJECT: {
        ZBObjectBase* o = v->obj;
        if (o == nullptr) return true;
        const char* name = nullptr;
        int32_t bound = -1;
        ZBObjectBase* boundStruct = nullptr;
        switch (DescribeMethod(v, &name, &bound, &boundStruct)) {
        case MethodForm::Instance: return true;
        case MethodForm::Struct: o = boundStruct; break;
        case MethodForm::None: break;
        }
        if (!IsSavableStruct(o)) return false;
        if (!seen.insert(o).second) return true;
        if (depth >= VALUE_SAVE_MAX_STRUCT_DEPTH) return false;
        bool whole = true;
        o->ForEachVariable([&](int32_t id, RValue* cell) {
            if (whole && RValue_Kind(cell) != KIND_UNSET && MemberName(id) != nullptr)
                whole = SavesWhole(cell, depth + 1, seen);
        });
        return whole;
    }
    case KIND_ARRAY:
        if (v->arr == nullptr) return true;
        if (depth >= VALUE_SAVE_MAX_DEPTH) return false;
        for (int32_t i = 0; i < v->arr->m_length; ++i)
            if (!SavesWhole(&v->arr->m_elements[i], depth + 1, seen)) return false;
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
    std::unordered_set<const ZBObjectBase*> seen;
    return SavesWhole(value, 0, seen);
}

bool RValue_WriteToBuffer(const RValue* value, IValueBuffer* buffer)
{
    SaveWriter w{buffer, {}};
    return WriteValue(w, value, 0, 0);
}

bool RValue_ReadFromBuffer(RValue* value, IValueBuffer* buffer)
{
    SaveReader r{buffer, {}};
    const char* reason = ReadValue(r, value, 0, 0);
    if (reason == nullptr) return true;
    // Give back what was built (arrays and structs go to the collector once no value holds them) and leave
    // undefined.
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
