/*
 * Turns an action list of the data image into a runnable code object and runs it. Load checks an
 * offset before it reads there and builds the code that Execute later runs. An event whose list
 * was empty has no code and counts as a success.
 */
#include "room/ObjectEvent.h"

#include "core/CInstance.h"
#include "core/RValue.h"
#include "datafile/ChunkReading.h"
#include "room/InstanceVariables.h"
#include "script/CodeTable.h"

CObjectEvent::~CObjectEvent()
{
    delete m_code;
}

bool CObjectEvent::Load(uint32_t actionListOffset)
{
    if (!GameData_RangeValid(actionListOffset, 4)) return false;
    const uint8_t* image = GameData_Image();
    uint32_t count = GameData_U32(image + actionListOffset);
    if (count == 0) return true;
    if (!GameData_RangeValid(actionListOffset + 4ull, 4)) return false;
    uint32_t action = GameData_U32(image + actionListOffset + 4);
    // The index is the u32 at bytes 32 to 35, so the record must span 36 bytes.
    if (!GameData_RangeValid(action, 36)) return false;
    m_codeIndex = static_cast<int32_t>(GameData_U32(image + action + 32));
    delete m_code;
    m_code = new CCode(m_codeIndex, CODE_KIND_CODE);
    return true;
}

bool CObjectEvent::Execute(CInstance* self, CInstance* other)
{
    if (m_code == nullptr) return true;
    struct RelativeScope
    {
        explicit RelativeScope(bool relative) : previous(InstanceVariables_SetArgumentRelative(relative)) {}
        ~RelativeScope() { InstanceVariables_SetArgumentRelative(previous); }
        bool previous;
    } relative(m_relative);
    RValue result = RValue_MakeUndefined();
    bool ok = Code_ExecuteChecked(self, other, m_code, &result, 0);
    RValue_Free(&result);
    return ok;
}
