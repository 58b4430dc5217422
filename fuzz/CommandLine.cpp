// The command line: the switches the runner knows, their values and quoting, and the parameter list the scripts
// see.
#include "core/CommandLine.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text = Fuzz_Text(data, size);
    g_CommandLine = CommandLineSwitches{};
    CommandLine_Parse(text.c_str());
    for (int32_t i = -1; i <= CommandLine_ParameterCount(); ++i) {
        const char* p = CommandLine_Parameter(i);
        if (p != nullptr) (void)std::string(p);
    }
    std::string token;
    for (const char* at = text.c_str(); at != nullptr && *at != '\0';) {
        const char* next = CommandLine_NextArg(at, token);
        if (next == at) break;
        at = next;
    }
    g_CommandLine = CommandLineSwitches{};
    CommandLine_Parse(nullptr);
    return 0;
}
