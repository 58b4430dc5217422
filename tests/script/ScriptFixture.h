// Fixture of the script-execution tests: an empty collector heap with a global object, empty registries and
// no compiled game, and everything released again afterwards.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/GCHeap.h"
#include "core/InstanceWorld.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "core/StackTrace.h"
#include "core/VariableNames.h"
#include "core/ZBObjectBase.h"
#include "datapack/FormWriter.h"
#include "script/BuiltinFunctions.h"
#include "core/BuiltinVariables.h"
#include "script/CodeTable.h"
#include "script/CompiledGame.h"
#include "script/Constants.h"
#include "script/Scripts.h"
#include "support/HeapFixture.h"

// Derived fixtures either call this SetUp and add to it, or replace it and call ResetAll
// themselves. TearDown serves both.
class ScriptFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Resetting here as well as in TearDown means a test does not depend on what ran before
        // it, including tests outside this fixture.
        ResetAll();
        GC_BeginGameLoad(8);
        GC_EndGameLoad();
        ZBObjectBase_SetGameRunning(true);
    }
    void TearDown() override
    {
        ResetAll();
        ZBObjectBase_SetGameRunning(false);
    }

    // Brings the global state of the runtime back to empty. Scripts, tables and the instance world
    // are dropped before the heap objects are freed, so those registries are already empty when
    // the objects go.
    static void ResetAll()
    {
        Script_Free();
        Script_SetGlobalInitCodes(nullptr, 0);
        Script_SetGameEndingQuery(nullptr);
        Code_ResetTable();
        CompiledGame_SetInfo(nullptr);
        Code_SetVariableCounts(0, 0);
        Code_Function_Free();
        Code_Function_SetExtensionFinder(nullptr);
        Variable_FreeBuiltIns();
        Code_Constant_Free();
        Code_Variable_Init(0, 0, 0);
        Instance_SetWorld(nullptr);
        HeapFixture_FreeEverything();
        GC_ResetHeap();
        VM_SetErrorsSilenced(false);
        VM_SetErrorNoted(false);
        // Frames live on the native stack, so a head left over from an earlier test would point to
        // a frame that no longer exists.
        VM_StackTraceHead = nullptr;
    }

    static RValue ObjectValue(ZBObjectBase* object)
    {
        RValue v = RValue_MakeUndefined();
        v.obj = object;
        // Kind and pointer have to be set together, because readers look at the kind before they
        // use obj.
        v.kind = KIND_OBJECT;
        return v;
    }
    static ZBObjectBase* NewStruct() { return ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false); }

    // The text of the error a call raised ("" when it raised none).
    template <typename Fn> static std::string ErrorOf(Fn&& fn)
    {
        // Only ZBQILException is turned into text; another exception type passes through and fails
        // the test.
        try {
            fn();
        } catch (const ZBQILException& e) {
            return Member(e, "message");
        }
        return "";
    }
    // Returns a marker text when the value is no struct or the member is no string, so a failed
    // comparison shows what was wrong instead of crashing.
    static std::string Member(const ZBQILException& e, const char* name)
    {
        const RValue& v = e.Value();
        if (RValue_Kind(&v) != KIND_OBJECT || v.obj == nullptr) return "<no struct>";
        RValue* m = v.obj->FindOrAllocVarByName(name);
        if (m == nullptr || RValue_Kind(m) != KIND_STRING || m->str == nullptr) return "<not a string>";
        return m->str->m_text;
    }
    // The exception must carry a struct and the array must hold strings, as neither is checked. A
    // missing or non-array "stacktrace" gives an empty list.
    static std::vector<std::string> StackTrace(const ZBQILException& e)
    {
        std::vector<std::string> lines;
        RValue* m = e.Value().obj->FindOrAllocVarByName("stacktrace");
        if (m == nullptr || RValue_Kind(m) != KIND_ARRAY) return lines;
        for (int32_t i = 0; i < m->arr->m_length; ++i)
            lines.emplace_back(m->arr->m_elements[i].str->m_text);
        return lines;
    }
    static std::string Text(const RValue& v)
    {
        return RValue_Kind(&v) == KIND_STRING && v.str != nullptr ? v.str->m_text : "<not a string>";
    }
};

// The game data image and the payload of one of its chunks.
struct GameImage
{
    // The whole image is kept, not just the chunks, because offsets stored inside a chunk count
    // from the start of the image.
    std::vector<uint8_t> bytes;
    // The returned pointer leads into bytes, so it is valid only while this image exists and bytes
    // is unchanged. The first chunk with the tag wins; without one the result is null and the
    // length 0.
    const uint8_t* Chunk(const char* tag, uint32_t* length) const
    {
        for (const datapack::ChunkInfo& c : datapack::ListChunks(bytes)) {
            if (c.tag == tag) {
                *length = c.length;
                return bytes.data() + c.offset;
            }
        }
        *length = 0;
        return nullptr;
    }
    bool LoadScripts() const
    {
        uint32_t length = 0;
        const uint8_t* payload = Chunk("SCPT", &length);
        // The null test comes first, so a missing SCPT chunk makes this false without calling
        // Script_Load. The loader gets the payload and the whole image to resolve offsets.
        return payload != nullptr && Script_Load(payload, length, bytes.data(), bytes.size());
    }
};

// Instances of a test room: structs of the instance kind, with flags, ids and object indices kept here.
class FakeWorld : public IInstanceWorld
{
public:
    struct Entry
    {
        CInstance* instance;
        int32_t id;
        int32_t object;
        uint32_t flags;
        bool inRoom; // false: known by id only (waiting in a pending list)
    };
    // Kept in the order of the Add calls, which is also the order in which the visiting methods go
    // through it.
    std::vector<Entry> room;
    std::vector<CInstance*> pendingChange;
    std::vector<CInstance*> pendingActivation;
    // An object without a pair here has no parent.
    std::vector<std::pair<int32_t, int32_t>> parents; // (object, parent)
    std::vector<std::string> objectNames;
    bool hasRoom = true;

    // The id is 100000 plus the number of entries before the new one, so the first gets 100000 and
    // the third 100002. With inRoom false the instance can be found by id but is not visited as
    // part of the room.
    CInstance* Add(int32_t object, uint32_t flags = 0, bool inRoom = true)
    {
        ZBObjectBase* o = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_INSTANCE, false);
        CInstance* instance = AsInstanceArg(o);
        room.push_back(Entry{instance, 100000 + static_cast<int32_t>(room.size()), object, flags, inRoom});
        return instance;
    }
    // The pointer leads into the room vector, so a later Add can invalidate it.
    Entry* Find(CInstance* instance)
    {
        for (Entry& e : room)
            if (e.instance == instance) return &e;
        return nullptr;
    }

    bool HasRoom() override { return hasRoom; }
    void ForEachRoomInstance(InstanceVisitor visit, void* context) override
    {
        // A visitor that returns false ends the walk at once; the other ForEach methods follow the
        // same rule.
        for (Entry& e : room)
            if (e.inRoom && !visit(e.instance, context)) return;
    }
    // Also finds entries with inRoom false, unlike the room walks.
    CInstance* FindById(int32_t id) override
    {
        for (Entry& e : room)
            if (e.id == id) return e.instance;
        return nullptr;
    }
    // An instance that was not added here reports flags 1, and the two methods below answer -1 for
    // it.
    uint32_t Flags(CInstance* instance) override { return Find(instance) != nullptr ? Find(instance)->flags : 1u; }
    int32_t IdOf(CInstance* instance) override { return Find(instance) != nullptr ? Find(instance)->id : -1; }
    int32_t ObjectIndexOf(CInstance* instance) override
    {
        return Find(instance) != nullptr ? Find(instance)->object : -1;
    }
    bool ObjectExists(int32_t objectIndex) override
    {
        // Objects exist only through objectNames, so a test must name an object even if instances
        // already use its index.
        return objectIndex >= 0 && objectIndex < static_cast<int32_t>(objectNames.size());
    }
    const char* ObjectName(int32_t objectIndex) override
    {
        return ObjectExists(objectIndex) ? objectNames[static_cast<size_t>(objectIndex)].c_str() : nullptr;
    }
    bool ObjectIsA(int32_t objectIndex, int32_t ancestor) override
    {
        // Climbs from the object through its parents until it meets ancestor or runs out at -1.
        // With parents (2,1) and (1,0), ObjectIsA(2, 0) goes 2, 1, 0 and returns true. An object
        // counts as its own ancestor, and the pairs must not form a cycle.
        for (int32_t o = objectIndex; o >= 0;) {
            if (o == ancestor) return true;
            int32_t parent = -1;
            for (auto& p : parents)
                if (p.first == o) parent = p.second;
            o = parent;
        }
        return false;
    }
    // Includes instances of the object itself, because ObjectIsA is true for equal indices.
    void ForEachWithDescendants(int32_t objectIndex, InstanceVisitor visit, void* context) override
    {
        for (Entry& e : room)
            if (e.inRoom && ObjectIsA(e.object, objectIndex) && !visit(e.instance, context)) return;
    }
    // Walks a list the test fills by hand; Add does not put anything into it, whatever inRoom
    // says.
    void ForEachPendingObjectChange(InstanceVisitor visit, void* context) override
    {
        for (CInstance* i : pendingChange)
            if (!visit(i, context)) return;
    }
    void ForEachPendingActivation(InstanceVisitor visit, void* context) override
    {
        for (CInstance* i : pendingActivation)
            if (!visit(i, context)) return;
    }
};
