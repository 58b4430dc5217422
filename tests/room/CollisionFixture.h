// Fixture of the collision tests: real object types with native event routines, the collision tree installed as
// the instance services' tree, fake sprites (square boxes), and a room whose instances are created directly.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/CInstance.h"
#include "core/RunTimeError.h"
#include "library/DsList.h"
#include "library/DsTables.h"
#include "room/CollisionTree.h"
#include "room/EventDispatch.h"
#include "room/EventLists.h"
#include "room/ObjectEvent.h"
#include "room/ObjectTypes.h"
#include "room/Room.h"
#include "runner/GameBuiltins.h"
#include "script/BuiltinFunctions.h"
#include "script/CodeTable.h"
#include "support/InstanceFixture.h"

inline RValue R(double v)
{
    return RValue_MakeReal(v);
}

// Registers the built-in tables of the group that exist, so tests call them through the registry.
inline void CollisionFixture_RegisterBuiltins()
{
    Code_Function_Free();
    for (auto table : {InstanceBuiltins_Table, CollisionBuiltins_Table, MotionBuiltins_Table,
                       MotionPlanningBuiltins_Table}) {
        size_t n = 0;
        const BuiltinTableEntry* entries = table(&n);
        Code_Function_AddTable(entries, n);
    }
}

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
        Room_LastInstanceId = 100000;
        Room_RemovalCount = 0;
        // Sprite 0: a 16 x 16 box with its origin at the top left; sprite 1: 8 x 8.
        world.AddSprite(0, 16, 16, 0, 0);
        world.AddSprite(1, 8, 8, 0, 0);
        CollisionFixture_RegisterBuiltins();
    }
    void TearDown() override
    {
        DS_FreeAll();
        Code_Function_Free();
        // The lists hold instances: empty them before the heap fixture deletes the instances.
        CollisionTree_Reset();
        room.DestroyActiveInstances();
        room.DestroyDeactivatedInstances();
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

    // Creates an instance in the room: active list, type lists, id map, collision tree.
    CInstance* Spawn(float x, float y, int32_t objectIndex, float depth = 0.0f)
    {
        CInstance* instance = room.CreateInstance(x, y, depth, objectIndex);
        instances.push_back(instance);
        return instance;
    }

    RValue CallValue(const std::string& name, std::vector<RValue> args, CInstance* self = nullptr,
                     CInstance* other = nullptr)
    {
        int32_t index = -1;
        EXPECT_TRUE(Code_Function_Find(name.c_str(), &index)) << name;
        std::vector<RValue*> pointers;
        for (RValue& a : args)
            pointers.push_back(&a);
        RValue result = RValue_MakeUndefined();
        VM_CallBuiltin(self, other, &result, static_cast<int32_t>(args.size()), index, pointers.data());
        return result;
    }
    // The real payload of the result (ids, counts, truth values).
    double Call(const std::string& name, std::vector<RValue> args, CInstance* self = nullptr,
                CInstance* other = nullptr)
    {
        return CallValue(name, std::move(args), self, other).real;
    }

    int32_t NewList()
    {
        int32_t index = DsList_AllocIndex();
        DS_ListTable().Set(index, new CDS_List());
        return index;
    }
    std::vector<double> ListValues(int32_t index)
    {
        std::vector<double> out;
        CDS_List* list = DsList_Get(index);
        for (int32_t i = 0; i < list->Size(); ++i)
            out.push_back(list->Get(i)->real);
        return out;
    }

    CRoom room;
    std::vector<std::unique_ptr<CObjectEvent>> records;
    std::vector<CInstance*> instances;
};
