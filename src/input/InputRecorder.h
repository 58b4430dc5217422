// Recording and playback of the keyboard and mouse input.
//
// The input dump ("-record"/"-playback" file on the command line) writes or reads the whole frame copy once per
// step as a raw 5146-byte frame. The input recorder (driven by script built-ins) writes chosen parts of the
// frame copy into a buffer behind a header with the random generator's state, saves it compressed into the
// save area, and plays such a file back, restoring the generator first so the run repeats.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t INPUT_RECORDING_VERSION = 20817;
constexpr int32_t INPUT_DUMP_FRAME_SIZE = 5146;
// What a recorded frame holds.
constexpr int32_t INPUT_RECORD_MOUSE0 = 1;
constexpr int32_t INPUT_RECORD_ALL_MICE = 2; // devices 0..9, wins over INPUT_RECORD_MOUSE0
constexpr int32_t INPUT_RECORD_KEYBOARD = 4;
// The Other event of system notices.
constexpr int32_t INPUT_SYSTEM_EVENT = 75;

struct InputRecorderState
{
    std::string text;
    bool hasText = false;
    int32_t headerValue = 0;
    int32_t recordBuffer = -1;
    int32_t playbackBuffer = -1;
    int32_t frameCount = 0;
    int32_t frameCountPosition = 0;
    int32_t playbackSize = 0;
    int32_t flags = 0;
    int32_t frameIndex = 0;
    bool playing = false;
    bool recording = false;
};

InputRecorderState& InputRecorder_State();
// Back to the idle state, freeing both buffers.
void InputRecorder_Reset();

void InputRecorder_StartRecording(int32_t flags);
void InputRecorder_RecordFrame();
void InputRecorder_Save(const char* fileName);
// False (with its log line) when nothing playable was loaded; playback must then not start.
bool InputRecorder_Load(const char* fileName);
void InputRecorder_StartPlayback();
void InputRecorder_PlayFrame();

// The raw frame of the input dump, from and into the frame copy.
void InputDump_Encode(uint8_t out[INPUT_DUMP_FRAME_SIZE]);
void InputDump_Decode(const uint8_t in[INPUT_DUMP_FRAME_SIZE]);
// Opens the command-line file (playback wins over record; an earlier file is closed first); false when none.
bool InputDump_Open(const std::string& fileName, bool record, bool playback);
void InputDump_Close();
bool InputDump_Playing();
bool InputDump_Recording();
// Reads the next frame into the frame copy; nothing at the end of the file.
void InputDump_ReadFrame();
// Appends the frame copy and flushes.
void InputDump_WriteFrame();
