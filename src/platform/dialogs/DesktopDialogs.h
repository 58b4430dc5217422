// The desktop's own dialogs: text entry, user name and password, and the file choosers, shown by the desktop
// toolkit (GTK 3). The toolkit is opened by name at the first dialog, not linked, so the program starts and plays
// where it is not installed; every call then answers "could not be shown" and Available says why.
//
// Every call runs on the main thread, which owns the toolkit: a modal dialog runs the toolkit's loop until it is
// answered (the caller blocks meanwhile), and an asynchronous dialog stays open while Poll, called once per game
// step, lets the toolkit work and hands back the answers given since the last call. Texts are UTF-8 in and out;
// nothing passed here ever reaches a shell or a command line.
#pragma once

#include <cstdint>
#include <string>

namespace platform::dialogs {

// Opens the toolkit on the desktop's display at the first call: true when dialogs can be shown. Otherwise false,
// and *why (when given) says what is missing (no display, the toolkit not installed, its display not reachable).
// Dialogs switched off for the process (platform::AreDialogsAllowed) count as none.
bool Available(std::string* why);

// Modal text entry: a caption, a prompt above one edit line holding the default text (at most 4,096 UTF-16
// units can be entered), OK and Cancel. True with the entered text for OK; false for Cancel, for the dialog's
// close and when nothing could be shown.
bool AskText(const std::string& caption, const std::string& prompt, const std::string& defaultText,
             std::string* answer);

// What a file chooser is asked. The filter is pairs of a description and a pattern list separated by '|'
// ("Text files|*.txt|All files|*.*"), a pattern list holding several patterns joined by ';'; the first pair is
// chosen at the start. Empty folder: the process's current folder. Empty title: "Open" or "Save As".
struct FileChoice
{
    bool save = false;
    std::string filter;
    std::string name;
    std::string folder;
    std::string title;
    // Save only: added after a '.' to a chosen name whose last part has no '.' (cut at its first ';').
    std::string defaultExtension;
};
// Modal open or save chooser, within the work area of the desktop's main screen: true with the chosen path. An open
// chooser accepts only a file that exists, and Return in its location line takes a typed path of one at once; a
// save chooser asks before it names a file that exists.
bool ChooseFile(const FileChoice& choice, std::string* path);

// Asynchronous forms: the dialog is shown and the call returns at once; the answer comes out of Poll with the
// request id given here. False when nothing could be shown (the caller answers otherwise). The login ("Login",
// the password hidden) exists in this form only. A question closes only by Yes or No, a message only by OK.
bool ShowTextAsync(int32_t id, const std::string& caption, const std::string& prompt, const std::string& defaultText);
bool ShowLoginAsync(int32_t id, const std::string& user, const std::string& password);
bool ShowQuestionAsync(int32_t id, const std::string& caption, const std::string& text);
bool ShowMessageAsync(int32_t id, const std::string& caption, const std::string& text);

enum class AsyncKind
{
    Text,
    Login,
    Question,
    Message,
};

struct AsyncAnswer
{
    int32_t id = 0;
    AsyncKind kind = AsyncKind::Text;
    bool ok = false;      // OK or Yes
    std::string text;     // the entered text (text entry)
    std::string user;     // login
    std::string password; // login
};
// Lets the toolkit handle what waits for it (without blocking) and calls deliver for each asynchronous dialog
// answered since the last call, oldest first. Does nothing before the toolkit is opened.
void Poll(void (*deliver)(const AsyncAnswer& answer));

// True while one of these dialogs is open, and after a modal one has closed until the next Poll: the window's
// loss of the focus to such a dialog (which the window's queue tells only once a modal dialog has returned) is the
// program's own doing.
bool Showing();

// Closes the asynchronous dialogs still open, unanswered (their requests are gone).
void DismissAsync();

// Closes every open dialog and the toolkit's connection to its display (for a test whose X server is about to
// go); the next dialog opens the desktop's display again.
void Close();

// The first `units` UTF-16 code units of a UTF-8 text (a character outside the basic plane counts two).
std::string CutToUtf16Units(const std::string& text, size_t units);

} // namespace platform::dialogs
