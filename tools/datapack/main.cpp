// The datapack command: writes game data files. Until the game's manifest
// reader lands it lists the chunks of an existing file.
#include "datapack/FormWriter.h"

#include <cstdio>
#include <fstream>
#include <iterator>

int main(int argc, char** argv)
{
    if (argc != 3 || std::string(argv[1]) != "list") {
        std::fprintf(stderr, "usage: datapack list <file>\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "datapack: cannot open %s\n", argv[2]);
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& c : datapack::ListChunks(bytes)) std::printf("%s %u %u\n", c.tag.c_str(), c.offset, c.length);
    return 0;
}
