// The descriptor of the ahead-of-time compiled game and its binding to the game data. The compiled game lists
// its functions (the code table, whose positions are the code indices the game data uses), the variable and
// function names they use (symbols whose ids the runner fills in at load) and the head of the stack-trace
// chain. After binding, compiled code reaches variables, built-ins and scripts only through integer ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/RoutineTypes.h"
#include "core/StackTrace.h"

struct CompiledSymbol
{
    const char* name;
    int32_t id;
};

// One compiled function. Script and script-file bodies ("qil_Script_...", "qil_GlobalScript_...") are called in
// the script form, every other entry (object events, room creation code) in the event form; an entry fills
// the routine of its form.
struct CompiledCodeEntry
{
    const char* frameName;
    CompiledScriptRoutine scriptRoutine;
    CompiledEventRoutine eventRoutine;
    CompiledSymbol* symbol; // id as compiled: 100000 + position; binding gives script entries their script id
};

// How many entries of each list of the game data the compiled code names by index (its rooms, object types,
// sprites, sounds, scripts and shaders) and how many textures its texture pages draw from. 0: nothing is named. The
// load refuses a data file whose lists are shorter or leave one of those entries empty.
struct CompiledGameNeeds
{
    int32_t rooms = 0;
    int32_t objects = 0;
    int32_t sprites = 0;
    int32_t sounds = 0;
    int32_t scripts = 0;
    int32_t textures = 0;
    int32_t shaders = 0;
};

struct CompiledGameInfo
{
    const uint8_t* embeddedData = nullptr; // an image of the game data inside the program, or null
    int32_t embeddedDataSize = 0;          // only meaningful with a non-null image
    int32_t globalVariableCount = 0;       // user variables with fixed ids (100000 ...)
    int32_t instanceVariableCount = 0;
    int32_t codeEntryCount = 0;
    CompiledSymbol** variableSymbols = nullptr; // null-terminated
    CompiledSymbol** functionSymbols = nullptr; // null-terminated
    CompiledCodeEntry* codeTable = nullptr;     // codeEntryCount entries
    StackTraceFrame** stackTraceRoot = nullptr; // &VM_StackTraceHead
    CompiledGameNeeds needs;
};

// Provided by the linked-in game: fills the descriptor. The runner's loader calls it and hands the result to
// CompiledGame_SetInfo; tests fill descriptors of their own.
bool CompiledCode_GetInfo(CompiledGameInfo* info);

// Body kinds of a code entry: script form or event form.
constexpr int32_t CODE_BODY_EVENT = 0;
constexpr int32_t CODE_BODY_SCRIPT = 1;
// 1 for frame names that begin with "qil_Script" or "qil_GlobalScript", else 0.
int32_t CompiledGame_BodyKindOf(const char* frameName);

// Installs the descriptor (kept, not copied; null uninstalls it and leaves compiled mode).
void CompiledGame_SetInfo(CompiledGameInfo* info);
CompiledGameInfo* CompiledGame_Info();
bool CompiledGame_IsCompiledMode();
// Code-table entry at a code index (bit 31, the constructor flag, is ignored); null outside the table.
const CompiledCodeEntry* CompiledGame_Entry(int32_t codeIndex);
int32_t CompiledGame_CodeEntryCount();
// The entry whose script-form routine is `routine`, or whose frame name is `name` and that has a script-form
// routine; null when none.
const CompiledCodeEntry* CompiledGame_FindScriptEntry(CompiledScriptRoutine routine);
const CompiledCodeEntry* CompiledGame_FindScriptEntry(const char* name);

// The user-variable counts of the loaded game (slot counts of the global object and of new structs).
int32_t Code_GlobalVariableCount();
int32_t Code_InstanceVariableCount();
void Code_SetVariableCounts(int32_t globalCount, int32_t instanceCount); // loaders and tests

// Binding, before the chunk loop: takes the variable counts from the descriptor, resets the variable-name
// tables and enters the names of the fixed-id variables. Returns the slot count for the global object. Without a
// compiled game, keepNames leaves the names the header pass gave the data file's variables (VARI) as they are.
int32_t CompiledGame_BindBeforeChunks(bool keepNames = false);
// Binding, after the chunk loop (scripts read): variable symbols get their variable ids, function symbols their
// function ids, and code-table entries that are scripts get their script ids.
void CompiledGame_BindAfterChunks();

// The load-time check that the code table matches the game data: entry i of the table must carry the frame
// name that the data file gives code index i, and the routine of its form. False with a message naming the
// first mismatch (see CompiledGame_LastError).
bool CompiledGame_CheckCodeNames(const std::vector<std::string>& dataNames);
const char* CompiledGame_LastError();

// Reads the code names out of a "CODE" chunk (count, then per entry the offset of a record whose first word
// is the offset of its name in the file). Every offset is checked against the file; false with a message on
// damaged data.
bool CodeChunk_ReadNames(const uint8_t* payload, uint32_t length, const uint8_t* image, size_t imageSize,
                         std::vector<std::string>* names, std::string* error);
// A NUL-terminated text at a file offset, or null when the offset or the text runs outside the file.
const char* GameImage_TextAt(const uint8_t* image, size_t imageSize, uint32_t offset);
