// The register of seams: every table of routines and every single routine that one area installs for another
// enters itself here when the program starts (SEAM_REGISTER next to its definition), so that a test of the real
// start-up can check that each slot the program needs is filled. A seam is a block of routine pointers (a table
// holds nothing else); a slot is one pointer of it.
#pragma once

#include <cstddef>
#include <cstdint>

struct SeamRecord
{
    const char* file = nullptr; // the source file that defines it
    const char* name = nullptr; // the variable, as written
    const void* address = nullptr;
    size_t slots = 0;
};

// Enters a seam (at most 256 in all; more are dropped, which the test reports as unregistered).
bool Seam_Register(const char* file, const char* name, const void* address, size_t bytes);
int32_t Seam_Count();
const SeamRecord& Seam_At(int32_t index);

#define SEAM_CONCAT_INNER(a, b) a##b
#define SEAM_CONCAT(a, b) SEAM_CONCAT_INNER(a, b)
#define SEAM_REGISTER(variable)                                                                                     \
    [[maybe_unused]] const bool SEAM_CONCAT(kSeamRegistered, __COUNTER__) =                                         \
        Seam_Register(__FILE__, #variable, &(variable), sizeof(variable))
