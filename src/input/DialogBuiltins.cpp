// The dialog built-ins of the interaction group: input, question, message, error and login dialogs in their modal
// and asynchronous forms, and the file pickers.
#include <cstdlib>
#include <string>

#include "core/ArgumentFetch.h"
#include "core/RValue.h"
#include "core/RunTimeError.h"
#include "core/SupportText.h"
#include "core/ValueText.h"
#include "input/Dialogs.h"
#include "platform/MessageBox.h"
#include "input/InputBuiltins.h"
#include "input/InputState.h"
#include "library/LibraryServices.h"
#include "render/WindowOperations.h"

namespace {

// The text of a value, with the '#' line breaks of older data files.
std::string DialogTextOf(const RValue* value)
{
    GrowableText text;
    // Starting capacity; the value's text is appended next, so numbers work as well as strings.
    text.Init(256);
    RValue_AppendText(&text, value);
    // Works in place on the buffer, so it has to run before the text is copied out.
    Support_HashToNewline(text.start);
    return text.Text();
}

// Turns a null string into an empty one, because building a std::string from null is undefined.
// Unlike DialogTextOf, it does no '#' conversion.
std::string DialogStringArg(const RValue* args, int index)
{
    const char* text = Arg_GetString(args, index);
    return text != nullptr ? text : "";
}

std::string DialogCaption()
{
    const char* caption = Window_GetCaption();
    return caption != nullptr ? caption : "";
}

// Sends text to the debug log only when newerTool is set, quiet is not, and the library has
// supplied the hook.
void DialogDebugMessage(const char* text)
{
    const LibraryDataFlags& flags = Library_DataFlags();
    const LibraryServices& s = Library_Services();
    if (flags.newerTool && !flags.quiet && s.Debug_AddMessage != nullptr) s.Debug_AddMessage(1, text);
}

// The answer goes through atof, so "3.7" gives 3.7 and "abc" gives 0. On cancel result is left as
// the caller set it.
void F_GetInteger(BUILTIN_ARGS)
{
    std::string prompt = DialogStringArg(args, 0);
    std::string defaultText = DialogTextOf(&args[1]);
    std::string answer;
    if (InputQuery_Modal(DialogCaption(), prompt, defaultText, &answer)) Input_SetReal(result, std::atof(answer.c_str()));
    IO_Clear();
}

// Unlike F_GetInteger, this sets result on cancel too, to an empty string.
void F_GetString(BUILTIN_ARGS)
{
    std::string prompt = DialogStringArg(args, 0);
    std::string defaultText = DialogTextOf(&args[1]);
    std::string answer;
    if (!InputQuery_Modal(DialogCaption(), prompt, defaultText, &answer)) answer.clear();
    RValue_SetString(&result, answer.c_str());
    IO_Clear();
}

void F_ShowMessage(BUILTIN_ARGS)
{
    std::string text = DialogTextOf(&args[0]);
    {
        // Opened here because the provider is called directly; InputQuery_Modal and Question_Modal
        // open their own scope. The inner block ends it before IO_Clear runs.
        platform::ModalScope modal;
        Dialog_Provider().Message(DialogCaption(), text);
    }
    IO_Clear();
}

void F_ShowQuestion(BUILTIN_ARGS)
{
    std::string text = DialogTextOf(&args[0]);
    Input_SetReal(result, Question_Modal(DialogCaption(), text) ? 1 : 0);
    IO_Clear();
}

void F_ShowError(BUILTIN_ARGS)
{
    std::string message = DialogStringArg(args, 0);
    (void)Arg_GetBool(args, 1);
    // May not return normally, so nothing that must happen should be placed after it.
    VM_ThrowErrorText(message.c_str());
    // Reached only while errors are silenced.
    DialogDebugMessage("Show error");
}

// Returns the request's id at once, not the answer. The answer comes later in the dialog event's
// map, whose "id" entry lets the script match it to this call.
void F_GetIntegerAsync(BUILTIN_ARGS)
{
    std::string prompt = DialogStringArg(args, 0);
    Input_SetReal(result, Dialog_RequestInput(DialogCaption(), prompt, DialogTextOf(&args[1])));
}

void F_GetStringAsync(BUILTIN_ARGS)
{
    std::string prompt = DialogStringArg(args, 0);
    Input_SetReal(result, Dialog_RequestInput(DialogCaption(), prompt, DialogTextOf(&args[1])));
}

void F_ShowMessageAsync(BUILTIN_ARGS)
{
    Input_SetReal(result, Dialog_RequestMessage(DialogCaption(), DialogTextOf(&args[0])));
    IO_Clear();
}

// The answer shares the input dialogs' completion: yes arrives as status 1 and value 1, no as
// status 0 and value 0.
void F_ShowQuestionAsync(BUILTIN_ARGS)
{
    Input_SetReal(result, Dialog_RequestQuestion(DialogCaption(), DialogTextOf(&args[0])));
    IO_Clear();
}

// Both arguments are starting texts for the dialog. In the event's map the status is the user
// name's length plus one: "ann" gives 4, while a cancel or an empty name gives 0.
void F_GetLoginAsync(BUILTIN_ARGS)
{
    std::string user = DialogStringArg(args, 0);
    std::string password = DialogStringArg(args, 1);
    Input_SetReal(result, Dialog_RequestLogin(user, password));
}

// argc is the fixed count given by the wrappers below, 2 or 4. Folder and title are read only with
// 4, since the short forms have no args[2] or args[3]. A cancelled picker yields an empty path,
// which the script receives as an empty string.
void FileDialogBuiltin(RValue& result, int32_t argc, RValue* args, bool save)
{
    std::string filter = DialogStringArg(args, 0);
    std::string name = DialogStringArg(args, 1);
    std::string folder = argc >= 4 ? DialogStringArg(args, 2) : std::string();
    std::string title = argc >= 4 ? DialogStringArg(args, 3) : std::string();
    std::string path = save ? FileDialog_Save(filter, name, folder, title) : FileDialog_Open(filter, name, folder, title);
    RValue_SetString(&result, path.c_str());
    IO_Clear();
}

void F_GetOpenFilename(BUILTIN_ARGS)
{
    FileDialogBuiltin(result, 2, args, false);
}
void F_GetOpenFilenameExt(BUILTIN_ARGS)
{
    FileDialogBuiltin(result, 4, args, false);
}
void F_GetSaveFilename(BUILTIN_ARGS)
{
    FileDialogBuiltin(result, 2, args, true);
}
void F_GetSaveFilenameExt(BUILTIN_ARGS)
{
    FileDialogBuiltin(result, 4, args, true);
}

// The counts of the file pickers must agree with the argc their wrappers pass: 2 for the plain
// forms, 4 for the _ext forms.
const BuiltinTableEntry kDialogBuiltins[] = {
    {"show_message", F_ShowMessage, 1},
    {"show_question", F_ShowQuestion, 1},
    {"show_message_async", F_ShowMessageAsync, 1},
    {"show_question_async", F_ShowQuestionAsync, 1},
    {"show_error", F_ShowError, 2},
    {"get_integer", F_GetInteger, 2},
    {"get_integer_async", F_GetIntegerAsync, 2},
    {"get_string", F_GetString, 2},
    {"get_string_async", F_GetStringAsync, 2},
    {"get_login_async", F_GetLoginAsync, 2},
    {"get_open_filename", F_GetOpenFilename, 2},
    {"get_save_filename", F_GetSaveFilename, 2},
    {"get_open_filename_ext", F_GetOpenFilenameExt, 4},
    {"get_save_filename_ext", F_GetSaveFilenameExt, 4},
};

} // namespace

// Hands out the constant table itself, which lives for the whole run, so callers must not free it;
// count must not be null.
const BuiltinTableEntry* DialogBuiltins_Table(size_t* count)
{
    *count = sizeof kDialogBuiltins / sizeof kDialogBuiltins[0];
    return kDialogBuiltins;
}
