// The script built-ins of the file area: open text and binary files, file-system operations, file names,
// command-line parameters and environment variables.
#pragma once

#include <cstddef>

#include "script/BuiltinTable.h"

const BuiltinTableEntry* File_BuiltinTable(size_t* count);
// Empties the open-file tables and registers the table with the built-in registry.
void InitFileFunctions();
