// Writer of the "FEDS" chunk: the descriptions of layer effect types, each a type name and a JSON text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "datapack/FormWriter.h"

namespace datapack {

struct EffectDescriptionRecord
{
    std::optional<std::string> name; // none: offset 0
    std::optional<std::string> json; // none: offset 0
};

// A word the runner does not read, the entry count, then one entry offset per record (an empty optional record
// writes 0), each entry the offsets of its two texts.
void WriteFEDS(FormWriter& form, const std::vector<std::optional<EffectDescriptionRecord>>& records);

} // namespace datapack
