/*
 * Moves the input frame copy of IO_State into and out of files in two independent ways. The
 * recorder goes through StartRecording, one RecordFrame per step and Save, or through Load,
 * StartPlayback and one PlayFrame per step, with its progress kept in g_recorder. It stores 32-bit
 * values in a buffer that is compressed on saving, while the dump reads or writes fixed-size byte
 * frames straight in a file. Neither format labels its fields: the order of the statements in a
 * writer is the format, so its reader must change in step with it.
 */
#include "input/InputRecorder.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/Random.h"
#include "core/RValue.h"
#include "input/InputState.h"
#include "io/AsyncRequests.h"
#include "io/Buffer.h"
#include "io/BufferTable.h"
#include "io/LoadSave.h"
#include "library/DsMap.h"

namespace {

// Shared by the recorder functions. A buffer index of -1 means there is no buffer, and 0 is a
// valid index.
InputRecorderState g_recorder;
std::FILE* g_dumpFile = nullptr;
bool g_dumpPlayback = false;

// The recording is a little-endian stream of 32-bit values; the buffer's data types keep it so.
void Put(IBuffer* b, int64_t value, int32_t type = BUFFER_S32)
{
    // The value travels as a double, which holds any signed or unsigned 32-bit integer exactly.
    RValue v = RValue_MakeReal(static_cast<double>(value));
    b->Write(type, &v);
}

int32_t Get(IBuffer* b, int32_t type = BUFFER_S32)
{
    RValue v = RValue_MakeUndefined();
    b->Read(type, &v);
    double d = RValue_ToReal(&v);
    RValue_Free(&v);
    // Casting a double above the int32_t range directly is undefined, so unsigned values pass
    // through uint32_t first: 4294967295.0 becomes -1 here, and the caller's cast back to uint32_t
    // restores all the bits.
    return type == BUFFER_U32 ? static_cast<int32_t>(static_cast<uint32_t>(d)) : static_cast<int32_t>(d);
}

// Any non-zero value becomes 1, so a flag in the frame copy is 0 or 1 whatever the file holds.
uint8_t GetFlag(IBuffer* b)
{
    return Get(b) != 0 ? 1 : 0;
}

int32_t DeviceCount(int32_t flags)
{
    // The all-mice bit is tested first: flags 5 give one device, flags 6 or 7 give them all, and
    // flags 4 give none.
    if ((flags & INPUT_RECORD_ALL_MICE) != 0) return IO_MOUSE_DEVICES;
    return (flags & INPUT_RECORD_MOUSE0) != 0 ? 1 : 0;
}

void WriteFrame(IBuffer* b, int32_t flags)
{
    // A frame has no length or marker of its own; its size follows from the flags alone, so they
    // must be the same for all frames of a recording. The typed text, lastChar, mouseX, mouseY and
    // the screen cursor are not written, so a playback leaves those at their live values.
    const InputFrameCopy& f = IO_State().frame;
    for (int32_t d = 0, n = DeviceCount(flags); d < n; ++d) {
        Put(b, f.rawX[d]);
        Put(b, f.rawY[d]);
        Put(b, f.mouseLastButton[d]);
        Put(b, f.mouseButton[d]);
        for (int32_t i = 0; i < IO_MOUSE_BUTTONS; ++i) {
            Put(b, f.mouseHeld[d][i]);
            Put(b, f.mouseReleased[d][i]);
            Put(b, f.mousePressed[d][i]);
        }
        Put(b, f.wheelUp[d]);
        Put(b, f.wheelDown[d]);
    }
    if ((flags & INPUT_RECORD_KEYBOARD) != 0) {
        Put(b, f.lastKey);
        Put(b, f.currentKey);
        for (int32_t k = 0; k < IO_KEY_COUNT; ++k) {
            Put(b, f.keyHeld[k]);
            Put(b, f.keyReleased[k]);
            Put(b, f.keyPressed[k]);
        }
        Put(b, f.anyPressed);
        Put(b, f.anyReleased);
        Put(b, f.anyHeld);
    }
}

void ReadFrame(IBuffer* b, int32_t flags)
{
    // Overwrites only what the flags select. Devices beyond the count, and the keyboard without
    // its bit, keep what the merge of this step put there.
    InputFrameCopy& f = IO_State().frame;
    for (int32_t d = 0, n = DeviceCount(flags); d < n; ++d) {
        f.rawX[d] = Get(b);
        f.rawY[d] = Get(b);
        f.mouseLastButton[d] = Get(b);
        f.mouseButton[d] = Get(b);
        for (int32_t i = 0; i < IO_MOUSE_BUTTONS; ++i) {
            f.mouseHeld[d][i] = GetFlag(b);
            f.mouseReleased[d][i] = GetFlag(b);
            f.mousePressed[d][i] = GetFlag(b);
        }
        f.wheelUp[d] = GetFlag(b);
        f.wheelDown[d] = GetFlag(b);
    }
    if ((flags & INPUT_RECORD_KEYBOARD) != 0) {
        f.lastKey = Get(b);
        f.currentKey = Get(b);
        for (int32_t k = 0; k < IO_KEY_COUNT; ++k) {
            f.keyHeld[k] = GetFlag(b);
            f.keyReleased[k] = GetFlag(b);
            f.keyPressed[k] = GetFlag(b);
        }
        f.anyPressed = GetFlag(b);
        f.anyReleased = GetFlag(b);
        f.anyHeld = GetFlag(b);
    }
}

// Writes the low byte first by shifting, so the bytes do not depend on the host's order:
// 0x01020304 becomes 04 03 02 01. The pointer is taken by reference and moves on by four.
void PutLE32(uint8_t*& p, int32_t value)
{
    uint32_t u = static_cast<uint32_t>(value);
    for (int32_t i = 0; i < 4; ++i)
        *p++ = static_cast<uint8_t>(u >> (8 * i));
}

// The inverse of PutLE32. Each byte is widened to uint32_t before the shift, since shifting a
// promoted int by 24 could reach its sign bit.
int32_t GetLE32(const uint8_t*& p)
{
    uint32_t u = 0;
    for (int32_t i = 0; i < 4; ++i)
        u |= static_cast<uint32_t>(*p++) << (8 * i);
    return static_cast<int32_t>(u);
}

// Copies and moves the pointer on. There is no bounds check, so the caller's frame must have room
// for the n bytes.
void PutBytes(uint8_t*& p, const void* source, size_t n)
{
    std::memcpy(p, source, n);
    p += n;
}

void GetBytes(const uint8_t*& p, void* destination, size_t n)
{
    std::memcpy(destination, p, n);
    p += n;
}

} // namespace

InputRecorderState& InputRecorder_State()
{
    return g_recorder;
}

void InputRecorder_Reset()
{
    // The buffers are freed before the state is replaced, because the replacement loses their
    // indexes.
    if (g_recorder.recordBuffer >= 0) Buffer_Free(g_recorder.recordBuffer);
    if (g_recorder.playbackBuffer >= 0) Buffer_Free(g_recorder.playbackBuffer);
    g_recorder = InputRecorderState{};
}

void InputRecorder_StartRecording(int32_t flags)
{
    InputRecorderState& r = g_recorder;
    if (r.playing) {
        DiagnosticConsole.Output("Input already playing back, can't record\n");
        return;
    }
    if (r.recording) {
        DiagnosticConsole.Output("Input already recording, can't record\n");
        return;
    }
    // A buffer without the recording flag is left behind when Save could not compress it. New
    // recordings are refused until a Save succeeds or the recorder is reset, so the unsaved frames
    // are not overwritten.
    if (r.recordBuffer >= 0) {
        DiagnosticConsole.Output("Record buffer already set, can't record\n");
        return;
    }
    r.recordBuffer = Buffer_Create(1024, BUFFER_GROW, 1);
    IBuffer* b = Buffer_Get(r.recordBuffer);
    if (b == nullptr) {
        r.recordBuffer = -1;
        return;
    }
    r.recording = true;
    r.flags = flags;
    // The version must stay the first value: Load compares the first four bytes before it looks at
    // anything else.
    Put(b, INPUT_RECORDING_VERSION);
    // The generator is captured as it stands when recording starts. Its words are written as
    // unsigned because values from 2^31 up do not fit the signed type.
    Put(b, g_Well512.seed, BUFFER_U32);
    Put(b, g_Well512.index, BUFFER_U32);
    for (uint32_t word : g_Well512.state)
        Put(b, word, BUFFER_U32);
    Put(b, r.headerValue);
    // The number of frames is not known yet, so a 0 holds its place and Save returns to this
    // position to fill it in.
    r.frameCountPosition = b->Position();
    Put(b, 0);
    Put(b, r.flags);
    // The string is written even without a text, so that the first frame always follows a
    // terminated string and Load can find it.
    b->WriteString(r.hasText ? r.text.c_str() : "");
    r.frameIndex = 0;
    r.frameCount = 0;
}

void InputRecorder_RecordFrame()
{
    InputRecorderState& r = g_recorder;
    if (!r.recording) {
        DiagnosticConsole.Output("Not recording, can't record frame\n");
        return;
    }
    IBuffer* b = Buffer_Get(r.recordBuffer);
    if (b == nullptr) {
        DiagnosticConsole.Output("Unable to find RecordBuffer, can't record frame\n");
        return;
    }
    // Both counters advance together while recording. frameCount ends up in the header, while
    // frameIndex is also the counter that PlayFrame advances during playback.
    ++r.frameCount;
    ++r.frameIndex;
    WriteFrame(b, r.flags);
}

void InputRecorder_Save(const char* fileName)
{
    InputRecorderState& r = g_recorder;
    // Recording stops before anything can fail, so a failed save does not resume it.
    r.recording = false;
    IBuffer* b = Buffer_Get(r.recordBuffer);
    if (b == nullptr) {
        DiagnosticConsole.Output("Unable to find RecordBuffer, can't save recording\n");
        return;
    }
    // Replaces the 0 that StartRecording wrote: after 300 recorded steps the slot holds 300. The
    // position then goes back to the end, where the last frame left it.
    b->Seek(BUFFER_SEEK_START, r.frameCountPosition);
    Put(b, r.frameCount);
    b->Seek(BUFFER_SEEK_END, 0);
    int32_t length = 0;
    uint8_t* packed = b->Compress(0, b->UsedSize(), &length);
    if (packed == nullptr || length <= 0) {
        // The packed memory belongs to this function and is freed on both paths. The record buffer
        // is kept on failure, so Save can be called again.
        if (packed != nullptr) MM_FREE(packed);
        DiagnosticConsole.Output("Unable to Compress buffer\n");
        return;
    }
    LoadSave_WriteSaveFile(fileName, packed, static_cast<size_t>(length));
    MM_FREE(packed);
    Buffer_Free(r.recordBuffer);
    r.recordBuffer = -1;
}

bool InputRecorder_Load(const char* fileName)
{
    InputRecorderState& r = g_recorder;
    std::vector<uint8_t> bytes;
    // A bundled file is tried first and hides a file of the same name in the save area.
    if (!LoadSave_ReadBundleFile(fileName, bytes) && !LoadSave_ReadSaveFile(fileName, bytes)) {
        DiagnosticConsole.Output("Unable to load file unable to playback input %s\n", fileName);
        return false;
    }
    // The upper limit also keeps the casts of the size to int32_t below in range.
    if (bytes.empty() || bytes.size() > static_cast<size_t>(BUFFER_MAX_SIZE)) {
        DiagnosticConsole.Output("Unable to load file unable to playback input %s\n", fileName);
        return false;
    }
    // This buffer only serves the decompression and is freed at once; the unpacked data is a
    // separate allocation.
    int32_t packedIndex = Buffer_Create(static_cast<int32_t>(bytes.size()), BUFFER_FIXED, 1);
    IBuffer* packed = Buffer_Get(packedIndex);
    if (packed == nullptr) return false;
    packed->WriteBytes(bytes.data(), 1, static_cast<int32_t>(bytes.size()));
    int32_t size = 0;
    uint8_t* data = packed->Decompress(&size);
    Buffer_Free(packedIndex);
    if (data == nullptr || size <= 0) {
        // Damaged data plays nothing: the recorder keeps what it had.
        if (data != nullptr) MM_FREE(data);
        DiagnosticConsole.Output("Unable to load file unable to playback input %s\n", fileName);
        return false;
    }
    // The version is checked before the data becomes the playback buffer: a recording of another version (or
    // too short to hold one) is never played, and the recorder keeps what it had.
    int32_t version = 0;
    // Copied bytewise because a byte pointer promises no alignment for an int32_t. With fewer than
    // four bytes the version stays 0, and that is what the message prints.
    if (size >= 4) std::memcpy(&version, data, 4);
    if (size < 4 || version != INPUT_RECORDING_VERSION) {
        MM_FREE(data);
        DiagnosticConsole.Output("Version mismatch in input playback %d to %d \n", version, INPUT_RECORDING_VERSION);
        return false;
    }
    int32_t fresh = Buffer_CreateFromMemory(data, size, true, BUFFER_FIXED, 1);
    IBuffer* b = Buffer_Get(fresh);
    if (b == nullptr) return false;
    // The earlier playback buffer is released only once the new one exists, so the failures above
    // leave it usable.
    if (r.playbackBuffer >= 0) Buffer_Free(r.playbackBuffer);
    r.playbackBuffer = fresh;
    r.playbackSize = size;
    // Read only to move the position past it. From here on the reads must follow the order of the
    // writes in StartRecording.
    Get(b); // the version, checked above
    g_Well512.seed = static_cast<uint32_t>(Get(b, BUFFER_U32));
    // The mask keeps the index within 0..15 for the sixteen state words, so a damaged value such
    // as 17 becomes 1 and does not index outside them.
    g_Well512.index = static_cast<uint32_t>(Get(b, BUFFER_U32)) & 15u;
    for (uint32_t& word : g_Well512.state)
        word = static_cast<uint32_t>(Get(b, BUFFER_U32));
    Get(b); // the header value is not used
    r.frameCount = Get(b);
    r.flags = Get(b);
    // The returned text is copied into the state and then freed here.
    char* text = b->ReadString();
    r.text = text != nullptr ? text : "";
    r.hasText = text != nullptr;
    if (text != nullptr) MM_FREE(text);
    r.frameIndex = 0;
    DiagnosticConsole.Output("Found input playback of %d frames \n", r.frameCount);
    // The position now stands at the first frame, where PlayFrame continues. The playing flag is
    // not touched; StartPlayback sets it.
    return true;
}

void InputRecorder_StartPlayback()
{
    InputRecorderState& r = g_recorder;
    if (r.playing) {
        DiagnosticConsole.Output("Input already playing back\n");
        return;
    }
    if (r.recording) {
        DiagnosticConsole.Output("Input already recording, can't playback\n");
        return;
    }
    // Only the flag changes. Whether a buffer is loaded is first looked at by PlayFrame.
    r.playing = true;
}

void InputRecorder_PlayFrame()
{
    InputRecorderState& r = g_recorder;
    if (r.recording) {
        DiagnosticConsole.Output("Recording, can't playback frame\n");
        return;
    }
    IBuffer* b = Buffer_Get(r.playbackBuffer);
    if (b == nullptr) {
        DiagnosticConsole.Output("Unable to find PlayBuffer, can't playback frame\n");
        return;
    }
    // Playback ends when 16 bytes or fewer remain: with a size of 10000 a frame is read only from
    // positions below 9984. A frame with a mouse or the keyboard in it is longer than 16 bytes, so
    // the last whole one is still played.
    if (b->Position() >= r.playbackSize - 16) {
        DiagnosticConsole.Output("Ending playback as we have reached the end of the buffer %d\n", r.playbackSize);
        // Cleared before the event is queued. IO_Update then stops calling this function, so the
        // script hears of the end once.
        r.playing = false;
        int32_t map = DsMap_CreateWithPairs(1, "type", 0.0, "ReplayPlaybackStopped");
        Async_QueueEvent(map, INPUT_SYSTEM_EVENT);
        return;
    }
    ++r.frameIndex;
    ReadFrame(b, r.flags);
}

// ---- the input dump ------------------------------------------------------------------------------------------

void InputDump_Encode(uint8_t out[INPUT_DUMP_FRAME_SIZE])
{
    // The pieces must add up to INPUT_DUMP_FRAME_SIZE: 4 for lastChar, 4100 for 1024 characters
    // and their terminator, 8 for two keys, 768 for three flags on 256 keys, 80 for two button
    // numbers on ten devices, 170 for button and wheel flags and 16 for four coordinates make
    // 5146.
    const InputFrameCopy& f = IO_State().frame;
    uint8_t* p = out;
    PutLE32(p, f.lastChar);
    for (uint32_t unit : f.keyString)
        PutLE32(p, static_cast<int32_t>(unit));
    PutLE32(p, f.lastKey);
    PutLE32(p, f.currentKey);
    PutBytes(p, f.keyHeld, IO_KEY_COUNT);
    PutBytes(p, f.keyReleased, IO_KEY_COUNT);
    PutBytes(p, f.keyPressed, IO_KEY_COUNT);
    for (int32_t v : f.mouseLastButton)
        PutLE32(p, v);
    for (int32_t v : f.mouseButton)
        PutLE32(p, v);
    PutBytes(p, f.mouseHeld, sizeof f.mouseHeld);
    PutBytes(p, f.mouseReleased, sizeof f.mouseReleased);
    PutBytes(p, f.mousePressed, sizeof f.mousePressed);
    PutBytes(p, f.wheelUp, sizeof f.wheelUp);
    PutBytes(p, f.wheelDown, sizeof f.wheelDown);
    PutLE32(p, f.cursorScreenX);
    PutLE32(p, f.cursorScreenY);
    PutLE32(p, f.mouseX);
    PutLE32(p, f.mouseY);
}

void InputDump_Decode(const uint8_t in[INPUT_DUMP_FRAME_SIZE])
{
    // Reads the fields in exactly the order InputDump_Encode writes them; a field added to one
    // without the other shifts everything after it. Unlike in ReadFrame, flag bytes are taken as
    // they are, so a non-zero byte other than 1 stays as it is.
    InputFrameCopy& f = IO_State().frame;
    const uint8_t* p = in;
    f.lastChar = GetLE32(p);
    for (uint32_t& unit : f.keyString)
        unit = static_cast<uint32_t>(GetLE32(p));
    f.keyString[IO_STRING_CAPACITY] = 0; // a damaged frame still leaves a terminated string
    f.lastKey = GetLE32(p);
    f.currentKey = GetLE32(p);
    GetBytes(p, f.keyHeld, IO_KEY_COUNT);
    GetBytes(p, f.keyReleased, IO_KEY_COUNT);
    GetBytes(p, f.keyPressed, IO_KEY_COUNT);
    for (int32_t& v : f.mouseLastButton)
        v = GetLE32(p);
    for (int32_t& v : f.mouseButton)
        v = GetLE32(p);
    GetBytes(p, f.mouseHeld, sizeof f.mouseHeld);
    GetBytes(p, f.mouseReleased, sizeof f.mouseReleased);
    GetBytes(p, f.mousePressed, sizeof f.mousePressed);
    GetBytes(p, f.wheelUp, sizeof f.wheelUp);
    GetBytes(p, f.wheelDown, sizeof f.wheelDown);
    f.cursorScreenX = GetLE32(p);
    f.cursorScreenY = GetLE32(p);
    f.mouseX = GetLE32(p);
    f.mouseY = GetLE32(p);
}

bool InputDump_Open(const std::string& fileName, bool record, bool playback)
{
    InputDump_Close();
    if (playback) record = false;
    if (!record && !playback) return false;
    // Recording empties an existing file, while playback needs one to exist. Binary mode matters
    // on Windows, where text mode would translate line-end bytes and break the fixed frame size.
    g_dumpFile = std::fopen(fileName.c_str(), playback ? "rb" : "w+b");
    if (g_dumpFile == nullptr) return false;
    std::setvbuf(g_dumpFile, nullptr, _IONBF, 0);
    g_dumpPlayback = playback;
    return true;
}

void InputDump_Close()
{
    // May be called with no file open, as InputDump_Open does before the first one. Resetting both
    // variables makes the two queries below false.
    if (g_dumpFile != nullptr) std::fclose(g_dumpFile);
    g_dumpFile = nullptr;
    g_dumpPlayback = false;
}

bool InputDump_Playing()
{
    return g_dumpFile != nullptr && g_dumpPlayback;
}

bool InputDump_Recording()
{
    return g_dumpFile != nullptr && !g_dumpPlayback;
}

void InputDump_ReadFrame()
{
    // At the end of the file the frame copy keeps its held keys and buttons, and the file stays
    // open. InputDump_Playing therefore remains true, and IO_Update goes on keeping live input
    // out.
    if (!InputDump_Playing()) return;
    uint8_t frame[INPUT_DUMP_FRAME_SIZE];
    // A short last frame is not a frame: the playback ends at the last whole one.
    if (std::fread(frame, 1, sizeof frame, g_dumpFile) == sizeof frame) InputDump_Decode(frame);
}

void InputDump_WriteFrame()
{
    // IO_Update calls this at the end of a live step without asking first, so this test is what
    // makes it do nothing when no dump is being recorded.
    if (!InputDump_Recording()) return;
    uint8_t frame[INPUT_DUMP_FRAME_SIZE];
    InputDump_Encode(frame);
    std::fwrite(frame, 1, sizeof frame, g_dumpFile);
    std::fflush(g_dumpFile);
}
