#include "runner/GameData.h"

#include "graphics/Font.h"
#include "library/LibraryServices.h"
#include "render/EffectRegistry.h"
#include "render/Shaders.h"
#include "room/ObjectTypes.h"

#include <cstdio>
#include <cstring>

#include "audio/AudioRecords.h"
#include "audio/AudioSystem.h"
#include "core/CommandLine.h"
#include "core/Console.h"
#include "core/GCHeap.h"
#include "core/VariableNames.h"
#include "datafile/GeneralInfo.h"
#include "graphics/Path.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"
#include "io/Folders.h"
#include "io/GameOptions.h"
#include "io/IniFile.h"
#include "io/LoadSave.h"
#include "platform/dialogs/DesktopDialogs.h"
#include "platform/fs/FileSystem.h"
#include "render/TexturePageEntry.h"
#include "room/Cameras.h"
#include "room/RoomTable.h"
#include "runner/ChunkTable.h"
#include "runner/GeneralInfoChunks.h"
#include "runner/RegisterBuiltins.h"
#include "runner/ResourceStruct.h"
#include "runner/RunState.h"
#include "script/BytecodeEntries.h"
#include "script/CompiledGame.h"
#include "script/Scripts.h"
#include "sequence/AnimCurve.h"
#include "sequence/SequenceModel.h"
#include "sequence/TimeLine.h"

LoadedGame g_LoadedGame;

namespace {


void TagLetters(uint32_t tag, char out[5])
{
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        out[i] = (c >= 32 && c < 127) ? c : '?';
    }
    out[4] = 0;
}

// The object types the data file gives: the table's count less the internal type the OBJT reader appends.
int32_t GameObjectCount()
{
    const int32_t count = Object_Count();
    return count > 0 && Object_InternalIndex() == count - 1 ? count - 1 : count;
}

// The compiled code names rooms, object types, sprites, sounds, scripts and shaders by their indices, and its texture
// pages draw from the first textures: a data file whose list is shorter, or empty at one of those indices,
// would run with that part of the game missing. False with a load error naming the list.
bool CheckListsNamedByTheGame(const CompiledGameNeeds& needs)
{
    struct List
    {
        const char* name;
        int32_t needed;
        int32_t held;
        bool (*present)(int32_t index);
    };
    const List lists[] = {
        {"room", needs.rooms, Room_Number(), [](int32_t i) { return Room_Exists(i); }},
        {"object", needs.objects, GameObjectCount(), [](int32_t i) { return Object_FindByIndex(i) != nullptr; }},
        {"sprite", needs.sprites, Sprite_GetCount(), [](int32_t i) { return Sprite_Exists(i); }},
        {"sound", needs.sounds, Audio_GetSoundCount(), [](int32_t i) { return Audio_GetSound(i) != nullptr; }},
        {"script", needs.scripts, Script_Count(), [](int32_t i) { return Script_Get(i) != nullptr; }},
        {"texture", needs.textures, static_cast<int32_t>(g_LoadedGame.textures.size()), nullptr},
        {"shader", needs.shaders, Shader_Count(), [](int32_t i) { return Shader_Exists(i); }},
    };
    for (const List& list : lists) {
        if (list.held < list.needed) {
            GameData_SetLoadError("the game data file's %s list holds %d entries; the game needs %d", list.name,
                                  list.held, list.needed);
            return false;
        }
        for (int32_t i = 0; list.present != nullptr && i < list.needed; ++i) {
            if (!list.present(i)) {
                GameData_SetLoadError("the game data file's %s list has no entry %d, which the game needs",
                                      list.name, i);
                return false;
            }
        }
    }
    // What the entries draw and play from: the frames of the sprites lie on records of the texture-page list
    // (whose page fields were given their textures), and the sounds kept in the file have their audio entry.
    for (int32_t i = 0; i < needs.sprites; ++i) {
        const CSprite* sprite = Sprite_Get(i);
        for (int32_t f = 0; sprite->PointsIntoData() && f < sprite->FrameCount(); ++f) {
            if (!TexturePageEntry_IsKnown(sprite->FrameEntry(f))) {
                GameData_SetLoadError("the game data file's texture-page list does not hold frame %d of sprite %d",
                                      f, i);
                return false;
            }
        }
    }
    for (int32_t i = 0; i < needs.sounds; ++i) {
        const CSound* sound = Audio_GetSound(i);
        if (!sound->streamed && sound->group == 0 && sound->audioData == nullptr) {
            GameData_SetLoadError("the game data file's audio list has no entry for sound %d", i);
            return false;
        }
    }
    return true;
}

// Walks the chunk headers of a container image; calls fn(tag, payload offset, length) for each. False (with a
// load error) when a chunk header or payload runs past the end of the image.
template <typename Fn> bool WalkChunks(const uint8_t* image, uint32_t length, Fn&& fn)
{
    uint64_t at = 8;
    while (at < length) {
        if (length - at < 8) {
            GameData_SetLoadError("the game data file is damaged: %u stray bytes after the last chunk at offset %u",
                                  static_cast<uint32_t>(length - at), static_cast<uint32_t>(at));
            return false;
        }
        uint32_t tag = GameData_U32(image + at);
        uint32_t n = GameData_U32(image + at + 4);
        if (n > length - at - 8) {
            char letters[5];
            TagLetters(tag, letters);
            GameData_SetLoadError(
                "the game data file is damaged: chunk %s at offset %u claims %u bytes, only %u remain", letters,
                static_cast<uint32_t>(at), n, static_cast<uint32_t>(length - at - 8));
            return false;
        }
        if (!fn(tag, static_cast<uint32_t>(at + 8), n)) return false;
        at += 8 + uint64_t{n};
    }
    return true;
}

std::string DebugInfoName(const std::string& gamePath)
{
    size_t dot = gamePath.find_last_of('.');
    size_t slash = gamePath.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return gamePath + ".zbdebug";
    return gamePath.substr(0, dot) + ".zbdebug";
}

void ReadDebugInformation(const std::string& gamePath)
{
    std::string name = DebugInfoName(gamePath);
    if (!LoadSave_ExistsInBundle(name.c_str())) return;
    std::vector<uint8_t>& d = g_LoadedGame.debugImage;
    if (!LoadSave_ReadBundleFile(name.c_str(), d)) return;
    if (d.size() < 8 || d.size() > 0xFFFFFFF0u || std::memcmp(d.data(), "FORM", 4) != 0 ||
        uint64_t{GameData_U32(d.data() + 4)} + 8 != d.size()) {
        d.clear();
        return;
    }
    const uint8_t* img = d.data();
    const uint32_t size = static_cast<uint32_t>(d.size());
    bool ok = WalkChunks(img, size, [&](uint32_t tag, uint32_t at, uint32_t n) {
        char letters[5];
        TagLetters(tag, letters);
        DebugConsole->Output("Process Chunk: %s   %d\n", letters, static_cast<int32_t>(n));
        if (n == 0) return true;
        const uint8_t* p = img + at;
        if (tag == ChunkTag("DBGI")) {
            if (n < 4) return false;
            uint32_t count = GameData_U32(p);
            if (count > (n - 4) / 4) return false;
            uint32_t rest = n - 4 - 4 * count;
            if (rest < 4) return false;
            uint32_t entries = GameData_U32(p + 4 + 4 * count);
            if (entries > (rest - 4) / 4) return false;
            g_LoadedGame.debugCodeMap.resize(count);
            for (uint32_t i = 0; i < count; ++i)
                g_LoadedGame.debugCodeMap[i] = static_cast<int32_t>(GameData_U32(p + 4 + 4 * i));
            g_LoadedGame.debugEntries.resize(entries);
            for (uint32_t i = 0; i < entries; ++i) {
                uint32_t off = GameData_U32(p + 8 + 4 * count + 4 * i);
                g_LoadedGame.debugEntries[i] = off < size ? off : 0;
            }
        } else if (tag == ChunkTag("SCPT")) {
            g_LoadedGame.debugScripts = p;
            g_LoadedGame.debugScriptsLength = n;
        } else if (tag == ChunkTag("INST")) {
            g_LoadedGame.debugInstances = p;
            g_LoadedGame.debugInstancesLength = n;
        }
        return true;
    });
    if (!ok) {
        // A damaged debug file is not needed to run the game: forget it.
        DiagnosticConsole.Output("Debug information %s is damaged and was ignored\n", name.c_str());
        g_LoadedGame.debugCodeMap.clear();
        g_LoadedGame.debugEntries.clear();
        g_LoadedGame.debugScripts = g_LoadedGame.debugInstances = nullptr;
        d.clear();
    }
}

void ReadOptionsIni(const std::string& gamePath)
{
    std::string folder = FileName_GetFolder(gamePath);
    if (!folder.empty() && folder.back() != '/') folder.back() = '/';
    std::string iniPath = (folder.empty() ? std::string("./") : folder) + "options.ini";
    DebugConsole->Output("Checking if INIFile exists at %s\n", iniPath.c_str());
    if (!FileExists(iniPath)) return;
    DebugConsole->Output("INIFile %s Exists, loading....\n", iniPath.c_str());
    // The file lies beside the game file; it is read by that path (not through the save area, whose folder is
    // not known before the general information is read).
    std::vector<uint8_t> bytes;
    if (!platform::ReadWholeFile(iniPath, bytes)) return;
    Options_MutableIni().ParseText(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    g_LoadedGame.iniPath = iniPath;
    Options_ReadIni(Options_Ini());
}

} // namespace

// ---------------------------------------------------------------- the passes' own tables

void GameData_ResetOwnedTables()
{
    LoadedGame& g = g_LoadedGame;
    g.globalInitCode.clear();
    g.gameEndCode.clear();
    g.tpag = nullptr;
    g.tpagLength = 0;
    g.textures.clear();
    g.pageTextures.clear();
    FUNC_ClearLocals();
}

// ---------------------------------------------------------------- simple readers

bool STRG_Load(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    uint32_t count = 0;
    if (!GameData_CheckCountedTable("STRG", length, payload, 4, &count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t off = GameData_U32(payload + 4 + 4 * i);
        if (!GameData_RangeValid(off, 4)) {
            GameData_SetLoadError("STRG: entry %u points outside the file", i);
            return false;
        }
    }
    g_LoadedGame.stringCount = count;
    g_LoadedGame.stringTable = payload + 4;
    return true;
}

const char* GameData_StringAt(int32_t index)
{
    if (index < 0 || static_cast<uint32_t>(index) >= g_LoadedGame.stringCount || g_LoadedGame.stringTable == nullptr)
        return nullptr;
    // Each entry is the offset of {u32 length, text}.
    const uint32_t entry = GameData_U32(g_LoadedGame.stringTable + 4 * static_cast<uint32_t>(index));
    const char* text = nullptr;
    if (!GameData_RangeValid(entry, 4) || !GameData_ReadString(entry + 4, &text)) return nullptr;
    return text;
}

static bool ReadCodeIndexList(const char* tag, const uint8_t* payload, uint32_t length, std::vector<int32_t>& out)
{
    uint32_t count = 0;
    if (!GameData_CheckCountedTable(tag, length, payload, 4, &count)) return false;
    out.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = static_cast<int32_t>(GameData_U32(payload + 4 + 4 * i));
    return true;
}

bool GLOB_Load(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    if (!ReadCodeIndexList("GLOB", payload, length, g_LoadedGame.globalInitCode)) return false;
    const auto& list = g_LoadedGame.globalInitCode;
    Script_SetGlobalInitCodes(list.data(), static_cast<int32_t>(list.size()));
    return true;
}

bool QMEN_Load(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    return ReadCodeIndexList("QMEN", payload, length, g_LoadedGame.gameEndCode);
}

bool TPAG_Load(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    uint32_t count = 0;
    if (!GameData_CheckCountedTable("TPAG", length, payload, 4, &count)) return false;
    // The records are read in place and TXTR rewrites their page field: each must lie inside this chunk, after
    // its offset list, or a damaged offset would have other bytes read and patched as a record.
    const uint8_t* image = GameData_Image();
    const bool inImage = image != nullptr && payload >= image && payload + length <= image + GameData_ImageSize();
    const uint64_t begin = inImage ? static_cast<uint64_t>(payload - image) : 0;
    const uint64_t end = inImage ? begin + length : GameData_ImageSize();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t off = GameData_U32(payload + 4 + 4 * i);
        if (!GameData_RangeValid(off, 22) || off < begin + 4 + uint64_t{4} * count || off + uint64_t{22} > end) {
            GameData_SetLoadError("TPAG: record %u points outside the TPAG chunk", i);
            return false;
        }
    }
    g_LoadedGame.tpag = payload;
    g_LoadedGame.tpagLength = length;
    return true;
}

// ---------------------------------------------------------------- the passes

bool GameData_CheckContainer(const uint8_t* image, uint32_t length)
{
    if (image == nullptr || length < 8) {
        GameData_SetLoadError("the game data file is empty or shorter than its header");
        return false;
    }
    if (std::memcmp(image, "FORM", 4) != 0) {
        GameData_SetLoadError("the game data file does not start with FORM");
        return false;
    }
    uint32_t declared = GameData_U32(image + 4);
    if (uint64_t{declared} + 8 != length) {
        GameData_SetLoadError("the game data file is damaged: its header gives %llu bytes, the file has %u",
                              static_cast<unsigned long long>(uint64_t{declared} + 8), length);
        return false;
    }
    return WalkChunks(image, length, [](uint32_t, uint32_t, uint32_t) { return true; });
}

bool LoadGameHeader(const uint8_t* image, uint32_t length)
{
    GameData_SetImage(image, length);
    g_LoadedGame.variPayload = nullptr;
    g_LoadedGame.variWords = 0;
    g_LoadedGame.hasCode = false;
    g_LoadedGame.codeCount = 0;
    g_LoadedGame.codeEntries = nullptr;
    CODE_MapReferenceOperands();
    if (!GameData_CheckContainer(image, length)) return false;
    // CODE and VARI are read once the walk is over, whatever the chunk order: the records' layout comes from the
    // general information, and the VARI chains may patch only operands of the code that CODE holds.
    const uint8_t* code = nullptr;
    uint32_t codeLength = 0;
    const uint8_t* vari = nullptr;
    uint32_t variLength = 0;
    const bool walked = WalkChunks(image, length, [&](uint32_t tag, uint32_t at, uint32_t n) {
        if (n == 0) return true;
        const uint8_t* p = image + at;
        if (tag == ChunkTag("STRG")) {
            DebugConsole->Output("ID_STRG\n");
            return STRG_Load(p, n, image);
        }
        if (tag == ChunkTag("VARI")) {
            DebugConsole->Output("VARI_Load()\n");
            g_LoadedGame.variPayload = p;
            g_LoadedGame.variWords = n / 4;
            vari = p;
            variLength = n;
            return true;
        }
        if (tag == ChunkTag("CODE")) {
            DebugConsole->Output("Code_Load()\n");
            g_LoadedGame.hasCode = true;
            code = p;
            codeLength = n;
            return true;
        }
        if (tag == ChunkTag("GEN7") || tag == ChunkTag("GEN8") || tag == ChunkTag("GENL")) {
            DebugConsole->Output("Get Header Information\n");
            if (!GEN8_ReadHeader(p, n, image, tag == ChunkTag("GEN8") ? 800 : 700)) return false;
            Code_Variable_SetNewerFormat(GeneralInfo_Get().newLayouts);
            MessageBox_SetCaption(GeneralInfo_Get().displayName);
            // The registration and the debugger messages follow the header: the GIF and collector built-ins
            // only for the newer tool, the external_* ones only without the store switch.
            LibraryDataFlags flags;
            flags.newerTool = GeneralInfo_Get().newerTool;
            flags.quiet = GeneralInfo_Get().quiet;
            flags.externalCallsOff = GeneralInfo_Get().steam;
            Library_SetDataFlags(flags);
            DebugConsole->Output("InitQILFunctions\n");
            Runner_RegisterBuiltins();
            return true;
        }
        return true;
    });
    if (!walked) return false;
    if (code != nullptr && !CODE_ReadTable(code, codeLength, image)) return false;
    CODE_MapReferenceOperands();
    return vari == nullptr || VARI_Load(vari, variLength, image);
}

bool GameData_ChooseWindowSize(const uint8_t* image, uint32_t length)
{
    if (GeneralInfo_Get().windowWidth != 0 && GeneralInfo_Get().windowHeight != 0) return true;
    const uint8_t* gen8 = nullptr;
    uint32_t gen8Length = 0;
    const uint8_t* rooms = nullptr;
    uint32_t roomsLength = 0;
    if (GameData_CheckContainer(image, length)) {
        WalkChunks(image, length, [&](uint32_t tag, uint32_t at, uint32_t n) {
            if (tag == ChunkTag("GEN7") || tag == ChunkTag("GEN8") || tag == ChunkTag("GENL")) {
                gen8 = image + at;
                gen8Length = n;
            } else if (tag == ChunkTag("ROOM")) {
                rooms = image + at;
                roomsLength = n;
            }
            return true;
        });
    }
    return Gen8_TakeWindowFromFirstRoom(gen8, gen8Length, rooms, roomsLength);
}

bool ProcessChunks(const uint8_t* image, uint32_t length)
{
    DebugConsole->Output("initialise everything!\n");
    Option_SetDefaults();
    GameData_ResetOwnedTables();
    if (image == nullptr) {
        GameData_SetLoadError("no game data is loaded");
        return false;
    }
    GameData_SetImage(image, length);
    if (!GameData_CheckContainer(image, length)) return false;

    Path_Init();
    TimeLine_Init();
    Sequence_Shutdown();
    AnimCurve_Shutdown();
    Script_Init();
    Object_Init();
    // The camera set starts empty but for the default camera; room views add theirs as the ROOM chunk is read.
    if (GeneralInfo_Get().newerTool) Camera_InitGame();
    // Without a compiled game the names of the data file's variables come from its VARI chunk (header pass).
    int32_t slots = CompiledGame_BindBeforeChunks(g_LoadedGame.variPayload != nullptr);
    if (GC_GetGlobalObject() == nullptr) GC_BeginGameLoad(static_cast<uint32_t>(slots > 0 ? slots : 0));

    bool result = true;
    bool readerFailed = false;
    WalkChunks(image, length, [&](uint32_t tag, uint32_t at, uint32_t n) {
        char letters[5];
        TagLetters(tag, letters);
        DebugConsole->Output("Process Chunk: %s   %d  (%4.2fMB)\n", letters, static_cast<int32_t>(n), n / 1048576.0);
        if (n == 0) return true;
        const ChunkTableEntry* entry = ChunkTable_Find(tag);
        if (entry == nullptr) {
            DiagnosticConsole.Output("unknown Chunk %s:%d\n", letters, static_cast<int32_t>(tag));
            GameData_SetLoadError("unknown Chunk %s:%d", letters, static_cast<int32_t>(tag));
            result = false;
            return true; // the walk goes on
        }
        if (!ChunkTable_Run(*entry, image + at, n, image)) {
            if (GameData_LastError().empty()) GameData_SetLoadError("chunk %s could not be read", letters);
            DiagnosticConsole.Output("Failed to read chunk %s: %s\n", letters, GameData_LastError().c_str());
            result = false;
            readerFailed = true;
            return false; // the tables after a damaged chunk cannot be trusted
        }
        return true;
    });

    if (!readerFailed && CompiledGame_IsCompiledMode() && g_LoadedGame.codeEntries != nullptr) {
        // The compiled routines are attached by code index: the data file must name the same functions.
        std::vector<std::string> names;
        std::string error;
        const uint8_t* code = g_LoadedGame.codeEntries - 4;
        uint32_t codeLength = 4 + 4 * g_LoadedGame.codeCount;
        if (!CodeChunk_ReadNames(code, codeLength, image, length, &names, &error)) {
            GameData_SetLoadError("%s", error.c_str());
            result = false;
            readerFailed = true;
        } else if (!CompiledGame_CheckCodeNames(names)) {
            GameData_SetLoadError("%s", CompiledGame_LastError());
            DiagnosticConsole.Output("%s\n", CompiledGame_LastError());
            result = false;
            readerFailed = true;
        }
    }
    if (!readerFailed && CompiledGame_IsCompiledMode() && g_LoadedGame.codeEntries != nullptr &&
        !CheckListsNamedByTheGame(CompiledGame_Info()->needs)) {
        DiagnosticConsole.Output("%s\n", GameData_LastError().c_str());
        result = false;
        readerFailed = true;
    }
    // Bytecode: every code entry of the file, patched by VARI and FUNC, passes the verification walk before
    // anything can run it.
    if (!readerFailed && !CompiledGame_IsCompiledMode()) {
        if (GameData_CodeIsCompiledIn() || !GameData_PrepareBytecode()) {
            DiagnosticConsole.Output("%s\n", GameData_LastError().c_str());
            result = false;
            readerFailed = true;
        }
    }
    if (!readerFailed) CompiledGame_BindAfterChunks();
    if (!readerFailed) Runner_PublishResourceStruct();
    GC_EndGameLoad();
    return result;
}

bool LoadGameData()
{
    DebugConsole->Output("LoadGameData()\n");
    const std::vector<uint8_t>& img = g_LoadedGame.image;
    if (!ProcessChunks(img.empty() ? nullptr : img.data(), static_cast<uint32_t>(img.size()))) return false;
    // A game starts in a room: without one it would run a main loop that shows and does nothing.
    if (Room_Count() == 0) {
        GameData_SetLoadError("the game data file's room list is empty: a game needs at least one room");
        return false;
    }
    return true;
}

bool RunnerLoadGame(std::string& failedPath)
{
    const std::string& path = g_CommandLine.gameFile;
    DebugConsole->Output("RunnerLoadGame: %s\n", path.c_str());
    std::string name;
    bool inBundle = false;
    const CompiledGameInfo* descriptor = CompiledGame_Info();
    if (descriptor != nullptr && descriptor->embeddedData != nullptr && descriptor->embeddedDataSize > 8) {
        // The game data is part of the program.
        g_LoadedGame.image.assign(descriptor->embeddedData, descriptor->embeddedData + descriptor->embeddedDataSize);
        DebugConsole->Output("ZBG Game launching. Game file: %s\n", GetExecutablePathUTF8().c_str());
        DebugConsole->Output("Reading File %s\n", GetExecutablePathUTF8().c_str());
        if (std::memcmp(g_LoadedGame.image.data(), "FORM", 4) == 0) DebugConsole->Output("IFF wad found\n");
        return true;
    }
    if (path.empty()) {
        failedPath.clear();
        g_RunState.noDialogReason.clear();
        if (!g_RunState.besideNotBytecode.empty())
            DebugConsole->Output("RunnerLoadGame: %s is passed over: its code is compiled into its own program\n",
                                 g_RunState.besideNotBytecode.c_str());
        if (g_CommandLine.headless) return false;
        // Why no dialog can be shown, for the start-up's message (the dialog's own line goes to the debug console).
        std::string why;
        if (!platform::dialogs::Available(&why)) g_RunState.noDialogReason = why.empty() ? "no reason given" : why;
        std::string chosen;
        if (!OpenFileDialog(chosen)) return false;
        name = chosen;
    } else {
        std::string full = platform::AbsolutePath(path);
        GeneralInfo_SetGameFilePath(full);
        GameDirectory_Reset();
        WorkingDirectory_Set(full);
        inBundle = LoadSave_ExistsInBundle(full.c_str());
        if (inBundle) {
            LoadSave_TranslateBundlePath(name, full.c_str());
        } else {
            LoadSave_TranslateSavePath(name, full.c_str());
            DebugConsole->Output("not in bundle\n");
        }
        if (name.empty()) name = full;
    }
    DebugConsole->Output("RunnerLoadGame() - %s\n", name.c_str());
    GeneralInfo_SetGameFilePath(platform::AbsolutePath(name));
    GameDirectory_Reset();
    WorkingDirectory_Set(name);
    DebugConsole->Output("ZBG Game launching. Game file: %s\n", name.c_str());
    ReadOptionsIni(name);
    ReadDebugInformation(name);

    DebugConsole->Output("Reading File %s\n", name.c_str());
    std::vector<uint8_t>& image = g_LoadedGame.image;
    bool read = platform::ReadWholeFile(name, image);
    if (read && image.size() > 0xFFFFFFF0u) {
        image.clear();
        read = false;
    }
    if (!read || image.empty()) {
        OutputConsole.Output("FAILED to load File %s\n", name.c_str());
        failedPath = g_CommandLine.gameFile.empty() ? name : g_CommandLine.gameFile;
        image.clear();
        return false;
    }
    DebugConsole->Output("Loaded File %s(%d)\n", name.c_str(), static_cast<int32_t>(image.size()));
    if (image.size() >= 4 && (std::memcmp(image.data(), "FORM", 4) == 0 || std::memcmp(image.data(), "MROF", 4) == 0))
        DebugConsole->Output("IFF wad found\n");
    return true;
}

void Runner_FreeGameData()
{
    // The tables whose records and names point into the image go with it: a next data file without their
    // chunks must not find them.
    Audio_FreeSounds();
    Font_FreeAll();
    Shader_FreeAll();
    Code_ClearBytecodeEntries();
    g_LoadedGame = LoadedGame{};
    Effects_ClearRegistry();
    FUNC_ClearLocals();
    Options_MutableIni().Clear();
    GameData_SetImage(nullptr, 0);
}

const uint8_t* Code_GetFileEntry(int32_t codeIndex)
{
    const auto& map = g_LoadedGame.debugCodeMap;
    if (codeIndex < 0 || static_cast<size_t>(codeIndex) >= map.size()) return nullptr;
    int32_t entry = map[static_cast<size_t>(codeIndex)];
    if (entry < 0 || static_cast<size_t>(entry) >= g_LoadedGame.debugEntries.size()) return nullptr;
    uint32_t off = g_LoadedGame.debugEntries[static_cast<size_t>(entry)];
    if (off == 0 || off >= g_LoadedGame.debugImage.size()) return nullptr;
    return g_LoadedGame.debugImage.data() + off;
}
