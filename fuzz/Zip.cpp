// Zip archives as zip_unzip opens them: the archive in the save area, every entry extracted into a folder of the
// save area (names that would leave it refused), with limits small enough that an archive whose entries claim or
// unpack to more than they hold is refused quickly. The folder goes again after each input.
#include "FuzzSupport.h"
#include "io/Folders.h"
#include "io/Zip.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_SaveArea();
    ZipLimits& limits = Zip_Limits();
    limits.maxTotalBytes = uint64_t(8) << 20;
    limits.maxRatio = 100;
    limits.maxEntries = 512;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& area = Fuzz_SaveArea();
    std::string archive = area + "input.zip";
    if (FILE* f = std::fopen(archive.c_str(), "wb")) {
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    (void)Zip_Unzip("input.zip", "unzipped");
    DeleteDirectoryRecursive(area + "unzipped");
    std::remove(archive.c_str());
    return 0;
}
