// Motion of the calling instance: set or add a motion, head for a point, bounce off what it touches, move until
// contact or until free, snap to a grid, wrap around the room and jump to a random free place. The places are
// tested with the place queries.
#pragma once

#include <cstdint>

class CInstance;

// A null self raises "current self is not an instance" in the bounce, contact, outside and snap moves.
void Motion_TowardsPoint(CInstance* self, float x, float y, float speed);
void Motion_Bounce(CInstance* self, bool advanced, bool all);
void Motion_Contact(CInstance* self, float direction, float maximum, bool all);
void Motion_Outside(CInstance* self, float direction, float maximum, bool all);
void Motion_Snap(CInstance* self, float hs, float vs);
// Without a current room nothing happens.
void Motion_Wrap(CInstance* self, bool horizontal, bool vertical, float margin);
// Up to 100 random tries for a place free of solid instances; the instance stays put when none is found.
void Motion_Random(CInstance* self, int32_t hs, int32_t vs);
