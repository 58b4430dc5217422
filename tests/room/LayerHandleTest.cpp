// The layer's collectable handle keeps method values stored on a layer alive through collections, and lets
// them go once the layer is released.
#include <gtest/gtest.h>

#include <unordered_set>

#include "core/CInstance.h"
#include "core/GCCollect.h"
#include "core/GCHeap.h"
#include "core/GCObjectContainer.h"
#include "core/RunTimeError.h"
#include "objectmodel/FunctionObjects.h"
#include "room/Layers.h"
#include "support/HeapFixture.h"

namespace {

// The tests never call this function; they only follow whether the function object made from it
// stays alive.
void Nothing(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

class LayerHandleTest : public CollectorHeapFixture
{
protected:
    void SetUp() override
    {
        CollectorHeapFixture::SetUp();
        Layer_Init();
    }
    // Compares addresses only and never reads through the pointer, so it may be asked about an
    // object that has already been collected.
    static bool InTable(ZBObjectBase* object)
    {
        GCObjectTable& table = GC_ObjectTable();
        for (int32_t i = 0; i < table.m_capacity; ++i)
            if (table.m_entries[i] == object) return true;
        return false;
    }
};

TEST_F(LayerHandleTest, MethodScriptsSurviveCollectionsWhileTheLayerHoldsThem)
{
    CRoomLayers room;
    CRoomLayer* layer = Layer_Create(&room, 0, "scripted");
    ZBObjectBase* method = JS_NewBuiltinFunction(Nothing, 0, false);
    RValue value = RValue_MakeUndefined();
    value.obj = method;
    value.kind = KIND_OBJECT;
    layer->SetEndScript(value);
    // An object value makes the layer create its handle; the script index in the next test creates
    // none.
    ASSERT_NE(layer->m_scriptHandle, nullptr);
    bool valid = false;
    layer->GetEndScript(&valid);
    EXPECT_TRUE(valid);

    GC_Collect(4);
    GC_Collect(4);
    EXPECT_TRUE(InTable(method)) << "the layer's handle keeps its method alive";

    // The locals value and method still point at the function here, so the last expectation also
    // shows that they do not keep it alive. Only the layer's hold counted.
    Layer_Destroy(&room, layer->m_id);
    GC_Collect(4);
    GC_Collect(4);
    EXPECT_FALSE(InTable(method)) << "a released layer lets its method go";
}

TEST_F(LayerHandleTest, ScriptIndicesNeedNoHandleAndStringsAreRefused)
{
    CRoomLayers room;
    CRoomLayer* layer = Layer_Create(&room, 0, "plain");
    layer->SetBeginScript(RValue_MakeReal(4));
    EXPECT_EQ(layer->m_scriptHandle, nullptr);
    bool valid = false;
    layer->GetBeginScript(&valid);
    EXPECT_TRUE(valid);
    // The setter takes -1 without complaint, but the getter then reports the script as not valid.
    layer->SetBeginScript(RValue_MakeReal(-1));
    layer->GetBeginScript(&valid);
    EXPECT_FALSE(valid);
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, "s");
    // A string is refused with an exception, so the test still has to free its own value
    // afterwards.
    EXPECT_THROW(layer->SetBeginScript(text), ZBQILException);
    RValue_Free(&text);
}

} // namespace
