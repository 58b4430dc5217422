#include "input/Dialogs.h"

#include "platform/SeamRegistry.h"

#include <cstring>
#include <deque>
#include <vector>

#include "core/Console.h"
#include "core/Mutex.h"
#include "io/AsyncRequests.h"
#include "io/Folders.h"
#include "io/LoadSave.h"
#include "library/DsMap.h"
#include "platform/MessageBox.h"
#include "platform/dialogs/DesktopDialogs.h"
#include "platform/dynlib/DynamicLibrary.h"

namespace {

constexpr int32_t kDialogEvent = 63;
constexpr size_t kDialogDefaultLimit = 8193; // bytes of a default text shown
constexpr size_t kFileNameLimit = 259;       // bytes of an initial file name

// The platform's dialogs: the desktop's text-entry, login and file dialogs and its asynchronous questions and
// messages where its toolkit can be reached, and message boxes for the modal questions and messages. Without the
// desktop's dialogs (no display, no toolkit, dialogs off) text entry, login and file choosers answer cancelled and
// the debug console is told why, and the asynchronous questions and messages are message boxes;
// platform::ShowMessageBox never waits when there is no display or dialogs are off.
class PlatformDialogs final : public DialogProvider
{
public:
    bool Input(const std::string& caption, const std::string& prompt, const std::string& defaultText,
               std::string* answer) override
    {
        return DesktopReady() && platform::dialogs::AskText(caption, prompt, defaultText, answer);
    }
    int Question(const std::string& caption, const std::string& text) override
    {
        return platform::ShowMessageBox(caption, text, {"Yes", "No"}) == 0 ? 1 : 0;
    }
    void Message(const std::string& caption, const std::string& text) override
    {
        platform::ShowMessageBox(caption, text, {"OK"});
    }
    // The login is asked only in its asynchronous form (ShowAsync below).
    bool Login(const std::string&, const std::string&, std::string*, std::string*) override { return false; }
    bool OpenFile(const FileDialogRequest& request, std::string* path) override { return Choose(false, request, path); }
    bool SaveFile(const FileDialogRequest& request, std::string* path) override { return Choose(true, request, path); }
    void ShowAsync(int32_t id, DialogKind kind, const std::string& caption, const std::string& message,
                   const std::string& defaultText) override
    {
        // The desktop's asynchronous dialogs stay open while the game goes on; their answers come through
        // Dialog_Poll. Text entry and login that cannot be shown answer cancelled at once; a question or a message
        // then is the message box (and nothing is said of it).
        bool shown = false;
        switch (kind) {
        case DialogKind::Input:
            shown = DesktopReady() && platform::dialogs::ShowTextAsync(id, caption, message, defaultText);
            break;
        case DialogKind::Login:
            shown = DesktopReady() && platform::dialogs::ShowLoginAsync(id, caption, message);
            break;
        case DialogKind::Question:
            shown = platform::dialogs::Available(nullptr) && platform::dialogs::ShowQuestionAsync(id, caption, message);
            break;
        case DialogKind::Message:
            shown = platform::dialogs::Available(nullptr) && platform::dialogs::ShowMessageAsync(id, caption, message);
            break;
        }
        if (shown) return;
        if (kind == DialogKind::Input) {
            Dialog_CompleteRequest(id, 0, "");
            return;
        }
        if (kind == DialogKind::Login) {
            Dialog_CompleteLogin(id, false, "", "");
            return;
        }
        DialogProvider::ShowAsync(id, kind, caption, message, defaultText);
    }

private:
    static bool Choose(bool save, const FileDialogRequest& request, std::string* path)
    {
        if (!DesktopReady()) return false;
        platform::dialogs::FileChoice choice;
        choice.save = save;
        choice.filter = request.filter;
        choice.name = request.name;
        choice.folder = request.folder;
        choice.title = request.title;
        choice.defaultExtension = request.defaultExtension;
        return platform::dialogs::ChooseFile(choice, path);
    }

    // One line to the debug console for each dialog that cannot be shown, saying why.
    static bool DesktopReady()
    {
        std::string why;
        if (platform::dialogs::Available(&why)) return true;
        DebugConsole->Output("Dialogs: the desktop's dialog cannot be shown (%s): it answers cancelled\n", why.c_str());
        return false;
    }
};

DialogProvider* g_provider = nullptr;
SEAM_REGISTER(g_provider);

struct PendingDialog
{
    int32_t id;
    DialogKind kind;
    std::string caption, message, defaultText;
};

// Oldest first; the front one is shown.
std::deque<PendingDialog>& Pending()
{
    static std::deque<PendingDialog> pending;
    return pending;
}
int32_t g_shown = -1;

std::string Cut(const std::string& text, size_t limit)
{
    return text.size() > limit ? text.substr(0, limit) : text;
}

void ShowNextPending()
{
    std::deque<PendingDialog>& pending = Pending();
    if (pending.empty() || g_shown == pending.front().id) return;
    // A copy: the provider may answer at once, and the answer's event removes the entry later.
    PendingDialog d = pending.front();
    g_shown = d.id;
    platform::ModalScope modal; // a provider may show the modal form here
    Dialog_Provider().ShowAsync(d.id, d.kind, d.caption, d.message, d.defaultText);
}

// The request's answer text: its data up to the first NUL.
std::string AnswerText(const HTTP_REQ_CONTEXT* r, size_t from = 0)
{
    if (from >= r->data.size()) return std::string();
    const char* start = reinterpret_cast<const char*>(r->data.data()) + from;
    return std::string(start, strnlen(start, r->data.size() - from));
}

// Ends the pending entry of an answered request and shows the next one.
void FinishPending(int32_t id)
{
    std::deque<PendingDialog>& pending = Pending();
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        if (it->id == id) {
            pending.erase(it);
            break;
        }
    }
    if (g_shown == id) g_shown = -1;
    ShowNextPending();
}

int32_t InputDone(HTTP_REQ_CONTEXT* r, void*, int32_t* asyncLoad)
{
    std::string text = AnswerText(r);
    *asyncLoad = DsMap_CreateWithPairs(4, "id", static_cast<double>(r->id), nullptr, "result", 0.0, text.c_str(),
                                       "value", std::atof(text.c_str()), nullptr, "status",
                                       static_cast<double>(r->httpStatus), nullptr);
    FinishPending(r->id);
    return kDialogEvent;
}

int32_t MessageDone(HTTP_REQ_CONTEXT* r, void*, int32_t* asyncLoad)
{
    *asyncLoad = DsMap_CreateWithPairs(2, "id", static_cast<double>(r->id), nullptr, "status",
                                       static_cast<double>(r->httpStatus), nullptr);
    FinishPending(r->id);
    return kDialogEvent;
}

int32_t LoginDone(HTTP_REQ_CONTEXT* r, void*, int32_t* asyncLoad)
{
    std::string user = AnswerText(r);
    std::string password = AnswerText(r, static_cast<size_t>(r->splitOffset));
    *asyncLoad = DsMap_CreateWithPairs(4, "id", static_cast<double>(r->id), nullptr, "username", 0.0, user.c_str(),
                                       "password", 0.0, password.c_str(), "status",
                                       static_cast<double>(r->httpStatus), nullptr);
    FinishPending(r->id);
    return kDialogEvent;
}

int32_t Request(DialogKind kind, const std::string& caption, const std::string& message,
                const std::string& defaultText)
{
    HTTP_REQ_CONTEXT* r = AsyncRequest_New();
    r->report = true;
    r->httpStatus = 200;
    switch (kind) {
    case DialogKind::Input:
    case DialogKind::Question:
        r->completion = InputDone;
        break;
    case DialogKind::Message:
        r->completion = MessageDone;
        break;
    case DialogKind::Login:
        r->completion = LoginDone;
        break;
    }
    int32_t id = r->id;
    AsyncRequest_AddAtHead(r);
    bool wasEmpty = Pending().empty();
    Pending().push_back({id, kind, caption, message, defaultText});
    if (wasEmpty) ShowNextPending();
    return id;
}

// Sets the answer of the waiting request `id` (under "HttpMutex"); false when no such request waits.
bool Answer(int32_t id, int32_t status, std::vector<uint8_t> data, int32_t splitOffset)
{
    MutexLock lock(Http_Mutex());
    for (HTTP_REQ_CONTEXT* r = AsyncRequest_Head(); r != nullptr; r = r->next) {
        if (r->id != id || r->state == ASYNC_STATE_DONE) continue;
        bool ours = false;
        for (const PendingDialog& d : Pending())
            ours = ours || d.id == id;
        if (!ours) return false; // an id of another kind of request
        r->state = ASYNC_STATE_DONE;
        r->httpStatus = status;
        r->data = std::move(data);
        r->splitOffset = splitOffset;
        return true;
    }
    return false;
}

// Runs a file picker with the current folder kept.
bool PickFile(bool save, const std::string& filter, const std::string& name, const std::string& folder,
              const std::string& title, std::string* path)
{
    FileDialogRequest request;
    request.filter = filter;
    request.name = Cut(name, kFileNameLimit);
    request.folder = folder;
    request.title = title;
    if (save) request.defaultExtension = FileDialog_DefaultExtension(filter);
    std::string before = GetCurrentFolderUTF8();
    bool chosen = false;
    {
        platform::ModalScope modal;
        chosen = save ? Dialog_Provider().SaveFile(request, path) : Dialog_Provider().OpenFile(request, path);
    }
    if (!before.empty()) platform::dynlib::SetCurrentFolder(before);
    return chosen && !path->empty();
}

} // namespace

void DialogProvider::ShowAsync(int32_t id, DialogKind kind, const std::string& caption, const std::string& message,
                               const std::string& defaultText)
{
    switch (kind) {
    case DialogKind::Input: {
        std::string answer;
        if (Input(caption, message, defaultText, &answer))
            Dialog_CompleteRequest(id, 1, answer);
        else
            Dialog_CompleteRequest(id, 0, "");
        return;
    }
    case DialogKind::Question: {
        bool yes = Question(caption, message) == 1;
        DebugConsole->Output(yes ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
        Dialog_CompleteRequest(id, yes ? 1 : 0, yes ? "1" : "");
        return;
    }
    case DialogKind::Message:
        Message(caption, message);
        Dialog_CompleteRequest(id, 1, "OK");
        return;
    case DialogKind::Login: {
        std::string user, password;
        bool ok = Login(caption, message, &user, &password);
        Dialog_CompleteLogin(id, ok, user, password);
        return;
    }
    }
}

void Dialog_SetProvider(DialogProvider* provider)
{
    g_provider = provider;
}

DialogProvider& Dialog_Provider()
{
    static PlatformDialogs platformDialogs;
    return g_provider != nullptr ? *g_provider : platformDialogs;
}

bool InputQuery_Modal(const std::string& caption, const std::string& prompt, const std::string& defaultText,
                      std::string* answer)
{
    std::string entered;
    platform::ModalScope modal;
    if (!Dialog_Provider().Input(caption, prompt, Cut(defaultText, kDialogDefaultLimit), &entered)) return false;
    *answer = entered;
    return true;
}

bool Question_Modal(const std::string& caption, const std::string& text)
{
    bool yes = false;
    {
        platform::ModalScope modal;
        yes = Dialog_Provider().Question(caption, text) == 1;
    }
    DebugConsole->Output(yes ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
    return yes;
}

int32_t Dialog_RequestInput(const std::string& caption, const std::string& prompt, const std::string& defaultText)
{
    return Request(DialogKind::Input, caption, prompt, Cut(defaultText, kDialogDefaultLimit));
}

int32_t Dialog_RequestQuestion(const std::string& caption, const std::string& text)
{
    return Request(DialogKind::Question, caption, text, std::string());
}

int32_t Dialog_RequestMessage(const std::string& caption, const std::string& text)
{
    return Request(DialogKind::Message, caption, text, std::string());
}

int32_t Dialog_RequestLogin(const std::string& user, const std::string& password)
{
    return Request(DialogKind::Login, Cut(user, kDialogDefaultLimit), Cut(password, kDialogDefaultLimit),
                   std::string());
}

void Dialog_CompleteRequest(int32_t id, int32_t status, const std::string& text)
{
    std::vector<uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    Answer(id, status, std::move(data), 0);
}

void Dialog_CompleteLogin(int32_t id, bool ok, const std::string& user, const std::string& password)
{
    // The user name and the password, each ended by a NUL; the status is the user name's length + 1 when OK was
    // pressed with a user name, else 0.
    std::vector<uint8_t> data;
    if (ok) data.assign(user.begin(), user.end());
    data.push_back(0);
    if (ok) data.insert(data.end(), password.begin(), password.end());
    data.push_back(0);
    int32_t n = ok ? static_cast<int32_t>(user.size()) : 0;
    Answer(id, n != 0 ? n + 1 : 0, std::move(data), ok ? n + 1 : 1);
}

int32_t Dialog_PendingCount()
{
    return static_cast<int32_t>(Pending().size());
}

int32_t Dialog_ShownRequest()
{
    return g_shown;
}

void Dialog_Poll()
{
    platform::dialogs::Poll([](const platform::dialogs::AsyncAnswer& a) {
        switch (a.kind) {
        case platform::dialogs::AsyncKind::Text: Dialog_CompleteRequest(a.id, a.ok ? 1 : 0, a.ok ? a.text : ""); break;
        case platform::dialogs::AsyncKind::Login: Dialog_CompleteLogin(a.id, a.ok, a.user, a.password); break;
        case platform::dialogs::AsyncKind::Question:
            DebugConsole->Output(a.ok ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
            Dialog_CompleteRequest(a.id, a.ok ? 1 : 0, a.ok ? "1" : "");
            break;
        case platform::dialogs::AsyncKind::Message: Dialog_CompleteRequest(a.id, 1, "OK"); break;
        }
    });
}

bool Dialog_DesktopShowing()
{
    return platform::dialogs::Showing();
}

void Dialog_Reset()
{
    platform::dialogs::DismissAsync();
    Pending().clear();
    g_shown = -1;
}

std::string FileDialog_DefaultExtension(const std::string& filter)
{
    size_t bar = filter.find('|');
    if (bar == std::string::npos) return std::string();
    size_t dot = filter.find('.', bar + 1);
    if (dot == std::string::npos) return std::string();
    size_t end = filter.find('|', dot + 1);
    return filter.substr(dot + 1, end == std::string::npos ? std::string::npos : end - dot - 1);
}

std::string FileDialog_Open(const std::string& filter, const std::string& name, const std::string& folder,
                            const std::string& title)
{
    std::string path;
    if (!PickFile(false, filter, name, folder, title, &path)) return std::string();
    FileWhitelist_AddRead(path, false);
    return path;
}

std::string FileDialog_Save(const std::string& filter, const std::string& name, const std::string& folder,
                            const std::string& title)
{
    std::string path;
    if (!PickFile(true, filter, name, folder, title, &path)) return std::string();
    FileWhitelist_AddWrite(path, false);
    return path;
}
