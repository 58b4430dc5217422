// The nine-slice settings as scripts see them: the six properties read and written through the variable access of
// compiled code, their errors, and the sprite's proxy that keeps attached settings alive across collections.
#include "support/HeapFixture.h"
#include "support/ConsoleCapture.h"

#include "core/CWeakRef.h"
#include "core/ValueTestUtil.h"
#include "core/VariableNames.h"
#include "graphics/NineSlice.h"
#include "graphics/Sprite.h"
#include "script/VariableAccess.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Reads and writes the properties of a settings object by name, as compiled code does, and checks
// both the returned values and the fields behind them. Get and Set turn a name into an id, go
// through the variable access functions and hand back the text of any error raised, empty when
// there was none. The object lives on the collected heap, so SetUp stores it in the global object
// to keep it reachable. The last test removes that reference to see whether a sprite alone keeps
// it alive.
class NineSlicePropertiesTest : public CollectorHeapFixture
{
protected:
    void SetUp() override
    {
        CollectorHeapFixture::SetUp();
        // The prototype is forgotten before the first settings object is made here, and again
        // after the heap fixture's teardown, so that none is carried from one test's heap into the
        // next.
        NineSlice_ForgetPrototype();
        console.emplace();
        data = new CNineSliceData();
        // Held by the global object, as a script variable would hold it.
        GC_GetGlobalObject()->AddObject("held_nineslice", data, 0);
    }
    void TearDown() override
    {
        // The capture ends first, while the heap is still up.
        console.reset();
        CollectorHeapFixture::TearDown();
        NineSlice_ForgetPrototype();
    }
    // Built-in names are looked up first; a negative result means the name is not one of them, and
    // its id then comes from the general variable names.
    static int32_t Id(const char* name)
    {
        int32_t id = Code_Variable_FindBuiltIn(name);
        return id >= 0 ? id : Code_Variable_GetId(name);
    }
    // Without an error pointer the read must succeed, and any error text fails the test. With one,
    // the text is handed to the caller and the result starts out undefined. An array that comes
    // back is released by the caller.
    RValue Get(const char* name, int32_t index = ARRAY_INDEX_NONE, std::string* error = nullptr)
    {
        RValue out = RValue_MakeUndefined();
        const std::string e =
            valuetest::ErrorOf([&] { Variable_GetOfObject(data, Id(name), index, &out, false, false); });
        if (error) *error = e;
        else EXPECT_EQ(e, "") << name;
        return out;
    }
    std::string Set(const char* name, const RValue& value, int32_t index = ARRAY_INDEX_NONE)
    {
        return valuetest::ErrorOf([&] { Variable_SetOfObject(data, Id(name), index, &value); });
    }
    std::vector<int32_t> Modes() const { return std::vector<int32_t>(data->tileModes, data->tileModes + 5); }
    // The caller owns the array and releases it with RValue_Free.
    static RValue Array(std::vector<double> values)
    {
        RValue a = RValue_MakeUndefined();
        RValue_MakeNewArray(&a);
        for (size_t i = 0; i < values.size(); ++i) {
            RValue v = RValue_MakeReal(values[i]);
            RValue_SetArrayElement(&a, &v, nullptr, static_cast<int32_t>(i));
        }
        return a;
    }

    CNineSliceData* data = nullptr;
    std::optional<ConsoleCapture> console;
};

TEST_F(NineSlicePropertiesTest, SidesAndEnabledReadAndWriteAsNumbers)
{
    // The mark is cleared first, so finding it set afterwards shows that this write did it.
    data->geometry.dirty = false;
    EXPECT_EQ(Set("left", RValue_MakeReal(4.8)), "");
    // The fraction is dropped rather than rounded: 4.8 is stored as 4.
    EXPECT_EQ(data->left, 4);
    EXPECT_TRUE(data->geometry.dirty) << "a side shapes the geometry";
    for (const char* side : {"top", "right", "bottom"})
        EXPECT_EQ(Set(side, RValue_MakeReal(7)), "");
    EXPECT_EQ((std::vector<int32_t>{data->left, data->top, data->right, data->bottom}),
              (std::vector<int32_t>{4, 7, 7, 7}));
    RValue left = Get("left");
    EXPECT_EQ(RValue_Kind(&left), KIND_REAL);
    EXPECT_EQ(left.real, 4);

    data->geometry.dirty = false;
    EXPECT_EQ(Set("enabled", RValue_MakeBool(true)), "");
    EXPECT_TRUE(data->enabled);
    EXPECT_FALSE(data->geometry.dirty) << "enabled does not change the geometry";
    // A boolean goes in, but a real number, 1, comes out.
    RValue enabled = Get("enabled");
    EXPECT_EQ(RValue_Kind(&enabled), KIND_REAL);
    EXPECT_EQ(enabled.real, 1.0);

    std::string error;
    // Even index 0 is refused, since a side is a single number.
    Get("left", 0, &error);
    EXPECT_EQ(error, "trying to index a property which is not an array");
    EXPECT_EQ(Set("top", RValue_MakeReal(1), 0), "trying to index a property which is not an array");
    EXPECT_EQ(data->top, 7) << "unchanged";
}

TEST_F(NineSlicePropertiesTest, TileModesAsAWholeArrayAndByIndex)
{
    RValue whole = Get("tilemode");
    ASSERT_EQ(RValue_Kind(&whole), KIND_ARRAY);
    EXPECT_EQ(whole.arr->m_length, 5);
    RValue_Free(&whole);

    RValue modes = Array({0, 1, 7, 2, 3});
    EXPECT_EQ(Set("tilemode", modes), "");
    // Only the 7 is out of range and becomes 0, the stretch mode; the other four are stored as
    // given.
    EXPECT_EQ(Modes(), (std::vector<int32_t>{0, 1, 0, 2, 3}));
    const std::string line = "Invalid mode (7) passed to tilemode property in nineslice, defaulting to stretch mode\n";
    const std::string& text = console->text;
    ASSERT_NE(text.find(line), std::string::npos);
    // The second search starts one character after the first match, so finding nothing proves that
    // the line occurs once.
    EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos) << "printed once";
    RValue_Free(&modes);

    EXPECT_EQ(Set("tilemode", RValue_MakeReal(7), 2), "");
    EXPECT_EQ(data->tileModes[2], 7) << "one element is stored without the range check";
    RValue one = Get("tilemode", 2);
    EXPECT_EQ(one.real, 7);

    std::string error;
    // Valid indexes run from 0 to 4, so 5 is the first one past the end.
    Get("tilemode", 5, &error);
    EXPECT_EQ(error, "trying to access index 5 from an array with 5 elements");
    Get("tilemode", -1, &error);
    EXPECT_EQ(error, "trying to access index -1 from an array with 5 elements");
    EXPECT_EQ(Set("tilemode", RValue_MakeReal(1), 9), "trying to access index 9 from an array with 5 elements");

    RValue small = Array({1, 1, 1});
    EXPECT_EQ(Set("tilemode", small), "Array passed to tilemode property is too small - should have 5 elements");
    RValue_Free(&small);
    EXPECT_EQ(Set("tilemode", RValue_MakeReal(3)), "") << "a value that is not an array is ignored";
    // The modes are those from before the refused writes: the 7 stored by index is still there,
    // and the index of 9, the short array and the plain number changed nothing.
    EXPECT_EQ(Modes(), (std::vector<int32_t>{0, 1, 7, 2, 3}));
}

TEST_F(NineSlicePropertiesTest, TheSpriteKeepsItsSettingsAliveUntilItLetsGo)
{
    GC_GetGlobalObject()->AddReal("held_nineslice", 0, 0); // no script holds the settings any more
    // The weak reference shows whether the settings survive without keeping them alive itself. It
    // is a heap object too, so the global object has to hold it.
    auto* weakData = new CWeakRef();
    weakData->Retarget(data);
    GC_GetGlobalObject()->AddObject("weak_data", weakData, 0);
    CSprite sprite;
    sprite.SetNineSlice(data);
    ASSERT_NE(sprite.m_nineSliceProxy, nullptr);
    auto* weakProxy = new CWeakRef();
    weakProxy->Retarget(sprite.m_nineSliceProxy);
    GC_GetGlobalObject()->AddObject("weak_proxy", weakProxy, 0);

    // At this point the settings can be reached only through the sprite's proxy.
    GC_Collect(4);
    EXPECT_EQ(weakData->m_target, data) << "the proxy's marking reaches the settings";
    EXPECT_NE(weakProxy->m_target, nullptr);

    sprite.SetNineSlice(nullptr);
    EXPECT_EQ(sprite.m_nineSliceProxy, nullptr);
    // Detaching only drops the proxy; it takes this second collection to clear both weak
    // references.
    GC_Collect(4);
    EXPECT_EQ(weakProxy->m_target, nullptr) << "the detached proxy is collected";
    EXPECT_EQ(weakData->m_target, nullptr) << "and the settings with it";
}

} // namespace
