// Weak references, function values and the global object container.
#include <gtest/gtest.h>

#include <vector>

#include "core/CScriptRef.h"
#include "core/CWeakRef.h"
#include "core/GCObjectContainer.h"
#include "support/HeapFixture.h"

namespace {

class WeakRefContainerTest : public HeapFixture
{
};

// The default index is the int32 minimum, -2147483648, widened to int64. The reads that expect a
// target or undefined use it, while the indexed-read test passes 0 and 3 to get errors.
RValue ReadRef(CWeakRef* weak, int64_t index = static_cast<int32_t>(0x80000000u))
{
    RValue result = RValue_MakeUndefined();
    RValue arg = RValue_MakeInt64(index);
    WeakRef_GetRef(result, AsInstanceArg(weak), nullptr, 1, &arg);
    return result;
}

TEST_F(WeakRefContainerTest, ReadsUndefinedOnceTheTargetIsFreed)
{
    ZBObjectBase* target = NewStruct();
    CWeakRef* weak = new CWeakRef();
    EXPECT_STREQ(weak->m_className, "WeakRef");
    EXPECT_EQ(weak->m_kind, OBJECT_KIND_WEAKREF);
    weak->Retarget(target);
    EXPECT_EQ(target->m_weakRefCount, 1u);

    RValue alive = ReadRef(weak);
    EXPECT_EQ(alive.kind, KIND_OBJECT);
    EXPECT_EQ(alive.obj, target);

    // Freeing the target has to clear m_target in the weak reference listed with it; otherwise the
    // next read would hand out a pointer to a freed object.
    target->FreeAndRecycle(true);
    EXPECT_EQ(weak->m_target, nullptr);
    EXPECT_EQ(ReadRef(weak).kind, KIND_UNDEFINED);
    // The weak reference object itself lives on.
    EXPECT_EQ(GC_ObjectTable().Get(weak->m_tableIndex), weak);
}

TEST_F(WeakRefContainerTest, RetargetingLeavesTheFirstTargetsList)
{
    ZBObjectBase* first = NewStruct();
    ZBObjectBase* second = NewStruct();
    CWeakRef* weak = new CWeakRef();
    weak->Retarget(first);
    weak->Retarget(first); // the same target again is listed once
    EXPECT_EQ(first->m_weakRefCount, 1u);
    weak->Retarget(second);
    EXPECT_EQ(first->m_weakRefCount, 0u);
    EXPECT_EQ(second->m_weakRefCount, 1u);
    // The weak reference has left this object's list by now, so freeing it must not clear
    // m_target, which points at the second object.
    first->FreeAndRecycle(true);
    EXPECT_EQ(weak->m_target, second);
    EXPECT_EQ(ReadRef(weak).obj, second);
}

TEST_F(WeakRefContainerTest, FreeingTheWeakReferenceFirstShrinksTheTargetsList)
{
    ZBObjectBase* target = NewStruct();
    CWeakRef* a = new CWeakRef();
    CWeakRef* b = new CWeakRef();
    a->Retarget(target);
    b->Retarget(target);
    ASSERT_EQ(target->m_weakRefCount, 2u);
    // The object table holds a pointer to the weak reference from its construction, so the entry
    // is removed before Free deletes the object it points to.
    GC_UnregisterObject(a);
    a->Free(true); // deletes a
    ASSERT_EQ(target->m_weakRefCount, 1u);
    // b was listed second and is now found at index 0, so the list closes the gap instead of
    // leaving a hole where a stood.
    EXPECT_EQ(target->m_weakRefs[0], b);
    target->FreeAndRecycle(true);
    EXPECT_EQ(b->m_target, nullptr);
}

TEST_F(WeakRefContainerTest, IndexedReadOfRefIsAnError)
{
    ZBObjectBase* target = NewStruct();
    CWeakRef* weak = new CWeakRef();
    weak->Retarget(target);
    EXPECT_THROW(ReadRef(weak, 0), ZBQILException);
    {
        // Without this scope the bad index throws, as index 0 did above. Inside it the call
        // returns and the error is only noted.
        ErrorSilenceScope silence;
        ReadRef(weak, 3);
        EXPECT_TRUE(VM_IsErrorNoted());
    }
}

TEST_F(WeakRefContainerTest, GlobalContainerShrinksAfterRemovals)
{
    // GC_GetGlobalContainer returns a container after this pair of calls. Without them it stays
    // null, as the next test relies on.
    GC_BeginGameLoad(0);
    GC_EndGameLoad();
    GCObjectContainer* container = GC_GetGlobalContainer();
    std::vector<ZBObjectBase*> objects;
    for (int i = 0; i < 100; ++i) {
        objects.push_back(NewStruct());
        GCObjectContainer_Add(objects.back());
    }
    EXPECT_EQ(container->m_set.Count(), 100);
    // A set of 100 entries needs at least 128 slots here. Removing 99 of them must bring it down
    // to 8 slots with a growth threshold of 4, half the capacity, while the one remaining entry is
    // still found after the rehashing.
    EXPECT_GE(container->m_set.Capacity(), 128);
    for (int i = 1; i < 100; ++i)
        GCObjectContainer_Remove(objects[i]);
    EXPECT_EQ(container->m_set.Count(), 1);
    EXPECT_EQ(container->m_set.Capacity(), 8);
    EXPECT_EQ(container->m_set.GrowThreshold(), 4);
    EXPECT_TRUE(container->m_set.Contains(objects[0]));
    // Removing something that is not there changes nothing.
    GCObjectContainer_Remove(objects[5]);
    EXPECT_EQ(container->m_set.Count(), 1);
}

TEST_F(WeakRefContainerTest, ContainerCallsDoNothingWithoutTheGlobalContainer)
{
    ZBObjectBase* object = NewStruct();
    GCObjectContainer_Add(object);
    GCObjectContainer_Remove(object);
    EXPECT_EQ(GC_GetGlobalContainer(), nullptr);
}

int g_removedInstances = 0;
// The hook is a plain function without a context argument, so the count lives in a global that the
// test resets before use.
void CountRemoval(ZBObjectBase*)
{
    ++g_removedInstances;
}

TEST_F(WeakRefContainerTest, RemovingAnInstanceRunsTheInstanceHook)
{
    GCObjectContainer_SetInstanceRemovalHook(CountRemoval);
    g_removedInstances = 0;
    ZBObjectBase* instanceLike = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_INSTANCE, false);
    ZBObjectBase* plain = NewStruct();
    // Neither object was added to a container. The hook still runs for the one of kind
    // OBJECT_KIND_INSTANCE and is skipped for the struct, so the count ends at 1.
    GCObjectContainer_Remove(plain);
    GCObjectContainer_Remove(instanceLike);
    EXPECT_EQ(g_removedInstances, 1);
    // The hook is global state; left in place, it would go on counting removals made by later
    // tests.
    GCObjectContainer_SetInstanceRemovalHook(nullptr);
    GC_UnregisterObject(instanceLike);
    delete instanceLike;
}

void AddArguments(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    double sum = 0;
    // A native routine gets its arguments as one contiguous array of values, whereas the compiled
    // routine below gets an array of pointers to values.
    for (int32_t i = 0; i < argc; ++i)
        sum += args[i].real;
    result = RValue_MakeReal(sum);
    // Report self through a member so the test can see which object the call ran on.
    AsObjectArg(self)->AddReal("calledOn", 1.0, 0);
}

RValue* CompiledMethod(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    *result = RValue_MakeReal(argc > 0 ? args[0]->real * 10 : -1);
    AsObjectArg(self)->AddReal("compiledOn", 1.0, 0);
    return result;
}

TEST_F(WeakRefContainerTest, FunctionValuesCallTheirRoutineWithTheBoundSelf)
{
    ZBObjectBase* receiver = NewStruct();
    ZBObjectBase* bound = NewStruct();
    CScriptRef* native = CScriptRef_NewNative(AddArguments, 2, true);
    EXPECT_STREQ(native->m_className, "Function");
    EXPECT_NE(native->m_constructHook, nullptr);
    EXPECT_EQ(native->FindOrAllocVarByName("length")->real, 2.0);

    RValue args[2] = {RValue_MakeReal(1.5), RValue_MakeReal(2.0)};
    RValue result = RValue_MakeUndefined();
    // This function has no bound self, so it runs on the receiver: 1.5 + 2.0 gives 3.5 and the
    // mark lands on receiver.
    ASSERT_TRUE(ScriptRef_Call(receiver, nullptr, &result, ObjectValue(native), 2, args));
    EXPECT_EQ(result.real, 3.5);
    EXPECT_TRUE(receiver->HasVariable("calledOn"));

    CScriptRef* method = CScriptRef_New();
    method->m_compiledRoutine = CompiledMethod;
    method->m_boundSelf = ObjectValue(bound);
    // The bound self takes precedence over the receiver passed in. With argc 1 only args[0] is
    // read, and 1.5 * 10 gives 15.
    ASSERT_TRUE(ScriptRef_Call(receiver, nullptr, &result, ObjectValue(method), 1, args));
    EXPECT_EQ(result.real, 15.0);
    EXPECT_TRUE(bound->HasVariable("compiledOn"));
    EXPECT_FALSE(receiver->HasVariable("compiledOn"));

    // A function object with nothing to run is callable and does nothing.
    CScriptRef* empty = CScriptRef_New();
    EXPECT_TRUE(ScriptRef_IsCallable(ObjectValue(empty)));
    // A value that neither routine returned is stored first, so finding -5 afterwards proves that
    // the call left the result alone.
    result = RValue_MakeReal(-5);
    EXPECT_TRUE(ScriptRef_Call(receiver, nullptr, &result, ObjectValue(empty), 0, nullptr));
    EXPECT_EQ(result.real, -5.0);
    EXPECT_FALSE(ScriptRef_IsCallable(RValue_MakeReal(1)));
    EXPECT_FALSE(ScriptRef_IsCallable(ObjectValue(receiver)));
    EXPECT_FALSE(ScriptRef_Call(receiver, nullptr, &result, ObjectValue(receiver), 0, nullptr));
}

} // namespace
