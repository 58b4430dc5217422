// Program entry of the runner.
#include <cstdio>
#include <cstring>

#include "runner/RunState.h"

// Prints the version on request, otherwise exits with the result of Runner_Main.
int main(int argc, char** argv)
{
    // A version flag at any position wins, before Runner_Main runs.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-version") == 0 || std::strcmp(argv[i], "--version") == 0) {
            std::printf("tavrine %s\n", TAVRINE_VERSION);
            return 0;
        }
    }
    return Runner_Main(argc, argv);
}
