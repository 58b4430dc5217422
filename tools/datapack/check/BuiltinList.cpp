#include "datapack/check/BuiltinList.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "datapack/check/QuietOutput.h"
#include "library/LibraryServices.h"
#include "runner/RegisterBuiltins.h"
#include "runner/StartUp.h"
#include "script/BuiltinFunctions.h"

namespace datapack {

std::string BuiltinListText()
{
    std::vector<std::pair<std::string, int32_t>> rows;
    {
        QuietOutput quiet;
        Runner_InitModules();
        // The groups a game file written by datapack gets: its header names the newer tool and no store switch.
        Library_SetDataFlags(LibraryDataFlags{});
        Runner_RegisterBuiltins();
        for (int32_t i = 0; i < Code_Function_Count(); ++i) {
            const BuiltinFunctionDef* def = Code_Function_Entry(i);
            if (def != nullptr && def->name[0] != '\0') rows.emplace_back(def->name, def->argumentCount);
        }
        Runner_FreeModules();
    }
    std::sort(rows.begin(), rows.end());
    // A name registered twice is called by its first registration; the list names it once.
    rows.erase(std::unique(rows.begin(), rows.end(),
                           [](const auto& a, const auto& b) { return a.first == b.first; }),
               rows.end());
    std::string text = "# The runner's built-in functions: the name, then the fewest arguments a call passes (-1: any\n"
                       "# number). A call with fewer is a run-time error (\"<name>() - wrong number of\n"
                       "# arguments\"); more are passed on, and the built-in decides.\n";
    for (const auto& [name, count] : rows)
        text += name + " " + std::to_string(count) + "\n";
    return text;
}

} // namespace datapack
