#include "extension/CloudResults.h"

#include <algorithm>
#include <string>

#include "core/Console.h"
#include "io/AsyncRequests.h"
#include "library/DsMap.h"

int32_t CloudFuncAsync(HTTP_REQ_CONTEXT* request, void*, int32_t* asyncLoad)
{
    const int32_t size = static_cast<int32_t>(request->data.size());
    // The buffer is printed as text up to its first NUL or its end, never beyond what the request holds.
    const std::string buffer(request->data.begin(), request->data.end());
    OutputConsole.Output("CloudFuncAsync. nDownloadBufferSize: %d. nDownloadOffset: %d. Buffer: %s.\n", size,
                         request->splitOffset, buffer.c_str());

    // An offset outside the buffer is taken at the nearer end: the parts never reach past the bytes received.
    const size_t split = static_cast<size_t>(std::clamp(request->splitOffset, 0, size));
    const std::string description = buffer.substr(0, split);
    const std::string answer = buffer.substr(split);
    const int32_t status = request->httpStatus;
    auto textOrNone = [](bool present, const std::string& text) { return present ? text.c_str() : nullptr; };
    *asyncLoad = DsMap_CreateWithPairs(
        5, "id", static_cast<double>(request->id), nullptr, "errorString", 0.0,
        textOrNone(status < 0 && !answer.empty(), answer), "resultString", 0.0,
        textOrNone(status == 0 && !answer.empty(), answer), "status", static_cast<double>(status), nullptr,
        "description", 0.0, textOrNone(status >= 0 && !description.empty(), description));
    return CLOUD_EVENT;
}
