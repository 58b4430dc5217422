// A bound on the work of one walk over a sequence's nested tracks (the activation of its instance and audio
// tracks). A nested sequence is walked once for every key that plays it, so sequences that play one another
// through several keys branch at every level: a chain of n such sequences is 2^n paths. The walk counts the
// tracks and keys it visits and stops after SEQUENCE_WALK_MAX_NODES of them, with one line on the debug console;
// what it reached by then is set up as usual.
#pragma once

#include <cstdint>

#include "core/Console.h"

constexpr int32_t SEQUENCE_WALK_MAX_NODES = 10000;

class CTrackWalkBudget
{
public:
    // `walk` names the walk in the console line.
    explicit CTrackWalkBudget(const char* walk) : m_walk(walk) {}
    CTrackWalkBudget(const CTrackWalkBudget&) = delete;
    CTrackWalkBudget& operator=(const CTrackWalkBudget&) = delete;

    // Counts one track or key; false once the walk has used its budget (the walk then ends).
    bool Take()
    {
        if (m_left > 0) {
            --m_left;
            return true;
        }
        if (!m_reported) {
            m_reported = true;
            DiagnosticConsole.Output("Sequence %s: the nested tracks hold more than %d tracks and keys; the walk "
                                     "stopped there\n",
                                     m_walk, SEQUENCE_WALK_MAX_NODES);
        }
        return false;
    }

private:
    const char* m_walk;
    int32_t m_left = SEQUENCE_WALK_MAX_NODES;
    bool m_reported = false;
};
