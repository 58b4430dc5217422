// Per-pixel collision tests on sprite masks: two placed sprites against each other, and one placed sprite against
// a point, a rectangle, an ellipse or a line (room pixels, whole numbers). A sprite without masks counts as solid
// inside its frame.
#pragma once

#include "core/InstanceServices.h"

bool Sprite_PreciseCollision(const PreciseInstanceSide& a, const PreciseInstanceSide& b);
bool Sprite_PreciseShape(const PreciseShapeQuery& query);
