// One event of compiled code: the code entry it runs and the object type whose data defined it. Object types
// and timelines share these records; an inherited event is the very record of the ancestor.
#pragma once

#include <cstdint>

class CCode;
class CInstance;

class CObjectEvent {
public:
    CObjectEvent() = default;
    ~CObjectEvent();
    CObjectEvent(const CObjectEvent&) = delete;
    CObjectEvent& operator=(const CObjectEvent&) = delete;

    // Reads an action list at an absolute offset of the game data image: a u32 action count followed by the
    // u32 offsets of the action records. Only the first action is used: the u32 at byte 32 of its record is a
    // code index, which becomes the event's code. False when the list or the record lies outside the image.
    bool Load(uint32_t actionListOffset);

    // Runs the event's code with self and other; false when the code reported an error. Without code: true.
    // While the code runs, argument_relative reports the event's relative flag (the flag of the event around it
    // afterwards, also when the code raises an error).
    bool Execute(CInstance* self, CInstance* other);

    CCode* m_code = nullptr;
    int32_t m_ownerIndex = -1;
    int32_t m_codeIndex = -1; // the code index read from the action, -1 when the list was empty
    // The relative flag of the action. The action records of the data file carry none that is read: it is set by
    // the code that makes the event.
    bool m_relative = false;
};
