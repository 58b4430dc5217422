// Test fixture for instances: the collector heap of HeapFixture plus a small table of sprites and object types
// installed as the instance services, and a record of collision-tree calls.
#pragma once

#include <map>
#include <vector>

#include "core/CInstance.h"
#include "core/InstanceServices.h"
#include "support/HeapFixture.h"

struct FakeInstanceWorld
{
    std::map<int32_t, InstanceSpriteInfo> sprites;
    std::map<int32_t, InstanceObjectTypeInfo> types;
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
