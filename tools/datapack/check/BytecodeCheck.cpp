#include "datapack/check/BytecodeCheck.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "core/CommandLine.h"
#include "runner/GameData.h"
#include "runner/StartUp.h"

namespace datapack {

namespace {

// The runner's log goes to the standard output, which is the command's own: it goes nowhere for the check.
class QuietOutput
{
public:
    QuietOutput()
    {
        std::fflush(stdout);
        m_saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            close(null);
        }
    }
    ~QuietOutput()
    {
        std::fflush(stdout);
        if (m_saved >= 0) {
            dup2(m_saved, 1);
            close(m_saved);
        }
    }
    QuietOutput(const QuietOutput&) = delete;
    QuietOutput& operator=(const QuietOutput&) = delete;

private:
    int m_saved = -1;
};

} // namespace

BytecodeCheck CheckBytecodeFile(const std::string& dataFile)
{
    BytecodeCheck result;
    QuietOutput quiet;
    g_CommandLine.headless = true;
    g_CommandLine.gameFile = std::filesystem::absolute(dataFile).string();
    GameData_ClearLoadError();
    // The module start installs what the walk looks names up in (built-in variables, the string table).
    std::string failed;
    bool ok = Runner_InitModules() && RunnerLoadGame(failed);
    const std::vector<uint8_t>& image = g_LoadedGame.image;
    ok = ok && LoadGameHeader(image.data(), static_cast<uint32_t>(image.size())) &&
         ProcessChunks(image.data(), static_cast<uint32_t>(image.size()));
    result.loaded = ok;
    result.error = ok ? std::string() : GameData_LastError();
    if (!ok && result.error.empty()) result.error = "the runner cannot load " + dataFile;
    const BytecodeRefusal& refusal = GameData_LastBytecodeRefusal();
    if (!ok) {
        result.codeIndex = refusal.codeIndex;
        result.sourceLine = refusal.sourceLine;
    }
    Runner_FreeModules();
    Runner_FreeGameData();
    return result;
}

} // namespace datapack
