#include "datapack/check/BytecodeCheck.h"

#include <cstdio>
#include <filesystem>

#include "core/CommandLine.h"
#include "datapack/check/QuietOutput.h"
#include "runner/GameData.h"
#include "runner/StartUp.h"
#include "script/BuiltinFunctions.h"

namespace datapack {

BytecodeCheck CheckBytecodeFile(const std::string& dataFile, const std::vector<std::string>& calledNames)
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
        result.offset = refusal.offset;
        result.sourceLine = refusal.sourceLine;
        // The scripts are read before the function references, so a script's name is found here too.
        for (const std::string& name : calledNames) {
            int32_t id = -1;
            if (!Code_Function_Find(name.c_str(), &id)) {
                result.missingFunction = name;
                break;
            }
        }
    }
    Runner_FreeModules();
    Runner_FreeGameData();
    return result;
}

} // namespace datapack
