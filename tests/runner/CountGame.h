// The count game's data file: one room with one obj_counter whose Step event is the code entry
// "qil_Object_obj_counter_Step_0" (supplied as compiled code by the test or by the count program).
#pragma once

#include <cstdint>
#include <vector>

#include "datapack/ObjectChunks.h"
#include "datapack/RoomChunks.h"
#include "datapack/RunnerChunks.h"
#include "datapack/ScriptChunks.h"
#include "room/EventDispatch.h"

inline std::vector<uint8_t> CountGameData()
{
    datapack::FormWriter form;
    datapack::Gen8 gen8;
    gen8.projectName = "Count";
    gen8.majorToolVersion = 1;
    gen8.roomOrder = {0};
    datapack::WriteGEN8(form, gen8);
    datapack::WriteOPTN(form, datapack::Options{});
    datapack::ObjectType counter;
    counter.name = "obj_counter";
    counter.events.resize(15);
    counter.events[EVENT_STEP].push_back(datapack::ObjectEvent{0, 0});
    datapack::WriteOBJT(form, {counter}, gen8.bytecodeVersion);
    datapack::Room room;
    room.name = "room_count";
    room.speed = 1000; // frames are paced on the real clock
    room.instances.push_back(datapack::RoomInstance{});
    datapack::WriteROOM(form, {room});
    datapack::WriteCODE(form, {"qil_Object_obj_counter_Step_0"});
    datapack::WriteCodeIndexList(form, "QMEN", {});
    return form.Build();
}
