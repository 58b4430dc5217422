// The check `datapack bytecode` runs over the files it wrote: the runner's own load of the data file (the header
// pass, the chunk walk with the reference chains, and the verification walk over every code entry), with the
// debug file beside it, so that a program the runner would refuse is refused when it is made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace datapack {

struct BytecodeCheck
{
    bool loaded = false;
    std::string error;      // the load's refusal
    int32_t codeIndex = -1; // the refused code entry, when the verification walk refused one
    int32_t offset = -1;    // the byte offset of the refused instruction in that entry's code
    int32_t sourceLine = 0; // its line (as the entry's source numbers them) holding the refused instruction, or 0
    std::string missingFunction; // the first of the called names that the load found no function for, if any
};

// `calledNames`: the functions the code names; after a refused load the first that names neither a built-in nor
// a script of the game is given back.
BytecodeCheck CheckBytecodeFile(const std::string& dataFile, const std::vector<std::string>& calledNames = {});

} // namespace datapack
