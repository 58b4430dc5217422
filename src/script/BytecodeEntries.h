// The code entries of a game whose code is bytecode (a data file with a "CODE" chunk, run by the runner built
// without a compiled game): per code index the entry's name, its code words (already patched by the variable
// and function chunks), its locals and argument counts, its flags and, when the debug-information file gave
// them, its source text and line table. The loader fills the table once the code is verified; every code entry
// made afterwards for such an index (object events, scripts, room creation code, global-init pieces) takes its
// code from here.
#pragma once

#include <cstdint>
#include <vector>

struct BytecodeEntry
{
    const char* name = nullptr;
    const uint8_t* code = nullptr; // inside the loaded game file
    int32_t length = 0;            // bytes
    uint16_t locals = 0;
    uint16_t arguments = 0;        // the low 13 bits of the record's argument word
    uint32_t flags = 0;            // the argument word's upper 3 bits, shifted down (CODE_FLAG_*)
    int32_t parentOffset = 0;      // non-zero: the entry shares its parent's code
    const char* source = nullptr;  // the debug file's source text, or null
    const uint8_t* lineTable = nullptr; // the debug file's line table ({offset, position} pairs), or null
    int32_t lineTableSize = 0;     // bytes
    bool resultOnTop = true;       // every way out of the code leaves a value (or nothing) on top
};

// Installs the table of a game file that has code (a "CODE" chunk); the texts and code stay the loader's.
void Code_SetBytecodeEntries(std::vector<BytecodeEntry> entries);
// Forgets the table (shut-down of the pass, or a file without code).
void Code_ClearBytecodeEntries();
// A "CODE" chunk was read: scripts and code entries take bytecode.
bool Code_HasBytecodeEntries();
const BytecodeEntry* Code_BytecodeEntry(int32_t codeIndex);
int32_t Code_BytecodeEntryCount();
