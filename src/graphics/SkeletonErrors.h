// The count of skeleton-animation loading errors of one start-up pass, with the last error's text. Every place
// that reports a skeleton that did not load notes it here; the start-up clears the count when it begins and, at
// its end, raises one run-time error when the count is not 0.
#pragma once

#include <cstdint>
#include <string>

struct SkeletonErrorCount
{
    int32_t count = 0;
    std::string lastError;
};

void Skeleton_ResetErrorCount();
// Counts one error and keeps its text as the last one.
void Skeleton_NoteError(const char* text);
const SkeletonErrorCount& Skeleton_ErrorCount();
