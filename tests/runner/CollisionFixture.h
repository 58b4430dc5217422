// Fixture of the collision tests: real object types with native event routines, the collision tree installed as
// the instance services' tree, fake sprites (square boxes), and a room whose instances are created directly.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "core/CInstance.h"
#include "room/Room.h"
#include "runner/CollisionTree.h"
#include "runner/EventDispatch.h"
#include "runner/EventLists.h"
#include "runner/ObjectTypes.h"
#include "script/CodeTable.h"
#include "script/RunTimeError.h"
#include "sequence/ObjectEvent.h"
#include "support/InstanceFixture.h"

class CollisionFixture : public InstanceFixture
{
protected:
    void SetUp() override
    {
        InstanceFixture::SetUp();
        Object_Init();
        CollisionTree_InstallServices();
        CollisionTree_Reset();
        g_CollisionAllTypesInTree = false;
        room.m_width = 640;
        room.m_height = 480;
        Run_Room = &room;
        RoomChangeCode = -1;
        VM_SetErrorNoted(false);
        // Sprite 0: a 16 x 16 box with its origin at the top left; sprite 1: 8 x 8.
        world.AddSprite(0, 16, 16, 0, 0);
        world.AddSprite(1, 8, 8, 0, 0);
    }
    void TearDown() override
    {
        // The lists hold instances: empty them before the heap fixture deletes the instances.
        CollisionTree_Reset();
        for (CInstance* instance : instances)
            CInstance_IdMapRemove(instance);
        Run_Room = nullptr;
        RoomChangeCode = -1;
        Object_Free();
        records.clear();
        VM_SetErrorNoted(false);
        InstanceFixture::TearDown();
    }

    // A type with native event routines; flags are or-ed into the type's flags.
    int32_t AddType(std::vector<std::pair<std::pair<int32_t, int32_t>, CompiledEventRoutine>> events,
                    int32_t sprite = 0, uint32_t flags = 0, int32_t parent = -1)
    {
        int32_t index = Object_Add();
        CObjectDef* def = Object_FindByIndex(index);
        def->m_spriteIndex = sprite;
        def->m_flags |= flags;
        for (auto& [key, routine] : events) {
            auto record = std::make_unique<CObjectEvent>();
            record->m_ownerIndex = index;
            record->m_code = new CCode(0, CODE_KIND_CODE);
            record->m_code->m_eventRoutine = routine;
            def->m_events.Insert(Event_MakeKey(key.first, key.second), record.get());
            records.push_back(std::move(record));
        }
        if (parent >= 0) {
            EXPECT_TRUE(Object_SetParent(index, parent));
        }
        Object_RebuildEventLists();
        return index;
    }

    // Creates an instance as the room does: type lists, id map, collision tree.
    CInstance* Spawn(float x, float y, int32_t objectIndex)
    {
        auto* instance = new CInstance(x, y, nextId++, objectIndex, true);
        CInstance_IdMapAdd(instance);
        CollisionTree_AddInstance(instance);
        instances.push_back(instance);
        return instance;
    }

    CRoom room;
    std::vector<std::unique_ptr<CObjectEvent>> records;
    std::vector<CInstance*> instances;
    int32_t nextId = 100001;
};
