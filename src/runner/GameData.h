// The game data file: a "FORM" container of chunks, read whole into memory and kept for the pass. The header
// pass reads strings, variables, code and the general information and registers the built-ins; the chunk walk
// hands every chunk to its reader in file order. Every length and every file offset is checked against the
// image: a damaged file fails the load with a message (GameData_LastError), never a crash. The services the
// chunk readers of every area use (byte reads, checked offsets, load errors) are in datafile/ChunkReading.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/ChunkReading.h"

// The loaded game of this pass.
struct LoadedGame
{
    std::vector<uint8_t> image;           // the whole file
    uint32_t stringCount = 0;             // STRG
    const uint8_t* stringTable = nullptr; // first STRG entry
    const uint8_t* variPayload = nullptr; // VARI
    uint32_t variWords = 0;
    bool hasCode = false;   // a CODE chunk was seen by the header pass
    uint32_t codeCount = 0; // CODE
    const uint8_t* codeEntries = nullptr;
    std::vector<int32_t> globalInitCode; // GLOB: code indices of the global-initialising scripts
    std::vector<int32_t> gameEndCode;    // QMEN: code indices of the game-end scripts
    const uint8_t* tpag = nullptr;       // TPAG payload, read in place by the texture pages
    uint32_t tpagLength = 0;
    struct TextureEntry
    {
        uint32_t flags;
        uint32_t scaled;
        uint32_t dataOffset; // file offset of the image data
    };
    std::vector<TextureEntry> textures;    // TXTR entries, one per page
    std::vector<int32_t> pageTextures;     // TXTR: texture index per page
    std::vector<uint8_t> debugImage;       // the ".zbdebug" file
    std::vector<int32_t> debugCodeMap;     // DBGI: code index -> entry index
    std::vector<uint32_t> debugEntries;    // DBGI: entry offsets into the debug file
    const uint8_t* debugScripts = nullptr; // debug SCPT payload (for the debugger link)
    uint32_t debugScriptsLength = 0;
    const uint8_t* debugInstances = nullptr; // debug INST payload
    uint32_t debugInstancesLength = 0;
    std::string iniPath; // "options.ini" beside the game file, when it was loaded
};
extern LoadedGame g_LoadedGame;

// ---------------------------------------------------------------- the passes
// Reads the game file (the command line's or "data.win" beside the program), "options.ini" and the debug
// information into g_LoadedGame. Returns false when no game could be read; the caller shows
// "Unable to find game!!: <path>" and exits with code 1.
bool RunnerLoadGame(std::string& failedPath);
// Container check: the file starts with "FORM" and is exactly its length + 8, and the chunks tile it.
bool GameData_CheckContainer(const uint8_t* image, uint32_t length);
// The first pass (general information, strings, variables, code); false with a message when the file is bad.
bool LoadGameHeader(const uint8_t* image, uint32_t length);
// After the header pass, before the window is made: a file that gives no window size (older than version 8, or
// a side of 0) gets its first room's, read in place. False with a load error when it has no such room.
bool GameData_ChooseWindowSize(const uint8_t* image, uint32_t length);
// Logs "LoadGameData()" and walks the chunks of the loaded image.
bool LoadGameData();
// The chunk walk: false when the image is missing or damaged, a chunk tag is unknown or a reader fails.
bool ProcessChunks(const uint8_t* image, uint32_t length);
// Releases the image, the debug information and the tables read from them.
void Runner_FreeGameData();
// The DBGI entry of a code index in the debug file, or null.
const uint8_t* Code_GetFileEntry(int32_t codeIndex);

// Without a compiled game: the code table of the data file's CODE chunk (names, patched code, counts and flags,
// with the debug file's source texts and line tables) after every entry passed the verification walk; false with
// a load error naming the first entry that did not and the code offset of its fault. A file without code clears
// the table.
bool GameData_PrepareBytecode();
// The entry the last GameData_PrepareBytecode refused: its code index and the code offset of the fault (-1 for
// none), and the line of the entry's source text (1 for its first) that holds the instruction, when the debug
// file gave the entry its text and line table (0 otherwise).
struct BytecodeRefusal
{
    int32_t codeIndex = -1;
    int32_t offset = -1;
    int32_t sourceLine = 0;
};
const BytecodeRefusal& GameData_LastBytecodeRefusal();
// True when the CODE chunk has records and every one of them is empty: the file of a game whose code is compiled
// into its own program, which has no bytecode to run (a load error then says so).
bool GameData_CodeIsCompiledIn();
// The same question of a whole file's image, before any load and without changing a table or the load error: true
// only for a container whose CODE chunk has records, every one of them inside the image and empty. False for any
// other image, a damaged one too (its load, when it is loaded, says what is wrong).
bool GameData_ImageCodeIsCompiledIn(const uint8_t* image, uint64_t length);

// Empties the tables read by the walk (GLOB, QMEN, TPAG, TXTR, FUNC locals) before a new walk.
void GameData_ResetOwnedTables();

// The readers owned by the game data file.
bool STRG_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
// Entry n of the string table (null outside the table or for an entry without text).
const char* GameData_StringAt(int32_t index);
bool GLOB_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
bool QMEN_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
bool TPAG_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
bool TXTR_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
bool FUNC_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
bool VARI_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
// The opcode conversion of older code (bytecode version below 15); also checks every entry.
bool CODE_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
// Remembers the CODE table (count and entries) for the header pass. Every record and its code lie inside the
// CODE chunk after the offset table, and no entry's code covers a record.
bool CODE_ReadTable(const uint8_t* payload, uint32_t length, const uint8_t* image);
// A CODE record of the table CODE_ReadTable took, checked against the file each time it is read.
struct CodeRecord
{
    const char* name = nullptr;
    uint32_t recordAt = 0; // file offsets
    uint32_t codeAt = 0;
    uint32_t length = 0;
    uint32_t countsWord = 0;  // newer layout: locals in bits 0-15, the argument word above
    int32_t parentOffset = 0; // newer layout
};
// False with a load error when record `index` or its code lies outside the file.
bool CODE_Record(uint32_t index, CodeRecord* out);
// After CODE_ReadTable, before the VARI and FUNC chains are followed: the words those chains may patch, the
// operands of the code's instructions that name a variable or a function (each patched once).
void CODE_MapReferenceOperands();

// The locals table of FUNC (newer layout), kept for the interpreter.
struct CodeLocals
{
    const char* codeName = nullptr;
    std::vector<const char*> names;
};
const std::vector<CodeLocals>& FUNC_Locals();
void FUNC_ClearLocals();
// The converted opcode word of older code (exposed for tests).
uint32_t CODE_ConvertOldWord(uint32_t word);
