// The completion of a cloud-save request: a cloud service puts its request on the async queue with the
// description of the save followed by the service's answer in the request's data (the description's length in
// `splitOffset`) and its status in `httpStatus` (0 success, below 0 failure), and this routine turns it into the
// scripts' cloud event. This platform has no cloud service, so only such a service (or a test) queues one.
#pragma once

#include <cstdint>

struct HTTP_REQ_CONTEXT;

constexpr int32_t CLOUD_EVENT = 67;

// Prints the request's buffer to the output console and stores in *asyncLoad a new map of "id", "errorString"
// (the answer when the status is below 0), "resultString" (the answer when the status is 0), "status" and
// "description" (unless the status is below 0); an entry without text holds the real 0. Returns CLOUD_EVENT.
int32_t CloudFuncAsync(HTTP_REQ_CONTEXT* request, void* userData, int32_t* asyncLoad);
