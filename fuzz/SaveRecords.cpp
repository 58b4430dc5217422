// The records of a saved game: an instance's record, the globals and the saved state of a room (with its layers,
// views and instances). The first byte picks the record (and, for a room, whether it is the current room); the
// rest is the saved data.
#include "FuzzSupport.h"
#include "core/CInstance.h"
#include "core/ValueSave.h"
#include "core/VariableNames.h"
#include "datafile/GeneralInfo.h"
#include "room/LayerDrawing.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "room/RoomSaveState.h"
#include "script/CompiledGame.h"
#include "script/GlobalVariables.h"

#include <memory>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    Fuzz_ResetHeap();
    GeneralInfo_Reset();
    Layer_Init();
    CValueByteBuffer buffer(data + 1, size - 1);
    Fuzz_Refusable([&] {
        switch (data[0] % 4) {
        case 0: {
            CInstance* instance = new CInstance(0.0f, 0.0f, 100001, -1, true);
            instance->LoadFromBuffer(&buffer, false);
            break;
        }
        case 1:
            Code_SetVariableCounts(4, 4);
            Variable_LoadGlobals(&buffer);
            break;
        default: {
            auto room = std::make_unique<CRoom>();
            Room_ReadSaveState(room.get(), &buffer, (data[0] & 1) != 0);
            break;
        }
        }
    });
    Layer_ReleaseScriptInstance();
    Code_SetVariableCounts(0, 0);
    Fuzz_ResetHeap();
    return 0;
}
