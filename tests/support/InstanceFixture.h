// Test fixture for instances: the collector heap of HeapFixture plus a small table of sprites and object types
// installed as the instance services, and a record of collision-tree calls.
#pragma once

#include <array>
#include <map>
#include <utility>
#include <vector>

#include "core/CInstance.h"
#include "core/InstanceServices.h"
#include "support/HeapFixture.h"

struct FakeInstanceWorld
{
    std::map<int32_t, InstanceSpriteInfo> sprites;
    std::map<int32_t, InstanceObjectTypeInfo> types;
    // The scaled nine-slice box each sprite answers (relative to the origin, inclusive), and the scales asked for.
    std::map<int32_t, std::array<int32_t, 4>> nineSliceBoxes;
    std::vector<std::pair<float, float>> nineSliceScales;
    std::vector<CInstance*> treeQueued;
    std::vector<CInstance*> treeRemoved;
    int preciseCalls = 0;
    bool preciseResult = true;
    PreciseShapeQuery lastQuery{};

    static FakeInstanceWorld*& Current()
    {
        static FakeInstanceWorld* current = nullptr;
        return current;
    }

    void Install()
    {
        Current() = this;
        InstanceServices s;
        s.getSprite = [](int32_t index, InstanceSpriteInfo* out) {
            auto it = Current()->sprites.find(index);
            if (it == Current()->sprites.end()) return false;
            *out = it->second;
            return true;
        };
        s.getObjectType = [](int32_t index, InstanceObjectTypeInfo* out) {
            auto it = Current()->types.find(index);
            if (it == Current()->types.end()) return false;
            *out = it->second;
            return true;
        };
        s.scaledBBox = [](int32_t index, float xscale, float yscale, int32_t* l, int32_t* t, int32_t* r, int32_t* b) {
            Current()->nineSliceScales.emplace_back(xscale, yscale);
            auto it = Current()->nineSliceBoxes.find(index);
            std::array<int32_t, 4> box = it != Current()->nineSliceBoxes.end() ? it->second : std::array<int32_t, 4>{};
            *l = box[0];
            *t = box[1];
            *r = box[2];
            *b = box[3];
        };
        s.treeQueueUpdate = [](CInstance* i) { Current()->treeQueued.push_back(i); };
        s.treeRemove = [](CInstance* i) { Current()->treeRemoved.push_back(i); };
        s.preciseShape = [](const PreciseShapeQuery& q) {
            ++Current()->preciseCalls;
            Current()->lastQuery = q;
            return Current()->preciseResult;
        };
        s.preciseInstances = [](const PreciseInstanceSide&, const PreciseInstanceSide&) {
            ++Current()->preciseCalls;
            return Current()->preciseResult;
        };
        Instance_SetServices(&s);
    }

    // A sprite whose collision box covers the frame w x h with origin (ox, oy).
    void AddSprite(int32_t index, int32_t w, int32_t h, int32_t ox, int32_t oy, bool precise = false,
                   bool rotated = false, int32_t frames = 1)
    {
        InstanceSpriteInfo info;
        info.frameCount = frames;
        info.width = w;
        info.height = h;
        info.originX = ox;
        info.originY = oy;
        info.bboxLeft = 0;
        info.bboxTop = 0;
        info.bboxRight = w - 1;
        info.bboxBottom = h - 1;
        info.precise = precise;
        info.rotated = rotated;
        sprites[index] = info;
    }

    // Gives a sprite nine-slice data whose scaled box is (l, t, r, b) whatever the scales; enabled or not.
    void SetNineSlice(int32_t index, int32_t l, int32_t t, int32_t r, int32_t b, bool enabled = true)
    {
        nineSliceBoxes[index] = {l, t, r, b};
        sprites[index].nineSliceEnabled = enabled;
    }
};

class InstanceFixture : public HeapFixture
{
protected:
    FakeInstanceWorld world;

    void SetUp() override
    {
        HeapFixture::SetUp();
        CInstance_ResetPrototype();
        Instance_ClearPendingLists();
        world.Install();
    }
    void TearDown() override
    {
        Instance_ClearPendingLists();
        Instance_SetServices(nullptr);
        FakeInstanceWorld::Current() = nullptr;
        HeapFixture::TearDown();
        CInstance_ResetPrototype();
    }

    CInstance* Make(float x = 0.0f, float y = 0.0f, int32_t objectIndex = -1, int32_t id = 100001)
    {
        return new CInstance(x, y, id, objectIndex, true);
    }
};
