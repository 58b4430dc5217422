// Shared by the fuzz targets: the process set up once (a private working folder that is also the save area,
// dialogs off), inputs as texts, and script errors taken as the refusals they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "core/RunTimeError.h"

// Once per process; returns the working folder (the current folder from then on, removed at exit).
const std::string& Fuzz_Setup();
// The input as a NUL-terminated text (readers of texts take C strings; a NUL inside ends the text there).
std::string Fuzz_Text(const uint8_t* data, size_t size);
// Writes the input to a file in the working folder and returns its path.
std::string Fuzz_WriteFile(const char* name, const uint8_t* data, size_t size);
// An empty collector heap with the global object and fresh variable names, for readers that make script values.
void Fuzz_ResetHeap();
// The save area of project "Fuzz" under the working folder (made, and set as the file functions' save area);
// returns its path with a trailing "/".
const std::string& Fuzz_SaveArea();
// Once per process: a headless window and the recording device behind the render back end, for readers that make
// textures (sprites, vector sprites).
void Fuzz_StartGraphics();
// The textures loaded in the texture table. A target that makes and deletes a sprite checks that an input leaves
// as many as it found: a texture kept in the table is held for good, yet still reachable, so the leak check of the
// fuzzer cannot see it.
int32_t Fuzz_LiveTextures();

// Thrown where the program would end after reporting an exception no script caught (a damaged file's code can
// raise one while the game starts): the target then shuts the pass down as a failed start does, and the next
// input runs.
struct FuzzPassEnded
{
    int code;
};
// The uncaught-exception exit routine of the targets that run a pass (VM_SetUncaughtExitRoutine): throws
// FuzzPassEnded.
[[noreturn]] void Fuzz_EndPass(int code);

// One input as the game data file: the runner's state back to its start, the input taken as the loaded game's
// image and handed to `read` (a script error it raises is a refusal), then what the readers built freed as the
// program's shut-down frees it, and the state back to its start again. Inputs past 4 GB are passed over.
void Fuzz_ReadGameImage(const uint8_t* data, size_t size,
                        const std::function<void(const uint8_t* image, uint32_t length)>& read);

// Runs a reader: a script error it raises is how it refuses damaged input, not a finding.
template <typename Fn> void Fuzz_Refusable(Fn&& fn)
{
    try {
        fn();
    } catch (const ZBQILException&) {
    }
}
