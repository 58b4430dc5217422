// The debug console's messages collected for a test: while a ConsoleCapture lives it takes DebugConsole's place
// (which otherwise discards them) and appends each formatted message to `text`; its end puts the previous console
// back.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/Console.h"

class ConsoleCapture : public tagIConsole
{
public:
    ConsoleCapture() : m_previous(DebugConsole) { DebugConsole = this; }
    ~ConsoleCapture() override { DebugConsole = m_previous; }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    CONSOLE_PRINTF(2, 3) void Output(const char* format, ...) override
    {
        va_list args;
        va_start(args, format);
        va_list measure;
        va_copy(measure, args);
        const int length = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        if (length > 0) {
            const size_t start = text.size();
            text.resize(start + static_cast<size_t>(length) + 1);
            std::vsnprintf(text.data() + start, static_cast<size_t>(length) + 1, format, args);
            text.resize(start + static_cast<size_t>(length));
        }
        va_end(args);
    }

    std::string text;

private:
    tagIConsole* m_previous;
};
