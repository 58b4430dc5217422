/*
 * Keeps one program-wide error record and hands it out by reference, so later notes show through
 * it.
 */
#include "graphics/SkeletonErrors.h"

namespace {

SkeletonErrorCount g_errors;

} // namespace

void Skeleton_ResetErrorCount()
{
    g_errors = SkeletonErrorCount{};
}

void Skeleton_NoteError(const char* text)
{
    ++g_errors.count;
    g_errors.lastError = text != nullptr ? text : "";
}

const SkeletonErrorCount& Skeleton_ErrorCount()
{
    return g_errors;
}
