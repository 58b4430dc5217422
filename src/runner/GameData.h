// The game data file: a "FORM" container of chunks, read whole into memory and kept for the pass. The header
// pass reads strings, variables, code and the general information and registers the built-ins; the chunk walk
// hands every chunk to its reader in file order. Every length and every file offset is checked against the
// image: a damaged file fails the load with a message (GameData_LastError), never a crash.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A chunk reader: (payload, payload length, image). Readers read only inside the payload, except through file
// offsets, which they check with the helpers below.
using ChunkReaderRoutine = bool (*)(const uint8_t* payload, uint32_t length, const uint8_t* image);

// Tag of four ASCII letters compared as a little-endian u32 ("GEN8" is 0x384E4547).
constexpr uint32_t ChunkTag(const char (&t)[5])
{
    return uint32_t(uint8_t(t[0])) | (uint32_t(uint8_t(t[1])) << 8) | (uint32_t(uint8_t(t[2])) << 16) |
           (uint32_t(uint8_t(t[3])) << 24);
}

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
// Logs "LoadGameData()" and walks the chunks of the loaded image.
bool LoadGameData();
// The chunk walk: false when the image is missing or damaged, a chunk tag is unknown or a reader fails.
bool ProcessChunks(const uint8_t* image, uint32_t length);
// Releases the image, the debug information and the tables read from them.
void Runner_FreeGameData();
// The DBGI entry of a code index in the debug file, or null.
const uint8_t* Code_GetFileEntry(int32_t codeIndex);

// ---------------------------------------------------------------- helpers for readers
// The image being read (set by the passes; tests set it directly).
void GameData_SetImage(const uint8_t* image, uint32_t length);
const uint8_t* GameData_Image();
uint32_t GameData_ImageSize();
// True when [offset, offset + bytes) lies inside the image.
bool GameData_RangeValid(uint32_t offset, uint64_t bytes);
// A string field: offset 0 gives null (none) and true; an offset outside the image or a text without its NUL
// inside the image gives false.
bool GameData_ReadString(uint32_t offset, const char** text);
// Little-endian reads (the caller checks the range).
inline uint32_t GameData_U32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint16_t GameData_U16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint64_t GameData_U64(const uint8_t* p)
{
    return uint64_t(GameData_U32(p)) | (uint64_t(GameData_U32(p + 4)) << 32);
}
inline void GameData_PutU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
// The u32 table of a chunk that starts with a count: checks that count entries of `entrySize` bytes follow
// inside the payload; false (with a load error naming the chunk) otherwise.
bool GameData_CheckCountedTable(const char* tag, uint32_t length, const uint8_t* payload, uint32_t entrySize,
                                uint32_t* count);

// The first load error of the pass (empty when none); readers record theirs here.
void GameData_SetLoadError(const char* format, ...) __attribute__((format(printf, 1, 2)));
const std::string& GameData_LastError();
void GameData_ClearLoadError();

// Empties the tables read by the walk (GLOB, QMEN, TPAG, TXTR, FUNC locals) before a new walk.
void GameData_ResetOwnedTables();
// "options.ini" as loaded beside the game file (empty when there was none).
const class IniFile& GameData_OptionsIni();

// Chunks whose readers only keep them until their subsystem reads them.
void GameData_KeepChunk(uint32_t tag, const uint8_t* payload, uint32_t length);
const uint8_t* GameData_KeptChunk(uint32_t tag, uint32_t* length);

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
// Remembers the CODE table (count and entries) for the header pass.
bool CODE_ReadTable(const uint8_t* payload, uint32_t length, const uint8_t* image);

// Creates the texture of one TXTR page and returns its index (installed by the texture module). Without it the
// pages keep their own numbers as texture indices.
using TextureCreateRoutine = int32_t (*)(const uint8_t* data, uint32_t available, uint32_t flags, uint32_t scaled);
void GameData_SetTextureCreator(TextureCreateRoutine routine);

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
