// The value save format: values read one after another until the data ends or a value is refused; each value
// read is written back out.
#include "FuzzSupport.h"
#include "core/ValueSave.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_ResetHeap();
    CValueByteBuffer buffer(data, size);
    Fuzz_Refusable([&] {
        while (buffer.Remaining() > 0) {
            RValue value = RValue_MakeUndefined();
            if (!RValue_ReadFromBuffer(&value, &buffer)) break;
            CValueByteBuffer out;
            RValue_WriteToBuffer(&value, &out);
            RValue_Free(&value);
        }
    });
    Fuzz_ResetHeap();
    return 0;
}
