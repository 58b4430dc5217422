#include "platform/dialogs/DesktopDialogs.h"

#include "platform/MessageBox.h"
#include "platform/dynlib/DynamicLibrary.h"
#include "platform/fs/FileSystem.h"

#include <X11/Xlib.h>

#include <deque>
#include <filesystem>
#include <vector>

namespace platform::dialogs {

namespace {

// The toolkit's values this code passes (its public interface's numbers).
constexpr int kResponseAccept = -3;
constexpr int kResponseOk = -5;
constexpr int kResponseCancel = -6;
constexpr int kResponseYes = -8;
constexpr int kResponseNo = -9;
constexpr int kWindowPositionCentre = 1;
constexpr int kChooseOpen = 0;
constexpr int kChooseSave = 1;
constexpr int kEntryLimit = 4096; // characters an edit line takes
// The dialogs' widths in pixels: those of the program's dialog layouts at the usual 96 dots per inch.
constexpr int kTextDialogWidth = 480;
constexpr int kLoginDialogWidth = 300;
// The share of the screen's work area, in percent, that a file chooser covers at most in each direction.
constexpr int kChooserShare = 90;
// An open chooser's answer of our own: the file its location line names was taken (OnOpenChooserKey).
constexpr int kResponseTypedPath = 1;
// The toolkit's key values of Return, the keypad's Enter and the ISO Enter.
constexpr unsigned kKeyReturn = 0xff0d;
constexpr unsigned kKeyPadEnter = 0xff8d;
constexpr unsigned kKeyIsoEnter = 0xfe34;
// The class of the chooser's location line.
constexpr const char* kLocationLineType = "GtkFileChooserEntry";

using Callback = void (*)();

// The toolkit's records of a window's size hints and of a rectangle of the screen, as its interface lays them out.
struct Geometry
{
    int minWidth;
    int minHeight;
    int maxWidth;
    int maxHeight;
    int baseWidth;
    int baseHeight;
    int widthIncrement;
    int heightIncrement;
    double minAspect;
    double maxAspect;
    int gravity;
};
constexpr int kHintMaxSize = 1 << 2; // of the hints, only the largest size is given
struct Rectangle
{
    int x;
    int y;
    int width;
    int height;
};

// The toolkit's functions this code calls, found by name in the library (and the libraries it brought in).
struct Toolkit
{
    void (*disableSetlocale)() = nullptr;
    int (*initCheck)(int* argc, char*** argv) = nullptr;
    void* (*dialogNew)() = nullptr;
    void* (*dialogAddButton)(void* dialog, const char* text, int response) = nullptr;
    void (*dialogSetDefaultResponse)(void* dialog, int response) = nullptr;
    void* (*dialogGetContentArea)(void* dialog) = nullptr;
    int (*dialogRun)(void* dialog) = nullptr;
    void (*windowSetTitle)(void* window, const char* title) = nullptr;
    void (*windowSetKeepAbove)(void* window, int on) = nullptr;
    void (*windowSetPosition)(void* window, int position) = nullptr;
    void (*windowSetDeletable)(void* window, int on) = nullptr;
    void (*windowSetResizable)(void* window, int on) = nullptr;
    void* (*labelNew)(const char* text) = nullptr;
    void (*labelSetXalign)(void* label, float x) = nullptr;
    void (*labelSetLineWrap)(void* label, int on) = nullptr;
    void (*labelSetMaxWidthChars)(void* label, int chars) = nullptr;
    void* (*entryNew)() = nullptr;
    void (*entrySetText)(void* entry, const char* text) = nullptr;
    const char* (*entryGetText)(void* entry) = nullptr;
    void (*entrySetMaxLength)(void* entry, int max) = nullptr;
    void (*entrySetVisibility)(void* entry, int visible) = nullptr;
    void (*entrySetActivatesDefault)(void* entry, int on) = nullptr;
    void* (*gridNew)() = nullptr;
    void (*gridAttach)(void* grid, void* child, int left, int top, int width, int height) = nullptr;
    void (*gridSetRowSpacing)(void* grid, unsigned spacing) = nullptr;
    void (*gridSetColumnSpacing)(void* grid, unsigned spacing) = nullptr;
    void (*boxPackStart)(void* box, void* child, int expand, int fill, unsigned padding) = nullptr;
    void (*containerSetBorderWidth)(void* container, unsigned width) = nullptr;
    void (*widgetShowAll)(void* widget) = nullptr;
    void (*widgetDestroy)(void* widget) = nullptr;
    void (*widgetGrabFocus)(void* widget) = nullptr;
    void (*widgetSetHexpand)(void* widget, int on) = nullptr;
    void (*widgetSetSizeRequest)(void* widget, int width, int height) = nullptr;
    void* (*chooserDialogNew)(const char* title, void* parent, int action, const char* firstButton, ...) = nullptr;
    void (*windowSetGeometryHints)(void* window, void* widget, const Geometry* geometry, int mask) = nullptr;
    void* (*windowGetFocus)(void* window) = nullptr;
    void (*dialogResponse)(void* dialog, int response) = nullptr;
    char* (*chooserGetCurrentFolder)(void* chooser) = nullptr;
    int (*eventGetKeyval)(const void* event, unsigned* keyval) = nullptr;
    const char* (*typeNameFromInstance)(void* instance) = nullptr;
    const char* (*homeDir)() = nullptr;
    void* (*displayGetPrimaryMonitor)(void* display) = nullptr;
    void* (*displayGetMonitor)(void* display, int index) = nullptr;
    void (*monitorGetWorkarea)(void* monitor, Rectangle* area) = nullptr;
    char* (*chooserGetFilename)(void* chooser) = nullptr;
    int (*chooserSetCurrentFolder)(void* chooser, const char* folder) = nullptr;
    void (*chooserSetCurrentName)(void* chooser, const char* name) = nullptr;
    int (*chooserSetFilename)(void* chooser, const char* path) = nullptr;
    void (*chooserAddFilter)(void* chooser, void* filter) = nullptr;
    void (*chooserSetOverwriteConfirmation)(void* chooser, int on) = nullptr;
    void (*chooserSetLocalOnly)(void* chooser, int on) = nullptr;
    void* (*filterNew)() = nullptr;
    void (*filterSetName)(void* filter, const char* name) = nullptr;
    void (*filterAddPattern)(void* filter, const char* pattern) = nullptr;
    void (*objectUnref)(void* object) = nullptr;
    unsigned long (*signalConnectData)(void* instance, const char* signal, Callback handler, void* data,
                                       void (*destroy)(void* data, void* closure), int flags) = nullptr;
    void (*free)(void* memory) = nullptr;
    char* (*utf8MakeValid)(const char* text, long length) = nullptr;
    int (*contextIteration)(void* context, int mayBlock) = nullptr;
    void* (*displayGetDefault)() = nullptr;
    void (*displayFlush)(void* display) = nullptr;
    void (*displayClose)(void* display) = nullptr;
    void* (*displayOpen)(const char* name) = nullptr;
    void* (*displayManagerGet)() = nullptr;
    void (*displayManagerSetDefault)(void* manager, void* display) = nullptr;
    unsigned long (*x11DisplayType)() = nullptr;
    void* (*x11Xdisplay)(void* display) = nullptr;
    int (*typeIsA)(void* instance, unsigned long type) = nullptr;
};
Toolkit g_gtk;

constexpr const char* kToolkitFile = "libgtk-3.so.0";

enum class State
{
    NotTried,
    Open,
    Failed,
    Closed,
};
State g_state = State::NotTried;
std::string g_failure; // why the toolkit could not be opened

// The toolkit's X connection and its X error handler: the toolkit installs handlers of its own for the whole
// process at its start, which would take the errors of the window's own connection (ignored) and its loss (the
// toolkit's exit). Its handler keeps its own connection's errors; every other connection's go to the handler that
// was there before, and a lost connection is answered as before.
Display* g_toolkitX = nullptr;
XErrorHandler g_toolkitErrors = nullptr;
XErrorHandler g_earlierErrors = nullptr;

int OnXError(Display* display, XErrorEvent* error)
{
    if (display == g_toolkitX && g_toolkitErrors != nullptr) return g_toolkitErrors(display, error);
    return g_earlierErrors != nullptr ? g_earlierErrors(display, error) : 0;
}

// The handlers as they stand before the toolkit opens a display, put back around it afterwards.
struct XHandlers
{
    XErrorHandler errors;
    XIOErrorHandler loss;
    XHandlers()
    {
        errors = XSetErrorHandler(nullptr);
        XSetErrorHandler(errors);
        loss = XSetIOErrorHandler(nullptr);
        XSetIOErrorHandler(loss);
    }
    // After the toolkit opened `display` (null: it did not).
    void Arrange(void* display)
    {
        if (display != nullptr && g_gtk.typeIsA(display, g_gtk.x11DisplayType()) != 0) {
            g_toolkitX = static_cast<Display*>(g_gtk.x11Xdisplay(display));
            XErrorHandler now = XSetErrorHandler(OnXError);
            if (now != OnXError) {
                g_toolkitErrors = now;
                if (errors != OnXError) g_earlierErrors = errors;
            }
        }
        XSetIOErrorHandler(loss);
    }
};

std::string FindExports(void* library)
{
    dynlib::ExportSearch e(library);
    e.Find("gtk_disable_setlocale", &g_gtk.disableSetlocale);
    e.Find("gtk_init_check", &g_gtk.initCheck);
    e.Find("gtk_dialog_new", &g_gtk.dialogNew);
    e.Find("gtk_dialog_add_button", &g_gtk.dialogAddButton);
    e.Find("gtk_dialog_set_default_response", &g_gtk.dialogSetDefaultResponse);
    e.Find("gtk_dialog_get_content_area", &g_gtk.dialogGetContentArea);
    e.Find("gtk_dialog_run", &g_gtk.dialogRun);
    e.Find("gtk_window_set_title", &g_gtk.windowSetTitle);
    e.Find("gtk_window_set_keep_above", &g_gtk.windowSetKeepAbove);
    e.Find("gtk_window_set_position", &g_gtk.windowSetPosition);
    e.Find("gtk_window_set_deletable", &g_gtk.windowSetDeletable);
    e.Find("gtk_window_set_resizable", &g_gtk.windowSetResizable);
    e.Find("gtk_label_new", &g_gtk.labelNew);
    e.Find("gtk_label_set_xalign", &g_gtk.labelSetXalign);
    e.Find("gtk_label_set_line_wrap", &g_gtk.labelSetLineWrap);
    e.Find("gtk_label_set_max_width_chars", &g_gtk.labelSetMaxWidthChars);
    e.Find("gtk_entry_new", &g_gtk.entryNew);
    e.Find("gtk_entry_set_text", &g_gtk.entrySetText);
    e.Find("gtk_entry_get_text", &g_gtk.entryGetText);
    e.Find("gtk_entry_set_max_length", &g_gtk.entrySetMaxLength);
    e.Find("gtk_entry_set_visibility", &g_gtk.entrySetVisibility);
    e.Find("gtk_entry_set_activates_default", &g_gtk.entrySetActivatesDefault);
    e.Find("gtk_grid_new", &g_gtk.gridNew);
    e.Find("gtk_grid_attach", &g_gtk.gridAttach);
    e.Find("gtk_grid_set_row_spacing", &g_gtk.gridSetRowSpacing);
    e.Find("gtk_grid_set_column_spacing", &g_gtk.gridSetColumnSpacing);
    e.Find("gtk_box_pack_start", &g_gtk.boxPackStart);
    e.Find("gtk_container_set_border_width", &g_gtk.containerSetBorderWidth);
    e.Find("gtk_widget_show_all", &g_gtk.widgetShowAll);
    e.Find("gtk_widget_destroy", &g_gtk.widgetDestroy);
    e.Find("gtk_widget_grab_focus", &g_gtk.widgetGrabFocus);
    e.Find("gtk_widget_set_hexpand", &g_gtk.widgetSetHexpand);
    e.Find("gtk_widget_set_size_request", &g_gtk.widgetSetSizeRequest);
    e.Find("gtk_file_chooser_dialog_new", &g_gtk.chooserDialogNew);
    e.Find("gtk_window_set_geometry_hints", &g_gtk.windowSetGeometryHints);
    e.Find("gtk_window_get_focus", &g_gtk.windowGetFocus);
    e.Find("gtk_dialog_response", &g_gtk.dialogResponse);
    e.Find("gtk_file_chooser_get_current_folder", &g_gtk.chooserGetCurrentFolder);
    e.Find("gdk_event_get_keyval", &g_gtk.eventGetKeyval);
    e.Find("g_type_name_from_instance", &g_gtk.typeNameFromInstance);
    e.Find("g_get_home_dir", &g_gtk.homeDir);
    e.Find("gdk_display_get_primary_monitor", &g_gtk.displayGetPrimaryMonitor);
    e.Find("gdk_display_get_monitor", &g_gtk.displayGetMonitor);
    e.Find("gdk_monitor_get_workarea", &g_gtk.monitorGetWorkarea);
    e.Find("gtk_file_chooser_get_filename", &g_gtk.chooserGetFilename);
    e.Find("gtk_file_chooser_set_current_folder", &g_gtk.chooserSetCurrentFolder);
    e.Find("gtk_file_chooser_set_current_name", &g_gtk.chooserSetCurrentName);
    e.Find("gtk_file_chooser_set_filename", &g_gtk.chooserSetFilename);
    e.Find("gtk_file_chooser_add_filter", &g_gtk.chooserAddFilter);
    e.Find("gtk_file_chooser_set_do_overwrite_confirmation", &g_gtk.chooserSetOverwriteConfirmation);
    e.Find("gtk_file_chooser_set_local_only", &g_gtk.chooserSetLocalOnly);
    e.Find("gtk_file_filter_new", &g_gtk.filterNew);
    e.Find("gtk_file_filter_set_name", &g_gtk.filterSetName);
    e.Find("gtk_file_filter_add_pattern", &g_gtk.filterAddPattern);
    e.Find("g_object_unref", &g_gtk.objectUnref);
    e.Find("g_signal_connect_data", &g_gtk.signalConnectData);
    e.Find("g_free", &g_gtk.free);
    e.Find("g_utf8_make_valid", &g_gtk.utf8MakeValid);
    e.Find("g_main_context_iteration", &g_gtk.contextIteration);
    e.Find("gdk_display_get_default", &g_gtk.displayGetDefault);
    e.Find("gdk_display_flush", &g_gtk.displayFlush);
    e.Find("gdk_display_close", &g_gtk.displayClose);
    e.Find("gdk_display_open", &g_gtk.displayOpen);
    e.Find("gdk_display_manager_get", &g_gtk.displayManagerGet);
    e.Find("gdk_display_manager_set_default_display", &g_gtk.displayManagerSetDefault);
    e.Find("gdk_x11_display_get_type", &g_gtk.x11DisplayType);
    e.Find("gdk_x11_display_get_xdisplay", &g_gtk.x11Xdisplay);
    e.Find("g_type_check_instance_is_a", &g_gtk.typeIsA);
    return e.Missing() != nullptr ? std::string(kToolkitFile) + " lacks " + e.Missing() : std::string();
}

// Opens and starts the toolkit: empty when it is up, else why not.
std::string OpenToolkit()
{
    void* library = dynlib::OpenSystemLibrary(kToolkitFile);
    if (library == nullptr) return std::string(kToolkitFile) + " could not be opened (the libgtk-3-0 package)";
    std::string missing = FindExports(library);
    if (!missing.empty()) {
        g_gtk = Toolkit();
        dynlib::Close(library);
        return missing;
    }
    // The toolkit would otherwise set the process's locale from the environment, and with it the decimal point
    // that number formatting and parsing use everywhere else.
    g_gtk.disableSetlocale();
    XHandlers before;
    const bool started = g_gtk.initCheck(nullptr, nullptr) != 0;
    void* display = started ? g_gtk.displayGetDefault() : nullptr;
    before.Arrange(display);
    // The library stays loaded for the rest of the process either way: a started toolkit cannot be unloaded.
    if (!started || display == nullptr) {
        g_gtk = Toolkit();
        return "the toolkit could not open the desktop's display";
    }
    return std::string();
}

// The text as valid UTF-8 (the toolkit takes nothing else).
std::string Valid(const std::string& text)
{
    char* valid = g_gtk.utf8MakeValid(text.c_str(), static_cast<long>(text.size()));
    std::string out = valid != nullptr ? valid : "";
    g_gtk.free(valid);
    return out;
}

void Flush()
{
    if (void* display = g_gtk.displayGetDefault()) g_gtk.displayFlush(display);
    for (int i = 0; i < 16 && g_gtk.contextIteration(nullptr, 0) != 0; ++i) {
    }
}

// A dialog as the program's dialogs are: top-most, centred, of a fixed size (at least `width` pixels wide; it grows
// with its text).
void* NewDialog(const std::string& title, bool closeButton, int width)
{
    void* dialog = g_gtk.dialogNew();
    g_gtk.widgetSetSizeRequest(dialog, width, -1);
    g_gtk.windowSetTitle(dialog, Valid(title).c_str());
    g_gtk.windowSetKeepAbove(dialog, 1);
    g_gtk.windowSetPosition(dialog, kWindowPositionCentre);
    g_gtk.windowSetDeletable(dialog, closeButton ? 1 : 0);
    g_gtk.windowSetResizable(dialog, 0);
    return dialog;
}

void* NewEntry(const std::string& text, bool hidden)
{
    void* entry = g_gtk.entryNew();
    g_gtk.entrySetMaxLength(entry, kEntryLimit);
    g_gtk.entrySetText(entry, Valid(text).c_str());
    g_gtk.entrySetActivatesDefault(entry, 1);
    if (hidden) g_gtk.entrySetVisibility(entry, 0);
    g_gtk.widgetSetHexpand(entry, 1);
    return entry;
}

std::string EntryText(void* entry)
{
    const char* text = g_gtk.entryGetText(entry);
    return CutToUtf16Units(text != nullptr ? text : "", kEntryLimit);
}

void AddOkCancel(void* dialog)
{
    g_gtk.dialogAddButton(dialog, "OK", kResponseOk);
    g_gtk.dialogAddButton(dialog, "Cancel", kResponseCancel);
    g_gtk.dialogSetDefaultResponse(dialog, kResponseOk);
}

// The dialog of a text entry: the prompt above the edit line. Returns the dialog and its edit.
void* BuildTextDialog(const std::string& caption, const std::string& prompt, const std::string& defaultText,
                      void** entry)
{
    void* dialog = NewDialog(caption, false, kTextDialogWidth);
    void* area = g_gtk.dialogGetContentArea(dialog);
    g_gtk.containerSetBorderWidth(area, 12);
    void* label = g_gtk.labelNew(Valid(prompt).c_str());
    g_gtk.labelSetXalign(label, 0.0f);
    g_gtk.labelSetLineWrap(label, 1);
    g_gtk.labelSetMaxWidthChars(label, 60);
    g_gtk.boxPackStart(area, label, 0, 0, 6);
    *entry = NewEntry(defaultText, false);
    g_gtk.boxPackStart(area, *entry, 0, 1, 6);
    AddOkCancel(dialog);
    g_gtk.widgetShowAll(dialog);
    g_gtk.widgetGrabFocus(*entry);
    return dialog;
}

// The dialog of a question or a message: the text and its buttons.
void* BuildTextOnlyDialog(const std::string& caption, const std::string& text, bool question)
{
    void* dialog = NewDialog(caption, false, kTextDialogWidth);
    void* area = g_gtk.dialogGetContentArea(dialog);
    g_gtk.containerSetBorderWidth(area, 12);
    void* label = g_gtk.labelNew(Valid(text).c_str());
    g_gtk.labelSetXalign(label, question ? 0.5f : 0.0f);
    g_gtk.labelSetLineWrap(label, 1);
    g_gtk.labelSetMaxWidthChars(label, 60);
    g_gtk.boxPackStart(area, label, 1, 1, 6);
    if (question) {
        g_gtk.dialogAddButton(dialog, "Yes", kResponseYes);
        g_gtk.dialogAddButton(dialog, "No", kResponseNo);
        g_gtk.dialogSetDefaultResponse(dialog, kResponseYes);
    } else {
        g_gtk.dialogAddButton(dialog, "OK", kResponseOk);
        g_gtk.dialogSetDefaultResponse(dialog, kResponseOk);
    }
    g_gtk.widgetShowAll(dialog);
    return dialog;
}

void* BuildLoginDialog(const std::string& user, const std::string& password, void** userEntry, void** passwordEntry)
{
    void* dialog = NewDialog("Login", true, kLoginDialogWidth);
    void* area = g_gtk.dialogGetContentArea(dialog);
    g_gtk.containerSetBorderWidth(area, 12);
    void* grid = g_gtk.gridNew();
    g_gtk.gridSetRowSpacing(grid, 6);
    g_gtk.gridSetColumnSpacing(grid, 12);
    void* userLabel = g_gtk.labelNew("Username");
    void* passwordLabel = g_gtk.labelNew("Password");
    g_gtk.labelSetXalign(userLabel, 0.0f);
    g_gtk.labelSetXalign(passwordLabel, 0.0f);
    *userEntry = NewEntry(user, false);
    *passwordEntry = NewEntry(password, true);
    g_gtk.gridAttach(grid, userLabel, 0, 0, 1, 1);
    g_gtk.gridAttach(grid, *userEntry, 1, 0, 1, 1);
    g_gtk.gridAttach(grid, passwordLabel, 0, 1, 1, 1);
    g_gtk.gridAttach(grid, *passwordEntry, 1, 1, 1, 1);
    g_gtk.boxPackStart(area, grid, 1, 1, 6);
    AddOkCancel(dialog);
    g_gtk.widgetShowAll(dialog);
    g_gtk.widgetGrabFocus(*userEntry);
    return dialog;
}

// An asynchronous dialog while it is open.
struct AsyncForm
{
    int32_t id;
    AsyncKind kind;
    void* dialog;
    void* first;  // the edit (text entry) or the user name
    void* second; // the password (login)
};
std::vector<AsyncForm*> g_forms;
std::deque<AsyncAnswer> g_answers;
// A modal dialog was shown since the last Poll (see Showing).
bool g_modalSincePoll = false;

// Marks that a modal dialog ran (while it runs, nothing else runs on the main thread to ask).
struct ModalRun
{
    ~ModalRun() { g_modalSincePoll = true; }
};

// Whether a response answers the form: a question only by Yes or No, a message only by OK (Escape and the
// window's close leave them open); text entry and login by anything (all but OK cancel).
bool Answers(AsyncKind kind, int response)
{
    if (kind == AsyncKind::Question) return response == kResponseYes || response == kResponseNo;
    if (kind == AsyncKind::Message) return response == kResponseOk;
    return true;
}

void OnAsyncResponse(void* /*dialog*/, int response, void* data)
{
    auto* form = static_cast<AsyncForm*>(data);
    if (!Answers(form->kind, response)) return;
    AsyncAnswer answer;
    answer.id = form->id;
    answer.kind = form->kind;
    answer.ok = response == kResponseOk || response == kResponseYes;
    if (answer.ok && form->kind == AsyncKind::Login) {
        answer.user = EntryText(form->first);
        answer.password = EntryText(form->second);
    } else if (answer.ok && form->kind == AsyncKind::Text) {
        answer.text = EntryText(form->first);
    }
    g_answers.push_back(std::move(answer));
    for (auto it = g_forms.begin(); it != g_forms.end(); ++it) {
        if (*it == form) {
            g_forms.erase(it);
            break;
        }
    }
    g_gtk.widgetDestroy(form->dialog);
    delete form;
}

// The window's close of a question or a message: it stays (the toolkit would destroy it otherwise). The close of
// the others is their Cancel, which the response has already handled.
int KeepOpen(void* /*dialog*/, void* /*event*/, void* /*data*/)
{
    return 1;
}

void Track(AsyncForm* form)
{
    g_forms.push_back(form);
    g_gtk.signalConnectData(form->dialog, "response", reinterpret_cast<Callback>(&OnAsyncResponse), form, nullptr, 0);
    if (!Answers(form->kind, kResponseCancel))
        g_gtk.signalConnectData(form->dialog, "delete-event", reinterpret_cast<Callback>(&KeepOpen), nullptr, nullptr, 0);
    Flush();
}

// Splits at every `separator`.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

std::string Trimmed(const std::string& text)
{
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

void AddFilters(void* chooser, const std::string& filterText)
{
    if (filterText.empty()) return;
    std::vector<std::string> fields = Split(filterText, '|');
    for (size_t i = 0; i + 1 < fields.size(); i += 2) {
        void* filter = g_gtk.filterNew();
        g_gtk.filterSetName(filter, Valid(fields[i]).c_str());
        for (const std::string& pattern : Split(fields[i + 1], ';')) {
            std::string p = Trimmed(pattern);
            if (!p.empty()) g_gtk.filterAddPattern(filter, Valid(p).c_str());
        }
        g_gtk.chooserAddFilter(chooser, filter); // the chooser takes the filter over; the first is the one chosen
    }
}

std::string Parent(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string LastPart(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The extension a save chooser adds: the default extension up to its first ';', when it is a plain name part.
std::string AddedExtension(const std::string& defaultExtension)
{
    std::string ext = defaultExtension.substr(0, defaultExtension.find(';'));
    if (ext.empty() || ext.find_first_of("*?/[") != std::string::npos) return std::string();
    return ext;
}

// Keeps a chooser within the work area of the desktop's main screen (the screen less its panels), so that all of
// it, its Open and Cancel buttons too, is on screen: the chooser takes its own size (the one it remembers, or the
// one its font gives it) up to a share of the work area that leaves room for the frame the desktop draws around
// it, and opens centred there.
void FitIntoWorkArea(void* chooser)
{
    void* display = g_gtk.displayGetDefault();
    if (display == nullptr) return;
    void* monitor = g_gtk.displayGetPrimaryMonitor(display);
    if (monitor == nullptr) monitor = g_gtk.displayGetMonitor(display, 0);
    if (monitor == nullptr) return;
    Rectangle area{};
    g_gtk.monitorGetWorkarea(monitor, &area);
    if (area.width <= 0 || area.height <= 0) return;
    Geometry limit{};
    limit.maxWidth = area.width * kChooserShare / 100;
    limit.maxHeight = area.height * kChooserShare / 100;
    g_gtk.windowSetGeometryHints(chooser, nullptr, &limit, kHintMaxSize);
    g_gtk.windowSetPosition(chooser, kWindowPositionCentre);
}

// The file a path typed into an open chooser's location line names: the text as an absolute path ("~" is the home
// folder, a relative path is taken from the chooser's folder), or empty when it is no path of a local file (an
// address such as file:///...).
std::string TypedPath(void* chooser, const std::string& text)
{
    std::string typed = text;
    if (typed.empty() || typed.find("://") != std::string::npos) return std::string();
    if (typed == "~" || typed.rfind("~/", 0) == 0) {
        const char* home = g_gtk.homeDir();
        if (home == nullptr) return std::string();
        typed = std::string(home) + typed.substr(1);
    } else if (typed[0] != '/') {
        char* folder = g_gtk.chooserGetCurrentFolder(chooser);
        if (folder == nullptr) return std::string();
        typed = std::string(folder) + "/" + typed;
        g_gtk.free(folder);
    }
    return std::filesystem::path(typed).lexically_normal().string();
}

// An open chooser while it runs: the file taken from its location line (see OnOpenChooserKey).
struct OpenChooserRun
{
    std::string typed;
};

// Return (or Enter) in an open chooser's location line, the line Ctrl+L opens. When its text names a file that
// exists, that file is chosen at once; when it names a folder, the chooser shows that folder and the line is
// emptied. The chooser's own answer to Return depends on a pause in the typing: a path typed quickly (by hand or by
// a tool) into a chooser that showed an empty folder was dropped there, and the chooser stayed open. Anything else
// (a name of no file, an address) is left to the chooser.
int OnOpenChooserKey(void* chooser, void* event, void* data)
{
    unsigned key = 0;
    if (g_gtk.eventGetKeyval(event, &key) == 0 || (key != kKeyReturn && key != kKeyPadEnter && key != kKeyIsoEnter))
        return 0;
    void* focus = g_gtk.windowGetFocus(chooser);
    if (focus == nullptr) return 0;
    const char* type = g_gtk.typeNameFromInstance(focus);
    if (type == nullptr || std::string(type) != kLocationLineType) return 0;
    const char* text = g_gtk.entryGetText(focus);
    const std::string typed = TypedPath(chooser, text != nullptr ? text : "");
    if (typed.empty()) return 0;
    if (DirectoryExists(typed)) {
        g_gtk.chooserSetCurrentFolder(chooser, typed.c_str());
        g_gtk.entrySetText(focus, "");
        return 1;
    }
    if (!FileExists(typed)) return 0;
    static_cast<OpenChooserRun*>(data)->typed = typed;
    g_gtk.dialogResponse(chooser, kResponseTypedPath);
    return 1;
}

} // namespace

std::string CutToUtf16Units(const std::string& text, size_t units)
{
    size_t used = 0;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        size_t need = length == 4 ? 2 : 1;
        if (used + need > units) break;
        used += need;
        i += length;
    }
    return text.substr(0, i < text.size() ? i : text.size());
}

bool Available(std::string* why)
{
    std::string reason;
    if (!AreDialogsAllowed())
        reason = "dialogs are switched off";
    else if (g_state == State::Open)
        return true;
    else if (!DisplayPresent())
        reason = "no desktop display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    else if (g_state == State::Closed) {
        // The toolkit stays started: it is given the desktop's display anew.
        XHandlers before;
        void* display = g_gtk.displayOpen(nullptr);
        before.Arrange(display);
        if (display != nullptr) {
            g_gtk.displayManagerSetDefault(g_gtk.displayManagerGet(), display);
            g_state = State::Open;
            return true;
        }
        reason = "the toolkit could not open the desktop's display";
    } else {
        if (g_state == State::NotTried) {
            g_failure = OpenToolkit();
            g_state = g_failure.empty() ? State::Open : State::Failed;
        }
        if (g_state == State::Open) return true;
        reason = g_failure;
    }
    if (why != nullptr) *why = reason;
    return false;
}

bool AskText(const std::string& caption, const std::string& prompt, const std::string& defaultText, std::string* answer)
{
    if (!Available(nullptr)) return false;
    ModalRun run;
    void* entry = nullptr;
    void* dialog = BuildTextDialog(caption, prompt, defaultText, &entry);
    const bool ok = g_gtk.dialogRun(dialog) == kResponseOk;
    if (ok) *answer = EntryText(entry);
    g_gtk.widgetDestroy(dialog);
    Flush();
    return ok;
}

bool ChooseFile(const FileChoice& choice, std::string* path)
{
    if (!Available(nullptr)) return false;
    ModalRun run;
    std::string title = !choice.title.empty() ? choice.title : choice.save ? "Save As" : "Open";
    void* chooser = g_gtk.chooserDialogNew(Valid(title).c_str(), nullptr, choice.save ? kChooseSave : kChooseOpen,
                                           nullptr); // no buttons yet: they are added below
    g_gtk.dialogAddButton(chooser, "_Cancel", kResponseCancel);
    g_gtk.dialogAddButton(chooser, choice.save ? "_Save" : "_Open", kResponseAccept);
    g_gtk.dialogSetDefaultResponse(chooser, kResponseAccept);
    g_gtk.chooserSetLocalOnly(chooser, 1);
    AddFilters(chooser, choice.filter);
    std::string folder = !choice.folder.empty() ? choice.folder : dynlib::CurrentFolder();
    // A name with a folder part is taken from that folder (relative to the initial one).
    std::string name = choice.name;
    if (!Parent(name).empty()) {
        folder = name[0] == '/' || folder.empty() ? Parent(name) : folder + "/" + Parent(name);
        name = LastPart(name);
    }
    if (!folder.empty()) g_gtk.chooserSetCurrentFolder(chooser, folder.c_str());
    if (choice.save) {
        g_gtk.chooserSetOverwriteConfirmation(chooser, 1);
        if (!name.empty()) g_gtk.chooserSetCurrentName(chooser, Valid(name).c_str());
    } else if (!name.empty() && !folder.empty()) {
        g_gtk.chooserSetFilename(chooser, (folder + "/" + name).c_str()); // chosen at the start when it exists
    }
    FitIntoWorkArea(chooser);
    OpenChooserRun typing;
    if (!choice.save)
        g_gtk.signalConnectData(chooser, "key-press-event", reinterpret_cast<Callback>(&OnOpenChooserKey), &typing,
                                nullptr, 0);
    bool chosen = false;
    for (;;) {
        const int response = g_gtk.dialogRun(chooser);
        if (response == kResponseTypedPath) {
            *path = typing.typed;
            chosen = true;
        } else if (response == kResponseAccept) {
            if (char* file = g_gtk.chooserGetFilename(chooser)) {
                *path = file;
                g_gtk.free(file);
                chosen = !path->empty();
            }
        }
        // An open chooser takes only a file that exists: one that accepted another name (a completion it added to
        // a typed folder, say) stays open.
        if (!chosen || choice.save || FileExists(*path)) break;
        chosen = false;
        path->clear();
    }
    g_gtk.widgetDestroy(chooser);
    Flush();
    if (chosen && choice.save && LastPart(*path).find('.') == std::string::npos) {
        std::string ext = AddedExtension(choice.defaultExtension);
        if (!ext.empty()) *path += "." + ext;
    }
    return chosen;
}

bool ShowTextAsync(int32_t id, const std::string& caption, const std::string& prompt, const std::string& defaultText)
{
    if (!Available(nullptr)) return false;
    auto* form = new AsyncForm{id, AsyncKind::Text, nullptr, nullptr, nullptr};
    form->dialog = BuildTextDialog(caption, prompt, defaultText, &form->first);
    Track(form);
    return true;
}

bool ShowLoginAsync(int32_t id, const std::string& user, const std::string& password)
{
    if (!Available(nullptr)) return false;
    auto* form = new AsyncForm{id, AsyncKind::Login, nullptr, nullptr, nullptr};
    form->dialog = BuildLoginDialog(user, password, &form->first, &form->second);
    Track(form);
    return true;
}

bool ShowQuestionAsync(int32_t id, const std::string& caption, const std::string& text)
{
    if (!Available(nullptr)) return false;
    auto* form = new AsyncForm{id, AsyncKind::Question, nullptr, nullptr, nullptr};
    form->dialog = BuildTextOnlyDialog(caption, text, true);
    Track(form);
    return true;
}

bool ShowMessageAsync(int32_t id, const std::string& caption, const std::string& text)
{
    if (!Available(nullptr)) return false;
    auto* form = new AsyncForm{id, AsyncKind::Message, nullptr, nullptr, nullptr};
    form->dialog = BuildTextOnlyDialog(caption, text, false);
    Track(form);
    return true;
}

bool Showing()
{
    return g_modalSincePoll || !g_forms.empty();
}

void Poll(void (*deliver)(const AsyncAnswer& answer))
{
    if (g_state != State::Open) return;
    g_modalSincePoll = false;
    // Bounded: a toolkit that always has work must not hold the game step.
    for (int i = 0; i < 64 && g_gtk.contextIteration(nullptr, 0) != 0; ++i) {
    }
    while (!g_answers.empty()) {
        AsyncAnswer answer = std::move(g_answers.front());
        g_answers.pop_front();
        deliver(answer);
    }
}

void DismissAsync()
{
    if (g_state != State::Open) return;
    for (AsyncForm* form : g_forms) {
        g_gtk.widgetDestroy(form->dialog);
        delete form;
    }
    g_forms.clear();
    g_answers.clear();
    Flush();
}

void Close()
{
    if (g_state != State::Open) return;
    DismissAsync();
    if (void* display = g_gtk.displayGetDefault()) g_gtk.displayClose(display);
    g_toolkitX = nullptr;
    g_state = State::Closed;
}

} // namespace platform::dialogs
