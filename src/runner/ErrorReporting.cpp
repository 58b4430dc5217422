#include "runner/ErrorReporting.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/ArgumentFetch.h"
#include "core/Console.h"
#include "core/RefString.h"
#include "input/InputState.h"
#include "platform/CrashSignals.h"
#include "platform/MessageBox.h"
#include "platform/fs/FileSystem.h"
#include "runner/CommandLine.h"
#include "runner/Folders.h"
#include "runner/Options.h"
#include "runner/RunState.h"
#include "script/StackTrace.h"

namespace {

ErrorForm g_form;
RefString* g_lastError = nullptr;
bool g_occurred = false;
bool g_aborted = false;
bool g_suppressed = false;

void WriteText(int fd, const char* text)
{
    size_t n = std::strlen(text);
    while (n > 0) {
        ssize_t w = ::write(fd, text, n);
        if (w <= 0) return;
        text += w;
        n -= static_cast<size_t>(w);
    }
}

void WriteScriptStack(int fd)
{
    for (const StackTraceFrame* f = VM_StackTraceHead; f != nullptr; f = f->previous) {
        if (f->frameName != nullptr) WriteText(fd, f->frameName);
        WriteText(fd, "\n");
    }
}

void CrashReport(int signalNumber, const void* address)
{
    WriteText(1, "\n");
    WriteText(1, "Exception detected during headless!\n");
    WriteText(1, "QIL stack frame is!\n");
    WriteScriptStack(1);
    if (g_CurrentBuiltinName != nullptr) {
        WriteText(1, "Failing function is\n");
        WriteText(1, g_CurrentBuiltinName);
        WriteText(1, "\n");
    }
    CreateMiniDump(signalNumber, address, nullptr);
    char line[128];
    std::snprintf(line, sizeof line, "Exception happened code=%08x address=%p\n", static_cast<unsigned>(signalNumber),
                  address);
    WriteText(1, line);
    WriteText(2, line);
}

} // namespace

std::string ErrorDialog_BuildText(const char* text)
{
    std::string out = "\r\n" + std::string(43, '_') + "\r\n";
    if (text == nullptr) return out;
    std::string line;
    for (const char* p = text; *p != 0; ++p) {
        char c = *p;
        if (c == '\t') {
            line.append(7, ' ');
        } else if (c == '\n' || c == '\r') {
            if (p[1] == '\n' || p[1] == '\r') ++p;
            out += line;
            out += "\r\n";
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    out += line;
    return out;
}

bool Error_Dialog(const char* text, bool allowIgnore)
{
    g_form.text = ErrorDialog_BuildText(text);
    g_form.allowIgnore = allowIgnore;
    // No debugger link in this system yet: the dialog is shown directly. Break-on-error needs an attached native
    // debugger, which is never assumed, so there is no break.
    ProcessMessages();
    std::vector<std::string> buttons = {"Abort"};
    if (allowIgnore) buttons.push_back("Ignore");
    int chosen = platform::ShowMessageBox("Code Error", g_form.text, buttons);
    return chosen == 0;
}

void Error_Show(const char* text, bool fatal)
{
    if (g_aborted) return;
    if (text == nullptr) text = "";
    if (Option_IsSet(OPTION_ERRORS_FATAL)) fatal = true;
    if (!g_CommandLine.headless && g_CommandLine.showErrorDialogs) {
        if (fatal)
            Error_Dialog(text, false);
        else
            fatal = Error_Dialog(text, true);
    }
    IO_Clear();
    RefString* copy = RefString::Create(text);
    if (g_lastError != nullptr) g_lastError->Release();
    g_lastError = copy;
    if (!g_suppressed) OutputConsole.Output("ERROR!!! :: %s\n", text);
    g_occurred = true;
    if (fatal) {
        g_aborted = true;
        g_RunState.fatalErrorEnd = true;
        Runner_PostQuit();
    }
}

const char* Error_LastText()
{
    return g_lastError != nullptr && g_lastError->Text() != nullptr ? g_lastError->Text() : "";
}

bool Error_Occurred()
{
    return g_occurred;
}

void Error_SetOccurred(bool occurred)
{
    g_occurred = occurred;
}

bool Error_IsAborted()
{
    return g_aborted;
}

void Error_ClearAbort()
{
    g_aborted = false;
}

void Error_SetReportingSuppressed(bool suppressed)
{
    g_suppressed = suppressed;
}

const ErrorForm& Error_GetForm()
{
    return g_form;
}

void Error_Reset()
{
    g_form = ErrorForm{};
    if (g_lastError != nullptr) g_lastError->Release();
    g_lastError = nullptr;
    g_occurred = false;
    g_aborted = false;
    g_suppressed = false;
}

bool CreateMiniDump(int signalNumber, const void* address, std::string* writtenPath)
{
    WriteText(1, "CreateMiniDump called...\n");
    char uuid[40];
    platform::MakeUuid(uuid);
    char line[256];
    std::snprintf(line, sizeof line, "minidump - %s\n", uuid);
    WriteText(1, line);
    std::string folder = g_CommandLine.dumpFolder.empty() ? GetSavePrePend() : g_CommandLine.dumpFolder;
    std::string path;
    if (folder.empty())
        path = std::string(uuid) + ".dmp";
    else if (folder.back() == '/' || folder.back() == '\\')
        path = folder + uuid + ".dmp";
    else
        path = folder + "/" + uuid + ".dmp";
    if (!folder.empty()) platform::CreateDirectory(folder);
    int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
    if (fd < 0) {
        std::snprintf(line, sizeof line, "CreateFile %s failed. Error: %u \n", path.c_str(),
                      static_cast<unsigned>(errno));
        WriteText(1, line);
        return false;
    }
    std::snprintf(line, sizeof line, "Crash report\nsignal %d (%s) at address %p\n\nScript call stack:\n", signalNumber,
                  platform::SignalName(signalNumber), address);
    WriteText(fd, line);
    WriteScriptStack(fd);
    if (g_CurrentBuiltinName != nullptr) {
        WriteText(fd, "\nFailing function: ");
        WriteText(fd, g_CurrentBuiltinName);
        WriteText(fd, "\n");
    }
    WriteText(fd, "\nNative backtrace:\n");
    platform::WriteBacktrace(fd, 64);
    ::close(fd);
    WriteText(1, "Minidump created.\n");
    std::snprintf(line, sizeof line, "Minidump filepath is %s.\n", path.c_str());
    WriteText(1, line);
    if (writtenPath != nullptr) *writtenPath = path;
    return true;
}

void Error_InstallCrashHandler()
{
    platform::InstallCrashHandler(CrashReport);
}
