/*
 * Keeps one set of counters for the whole game and owns a reference to each caption it holds.
 * Captions change through Hold, which keeps the reference counts balanced, while lives and health
 * go through setters that raise an event only on the crossing to zero or below.
 */
#include "runner/GameCounters.h"

#include <vector>

#include "core/CInstance.h"
#include "core/RefString.h"
#include "room/EventDispatch.h"
#include "room/Room.h"

namespace {

GameCounters g_counters;

void Hold(RefString** slot, RefString* text)
{
    // Added before the release, or storing the string already held could destroy it when the slot
    // has its last reference.
    if (text != nullptr) text->AddRef();
    if (*slot != nullptr) (*slot)->Release();
    *slot = text;
}

void SetNewCaption(RefString** slot, const char* text)
{
    RefString* made = RefString::Create(text);
    Hold(slot, made);
    if (made != nullptr) made->Release(); // the slot holds the one reference
}

// Performs an Other event on every live instance of the current room that existed when the pass began.
void PerformOtherOnAll(int32_t number)
{
    if (Run_Room == nullptr) return;
    // Copied first, since an event may change the room's list while it is being walked.
    std::vector<CInstance*> instances;
    for (CInstance* i = Run_Room->ActiveHead(); i != nullptr; i = i->m_roomNext)
        instances.push_back(i);
    const int64_t pass = EventPass_Begin();
    for (CInstance* i : instances) {
        if (CInstance_FindById(i->m_id) != i || EventPass_Skips(i, pass)) continue;
        PerformEvent(i, i, i->m_objectIndex, EVENT_OTHER, number);
    }
}

} // namespace

GameCounters& GameCounters_Get()
{
    return g_counters;
}

void GameCounters_Free()
{
    Hold(&g_counters.captionScore, nullptr);
    Hold(&g_counters.captionLives, nullptr);
    Hold(&g_counters.captionHealth, nullptr);
}

void GameCounters_Reset()
{
    // Must precede the assignment, which nulls the caption pointers and would leak their
    // references.
    GameCounters_Free();
    g_counters = GameCounters{};
    SetNewCaption(&g_counters.captionScore, "Score: ");
    SetNewCaption(&g_counters.captionLives, "Lives: ");
    SetNewCaption(&g_counters.captionHealth, "Health: ");
}

void GameCounters_SetLives(int32_t lives)
{
    const int32_t old = g_counters.lives;
    // Stored before the events, so a handler that sets 0 again finds old at 0 and starts no second
    // pass. Going 3 to 0 fires; -1 to 0 doesn't.
    g_counters.lives = lives;
    if (old > 0 && lives < 1) PerformOtherOnAll(6);
}

void GameCounters_SetHealth(double health)
{
    const double old = g_counters.health;
    g_counters.health = health;
    if (old > 0.0 && health <= 0.0) PerformOtherOnAll(9);
}

void GameCounters_SetCaption(RefString** slot, RefString* text)
{
    Hold(slot, text);
}
