// Running xdotool from a test that presses real keys on its own X server: the tool's exit status, or -1 when it
// did not start or had not finished within ten seconds (it is then stopped). Its standard output is dropped, but
// for the look-up of a window's geometry.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/ToolRun.h"

inline int XDoTool(const std::string& program, const std::vector<std::string>& args)
{
    return RunTool(program, args, std::chrono::seconds(10));
}

// Where a window is on the screen and its size, in pixels.
struct WindowGeometry
{
    bool found = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The geometry of the first visible window whose name matches `title` (a regular expression); found is false when
// there is none or xdotool failed.
inline WindowGeometry XDoToolWindowGeometry(const std::string& program, const std::string& title)
{
    std::vector<uint8_t> output;
    WindowGeometry g;
    if (RunTool(program, {"search", "--onlyvisible", "--name", title, "getwindowgeometry", "--shell"},
                std::chrono::seconds(10), &output, [] {}) != 0)
        return g;
    // Lines of NAME=value: WINDOW, X, Y, WIDTH, HEIGHT, SCREEN (once per window found; the first is kept).
    std::istringstream lines(std::string(output.begin(), output.end()));
    std::string line;
    const std::pair<const char*, int*> fields[] = {
        {"X", &g.x}, {"Y", &g.y}, {"WIDTH", &g.width}, {"HEIGHT", &g.height}};
    int seen = 0;
    while (seen < 4 && std::getline(lines, line)) {
        for (const auto& [name, field] : fields) {
            if (line.rfind(std::string(name) + "=", 0) == 0) {
                *field = std::atoi(line.c_str() + std::strlen(name) + 1);
                ++seen;
            }
        }
    }
    g.found = seen == 4;
    return g;
}
