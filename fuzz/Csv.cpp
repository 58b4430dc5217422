// Comma-separated texts into grids of strings (quoted fields, doubled quotes, every line end).
#include "FuzzSupport.h"
#include "io/Csv.h"
#include "library/DsTables.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_ResetHeap();
    Fuzz_Refusable([&] { (void)Support_CSVToGrid(reinterpret_cast<const char*>(data), size); });
    DS_FreeAll();
    Fuzz_ResetHeap();
    return 0;
}
