// The depth (z) that following draws write into their vertices.
#pragma once

// Clamped to -16000 .. 16000.
void GR_SetDrawDepth(float depth);
float GR_GetDrawDepth();
