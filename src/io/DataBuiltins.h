// The script built-ins of JSON texts, CSV files and archives.
#pragma once

#include <cstddef>

#include "script/BuiltinTable.h"

const BuiltinTableEntry* Io_DataBuiltinTable(size_t* count);
void InitDataFileFunctions();
