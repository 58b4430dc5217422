// The check `datapack bytecode` runs over the files it wrote: the runner's own load of the data file (the header
// pass, the chunk walk with the reference chains, and the verification walk over every code entry), with the
// debug file beside it, so that a program the runner would refuse is refused when it is made.
#pragma once

#include <cstdint>
#include <string>

namespace datapack {

struct BytecodeCheck
{
    bool loaded = false;
    std::string error;      // the load's refusal
    int32_t codeIndex = -1; // the refused code entry, when the verification walk refused one
    int32_t sourceLine = 0; // its line (1 for the entry's first) holding the refused instruction, 0 for none
};

BytecodeCheck CheckBytecodeFile(const std::string& dataFile);

} // namespace datapack
