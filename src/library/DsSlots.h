// Storage of the sequence containers (stack, queue, priority queue): a block of values that grows to a given
// slot count with zero-filled (real 0) new slots, and shrinks releasing what it drops.
#pragma once

#include <cstdint>

#include "core/RValue.h"

// Resizes *elements from `capacity` to `wanted` slots (>= 0), releasing dropped slots; updates capacity.
void DS_ResizeSlots(RValue*& elements, int32_t& capacity, int32_t wanted);
