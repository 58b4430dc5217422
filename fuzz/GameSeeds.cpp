// Writes the seeds of the targets that run the linked game: saved games of the game at a few moments (the menu,
// and the game's first room after it started), made by the game itself, and texts of its own save file.
//   fuzz_game_seeds <folder>   writes <folder>/saved_game/<seed> and <folder>/game_save/<seed>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "io/Buffer.h"
#include "io/BufferTable.h"
#include "runner/GameSaveLoad.h"
#include "support/GameDriver.h"

namespace {

bool WriteSeed(const std::string& root, const char* target, const std::string& name, const void* data, size_t size)
{
    const std::string folder = root + "/" + target;
    mkdir(root.c_str(), 0755);
    mkdir(folder.c_str(), 0755);
    FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// The running game saved into a buffer, as game_save_buffer writes it.
std::vector<uint8_t> SavedGame()
{
    const int32_t index = Buffer_Create(1024, BUFFER_GROW, 1);
    std::vector<uint8_t> bytes;
    if (Game_SaveToBuffer(index)) {
        IBuffer* b = Buffer_Get(index);
        bytes.assign(b->Data(), b->Data() + b->UsedSize());
    }
    Buffer_Free(index);
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_game_seeds <folder>\n");
        return 2;
    }
    // The game works in a save area (and current folder) of its own: the folder must be given as an absolute path.
    const std::string absolute = argv[1];
    bool ok = true;
    {
        GameDriver driver;
        if (!driver.Start()) {
            std::fprintf(stderr, "fuzz_game_seeds: the game does not start: %s\n", driver.Error().c_str());
            return 1;
        }
        driver.RunFrames(30);
        std::vector<uint8_t> menu = SavedGame();
        ok = ok && !menu.empty() && WriteSeed(absolute, "saved_game", "menu.sav", menu.data(), menu.size());
        driver.Tap(13, 2); // the menu's first entry starts the game
        driver.RunFrames(240);
        std::vector<uint8_t> later = SavedGame();
        ok = ok && !later.empty() && WriteSeed(absolute, "saved_game", "later.sav", later.data(), later.size());
    }
    const char* saves[][2] = {
        {"defaults.json", "{}"},
        {"settings.json", "{\"screen_size\":2,\"music\":0,\"sounds\":1,\"difficulty\":3,\"theme\":2,\"shake\":false,"
                          "\"slow_transitions\":true,\"colorblind_mode\":1,\"framerate\":0,\"sector\":7,"
                          "\"last_name\":\"ACE\"}"},
        {"out-of-range.json", "{\"screen_size\":9,\"theme\":1e300,\"colorblind_mode\":-0.5,\"sector\":-3,"
                              "\"last_name\":12,\"music\":\"loud\"}"},
        {"not-an-object.json", "[1,2,3]"},
    };
    for (const auto& save : saves)
        ok = ok && WriteSeed(absolute, "game_save", save[0], save[1], std::string(save[1]).size());
    if (!ok) std::fprintf(stderr, "fuzz_game_seeds: cannot write the seeds into %s\n", absolute.c_str());
    return ok ? 0 : 1;
}
