// The ini_* built-ins: one current INI file for the scripts at a time.
#pragma once

#include <cstddef>

#include "script/BuiltinTable.h"

const BuiltinTableEntry* Ini_BuiltinTable(size_t* count);
// Forgets the current INI file (unwritten) and registers the table.
void InitIniFunctions();
// Saves (when changed) and closes the current INI file; its text, or "" when none was open.
const char* IniBuiltins_CloseCurrent();
