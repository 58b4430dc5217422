// Dialogs that ask the player something: a line of text or a number, a yes/no answer, a message to acknowledge,
// a user name and password, and a file to open or save. Each question has a modal form (the game waits for the
// answer) and, except the file pickers, an asynchronous form whose answer arrives later as the dialog Other event
// (63) with its map in `async_load`. What shows the dialogs is a provider: the platform's (the desktop's own
// dialogs, and message boxes for the modal questions and messages, where a display exists; without one every
// dialog answers cancelled at once), or a test's own.
#pragma once

#include <cstdint>
#include <string>

enum class DialogKind : int32_t
{
    Input = 0,
    Question = 1,
    Message = 2,
    Login = 3,
};

// What a file picker is asked: the filter ("Text files|*.txt|All files|*.*"), the initial file name (cut to 259
// bytes), the initial folder and the title (empty: none), and for a save picker the default extension.
struct FileDialogRequest
{
    std::string filter;
    std::string name;
    std::string folder;
    std::string title;
    std::string defaultExtension;
};

class DialogProvider
{
public:
    virtual ~DialogProvider() = default;
    // Text entry: true with the entered text for OK; false for Cancel or when nothing could be shown.
    virtual bool Input(const std::string& caption, const std::string& prompt, const std::string& defaultText,
                       std::string* answer) = 0;
    // 1 for Yes, 0 for No or when nothing could be shown.
    virtual int Question(const std::string& caption, const std::string& text) = 0;
    virtual void Message(const std::string& caption, const std::string& text) = 0;
    // User name and password: true with both for OK.
    virtual bool Login(const std::string& user, const std::string& password, std::string* userOut,
                       std::string* passwordOut) = 0;
    // File pickers: true with the chosen path.
    virtual bool OpenFile(const FileDialogRequest& request, std::string* path) = 0;
    virtual bool SaveFile(const FileDialogRequest& request, std::string* path) = 0;
    // Shows the asynchronous request `id`; it is answered through Dialog_CompleteRequest / Dialog_CompleteLogin,
    // now or later. The default shows the modal form and answers at once.
    virtual void ShowAsync(int32_t id, DialogKind kind, const std::string& caption, const std::string& message,
                           const std::string& defaultText);
};

// A test double: the provider in use; null puts back the platform's (message boxes where a display exists and dialogs are
// allowed, otherwise none).
void Dialog_SetProvider(DialogProvider* provider);
DialogProvider& Dialog_Provider();

// Modal forms.
bool InputQuery_Modal(const std::string& caption, const std::string& prompt, const std::string& defaultText,
                      std::string* answer);
bool Question_Modal(const std::string& caption, const std::string& text);

// Asynchronous requests: each returns the request id (from the counter shared with HTTP requests). Requests are
// shown one at a time, oldest first; each answer is delivered by the step's asynchronous-event dispatch.
int32_t Dialog_RequestInput(const std::string& caption, const std::string& prompt, const std::string& defaultText);
int32_t Dialog_RequestQuestion(const std::string& caption, const std::string& text);
int32_t Dialog_RequestMessage(const std::string& caption, const std::string& text);
int32_t Dialog_RequestLogin(const std::string& user, const std::string& password);
// Answers: status 1 for OK / Yes, 0 for Cancel / No. An id that names no waiting request is ignored.
void Dialog_CompleteRequest(int32_t id, int32_t status, const std::string& text);
// A login answer: OK with the two texts, or cancelled.
void Dialog_CompleteLogin(int32_t id, bool ok, const std::string& user, const std::string& password);
// Requests waiting to be answered (shown or not), and the id of the one shown (-1 when none).
int32_t Dialog_PendingCount();
int32_t Dialog_ShownRequest();
// Hands on the answers of the platform's asynchronous dialogs given since the last call and keeps those still
// open working (once per game step, from the input update).
void Dialog_Poll();
// True while one of the desktop's own dialogs is shown (and just after a modal one closed): the main window's loss
// of the focus to it is the program's own doing.
bool Dialog_DesktopShowing();
// Forgets every pending dialog (the requests themselves go with the asynchronous request list).
void Dialog_Reset();

// File pickers: the chosen path, added to the read (open) or write (save) whitelist as an exact entry; "" when
// cancelled, and then nothing is added. The process's current folder is the same afterwards.
std::string FileDialog_Open(const std::string& filter, const std::string& name, const std::string& folder,
                            const std::string& title);
std::string FileDialog_Save(const std::string& filter, const std::string& name, const std::string& folder,
                            const std::string& title);
// The save picker's default extension: what follows the first '.' after the first '|' of the filter, up to the
// end of the field it stands in; "" when there is none.
std::string FileDialog_DefaultExtension(const std::string& filter);
