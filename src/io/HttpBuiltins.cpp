// The HTTP built-ins: each returns the request id at once and the result arrives as async event 62.
#include "io/HttpBuiltins.h"

#include <cstring>
#include <string>

#include "core/ArgumentFetch.h"
#include "core/RValue.h"
#include "io/BufferTable.h"
#include "io/HttpClient.h"
#include "io/LoadSave.h"
#include "script/BuiltinFunctions.h"
#include "script/BuiltinResults.h"
#include "script/BuiltinTable.h"

namespace {

// Only http and https addresses are requested (the scheme is compared with its case).
bool HttpUrl(const char* url)
{
    return url != nullptr && (std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0);
}

// The result is -1 until a request has been queued, so an early return reports failure to the
// script.
void F_HttpGet(BUILTIN_ARGS)
{
    (void)argc;
    Builtin_SetReal(result, -1);
    const char* url = Arg_GetString(args, 0);
    if (!HttpUrl(url)) return;
    Builtin_SetReal(result, Http_Get(url, Http_OnTextResult, nullptr, nullptr, HttpBody::Text));
}

void F_HttpGetFile(BUILTIN_ARGS)
{
    (void)argc;
    Builtin_SetReal(result, -1);
    std::string url = Arg_GetString(args, 0) != nullptr ? Arg_GetString(args, 0) : "";
    if (!HttpUrl(url.c_str())) return;
    std::string path;
    LoadSave_TranslateSavePath(path, Arg_GetString(args, 1));
    // A name the save rule refuses is never written: nothing is requested.
    if (path.empty()) return;
    LoadSave_CreateParentDirectories(path);
    // Http_OnFileResult needs the path after this function has returned, so it lives on the heap
    // and that callback deletes it. The callback writes request->data, which a body received as
    // HttpBody::Text would leave empty.
    auto* userData = new std::string(path);
    int32_t id = Http_Get(url.c_str(), Http_OnFileResult, nullptr, userData);
    // With a negative id no request was queued and the callback will not run, so the path is freed
    // here.
    if (id < 0) delete userData;
    Builtin_SetReal(result, id);
}

void F_HttpPostString(BUILTIN_ARGS)
{
    (void)argc;
    Builtin_SetReal(result, -1);
    std::string url = Arg_GetString(args, 0) != nullptr ? Arg_GetString(args, 0) : "";
    if (!HttpUrl(url.c_str())) return;
    // A null body sends an empty form. Http_PostForm copies the text up to its first NUL before it
    // returns.
    const char* body = Arg_GetString(args, 1);
    Builtin_SetReal(result, Http_PostForm(url.c_str(), body, Http_OnTextResult, nullptr, nullptr, HttpBody::Text));
}

// The fourth argument picks the mode: a string or a buffer with used bytes is sent as the body,
// while an empty buffer receives the response. If no buffer has that index, the request goes out
// without a body and the answer arrives as text.
void F_HttpRequest(BUILTIN_ARGS)
{
    (void)argc;
    Builtin_SetReal(result, -1);
    std::string url = Arg_GetString(args, 0) != nullptr ? Arg_GetString(args, 0) : "";
    if (!HttpUrl(url.c_str())) return;
    std::string method = Arg_GetString(args, 1) != nullptr ? Arg_GetString(args, 1) : "GET";
    int32_t headerMap = Arg_GetInt32(args, 2);
    std::string textBody;
    const void* body = nullptr;
    // A negative size means that no body length is known yet.
    int32_t size = -1;
    bool text = RValue_Kind(&args[3]) == KIND_STRING;
    IBuffer* target = nullptr;
    if (text) {
        textBody = Arg_GetString(args, 3) != nullptr ? Arg_GetString(args, 3) : "";
        body = textBody.c_str();
        size = static_cast<int32_t>(textBody.size());
    } else if (IBuffer* buffer = Buffer_Get(Arg_GetInt32(args, 3))) {
        if (buffer->UsedSize() > 0) {
            body = buffer->Data();
            size = buffer->UsedSize();
        } else {
            target = buffer;
        }
    }
    // Must run before the request because a Content-Length entry can lower `size`. For a buffer
    // with 100 used bytes, an entry of 40 sends the first 40, while 200 leaves 100 and the header
    // line is rewritten to 100. A string body keeps its full size.
    std::string headers = Http_HeadersFromMap(headerMap, &size, text);
    int32_t id;
    if (target != nullptr) {
        // The response goes into the empty buffer, which stays in use until the event has run.
        target->AddRef();
        id = Http_Request(url.c_str(), method.c_str(), headers, nullptr, 0, Http_OnBufferResult, nullptr, target);
        // Http_OnBufferResult releases the reference once the response is in; without a queued
        // request it has to be dropped here.
        if (id < 0) target->Release();
    } else {
        // Http_Request copies the body into its job, so `textBody` may go out of scope and the
        // buffer may change afterwards.
        id = Http_Request(url.c_str(), method.c_str(), headers, body, body != nullptr ? size : 0, Http_OnTextResult,
                          nullptr, nullptr, HttpBody::Text);
    }
    Builtin_SetReal(result, id);
}

// The answer is fixed: the setter below stores nothing that could alter it.
void F_HttpGetRequestCrossorigin(BUILTIN_ARGS)
{
    (void)argc;
    (void)args;
    RValue_Free(&result);
    RValue_SetString(&result, "");
}

void F_HttpSetRequestCrossorigin(BUILTIN_ARGS)
{
    (void)argc;
    (void)args;
    (void)result;
}

// The functions ignore argc and index `args` directly, so the count in each row has to cover the
// highest index used: http_request reads args[3] and is listed with 4.
const BuiltinTableEntry kTable[] = {
    {"http_get", F_HttpGet, 1},
    {"http_get_file", F_HttpGetFile, 2},
    {"http_post_string", F_HttpPostString, 2},
    {"http_request", F_HttpRequest, 4},
    {"http_get_request_crossorigin", F_HttpGetRequestCrossorigin, 0},
    {"http_set_request_crossorigin", F_HttpSetRequestCrossorigin, 1},
};

} // namespace

void InitHttpFunctions()
{
    Code_Function_AddTable(kTable);
}
