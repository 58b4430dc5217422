// Running xdotool from a test that presses real keys on its own X server: the tool's exit status, or -1 when it
// did not start or had not finished within ten seconds (it is then stopped). Its standard output is dropped.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/ToolRun.h"

inline int XDoTool(const std::string& program, const std::vector<std::string>& args)
{
    return RunTool(program, args, std::chrono::seconds(10));
}
