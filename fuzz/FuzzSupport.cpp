#include "FuzzSupport.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/CInstance.h"
#include "core/GCCollect.h"
#include "core/GCHeap.h"
#include "core/ZBObjectBase.h"
#include "io/Folders.h"
#include "script/StackTrace.h"
#include "script/VariableNames.h"
#include "support/HeapReset.h"

const std::string& Fuzz_Setup()
{
    static std::string folder;
    if (!folder.empty()) return folder;
    char pattern[] = "/tmp/tavrine-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) {
        std::perror("fuzz: working folder");
        std::abort();
    }
    folder = pattern;
    // The folder goes when the run ends (a run stopped by a finding keeps it).
    std::atexit([] { DeleteDirectoryRecursive(folder); });
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    setenv("HOME", folder.c_str(), 1);
    setenv("TAVRINE_NO_DIALOGS", "1", 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The runner's log goes to the standard output; the fuzzer reports on the standard error.
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        ::close(null);
    }
    return folder;
}

std::string Fuzz_Text(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    return text.c_str(); // up to the first NUL, as a C string reader sees it
}

std::string Fuzz_WriteFile(const char* name, const uint8_t* data, size_t size)
{
    std::string path = Fuzz_Setup() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::perror("fuzz: input file");
        std::abort();
    }
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

void Fuzz_ResetHeap()
{
    if (GC_GetGlobalObject() != nullptr) GC_DropGlobalObjects();
    HeapReset_Start();
    CInstance_ResetPrototype();
    GC_BeginGameLoad(0);
    GC_EndGameLoad();
}
