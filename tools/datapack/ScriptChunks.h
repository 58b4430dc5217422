// Writers of the chunks that bind code to the game data: "SCPT" (the script table), "CODE" (one named entry
// per code index) and "GLOB" (the code indices run at game start).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datapack/FormWriter.h"

namespace datapack {

struct ScriptRecord
{
    std::optional<std::string> name; // nullopt: a record whose name offset is 0
    uint32_t codeIndex = 0;          // bit 31: the script is a constructor
    bool present = true;             // false: offset 0 in the table (no script at that index)
};

// u32 count, count u32 record offsets (0 for absent records), then the records {u32 name, u32 code index}.
void WriteSCPT(FormWriter& writer, const std::vector<ScriptRecord>& scripts);
// u32 count, count u32 entry offsets, each entry in the newer layout with empty code:
// {u32 name, u32 length 0, u16 locals 0, u16 arguments 0, i32 code offset 0, u32 parent offset 0}.
void WriteCODE(FormWriter& writer, const std::vector<std::string>& names);
// u32 count, count u32 code indices.
void WriteGLOB(FormWriter& writer, const std::vector<int32_t>& codeIndices);

} // namespace datapack
