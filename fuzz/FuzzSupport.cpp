/*
 * Prepares the process the fuzz targets run in and brings the runner back to its start around an
 * input. Fuzz_Setup moves the process into a private folder, and the functions here that need that
 * folder call it themselves. The folder, the window and the save area are each kept in a static
 * that also marks the work as done, so repeated calls return early. Failing to make one of them
 * aborts the process.
 */
#include "FuzzSupport.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/CInstance.h"
#include "core/GCCollect.h"
#include "core/GCHeap.h"
#include "core/StackTrace.h"
#include "core/VariableNames.h"
#include "core/WindowMessages.h"
#include "core/ZBObjectBase.h"
#include "datafile/GeneralInfo.h"
#include "graphics/SpriteTable.h"
#include "io/Folders.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/window/HeadlessWindow.h"
#include "render/GRDevice.h"
#include "render/RenderLog.h"
#include "render/TextureTable.h"
#include "runner/GameData.h"
#include "runner/StartUp.h"
#include "support/HeapReset.h"
#include "support/RunnerReset.h"

const std::string& Fuzz_Setup()
{
    static std::string folder;
    if (!folder.empty()) return folder;
    // A writable array, because mkdtemp puts the chosen name into it.
    char pattern[] = "/tmp/tavrine-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) {
        std::perror("fuzz: working folder");
        std::abort();
    }
    // The static string was constructed before the exit handler is registered, so it is destroyed
    // only after the handler has used it.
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
    // Without /dev/null the log simply stays on the standard output.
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
    // The check allows a call when there is no global object yet.
    if (GC_GetGlobalObject() != nullptr) GC_DropGlobalObjects();
    HeapReset_Start();
    CInstance_ResetPrototype();
    GC_BeginGameLoad(0);
    GC_EndGameLoad();
}

void Fuzz_ReadGameImage(const uint8_t* data, size_t size,
                        const std::function<void(const uint8_t* image, uint32_t length)>& read)
{
    if (size > 0xFFFFFFFFu) return;
    RunnerReset_All();
    // The readers work on the loaded game's own copy, not on the fuzzer's buffer.
    g_LoadedGame.image.assign(data, data + size);
    const std::vector<uint8_t>& image = g_LoadedGame.image;
    Fuzz_Refusable([&] { read(image.data(), static_cast<uint32_t>(size)); });
    // Reached after a refusal too, so what a reader built before its script error is also freed,
    // ahead of the state reset.
    Runner_FreeModules();
    RunnerReset_All();
}

void Fuzz_StartGraphics()
{
    static std::unique_ptr<platform::window::HeadlessWindow> window;
    if (window) return;
    Render_SetLogSink([](const char*) {});
    WindowMessages_SetBox([](const char*) {});
    // The factory has to be in place before GR_D3D_Init brings up the device.
    platform::gfx::SetDeviceFactory(platform::gfx::CreateRecordingDevice);
    platform::window::WindowDesc desc;
    desc.width = 64;
    desc.height = 48;
    window = platform::window::CreateHeadlessWindow(desc);
    GR_SetFrameTargetSize(64, 48);
    if (!GR_D3D_Init(window.get(), 64, 48, 0)) {
        std::fprintf(stderr, "fuzz: the recording device did not start\n");
        std::abort();
    }
    Start_Frame();
    // The texture table's entries go before the table itself at exit (its vector is destroyed with the other
    // statics, before the leak check would find the entries still live).
    std::atexit([] {
        Sprite_FreeAll();
        Texture_FreeAll();
    });
}

int32_t Fuzz_LiveTextures()
{
    int32_t live = 0;
    for (int32_t i = 0; i < Texture_Count(); ++i)
        live += Texture_IsValid(i);
    return live;
}

const std::string& Fuzz_SaveArea()
{
    static std::string area;
    if (!area.empty()) return area;
    // The order matters: the save path depends on the data home that Fuzz_Setup sets and on the
    // project name, so both must be in place before the path is reset and read.
    Fuzz_Setup();
    GeneralInfo_Mutable().projectName = "Fuzz";
    SavePrePend_Reset();
    area = GetSavePrePend();
    if (area.empty() || !CreateDirectoryRecursive(area)) {
        std::fprintf(stderr, "fuzz: no save area\n");
        std::abort();
    }
    if (area.back() != '/') area += '/';
    return area;
}

void Fuzz_EndPass(int code)
{
    // This is not a ZBQILException, so Fuzz_Refusable lets it through; thrown inside
    // Fuzz_ReadGameImage's `read` and not caught there, it would skip the freeing and the final
    // reset.
    throw FuzzPassEnded{code};
}
