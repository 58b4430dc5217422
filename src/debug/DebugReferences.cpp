#include "debug/DebugReferences.h"

#include <vector>

#include "core/GCHeap.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/ZBObjectBase.h"
#include "script/CodeTable.h"
#include "script/VMBuffer.h"

namespace {

// Tags in the top byte keep code and object references apart from each other and from small numbers.
constexpr uint64_t kCodeTag = 0xC0DEull << 48;
constexpr uint64_t kObjectTag = 0x0B1Eull << 48;
constexpr uint64_t kTagMask = 0xFFFFull << 48;
// At most this many objects are named between two runs of the game; past it the oldest names are reused.
constexpr size_t kMaxObjectReferences = 1u << 20;

std::vector<ZBObjectBase*> g_objectRefs;

// The code buffer of a code entry, prepared so that instruction starts are known.
VMBuffer* PreparedCode(CCode* code)
{
    if (code == nullptr || code->m_bytecode == nullptr || code->m_bytecodeLength <= 0) return nullptr;
    if (code->m_vmCode == nullptr) code->m_vmCode = new VMBuffer(code->m_bytecode, code->m_bytecodeLength, false);
    if (!code->m_vmCode->IsPrepared() && !code->m_vmCode->Prepare()) return nullptr;
    return code->m_vmCode;
}

// Whether the collector's table still lists the object (pointers are compared, never followed).
bool StillRegistered(const ZBObjectBase* object)
{
    const GCObjectTable& table = GC_ObjectTable();
    for (int32_t i = 0; i < table.m_capacity; ++i)
        if (table.m_entries[i] == object) return true;
    return false;
}

} // namespace

uint64_t Debug_CodeReference(int32_t codePosition)
{
    CCode* code = Code_GetEntry(codePosition);
    if (code == nullptr || code->m_bytecode == nullptr || codePosition < 0) return 0;
    return kCodeTag | (static_cast<uint64_t>(static_cast<uint32_t>(codePosition)) << 24);
}

bool Debug_ResolveCodePosition(uint64_t reference, CCode** code, int32_t* offset)
{
    if ((reference & kTagMask) != kCodeTag) return false;
    const int64_t position = static_cast<int64_t>((reference & ~kTagMask) >> 24);
    const int64_t at = static_cast<int64_t>(reference & 0xFFFFFFull);
    if (position >= Code_EntryCount()) return false;
    CCode* entry = Code_GetEntry(static_cast<int32_t>(position));
    VMBuffer* buffer = PreparedCode(entry);
    if (buffer == nullptr) return false;
    if (at < 0 || at + 4 > buffer->m_codeSize || at % 4 != 0) return false;
    if (buffer->m_offsetMap == nullptr || buffer->m_offsetMap[at / 4] < 0) return false; // inside an operand
    *code = entry;
    *offset = static_cast<int32_t>(at);
    return true;
}

uint64_t Debug_ObjectReference(ZBObjectBase* object)
{
    if (object == nullptr) return 0;
    for (size_t i = 0; i < g_objectRefs.size(); ++i)
        if (g_objectRefs[i] == object) return kObjectTag | (i + 1);
    if (g_objectRefs.size() >= kMaxObjectReferences) g_objectRefs.clear();
    g_objectRefs.push_back(object);
    return kObjectTag | g_objectRefs.size();
}

ZBObjectBase* Debug_ResolveObject(uint64_t reference)
{
    if ((reference & kTagMask) != kObjectTag) return nullptr;
    const uint64_t n = reference & ~kTagMask;
    if (n == 0 || n > g_objectRefs.size()) return nullptr;
    ZBObjectBase* object = g_objectRefs[n - 1];
    return StillRegistered(object) ? object : nullptr;
}

RefDynamicArrayOfRValue* Debug_ResolveArray(uint64_t reference)
{
    ZBObjectBase* object = Debug_ResolveObject(reference);
    if (object == nullptr || object->m_kind != OBJECT_KIND_ARRAY) return nullptr;
    return static_cast<RefDynamicArrayOfRValue*>(object);
}

void Debug_ResetReferences()
{
    g_objectRefs.clear();
    g_objectRefs.shrink_to_fit();
}
