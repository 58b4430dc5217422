// Showing errors to the player: the error dialog (Abort / Ignore), the "ERROR!!! :: %s" log line, the last error
// behind error_last and error_occurred, and the fatal path (the game ends after the frame).
#pragma once

#include <string>

// Shows an error that no script caught. With option bit 21 every error is fatal. A second error after a fatal
// one shows nothing.
void Error_Show(const char* text, bool fatal);
// Shows the dialog; true when the player chose Abort. Without a display (or with dialogs off) the text goes to
// the standard error stream and the result is false.
bool Error_Dialog(const char* text, bool allowIgnore);
// The dialog text: a rule line, then the text line by line with each tab as seven blanks and each line end
// ("\n" or "\r" together with one directly following "\r" or "\n") as one "\r\n". Grows as needed.
std::string ErrorDialog_BuildText(const char* text);

// The last shown error ("" before any) and whether one occurred.
const char* Error_LastText();
bool Error_Occurred();
void Error_SetOccurred(bool occurred);
// The abort flag: set by a fatal error, cleared when an "-exit" file starts another pass.
bool Error_IsAborted();
void Error_ClearAbort();
// While set, "ERROR!!! :: %s" is not logged (is_nan, is_infinity and debugger expressions).
void Error_SetReportingSuppressed(bool suppressed);
// The error form: the text of the dialog and whether Ignore is offered.
struct ErrorForm
{
    std::string text;
    bool allowIgnore = false;
};
const ErrorForm& Error_GetForm();
// Back to the start state (first pass, tests).
void Error_Reset();

// The crash report of a fatal signal (installed with the crash-handler switch): the script call stack and the
// failing built-in on the standard output, a crash report file "<uuid>.dmp" in the "-minidumpdir" folder or
// the save area, then exit code 1. Never raises a script error.
void Error_InstallCrashHandler();
// Works out where a crash report would go ("-minidumpdir", else the save area given) and keeps it for the
// handler, which may not allocate. Installing the handler does it with no save area (the game of the pass is not
// loaded yet, and the data of an earlier pass is freed); start-up does it again once the header gives the save area.
void Error_PrepareCrashReport(const std::string& saveArea);
// Writes the crash report file for a signal; returns false when it cannot be created (exposed for tests).
bool CreateMiniDump(int signalNumber, const void* address, std::string* writtenPath);
