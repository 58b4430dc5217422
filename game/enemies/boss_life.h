// The bosses' life factor: 0.75 while above 150 life, 1.125 below 50, else 1.
#pragma once

#include "GameScript.h"

inline game::Value Boss_LifeFactor(const game::Value& life)
{
    return game::Value(1) + 0.125 * game::Value(life < 50 ? 1 : 0) - 0.25 * game::Value(life > 150 ? 1 : 0);
}
