// The datapack command: lists the chunks of a game data file, turns the game's manifest into its data file and
// into the compiled game's generated code table, and lists the runner's built-in functions.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "datapack/FormWriter.h"
#include "datapack/GameManifest.h"
#include "datapack/CodeAssembly.h"
#include "datapack/GamePackage.h"
#include "datapack/check/BuiltinList.h"
#include "datapack/check/BytecodeCheck.h"
#include "gameassets/GameAssets.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: datapack list <file>\n"
                         "       datapack gamecode <manifest folder> <output folder>\n"
                         "       datapack game <manifest folder> <data file>\n"
                         "       datapack bytecode <manifest folder> <data file>\n"
                         "       datapack builtins <list file>\n");
    return 2;
}

// Writes a text file only when its content changes, so a manifest edit that leaves the code table as it was
// does not rebuild the game.
bool WriteIfChanged(const std::string& path, const std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (old == text) return true;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// The folder a file is written into is made when it is missing ("out/game.win" makes out/).
bool MakeFolderOf(const std::string& file)
{
    const std::filesystem::path parent = std::filesystem::path(file).parent_path();
    if (parent.empty()) return true;
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (!ec) return true;
    std::fprintf(stderr, "datapack: cannot make the folder %s: %s\n", parent.string().c_str(), ec.message().c_str());
    return false;
}

int List(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "datapack: cannot open %s\n", path);
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& c : datapack::ListChunks(bytes))
        std::printf("%s %u %u\n", c.tag.c_str(), c.offset, c.length);
    return 0;
}

int GameCode(const std::string& folder, const std::string& outFolder)
{
    datapack::GameManifest manifest;
    std::string error;
    if (!datapack::ReadGameManifest(folder, &manifest, &error)) {
        std::fprintf(stderr, "datapack: %s\n", error.c_str());
        return 1;
    }
    if (!WriteIfChanged(outFolder + "/GameCodeTable.cpp", datapack::GenerateCodeTableSource(manifest)) ||
        !WriteIfChanged(outFolder + "/GameFunctions.h", datapack::GenerateGameHeader(manifest))) {
        std::fprintf(stderr, "datapack: cannot write into %s\n", outFolder.c_str());
        return 1;
    }
    return 0;
}

int Game(const std::string& folder, const std::string& dataFile)
{
    if (!MakeFolderOf(dataFile)) return 1;
    std::vector<uint8_t> bytes;
    std::string error;
    gameassets::SpriteSet sprites;
    gameassets::SoundSet sounds;
    datapack::GameAssetData assets;
    if (!gameassets::BuildSprites(folder, &sprites, &error) || !gameassets::BuildSounds(folder, &sounds, &error) ||
        !gameassets::BuildShaders(folder, &assets.shaders, &error)) {
        std::fprintf(stderr, "datapack: %s\n", error.c_str());
        return 1;
    }
    assets.images = std::move(sprites.images);
    assets.sprites = std::move(sprites.sprites);
    assets.sounds = std::move(sounds.sounds);
    assets.audio = std::move(sounds.audio);
    if (!datapack::BuildGameDataFile(folder, &bytes, &error, &assets)) {
        std::fprintf(stderr, "datapack: %s\n", error.c_str());
        return 1;
    }
    std::ofstream out(dataFile, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "datapack: cannot write %s\n", dataFile.c_str());
        return 1;
    }
    return 0;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The debug-information file lies beside the data file, with the text from the last "." replaced.
std::string DebugFileOf(const std::string& dataFile)
{
    const size_t dot = dataFile.find_last_of('.');
    const size_t slash = dataFile.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return dataFile + ".zbdebug";
    return dataFile.substr(0, dot) + ".zbdebug";
}

// What the runner's load of a written file refused, said about the line of code.asm that holds the fault: the
// instruction the verification walk refused, or the first use of a function name that names nothing. Any other
// refusal names the game's folder, not the file just written.
std::string RefusalText(const std::string& folder, const datapack::AssembledCode& code,
                        const datapack::BytecodeCheck& check)
{
    const std::string asmFile = folder + "/code.asm";
    const size_t entry = static_cast<size_t>(check.codeIndex);
    if (check.codeIndex >= 0 && entry < code.debug.size()) {
        const int line = datapack::AssemblyLineAt(code.debug[entry], check.offset);
        if (line > 0) return asmFile + ": line " + std::to_string(line) + ": " + check.error;
    }
    if (!check.missingFunction.empty()) {
        for (const datapack::CodeReference& f : code.set.functions) {
            if (f.name != check.missingFunction || f.uses.empty()) continue;
            const auto [at, word] = *std::min_element(f.uses.begin(), f.uses.end());
            const size_t index = static_cast<size_t>(at);
            if (index >= code.debug.size()) break;
            // The use is the operand word; its instruction is the word before it.
            const int line = datapack::AssemblyLineAt(code.debug[index], 4 * (word - 1));
            return asmFile + ": line " + std::to_string(line) + ": the code of " + code.set.entries[index].name +
                   " names " + f.name + ", which is neither a built-in nor a script of the game (Unable to find "
                   "function " + f.name + ")";
        }
    }
    std::string why = check.error;
    while (!why.empty() && why.back() == '\n')
        why.pop_back();
    for (char& c : why)
        if (c == '\n') c = ' ';
    return folder + ": the runner's load of the written files refuses them: " + why;
}

int Bytecode(const std::string& folder, const std::string& dataFile)
{
    if (!MakeFolderOf(dataFile)) return 1;
    std::vector<uint8_t> bytes, debug;
    std::string error;
    datapack::GameAssetData assets;
    const bool withSprites = static_cast<bool>(std::ifstream(folder + "/sprites.json"));
    if (withSprites) {
        gameassets::SpriteSet sprites;
        if (!gameassets::BuildSprites(folder, &sprites, &error)) {
            std::fprintf(stderr, "datapack: %s\n", error.c_str());
            return 1;
        }
        assets.images = std::move(sprites.images);
        assets.sprites = std::move(sprites.sprites);
    }
    datapack::AssembledCode code;
    if (!datapack::BuildBytecodeGameFile(folder, &bytes, &debug, &error, withSprites ? &assets : nullptr, &code)) {
        std::fprintf(stderr, "datapack: %s\n", error.c_str());
        return 1;
    }
    const std::string debugFile = DebugFileOf(dataFile);
    if (!WriteBytes(dataFile, bytes) || !WriteBytes(debugFile, debug)) {
        std::fprintf(stderr, "datapack: cannot write %s or %s\n", dataFile.c_str(), debugFile.c_str());
        return 1;
    }
    // The runner's own load of what was written: a program it would refuse is not left behind as if it were good.
    std::vector<std::string> called;
    for (const datapack::CodeReference& f : code.set.functions)
        called.push_back(f.name);
    const datapack::BytecodeCheck check = datapack::CheckBytecodeFile(dataFile, called);
    if (check.loaded) return 0;
    std::remove(dataFile.c_str());
    std::remove(debugFile.c_str());
    std::fprintf(stderr, "datapack: %s\n", RefusalText(folder, code, check).c_str());
    return 1;
}

// The runner's built-in functions with their argument counts, written into a text file.
int Builtins(const std::string& listFile)
{
    if (!MakeFolderOf(listFile)) return 1;
    const std::string text = datapack::BuiltinListText();
    std::ofstream out(listFile, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        std::fprintf(stderr, "datapack: cannot write %s\n", listFile.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return Usage();
    std::string command = argv[1];
    if (command == "list" && argc == 3) return List(argv[2]);
    if (command == "gamecode" && argc == 4) return GameCode(argv[2], argv[3]);
    if (command == "game" && argc == 4) return Game(argv[2], argv[3]);
    if (command == "bytecode" && argc == 4) return Bytecode(argv[2], argv[3]);
    if (command == "builtins" && argc == 3) return Builtins(argv[2]);
    return Usage();
}
