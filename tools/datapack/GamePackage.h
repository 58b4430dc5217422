// The game's data file, built from its manifest folder: general record, options, scripts, code names, the
// script-file bodies, objects and rooms from the manifest; sprites, sounds and the shader from the generated
// assets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace datapack {

bool BuildGameDataFile(const std::string& manifestFolder, std::vector<uint8_t>* out, std::string* error);

} // namespace datapack
