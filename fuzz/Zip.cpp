// Zip archives: every entry extracted into a folder of the working folder (names that would leave it refused),
// which is removed again after each input.
#include "io/Zip.h"
#include "FuzzSupport.h"
#include "io/Folders.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string archive = Fuzz_WriteFile("input.zip", data, size);
    std::string destination = Fuzz_Setup() + "/unzipped";
    (void)Zip_ExtractAll(archive, destination);
    DeleteDirectoryRecursive(destination);
    return 0;
}
