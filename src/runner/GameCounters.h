// The game-wide counters and display settings that scripts read and write as global built-in variables: score,
// lives and health (with the no-more-lives and no-more-health events), the show flags and captions, the cursor
// sprite and the transition kind. Reset at start-up; saved and restored with a game save.
#pragma once

#include <cstdint>

struct RefString;

struct GameCounters
{
    int32_t score = 0;
    int32_t lives = -1;
    double health = 100.0;
    bool showScore = true;
    bool showLives = false;
    bool showHealth = false;
    bool showScoreSet = false; // set by every write of show_score
    RefString* captionScore = nullptr;
    RefString* captionLives = nullptr;
    RefString* captionHealth = nullptr;
    int32_t cursorSprite = -1;
    int32_t transitionKind = 0;
};

GameCounters& GameCounters_Get();
// Back to the start-up values (the captions "Score: ", "Lives: ", "Health: ").
void GameCounters_Reset();
// Releases the captions (shut-down).
void GameCounters_Free();

// Stores the lives; going from above 0 to below 1 performs the Other event no-more-lives (7, 6) on every
// instance of the current room.
void GameCounters_SetLives(int32_t lives);
// Stores the health; going from above 0 to 0 or below performs no-more-health (7, 9).
void GameCounters_SetHealth(double health);
// Replaces a held caption by the text (which gains a reference).
void GameCounters_SetCaption(RefString** slot, RefString* text);
