// The data-structure texts (ds_*_read): lists, stacks, queues, priority queues, grids and maps, every version of
// the hex form, the legacy flag, and the colon form of maps. The first byte picks the kind (low three bits) and
// the legacy flag (bit 3); the rest is the text. What was read is written back out.
#include "FuzzSupport.h"
#include "core/MemoryManager.h"
#include "library/DsGrid.h"
#include "library/DsList.h"
#include "library/DsMap.h"
#include "library/DsPriority.h"
#include "library/DsQueue.h"
#include "library/DsStack.h"

namespace {

void Written(char* text)
{
    if (text != nullptr) MM_FREE(text);
}

template <typename T> void ReadAndWrite(T& container, const char* text, bool legacy)
{
    if (container.ReadText(text, legacy)) Written(container.WriteText());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    std::string text = Fuzz_Text(data + 1, size - 1);
    bool legacy = (data[0] & 8) != 0;
    Fuzz_ResetHeap();
    Fuzz_Refusable([&] {
        switch (data[0] & 7) {
        case 0: {
            CDS_List list;
            ReadAndWrite(list, text.c_str(), legacy);
            break;
        }
        case 1: {
            CDS_Stack stack;
            ReadAndWrite(stack, text.c_str(), legacy);
            break;
        }
        case 2: {
            CDS_Queue queue;
            ReadAndWrite(queue, text.c_str(), legacy);
            break;
        }
        case 3: {
            CDS_Priority priority;
            ReadAndWrite(priority, text.c_str(), legacy);
            break;
        }
        case 4: {
            CDS_Grid grid(1, 1);
            ReadAndWrite(grid, text.c_str(), legacy);
            break;
        }
        default: {
            CDS_Map map;
            if (map.ReadText(text.c_str())) Written(map.WriteText());
            break;
        }
        }
    });
    Fuzz_ResetHeap();
    return 0;
}
