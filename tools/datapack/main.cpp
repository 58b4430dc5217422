// The datapack command: lists the chunks of a game data file, and turns the game's manifest into its data file
// and into the compiled game's generated code table.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "datapack/FormWriter.h"
#include "datapack/GameManifest.h"
#include "datapack/CodeAssembly.h"
#include "datapack/GamePackage.h"
#include "datapack/check/BytecodeCheck.h"
#include "gameassets/GameAssets.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: datapack list <file>\n"
                         "       datapack gamecode <manifest folder> <output folder>\n"
                         "       datapack game <manifest folder> <data file>\n"
                         "       datapack bytecode <manifest folder> <data file>\n");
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

int Bytecode(const std::string& folder, const std::string& dataFile)
{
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
    const datapack::BytecodeCheck check = datapack::CheckBytecodeFile(dataFile);
    if (check.loaded) return 0;
    std::remove(dataFile.c_str());
    std::remove(debugFile.c_str());
    const size_t entry = static_cast<size_t>(check.codeIndex);
    if (check.codeIndex >= 0 && check.sourceLine > 0 && entry < code.debug.size()) {
        const int line = code.debug[entry].firstLine + check.sourceLine - 1;
        std::fprintf(stderr, "datapack: %s/code.asm: line %d: %s\n", folder.c_str(), line, check.error.c_str());
    } else {
        std::fprintf(stderr, "datapack: %s: %s\n", dataFile.c_str(), check.error.c_str());
    }
    return 1;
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
    return Usage();
}
