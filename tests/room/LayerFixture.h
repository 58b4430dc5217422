// Fixture of the layer tests: a current room (Run_Room) whose layers the tests fill, tilesets and sprite frame
// counts installed as the layer services, rooms that carry layers, and the debug console captured in a file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/CInstance.h"
#include "core/Console.h"
#include "datafile/GeneralInfo.h"
#include "room/LayerDrawing.h"
#include "room/LayerServices.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "room/RoomTable.h"
#include "support/InstanceFixture.h"

class LayerFixture : public InstanceFixture
{
protected:
    CRoomLayers* room = nullptr; // the current room's layers
    CRoom* currentRoom = nullptr;
    std::map<int32_t, LayerTilesetInfo> tilesets;
    std::map<int32_t, int32_t> spriteFrames;
    std::vector<int32_t> destroyed; // ids given to the destroy service, in order
    std::string logPath;

    static LayerFixture*& Current()
    {
        static LayerFixture* current = nullptr;
        return current;
    }

    void SetUp() override
    {
        InstanceFixture::SetUp();
        Current() = this;
        GeneralInfo_Mutable().newerTool = true;
        Layer_Init();
        NextRoom();
        char pattern[] = "/tmp/layer-log-XXXXXX";
        int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        logPath = pattern;
        Console_SetDebugOutputFile(logPath.c_str());
        LayerServices s;
        s.destroyInstance = [](CInstance* instance) {
            Current()->destroyed.push_back(instance->m_id);
            instance->m_instanceFlags |= INSTANCE_DOOMED;
        };
        s.spriteFrameCount = [](int32_t sprite) {
            auto it = Current()->spriteFrames.find(sprite);
            return it == Current()->spriteFrames.end() ? 0 : it->second;
        };
        s.tileset = [](int32_t index, LayerTilesetInfo* out) {
            auto it = Current()->tilesets.find(index);
            if (it == Current()->tilesets.end()) return false;
            *out = it->second;
            return true;
        };
        Layer_SetServices(&s);
        Layer_SetTargetRoom(-1);
    }

    void TearDown() override
    {
        delete currentRoom;
        currentRoom = nullptr;
        room = nullptr;
        Run_Room = nullptr;
        Room_Free(); // the templates a test added
        Layer_SetServices(nullptr);
        Layer_SetTargetRoom(-1);
        Console_SetDebugOutputFile(nullptr);
        std::remove(logPath.c_str());
        GeneralInfo_Mutable().newerTool = false;
        Current() = nullptr;
        Layer_ReleaseScriptInstance(); // the heap it lives in goes next
        InstanceFixture::TearDown();
    }

    // A new empty current room in place of the one before (which goes with its layers).
    void NextRoom()
    {
        delete currentRoom;
        currentRoom = new CRoom();
        Run_Room = currentRoom;
        room = &currentRoom->m_layers;
    }

    // An instance in the instance-id map at a depth.
    CInstance* MakeInstance(int32_t id, float depth, int32_t objectIndex = 0)
    {
        CInstance* instance = Make(0.0f, 0.0f, objectIndex, id);
        instance->m_depth = depth;
        CInstance_IdMapAdd(instance);
        return instance;
    }

    // Marks an instance deactivated as the room lists see it.
    static void Deactivate(CInstance* instance)
    {
        instance->m_instanceFlags |= INSTANCE_DEACTIVATED | INSTANCE_DEACTIVATED_APPLIED;
    }

    // The layers of a room from first to last, as (depth, automatic, id).
    static std::vector<std::vector<int32_t>> LayerTable(CRoomLayers* r)
    {
        std::vector<std::vector<int32_t>> out;
        for (CRoomLayer* l = r->m_layers.m_first; l != nullptr; l = l->m_next)
            out.push_back({l->m_depth, l->m_automatic, l->m_id});
        return out;
    }

    static std::vector<CLayerElement*> Elements(CRoomLayer* layer)
    {
        std::vector<CLayerElement*> out;
        for (CLayerElement* e = layer->m_elements.m_first; e != nullptr; e = e->m_next)
            out.push_back(e);
        return out;
    }

    std::string Log()
    {
        std::ifstream in(logPath, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};
