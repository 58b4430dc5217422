// Writer of the OBJT chunk (object types and their events).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "datapack/FormWriter.h"

namespace datapack {

struct ObjectEvent
{
    int32_t number = 0;
    int32_t codeIndex = -1; // -1: an event with no actions
};

struct ObjectType
{
    bool present = true; // false leaves a hole (offset 0) at this index
    std::string name;
    uint32_t sprite = 0xFFFFFFFFu; // the stored value, bit 31 included
    bool visible = true;
    bool solid = false;
    int32_t depth = 0;
    bool persistent = false;
    int32_t parent = -1;
    int32_t mask = -1;
    // Physics block (bytecode version 6 and up; friction, awake and kinematic from version 9).
    bool usesPhysics = false;
    bool sensor = false;
    int32_t shape = 1;
    float density = 0.5f;
    float restitution = 0.1f;
    int32_t collisionGroup = 0;
    float linearDamping = 0.1f;
    float angularDamping = 0.1f;
    float friction = 0.2f;
    bool awake = true;
    bool kinematic = false;
    std::vector<std::pair<float, float>> points;
    // events[type] lists the events of that event type.
    std::vector<std::vector<ObjectEvent>> events;
};

void WriteOBJT(FormWriter& form, const std::vector<ObjectType>& types, uint32_t bytecodeVersion);

} // namespace datapack
