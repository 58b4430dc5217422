/*
 * Turns script errors into a dialog, a log line and remembered state, and fatal signals into a
 * crash report. Error_Show is the main path: it asks Error_Dialog whether to abort, stores the
 * text for Error_LastText, and on a fatal error raises the abort flag and posts the quit. The
 * crash half works in two stages: Error_PrepareCrashReport fills fixed buffers in ordinary code,
 * and CrashReport later takes the folder from them. Error_Reset clears the error state but leaves
 * the prepared crash folder alone.
 */
#include "runner/ErrorReporting.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/ArgumentFetch.h"
#include "core/CommandLine.h"
#include "core/Console.h"
#include "core/RefString.h"
#include "core/StackTrace.h"
#include "input/InputState.h"
#include "io/Folders.h"
#include "io/GameOptions.h"
#include "platform/CrashSignals.h"
#include "platform/MessageBox.h"
#include "platform/fs/FileSystem.h"
#include "runner/RunState.h"

namespace {

ErrorForm g_form;
RefString* g_lastError = nullptr;
bool g_occurred = false;
bool g_aborted = false;
bool g_suppressed = false;

void WriteText(int fd, const char* text)
{
    platform::WriteAll(fd, text);
}

void WriteScriptStack(int fd)
{
    for (const StackTraceFrame* f = VM_StackTraceHead; f != nullptr; f = f->previous) {
        if (f->frameName != nullptr) WriteText(fd, f->frameName);
        WriteText(fd, "\n");
    }
}

// Where the crash report goes, prepared before any crash: the handler may not allocate, so it only reads these.
// `prefix` is the folder with its separator (empty: the current folder); `folder` is the folder to create.
struct CrashReportPlace
{
    char prefix[platform::SignalSafeText::Capacity] = {};
    char folder[platform::SignalSafeText::Capacity] = {};
    bool usable = false; // false when the folder's name does not fit
};
CrashReportPlace g_crashPlace;

// Writes the report file; `path` receives its path (written or failed). Async-signal-safe.
bool WriteCrashReportFile(int signalNumber, const void* address, platform::SignalSafeText& path)
{
    WriteText(1, "CreateMiniDump called...\n");
    char uuid[40];
    platform::MakeUuid(uuid);
    platform::SignalSafeText line;
    line.Add("minidump - ").Add(uuid).Add("\n").WriteTo(1);
    path.Clear();
    path.Add(g_crashPlace.prefix).Add(uuid).Add(".dmp");
    if (g_crashPlace.folder[0] != '\0') platform::CreateFoldersSignalSafe(g_crashPlace.folder);
    int fd = g_crashPlace.usable && !path.Truncated() ? ::open(path.Text(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0644)
                                                      : -1;
    if (fd < 0) {
        // With an unusable place open was not called and errno says nothing, so the name-too-long
        // code is reported instead.
        int error = g_crashPlace.usable ? errno : ENAMETOOLONG;
        line.Clear();
        line.Add("CreateFile ").Add(path.Text()).Add(" failed. Error: ").AddDecimal(error).Add(" \n").WriteTo(1);
        return false;
    }
    line.Clear();
    line.Add("Crash report\nsignal ").AddDecimal(signalNumber).Add(" (").Add(platform::SignalName(signalNumber));
    line.Add(") at address ").AddPointer(address).Add("\n\nScript call stack:\n").WriteTo(fd);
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
    line.Clear();
    line.Add("Minidump filepath is ").Add(path.Text()).Add(".\n").WriteTo(1);
    return true;
}

// The script stack goes to standard output before the file is tried, so it survives a report file
// that cannot be created. The closing signal line goes to both standard output and standard error.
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
    platform::SignalSafeText path;
    WriteCrashReportFile(signalNumber, address, path);
    platform::SignalSafeText line;
    line.Add("Exception happened code=").AddHex(static_cast<unsigned>(signalNumber), 8);
    line.Add(" address=").AddPointer(address).Add("\n");
    line.WriteTo(1);
    line.WriteTo(2);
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
            // Looking at p[1] stays inside the string, since *p is not the terminator. Two
            // newlines in a row count as one pair, so an empty line between them disappears.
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
    // A connected debugger takes the error in place of the dialog. Break-on-error needs an attached native
    // debugger, which is never assumed, so there is no break into one.
    const DebuggerRoutines& debugger = Runner_DebuggerRoutines();
    // A debugger that takes the error yields false, the same answer as Ignore, even when Ignore is
    // not offered.
    if (debugger.errorBreak != nullptr && debugger.errorBreak(g_form.text.c_str())) return false;
    ProcessMessages();
    std::vector<std::string> buttons = {"Abort"};
    if (allowIgnore) buttons.push_back("Ignore");
    int chosen = platform::ShowMessageBox("Code Error", g_form.text, buttons);
    return chosen == 0;
}

void Error_Show(const char* text, bool fatal)
{
    // Tested before anything else, so after a fatal error later ones neither log nor replace the
    // stored text until Error_ClearAbort or Error_Reset.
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
    // The copy is made before the old string is released, because text may point into it, as when
    // a caller passes on Error_LastText.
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

// The pointer belongs to the stored string, so copy the text if it must outlive the next
// Error_Show or Error_Reset.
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

void Error_PrepareCrashReport(const std::string& saveArea)
{
    std::string folder = g_CommandLine.dumpFolder.empty() ? saveArea : g_CommandLine.dumpFolder;
    std::string prefix = folder;
    // A folder named dumps becomes dumps/, while an empty one stays empty, since a slash would
    // turn the current folder into the root.
    if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\') prefix += '/';
    // Starts from zeroed buffers, so a folder that does not fit leaves both names empty rather
    // than an older place. A UUID text of 36 characters plus .dmp takes 40 of the 48 reserved
    // below.
    g_crashPlace = CrashReportPlace{};
    // Room for the UUID file name after the prefix.
    g_crashPlace.usable = prefix.size() + 48 < sizeof g_crashPlace.prefix;
    if (!g_crashPlace.usable) return;
    std::memcpy(g_crashPlace.prefix, prefix.c_str(), prefix.size() + 1);
    std::memcpy(g_crashPlace.folder, folder.c_str(), folder.size() + 1);
}

// Allocates while preparing the place, so it is for ordinary code and not for a signal handler; it
// also replaces the place prepared earlier.
bool CreateMiniDump(int signalNumber, const void* address, std::string* writtenPath)
{
    Error_PrepareCrashReport(GetSavePrePend());
    platform::SignalSafeText path;
    if (!WriteCrashReportFile(signalNumber, address, path)) return false;
    if (writtenPath != nullptr) *writtenPath = path.Text();
    return true;
}

void Error_InstallCrashHandler()
{
    // The place is filled before the handler goes live, so a signal arriving at once finds it
    // ready.
    Error_PrepareCrashReport(std::string());
    platform::InstallCrashHandler(CrashReport);
}
