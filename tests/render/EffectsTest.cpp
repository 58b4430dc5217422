// Effect objects: recognising effect values, calling host methods, serials, and the collector's view of an
// effect instance and its host.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/CInstance.h"
#include "core/CWeakRef.h"
#include "core/GCCollect.h"
#include "core/GCHeap.h"
#include "core/GCObjectContainer.h"
#include "core/RunTimeError.h"
#include "objectmodel/FunctionObjects.h"
#include "render/Effects.h"
#include "support/HeapFixture.h"

namespace {

// What the host methods saw: self, argument count and the first argument as a number.
struct MethodCall
{
    std::string method;
    ZBObjectBase* self;
    int32_t argc;
    // Holds -1.0 when the method got no arguments, which cannot be confused with the 7 the test
    // passes.
    double first;
};
// The host methods are plain functions with no access to the fixture, so they record here. SetUp
// empties the list, so the counts checked in a test cover that test alone.
std::vector<MethodCall> g_calls;

void Record(const char* method, RValue& result, CInstance* self, int32_t argc, RValue* args)
{
    // The args pointer is read only when argc is above zero, since a call without arguments may
    // pass nullptr.
    g_calls.push_back({method, AsObjectArg(self), argc, argc > 0 ? RValue_ToReal(&args[0]) : -1.0});
    RValue_SetString(&result, "dropped"); // the caller must release it
}
void LayerBegin(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    Record("layer_begin", result, self, argc, args);
}
void LayerEnd(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    Record("layer_end", result, self, argc, args);
}
void Raise(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    VM_ThrowError("raised by the host");
}

class EffectsTest : public CollectorHeapFixture
{
protected:
    void SetUp() override
    {
        CollectorHeapFixture::SetUp();
        g_calls.clear();
        // The serial counter outlives a test, and one test moves it close to the int32_t limit. It
        // is saved here and put back in TearDown so that other tests see the numbering
        // undisturbed.
        m_savedSerial = Effect_SerialCounter();
    }
    void TearDown() override
    {
        Effect_SetSerialCounter(m_savedSerial);
        CollectorHeapFixture::TearDown();
    }

    static void AddMethod(ZBObjectBase* host, const char* name, BuiltinRoutine routine)
    {
        host->AddObject(name, JS_NewBuiltinFunction(routine, 1, false), 0);
    }
    // Scans the collector's table by address and never dereferences the argument, so it can also
    // be asked about an object that a collection has already removed.
    static bool InTable(const ZBObjectBase* object)
    {
        GCObjectTable& table = GC_ObjectTable();
        for (int32_t i = 0; i < table.m_capacity; ++i)
            if (table.m_entries[i] == object) return true;
        return false;
    }

    int32_t m_savedSerial = 0;
};

TEST_F(EffectsTest, OnlyObjectValuesHoldingAnEffectInstanceAreEffects)
{
    ZBObjectBase* host = NewStruct();
    auto* effect = new EffectInstance(host);
    ZBObjectBase* plain = NewStruct();
    struct Case
    {
        const char* what;
        RValue value;
        bool effect;
        ZBObjectBase* host;
    };
    // An object value whose pointer is null has the right kind but no object behind it, so both
    // functions must check the pointer before looking at the object's kind.
    RValue nullObject = ObjectValue(nullptr);
    RValue realValue = RValue_MakeReal(22); // the effect kind as a number is not an effect
    const Case cases[] = {
        {"effect", ObjectValue(effect), true, host},           {"struct", ObjectValue(plain), false, nullptr},
        {"null object", nullObject, false, nullptr},           {"real", realValue, false, nullptr},
        {"undefined", RValue_MakeUndefined(), false, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Effect_IsEffect(c.value), c.effect) << c.what;
        EXPECT_EQ(Effect_GetHost(c.value), c.host) << c.what;
    }
    EXPECT_EQ(effect->m_kind, OBJECT_KIND_EFFECTINSTANCE);
    EXPECT_EQ(effect->m_lastStepPass, -1);
    EXPECT_EQ(effect->m_info, nullptr);
}

TEST_F(EffectsTest, HostMethodsRunWithTheHostAsSelfAndOnlyWhenTheyAreFunctions)
{
    ZBObjectBase* host = NewStruct();
    AddMethod(host, "layer_begin", LayerBegin);
    AddMethod(host, "layer_end", LayerEnd);
    host->AddReal("step", 5.0, 0); // a member that is not a function

    RValue argument = RValue_MakeInt32(7);
    Effect_CallHostMethod(host, "layer_begin", 1, &argument);
    Effect_CallHostMethod(host, "layer_end", 1, &argument);
    // The next three calls must do nothing: the member is a number, the name was never added, and
    // the host is null. That is why two records are expected from five calls.
    Effect_CallHostMethod(host, "step", 0, nullptr);
    Effect_CallHostMethod(host, "room_start", 0, nullptr);
    Effect_CallHostMethod(nullptr, "layer_begin", 1, &argument);

    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].method, "layer_begin");
    EXPECT_EQ(g_calls[1].method, "layer_end");
    for (const MethodCall& call : g_calls) {
        EXPECT_EQ(call.self, host);
        EXPECT_EQ(call.argc, 1);
        EXPECT_EQ(call.first, 7.0);
    }

    // A method found only through the prototype is not the host's own member.
    ZBObjectBase* prototype = NewStruct();
    AddMethod(prototype, "room_end", LayerEnd);
    host->m_prototype = prototype;
    // m_prototype is assigned directly, so the store has to be reported to the collector by hand.
    GC_WriteBarrier(host, prototype);
    Effect_CallHostMethod(host, "room_end", 0, nullptr);
    // Still 2: the lookup stopped at the host's own members, although the prototype holds a
    // callable "room_end".
    EXPECT_EQ(g_calls.size(), 2u);

    // An error raised by the method reaches the caller.
    AddMethod(host, "cleanup", Raise);
    EXPECT_THROW(Effect_CallHostMethod(host, "cleanup", 0, nullptr), ZBQILException);
}

TEST_F(EffectsTest, SetMembersAreFoundAndUnsetOnesAreNot)
{
    ZBObjectBase* object = NewStruct();
    object->AddReal("present", 3.0, 0);
    // Naming the variable creates its cell, and marking the cell unset gives a member that exists
    // by name but has no value. The lookup must treat it like a name never used.
    RValue* unset = object->FindOrAllocVarByName("unset");
    *unset = RValue_MakeOfKind(KIND_UNSET);
    // Starts as true so that the first EXPECT_FALSE proves the function writes the flag on a miss.
    bool found = true;
    EXPECT_EQ(Object_FindMemberIfPresent(object, "unset", &found), nullptr);
    EXPECT_FALSE(found);
    EXPECT_EQ(Object_FindMemberIfPresent(object, "never-named", &found), nullptr);
    EXPECT_FALSE(found);
    EXPECT_EQ(Object_FindMemberIfPresent(nullptr, "present", &found), nullptr);
    EXPECT_FALSE(found);
    RValue* cell = Object_FindMemberIfPresent(object, "present", &found);
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(found);
    EXPECT_EQ(RValue_ToReal(cell), 3.0);
}

TEST_F(EffectsTest, SerialsCountFromOneAndContinueAtZeroAfterTheLargest)
{
    // The counter holds the last serial given out, so 0 makes the next one 1. Starting again from
    // the maximum less one gives the maximum, then 0 instead of a negative number, then 1.
    Effect_SetSerialCounter(0);
    std::vector<int32_t> serials;
    for (int i = 0; i < 2; ++i)
        serials.push_back((new EffectInstance(nullptr))->m_serial);
    Effect_SetSerialCounter(std::numeric_limits<int32_t>::max() - 1);
    for (int i = 0; i < 3; ++i)
        serials.push_back((new EffectInstance(nullptr))->m_serial);
    EXPECT_EQ(serials, (std::vector<int32_t>{1, 2, std::numeric_limits<int32_t>::max(), 0, 1}));
}

TEST_F(EffectsTest, AReachableEffectKeepsItsHostAndAnUnreachableOneLetsItGo)
{
    ZBObjectBase* host = NewStruct();
    auto* effect = new EffectInstance(host);
    // Only the effect is put in the container. The host is reachable through the effect alone, so
    // its survival depends on the effect marking it.
    GCObjectContainer_Add(effect);
    GC_Collect(4);
    GC_Collect(4);
    ASSERT_TRUE(InTable(effect));
    EXPECT_TRUE(InTable(host)) << "the effect marks its host";
    EXPECT_EQ(effect->m_host, host);

    // With the effect out of the container nothing holds either object, so both must leave the
    // table. From here on the two pointers are only compared, not followed.
    GCObjectContainer_Remove(effect);
    GC_Collect(4);
    GC_Collect(4);
    EXPECT_FALSE(InTable(effect));
    EXPECT_FALSE(InTable(host));
}

TEST_F(EffectsTest, AnOlderEffectKeepsAYoungerHostThroughYoungCollections)
{
    ZBObjectBase* host = NewStruct(); // generation 0
    // Makes the effect old from birth while its host stays young. The setting applies to later
    // allocations too, so it goes back to 0 right after the effect is created.
    GC_SetNewObjectGeneration(4);
    auto* effect = new EffectInstance(host);
    GC_SetNewObjectGeneration(0);
    GCObjectContainer_Add(effect);
    ASSERT_EQ(effect->m_generation, 4);
    ASSERT_EQ(host->m_generation, 0);
    // A young collection learns of a reference held by an older object through the write barrier.
    // If the constructor stored the host without it, the host would be lost here.
    GC_Collect(0);
    GC_Collect(0);
    EXPECT_TRUE(InTable(host)) << "the store of the host went through the write barrier";
    GCObjectContainer_Remove(effect);
}

TEST_F(EffectsTest, PreFreeClearsTheHostAndTheEffectsWeakReferences)
{
    ZBObjectBase* host = NewStruct();
    auto* effect = new EffectInstance(host);
    auto* weak = new CWeakRef();
    weak->Retarget(effect);
    // Called directly, without a collection, so the effect is still there to inspect afterwards.
    // Its value then reports a null host.
    effect->PreFree();
    EXPECT_EQ(effect->m_host, nullptr);
    EXPECT_EQ(weak->m_target, nullptr);
    EXPECT_EQ(Effect_GetHost(ObjectValue(effect)), nullptr);
}

} // namespace
