// The script built-ins of JSON texts, CSV files and archives.
#pragma once

#include <cstddef>

#include "script/BuiltinTable.h"

const BuiltinTableEntry* Data_BuiltinTable(size_t* count);
void InitDataFileFunctions();
