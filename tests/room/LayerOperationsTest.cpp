// Layer pools and ids, and the layer operations: placing instances on layers by depth, following depth
// changes, moving and merging layers, element order, lookup and removal.
#include "room/LayerFixture.h"

namespace {

using Pool = CLayerElementPool<CRoomLayer>;

// Each refill adds as many objects as the pool already has: 32 become 64 with the 33rd take and
// 128 with the 65th. With 65 taken, 128 - 65 = 63 are left, and releasing all of them brings the
// free count to 128, so no batch is given back.
TEST(LayerPool, RefillsInDoublingBatches)
{
    Pool pool(32);
    pool.Prime();
    EXPECT_EQ(pool.Allocated(), 32);
    std::vector<CRoomLayer*> taken;
    for (int i = 0; i < 32; ++i)
        taken.push_back(pool.Take());
    EXPECT_EQ(pool.Allocated(), 32);
    taken.push_back(pool.Take()); // the 33rd brings 32 more
    EXPECT_EQ(pool.Allocated(), 64);
    while (taken.size() < 64)
        taken.push_back(pool.Take());
    EXPECT_EQ(pool.Allocated(), 64);
    taken.push_back(pool.Take()); // the 65th brings 64 more
    EXPECT_EQ(pool.Allocated(), 128);
    EXPECT_EQ(pool.FreeCount(), 63);
    for (CRoomLayer* l : taken)
        pool.Release(l);
    EXPECT_EQ(pool.FreeCount(), 128);
}

// The object released last is the next one taken, so the same pointer returns, with its defaults
// restored. Without that, the mask of 3, the id of 9 and the width of 4 would leak into the next
// user of the element.
TEST(LayerPool, ReleasedObjectsComeBackFresh)
{
    CLayerElementPool<CLayerTilemapElement> pool(2);
    CLayerTilemapElement* e = pool.Take();
    EXPECT_EQ(e->m_type, LAYER_ELEMENT_TILEMAP);
    EXPECT_EQ(e->m_mask, 0x7FFFFFFFu);
    e->m_mask = 3;
    e->m_id = 9;
    e->m_width = 4;
    pool.Release(e);
    CLayerTilemapElement* again = pool.Take();
    EXPECT_EQ(again, e);
    EXPECT_EQ(again->m_type, LAYER_ELEMENT_TILEMAP);
    EXPECT_EQ(again->m_mask, 0x7FFFFFFFu);
    EXPECT_EQ(again->m_id, -1);
    EXPECT_EQ(again->m_width, 0);
    pool.Release(again);
}

TEST(LayerPool, FreshLayerIsVisibleAndNotAutomatic)
{
    Layer_Init();
    CRoomLayer* l = Layer_TakeLayer();
    EXPECT_EQ(l->m_visible, 1);
    EXPECT_EQ(l->m_automatic, 0);
    EXPECT_EQ(l->m_id, -1);
    EXPECT_EQ(l->m_shader, -1);
    // Starts as true so that the false expected below can only have been written by the call.
    bool valid = true;
    EXPECT_EQ(RValue_ToReal(&l->GetBeginScript(&valid)), -1.0);
    EXPECT_FALSE(valid);
    Layer_ReleaseLayer(l);
}

// The counter starts at zero for the process: meaningful when the test runs in a process of its own, as the
// test driver runs each test.
TEST(LayerIds, FirstElementOfTheProcessGetsIdZero)
{
    if (Layer_PeekNextElementId() != 0) GTEST_SKIP() << "elements were made earlier in this process";
    CRoomLayers room;
    CRoomLayer* layer = Layer_Create(&room, 0, "a");
    CLayerElement* e = Layer_NewElement(LAYER_ELEMENT_SPRITE);
    // The id comes back from adding the element, not from making it, and one counter serves all
    // element types here: the sprite gets 0 and the tile gets 1.
    EXPECT_EQ(Layer_AddElement(&room, layer, e, false), 0);
    EXPECT_EQ(Layer_AddElement(&room, layer, Layer_NewElement(LAYER_ELEMENT_TILE), false), 1);
}

TEST(LayerIds, RuntimeLayerIdsFollowTheHighestOfLastAndLoaded)
{
    CRoomLayers room;
    // Other tests in the same process may have pushed either number ahead, so the expectations are
    // built on the larger one.
    int32_t base = std::max(Layer_LastLayerId(), Layer_HighestLoadedId());
    // With the loaded maximum at base + 57 the next layer gets base + 58. From then on the last id
    // given leads, so the second room continues with base + 59, and the attempt to lower the
    // maximum does not disturb base + 60.
    Layer_SetHighestLoadedId(base + 57);
    EXPECT_EQ(Layer_Create(&room, 0, nullptr)->m_id, base + 58);
    CRoomLayers other;
    EXPECT_EQ(Layer_CreateAuto(&other, 5)->m_id, base + 59); // whichever room
    Layer_SetHighestLoadedId(base + 10);                     // only raises
    EXPECT_EQ(Layer_HighestLoadedId(), base + 57);
    EXPECT_EQ(Layer_Create(&room, 0, nullptr)->m_id, base + 60);
}

class LayerOperationsTest : public LayerFixture
{
};

// Depth 100.7 becomes an automatic layer at 100, which stands between 0 and 200. Depth 100.2 also
// comes down to 100, so the second instance joins that layer instead of making another one at a
// depth of its own.
TEST_F(LayerOperationsTest, InstanceAtFractionalDepthGetsAnAutomaticLayerBetween)
{
    Layer_Create(room, 0, "zero");
    Layer_Create(room, 200, "far");
    CInstance* a = MakeInstance(100001, 100.7f);
    Layer_PlaceInstance(room, a);
    auto table = LayerTable(room);
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[1][0], 100);
    EXPECT_EQ(table[1][1], 1);
    EXPECT_EQ(a->m_layer, table[1][2]);
    EXPECT_TRUE(a->Has(INSTANCE_ON_LAYER));
    EXPECT_EQ(a->m_depth, 100.0f); // takes the layer's depth

    CInstance* b = MakeInstance(100002, 100.2f);
    Layer_PlaceInstance(room, b);
    EXPECT_EQ(LayerTable(room).size(), 3u);
    EXPECT_EQ(b->m_layer, a->m_layer);
    CRoomLayer* shared = Layer_FindById(room, a->m_layer);
    auto elements = Elements(shared);
    ASSERT_EQ(elements.size(), 2u);
    // Placing an instance puts its element at the head of the list, so b stands before a.
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(elements[0])->m_instance, b); // newest first
    EXPECT_EQ(Layer_GetInstanceLayerId(room, 100002), shared->m_id);
}

// Placement by depth only joins automatic layers. Although a named layer stands at exactly 100,
// the instance gets a new automatic one, which goes after the named layer of equal depth.
TEST_F(LayerOperationsTest, NamedLayerOfTheSameDepthIsNotJoined)
{
    CRoomLayer* named = Layer_Create(room, 100, "Named");
    CInstance* a = MakeInstance(100001, 100.0f);
    Layer_PlaceInstance(room, a);
    auto table = LayerTable(room);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0][2], named->m_id);
    EXPECT_EQ(table[1][0], 100);
    EXPECT_EQ(table[1][1], 1);
    EXPECT_EQ(a->m_layer, table[1][2]);
}

// An id of an existing layer in m_layer wins over the depth: the instance stays with layer 300,
// its own depth of 5 is overwritten with 300, and no automatic layer is made.
TEST_F(LayerOperationsTest, InstanceKeepsAnExistingLayerId)
{
    CRoomLayer* named = Layer_Create(room, 300, "Named");
    CInstance* a = MakeInstance(100001, 5.0f);
    a->m_layer = named->m_id;
    Layer_PlaceInstance(room, a);
    EXPECT_EQ(a->m_layer, named->m_id);
    EXPECT_EQ(a->m_depth, 300.0f);
    EXPECT_EQ(LayerTable(room).size(), 1u);
}

// The instance is alone on its automatic layer and moves by 10, so the whole layer moves to 110
// and keeps its id. The named layer at 105 lies on the way; the moved layer has to be sorted in
// behind it.
TEST_F(LayerOperationsTest, SmallDepthChangeMovesTheOnlyInstancesLayer)
{
    CInstance* a = MakeInstance(100001, 100.0f);
    Layer_PlaceInstance(room, a);
    int32_t id = a->m_layer;
    Layer_Create(room, 105, "between");
    a->m_depth = 110.0f;
    Layer_OnInstanceDepthChanged(room, a);
    auto table = LayerTable(room);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[1], (std::vector<int32_t>{110, 1, id}));
    EXPECT_EQ(a->m_layer, id);
}

// Here the depth that the lone instance moves to already has an automatic layer. Two automatic
// layers of one depth are not kept: the moving layer hands over its element and disappears, and
// the id of the layer already there survives.
TEST_F(LayerOperationsTest, SmallDepthChangeMergesIntoAnotherAutomaticLayer)
{
    CInstance* a = MakeInstance(100001, 100.0f);
    CInstance* b = MakeInstance(100002, 110.0f);
    Layer_PlaceInstance(room, a);
    Layer_PlaceInstance(room, b);
    int32_t moving = a->m_layer, target = b->m_layer;
    a->m_depth = 110.0f;
    Layer_OnInstanceDepthChanged(room, a);
    auto table = LayerTable(room);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0], (std::vector<int32_t>{110, 1, target}));
    EXPECT_EQ(Layer_FindById(room, moving), nullptr);
    EXPECT_EQ(a->m_layer, target);
    CRoomLayer* merged = Layer_FindById(room, target);
    auto elements = Elements(merged);
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(merged->m_elements.m_count, 2);
    // Merging adds at the tail, unlike placing, which adds at the head. The owner pointer and the
    // back link of the moved element must be rewritten too, or later removals would work on the
    // wrong list.
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(elements[1])->m_instance, a); // appended
    EXPECT_EQ(elements[1]->m_layer, merged);
    EXPECT_EQ(elements[1]->m_prev, elements[0]);
}

// A change of 30 is no longer treated as small, so the instance leaves its layer and is placed
// afresh at 130. The tests only settle that 10 is small and 30 is large, not where the border
// lies.
TEST_F(LayerOperationsTest, LargeDepthChangePlacesTheInstanceAgain)
{
    CInstance* a = MakeInstance(100001, 100.0f);
    Layer_PlaceInstance(room, a);
    int32_t old = a->m_layer;
    a->m_depth = 130.0f;
    Layer_OnInstanceDepthChanged(room, a);
    EXPECT_EQ(Layer_FindById(room, old), nullptr); // emptied automatic layer destroyed
    auto table = LayerTable(room);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0][0], 130);
    EXPECT_EQ(table[0][1], 1);
    EXPECT_EQ(a->m_layer, table[0][2]);
    // The old layer went only after the instance had left it, so the destroy service was not
    // called for the instance.
    EXPECT_TRUE(destroyed.empty());
}

// The change is small, but moving the layer would drag b along. So a leaves for a new automatic
// layer at 110, while b keeps the old layer with its id and its depth of 100.
TEST_F(LayerOperationsTest, SmallDepthChangeOfOneOfSeveralPlacesItAgain)
{
    CInstance* a = MakeInstance(100001, 100.0f);
    CInstance* b = MakeInstance(100002, 100.0f);
    Layer_PlaceInstance(room, a);
    Layer_PlaceInstance(room, b);
    int32_t id = a->m_layer;
    a->m_depth = 110.0f;
    Layer_OnInstanceDepthChanged(room, a);
    auto table = LayerTable(room);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0], (std::vector<int32_t>{100, 1, id}));
    EXPECT_EQ(b->m_layer, id);
    EXPECT_EQ(table[1][0], 110);
    EXPECT_EQ(a->m_layer, table[1][2]);
}

// The side on which a moved layer meets its equals depends on the direction. Moving d from 40 to
// 20 puts it before b, which is also at 20; moving a from 10 to 30 puts it after c, which is also
// at 30.
TEST_F(LayerOperationsTest, SetDepthGoesInFrontOfEqualsWhenSmallerAndAfterWhenGreater)
{
    CRoomLayer* a = Layer_Create(room, 10, "a");
    CRoomLayer* b = Layer_Create(room, 20, "b");
    CRoomLayer* c = Layer_Create(room, 30, "c");
    CRoomLayer* d = Layer_Create(room, 40, "d");
    Layer_SetDepth(room, d, 20, false); // smaller: before b
    EXPECT_EQ(LayerTable(room), (std::vector<std::vector<int32_t>>{
                                    {10, 0, a->m_id}, {20, 0, d->m_id}, {20, 0, b->m_id}, {30, 0, c->m_id}}));
    Layer_SetDepth(room, a, 30, false); // greater: after c
    EXPECT_EQ(LayerTable(room), (std::vector<std::vector<int32_t>>{
                                    {20, 0, d->m_id}, {20, 0, b->m_id}, {30, 0, c->m_id}, {30, 0, a->m_id}}));
    Layer_SetDepth(room, d, 99, false); // past the end
    EXPECT_EQ(room->m_layers.m_last, d);
    // Still 4 after three moves: a layer is unlinked and linked again, neither lost nor entered
    // twice.
    EXPECT_EQ(room->m_layers.m_count, 4);
}

// Creation puts a layer behind those of the same depth, so A and B keep the order in which they
// were made, while C with 50 goes ahead of both.
TEST_F(LayerOperationsTest, NewLayersOfEqualDepthStandAfterEarlierOnes)
{
    CRoomLayer* a = Layer_Create(room, 100, "A");
    CRoomLayer* b = Layer_Create(room, 100, "B");
    CRoomLayer* c = Layer_Create(room, 50, "C");
    EXPECT_EQ(LayerTable(room),
              (std::vector<std::vector<int32_t>>{{50, 0, c->m_id}, {100, 0, a->m_id}, {100, 0, b->m_id}}));
}

// The list is kept in three parts: active instances, other elements, deactivated instances. A new
// sprite goes directly behind the last active instance, so fresh comes to stand before the older
// s1 and the result is a, fresh, s1, d.
TEST_F(LayerOperationsTest, OtherElementsGoAfterActiveInstancesAndBeforeDeactivatedOnes)
{
    CRoomLayer* layer = Layer_Create(room, 0, "assets");
    CInstance* a = MakeInstance(100001, 0.0f);
    CInstance* d = MakeInstance(100002, 0.0f);
    Layer_AddInstance(room, layer, a);
    CLayerElement* s1 = Layer_NewElement(LAYER_ELEMENT_SPRITE);
    Layer_AddElement(room, layer, s1, false);
    // The flags must be set before d is added, because its place is chosen from them at that
    // moment; it goes to the tail.
    Deactivate(d);
    Layer_AddInstance(room, layer, d);
    CLayerElement* fresh = Layer_NewElement(LAYER_ELEMENT_SPRITE);
    Layer_AddElement(room, layer, fresh, false);
    auto elements = Elements(layer);
    ASSERT_EQ(elements.size(), 4u);
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(elements[0])->m_instance, a);
    EXPECT_EQ(elements[1], fresh);
    EXPECT_EQ(elements[2], s1);
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(elements[3])->m_instance, d);
}

TEST_F(LayerOperationsTest, ActivationChangesMoveTheInstanceElement)
{
    CRoomLayer* layer = Layer_Create(room, 0, "l");
    CInstance* a = MakeInstance(100001, 0.0f);
    CInstance* b = MakeInstance(100002, 0.0f);
    Layer_AddInstance(room, layer, a);
    Layer_AddInstance(room, layer, b); // [b, a]
    Deactivate(b);
    // The flags alone move nothing; this call has to follow each change. The list [b, a] becomes
    // [a, b], and once both flags are cleared the second call turns it back into [b, a].
    Layer_UpdateInstanceOrder(room, b);
    auto elements = Elements(layer);
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(elements[1])->m_instance, b);
    b->m_instanceFlags &= ~(INSTANCE_DEACTIVATED | INSTANCE_DEACTIVATED_APPLIED);
    Layer_UpdateInstanceOrder(room, b);
    elements = Elements(layer);
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(elements[0])->m_instance, b);
}

TEST_F(LayerOperationsTest, AddingAnInstanceTwiceIsRefused)
{
    CRoomLayer* layer = Layer_Create(room, 0, "l");
    CRoomLayer* other = Layer_Create(room, 5, "m");
    CInstance* a = MakeInstance(100001, 0.0f);
    Layer_AddInstance(room, layer, a);
    a->m_instanceFlags &= ~INSTANCE_ON_LAYER; // a stale flag must not let the element be bound twice
    // With the flag cleared, the refusal has to come from the element that is already bound to
    // this instance. The counts below show that neither layer was changed by it.
    Layer_AddInstance(room, other, a);
    EXPECT_NE(Log().find("Attempting to add instance 100001 multiple times to a layer\n"), std::string::npos);
    EXPECT_EQ(other->m_elements.m_count, 0);
    EXPECT_EQ(layer->m_elements.m_count, 1);
}

// An element can wait on a layer with only an instance id, as happens when a room is loaded before
// its instances exist. When the instance is then added to a different layer, that waiting element
// moves there and is bound. It keeps its address and its id, and no second element is made.
TEST_F(LayerOperationsTest, AnUnboundElementOnAnotherLayerFollowsTheInstance)
{
    CRoomLayer* waiting = Layer_Create(room, 0, "waiting");
    CRoomLayer* chosen = Layer_Create(room, 10, "chosen");
    auto* e = static_cast<CLayerInstanceElement*>(Layer_NewElement(LAYER_ELEMENT_INSTANCE));
    e->m_instanceId = 100001;
    int32_t id = Layer_AddElement(room, waiting, e, false);
    CInstance* a = MakeInstance(100001, 0.0f);
    Layer_AddInstance(room, chosen, a);
    EXPECT_EQ(waiting->m_elements.m_count, 0);
    ASSERT_EQ(chosen->m_elements.m_count, 1);
    EXPECT_EQ(chosen->m_elements.m_first, e);
    EXPECT_EQ(e->m_instance, a);
    EXPECT_EQ(a->m_layer, chosen->m_id);
    EXPECT_EQ(Layer_FindElementById(room, id)->m_layer, chosen);
    Layer_RemoveInstance(room, a); // consistent: no integrity complaint
    EXPECT_EQ(Log().find("integrity"), std::string::npos);
    EXPECT_EQ(chosen->m_elements.m_count, 0);
}

TEST_F(LayerOperationsTest, LookupByNameAndIdWithTheElementCache)
{
    CRoomLayer* bg = Layer_Create(room, 0, "Background");
    // The unnamed layer makes the name search meet a null name, which must not match or stop it.
    Layer_Create(room, 0, nullptr);
    // The case of the letters does not matter, but the whole name must match: a name that is one
    // letter short finds nothing.
    EXPECT_EQ(Layer_FindByName(room, "background"), bg);
    EXPECT_EQ(Layer_FindByName(room, "backgroun"), nullptr);
    CLayerElement* e = Layer_NewElement(LAYER_ELEMENT_SPRITE);
    int32_t id = Layer_AddElement(room, bg, e, false);
    CRoomLayer* where = nullptr;
    EXPECT_EQ(Layer_FindElementById(room, id, &where), e);
    EXPECT_EQ(where, bg);
    // The lookup leaves the element it found in the room's cache. Removing the element has to
    // clear that entry, or the next lookup of the id could return an element that has gone back to
    // the pool.
    EXPECT_EQ(room->m_elementCache, e);
    Layer_RemoveElement(room, id, false, false);
    EXPECT_EQ(room->m_elementCache, nullptr);
    EXPECT_EQ(Layer_FindElementById(room, id), nullptr);
}

// Taking b off the layer first clears its flag and its layer id and leaves the instance alive.
// Destroying the layer then calls the destroy service for a alone, the one instance still on it.
TEST_F(LayerOperationsTest, DestroyingALayerDestroysItsInstancesButRemovingAnInstanceDoesNot)
{
    CRoomLayer* layer = Layer_Create(room, 0, "l");
    CInstance* a = MakeInstance(100001, 0.0f);
    CInstance* b = MakeInstance(100002, 0.0f);
    Layer_AddInstance(room, layer, a);
    Layer_AddInstance(room, layer, b);
    Layer_RemoveInstance(room, b);
    EXPECT_FALSE(b->Has(INSTANCE_ON_LAYER));
    EXPECT_EQ(b->m_layer, -1);
    EXPECT_TRUE(destroyed.empty());
    int32_t id = layer->m_id;
    Layer_Destroy(room, id);
    EXPECT_EQ(destroyed, (std::vector<int32_t>{100001}));
    EXPECT_EQ(Layer_FindById(room, id), nullptr);
    EXPECT_EQ(room->m_layers.m_count, 0);
    // Both lookup maps must be emptied along with the layer, as entries left behind would point at
    // released elements.
    EXPECT_EQ(room->m_elementMap.Count(), 0);
    EXPECT_EQ(room->m_instanceMap.Count(), 0);
}

// The third argument of Layer_RemoveElement decides whether an automatic layer goes together with
// its last element. With false the layer stays, empty, and can take new elements; with true it is
// destroyed.
TEST_F(LayerOperationsTest, RemovingTheLastElementOfAnAutomaticLayerDestroysItOnlyWhenAsked)
{
    CRoomLayer* autoLayer = Layer_CreateAuto(room, 7);
    int32_t a = Layer_AddElement(room, autoLayer, Layer_NewElement(LAYER_ELEMENT_SPRITE), false);
    int32_t b = Layer_AddElement(room, autoLayer, Layer_NewElement(LAYER_ELEMENT_SPRITE), false);
    int32_t id = autoLayer->m_id;
    Layer_RemoveElement(room, a, false, false);
    Layer_RemoveElement(room, b, false, false);
    EXPECT_EQ(Layer_FindById(room, id), autoLayer); // empty but kept
    int32_t c = Layer_AddElement(room, autoLayer, Layer_NewElement(LAYER_ELEMENT_SPRITE), false);
    Layer_RemoveElement(room, c, true, false);
    EXPECT_EQ(Layer_FindById(room, id), nullptr);
}

// With the last argument false, any layer at the depth will do, so the named one is used. With
// true, the named layer is passed over and an automatic one is made at the same depth. When it is
// false and no layer stands at the depth, the call returns -1.
TEST_F(LayerOperationsTest, AddElementAtDepthFindsOrMakesTheLayer)
{
    CRoomLayer* named = Layer_Create(room, 40, "n");
    int32_t id = Layer_AddElementAtDepth(room, 40, Layer_NewElement(LAYER_ELEMENT_SPRITE), false, false);
    EXPECT_EQ(Layer_FindElementById(room, id)->m_layer, named);
    id = Layer_AddElementAtDepth(room, 40, Layer_NewElement(LAYER_ELEMENT_SPRITE), false, true);
    CRoomLayer* made = Layer_FindElementById(room, id)->m_layer;
    EXPECT_NE(made, named);
    EXPECT_EQ(made->m_automatic, 1);
    CLayerElement* orphan = Layer_NewElement(LAYER_ELEMENT_SPRITE);
    EXPECT_EQ(Layer_AddElementAtDepth(room, 41, orphan, false, false), -1);
    // A refused element was not taken over by the room, so the caller still has it and must
    // release it.
    Layer_ReleaseElement(orphan);
    EXPECT_EQ(Layer_AddElement(nullptr, named, nullptr, false), -1);
}

// The request names a layer that does not hold the instance. It is logged and nothing else
// happens: the instance keeps its flag and stays on its real layer.
TEST_F(LayerOperationsTest, RemovingAnInstanceFromTheWrongLayerIsReported)
{
    CRoomLayer* layer = Layer_Create(room, 0, "l");
    CRoomLayer* other = Layer_Create(room, 1, "m");
    CInstance* a = MakeInstance(100001, 0.0f);
    Layer_AddInstance(room, layer, a);
    Layer_RemoveInstanceFromLayer(room, other, a);
    EXPECT_NE(Log().find("Layer system integrity compromised, instance 100001 not on layer " +
                         std::to_string(other->m_id) + "\n"),
              std::string::npos);
    EXPECT_TRUE(a->Has(INSTANCE_ON_LAYER));
    EXPECT_EQ(layer->m_elements.m_count, 1);
}

// With newerTool off, placing returns without making a layer or setting the flag; the fixture
// switches it on for the other tests.
TEST_F(LayerOperationsTest, RoomsWithoutLayersPlaceNothing)
{
    GeneralInfo_Mutable().newerTool = false;
    CInstance* a = MakeInstance(100001, 10.0f);
    Layer_PlaceInstance(room, a);
    EXPECT_EQ(room->m_layers.m_count, 0);
    EXPECT_FALSE(a->Has(INSTANCE_ON_LAYER));
}

} // namespace
