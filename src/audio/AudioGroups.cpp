// Audio groups: the sounds of a group other than 0 keep their data in "audiogroup<n>.dat" beside the game, loaded
// on request by an "Audio group load thread" and unloaded when no voice plays them any more.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/AudioSystem.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/Mutex.h"
#include "core/Thread.h"
#include "io/AsyncRequests.h"
#include "io/LoadSave.h"
#include "library/DsMap.h"

// Attaches the entries of an "AUDO" list held in a file image to the sounds of a group (AudioChunks.cpp).
bool Audio_AttachList(const uint8_t* list, uint32_t listLength, const uint8_t* base, uint32_t baseLength,
                      int32_t group);

namespace {

// One group and the file bytes it owns. After a load the group's sounds point into fileImage, so
// it may be released only when no voice plays them and their pointers have been reset. The sounds
// themselves belong to the audio state.
struct CAudioGroup
{
    // Moves 0, 1, 2, 3 and back to 0. LoadGroup, UnloadGroup and Update change it; the load thread
    // does not.
    int32_t state = 0; // 0 unloaded, 1 loading, 2 loaded, 3 unloading
    int32_t index = 0;
    int32_t soundCount = 0;
    // The next free place in sounds while AssignSounds fills the list.
    int32_t listFill = 0;
    int32_t loadedCount = 0;
    int32_t progress = 0; // guarded by the thread's lock
    std::vector<uint8_t> fileImage;
    std::string name;
    bool hasName = false;
    // Created by the first load, used again by later ones and deleted in Free.
    Thread* thread = nullptr;
    Mutex termMutex{"TermMutex"};
    std::vector<CSound*> sounds;
};

// A group's place in this list is its number, and the list owns the groups.
std::vector<CAudioGroup*> g_groups;

CAudioGroup* GroupAt(int32_t index)
{
    return index >= 0 && index < static_cast<int32_t>(g_groups.size()) ? g_groups[index] : nullptr;
}

// Prepares each sound of the group in turn, on the load thread or, if that did not start, on the
// caller's. Progress is a whole percentage, so 3 of 8 sounds give 37. Only progress needs the
// lock, because GetLoadProgress reads it meanwhile.
int64_t LoadThread(Thread* thread)
{
    auto* group = static_cast<CAudioGroup*>(thread->m_pUserData);
    for (CSound* s : Audio_State().sounds) {
        if (s == nullptr || s->group != group->index) continue;
        Audio_PrepareSoundData(s, group->index);
        group->loadedCount += 1;
        MutexLock hold(group->termMutex);
        group->progress = group->soundCount > 0 ? group->loadedCount * 100 / group->soundCount : 100;
    }
    return 0;
}

} // namespace

void AudioGroup::Init(int32_t count)
{
    Free();
    for (int32_t i = 0; i < count; ++i) {
        auto* g = new CAudioGroup();
        g->index = i;
        g_groups.push_back(g);
    }
}

void AudioGroup_SetName(int32_t index, const char* name)
{
    CAudioGroup* g = GroupAt(index);
    if (g == nullptr) return;
    g->hasName = name != nullptr;
    g->name = name != nullptr ? name : "";
}

bool AudioGroup::HasGroups() { return !g_groups.empty(); }
int32_t AudioGroup::Count() { return static_cast<int32_t>(g_groups.size()); }

// Counts the sounds of each group first, then sizes each list once and fills it. The counts add to
// what is there, so this runs once after Init, when both tables are loaded. Sounds whose group
// number has no group are passed over.
void AudioGroup::AssignSounds()
{
    const std::vector<CSound*>& sounds = Audio_State().sounds;
    if (g_groups.empty() || sounds.empty()) return;
    for (CSound* s : sounds)
        if (s != nullptr && GroupAt(s->group) != nullptr) GroupAt(s->group)->soundCount += 1;
    for (CSound* s : sounds) {
        CAudioGroup* g = s != nullptr ? GroupAt(s->group) : nullptr;
        if (g == nullptr) continue;
        if (g->sounds.empty()) g->sounds.assign(static_cast<size_t>(g->soundCount), nullptr);
        if (g->listFill < g->soundCount) g->sounds[g->listFill++] = s;
    }
}

bool AudioGroup::LoadGroup(int32_t index)
{
    // Group 0 is refused because its audio comes with the game data file. An empty group, or one
    // that is loading, loaded or unloading, is refused too.
    CAudioGroup* g = index > 0 ? GroupAt(index) : nullptr;
    if (g == nullptr || g->soundCount == 0 || g->state != 0) return false;
    char name[128];
    std::snprintf(name, sizeof name, "audiogroup%d.dat", index);
    std::vector<uint8_t> bytes;
    if (!LoadSave_ReadBundleFile(name, bytes)) {
        DebugConsole->Output("Failed to load %s\n", name);
        return false;
    }
    // Puts a little-endian number together byte by byte, so alignment does not matter. It checks
    // no bounds, so the size test must come first.
    auto u32 = [&](size_t at) {
        return uint32_t(bytes[at]) | (uint32_t(bytes[at + 1]) << 8) | (uint32_t(bytes[at + 2]) << 16) |
               (uint32_t(bytes[at + 3]) << 24);
    };
    // The size test guards the reads after it: 20 bytes hold the tag at 8, the chunk length at 12
    // and the list's count at 16. A file of 1000 bytes allows a chunk length of at most 984.
    if (bytes.size() < 20 || std::memcmp(bytes.data() + 8, "AUDO", 4) != 0 || u32(12) == 0 ||
        u32(12) > bytes.size() - 16) {
        DebugConsole->Output("Format error loading %s\n", name);
        return false;
    }
    const uint32_t chunkLength = u32(12);
    // The bytes move into the group before the entries are attached, since the sounds keep
    // pointers into this storage. The chunk length is read beforehand because the move empties the
    // local vector.
    g->fileImage = std::move(bytes);
    // The list starts at byte 16, but its offsets count from the start of the file, so the whole
    // image is the base.
    if (!Audio_AttachList(g->fileImage.data() + 16, chunkLength, g->fileImage.data(),
                          static_cast<uint32_t>(g->fileImage.size()), index)) {
        DebugConsole->Output("Format error loading %s\n", name);
        g->fileImage.clear();
        return false;
    }
    g->state = 1;
    DebugConsole->Output("Audio group %d -> %s\n", index, "Loading...");
    g->loadedCount = 0;
    {
        MutexLock hold(g->termMutex);
        g->progress = 0;
    }
    if (g->thread == nullptr) g->thread = new Thread();
    if (!Thread::Start(g->thread, LoadThread, g, "Audio group load thread", eThreadPriority_Normal)) {
        // Without a thread the sounds are prepared here; the next tick completes the load.
        LoadThread(g->thread);
    }
    return true;
}

bool AudioGroup::UnloadGroup(int32_t index)
{
    CAudioGroup* g = index > 0 ? GroupAt(index) : nullptr;
    // A group still loading is refused, so unloading never overlaps with its load thread.
    if (g == nullptr || g->state != 2) return false;
    g->state = 3;
    DebugConsole->Output("Audio group %d -> %s\n", index, "Unloading...");
    // Only the voices are stopped here; Update releases the data once the group is idle.
    Audio_GroupStopAll(index);
    return true;
}

bool AudioGroup::IsLoaded(int32_t index)
{
    // Group 0 counts as loaded even when the game defines no groups.
    if (index == 0) return true;
    CAudioGroup* g = GroupAt(index);
    return g != nullptr && g->state == 2;
}

double AudioGroup::GetLoadProgress(int32_t index)
{
    if (index == 0) return 100.0;
    CAudioGroup* g = GroupAt(index);
    if (g == nullptr) return 0.0;
    if (g->state == 2) return 100.0;
    // The lock is needed here because the load thread may be writing the value.
    if (g->state == 1 && g->thread != nullptr) {
        MutexLock hold(g->termMutex);
        return g->progress;
    }
    return 0.0;
}

const char* AudioGroup::GetName(int32_t index)
{
    CAudioGroup* g = GroupAt(index);
    // The returned text belongs to the group and lasts until the name is set again or the groups
    // are freed.
    return g != nullptr && g->hasName ? g->name.c_str() : "<undefined>";
}

// Completes what LoadGroup and UnloadGroup began, so it has to be called regularly: without it a
// group stays at loading or unloading.
void AudioGroup::Update()
{
    for (size_t i = 1; i < g_groups.size(); ++i) {
        CAudioGroup* g = g_groups[i];
        const int32_t index = static_cast<int32_t>(i);
        if (g->state == 3) {
            // A voice still playing puts the release off to a later call, because its data lies in
            // the file image.
            if (!AudioGroup_IsIdle(index)) continue;
            // The sounds let go of their buffers and pointers before the image is freed, so none
            // is left pointing into released memory.
            for (CSound* s : g->sounds)
                if (s != nullptr) {
                    s->FreeMixerBuffer();
                    s->audioData = nullptr;
                    s->compressedData = nullptr;
                    s->compressedSize = 0;
                }
            g->fileImage.clear();
            // Clearing alone keeps the vector's capacity; this asks for the memory back.
            g->fileImage.shrink_to_fit();
            g->state = 0;
            DebugConsole->Output("Audio group %d -> %s\n", index, "Unloaded");
        } else if (g->state == 1 && g->thread != nullptr && !g->thread->m_bRunning.load()) {
            // The state changes before the event is queued, so a script handling the event already
            // finds the group loaded.
            g->state = 2;
            DebugConsole->Output("Audio group %d -> %s\n", index, "Loaded");
            // Waits for the thread before a later LoadGroup can start the same object again.
            Thread::Wait(g->thread);
            // Two entries, each given as key, number and text: "type" carries text, while
            // "group_id" has a null text and carries the number.
            int32_t map = DsMap_CreateWithPairs(2, "type", 0.0, "audiogroup_load", "group_id",
                                                static_cast<double>(index), nullptr);
            Async_QueueEvent(map, 72);
        }
    }
}

void AudioGroup::Free()
{
    for (CAudioGroup* g : g_groups) {
        if (g->thread != nullptr) {
            // The load thread works on the group, so it must end before the group is deleted.
            Thread::Wait(g->thread);
            delete g->thread;
        }
        delete g;
    }
    g_groups.clear();
}

bool AudioGroup_IsIdle(int32_t index)
{
    for (CAudioVoice* v : Audio_State().voices) {
        if (!v->active) continue;
        // A voice knows its sound only by number, so the group is looked up through the sound; a
        // number without a sound does not keep the group busy.
        CSound* s = Audio_GetSound(static_cast<int32_t>(v->soundId));
        if (s != nullptr && s->group == index) return false;
    }
    return true;
}

void Audio_GroupStopAll(int32_t index)
{
    if (Audio_Off()) return;
    for (CAudioVoice* v : Audio_State().voices) {
        if (!v->active) continue;
        CSound* s = Audio_GetSound(static_cast<int32_t>(v->soundId));
        if (s != nullptr && s->group == index) Audio_StopVoice(v, false);
    }
}

void Audio_GroupSetGain(int32_t index, float gain, int32_t milliseconds)
{
    // Works on the sounds rather than on playing voices, with the place in the list serving as the
    // sound's number. Each sound gets the same gain and fade time.
    const std::vector<CSound*>& sounds = Audio_State().sounds;
    for (size_t i = 0; i < sounds.size(); ++i)
        if (sounds[i] != nullptr && sounds[i]->group == index)
            Audio_SetSoundGain(static_cast<int32_t>(i), gain, milliseconds);
}
