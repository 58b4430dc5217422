// Writer of the EXTN chunk (extension packages, their library files and functions).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datapack/FormWriter.h"

namespace datapack {

struct ExtensionFunction
{
    std::string name;
    uint32_t id = 1;
    uint32_t callKind = 12;
    uint32_t resultKind = 2;             // 1 string, else real
    std::string externalName;            // the export
    std::vector<uint32_t> argumentKinds; // 1 string, 2 real
};

struct ExtensionFile
{
    bool present = true; // false writes a zero offset (a file without names)
    std::string fileName;
    std::string finalFunction; // empty: none
    std::string initFunction;  // empty: none
    uint32_t kind = 1;
    std::vector<ExtensionFunction> functions;
};

struct ExtensionPackage
{
    bool present = true; // false leaves an empty slot
    std::string name;
    std::string secondText;
    std::string thirdText;
    std::vector<ExtensionFile> files;
};

void WriteEXTN(FormWriter& form, const std::vector<ExtensionPackage>& packages);

} // namespace datapack
