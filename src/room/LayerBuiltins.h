// The layer built-ins and the registration of every layer, element, tilemap and tile built-in.
#pragma once

// Registers the layer family (the last registration group of the runner).
void InitLayerFunctions();

// Forced draw depth of layer drawing: while forced, every layer draws at the returned depth.
bool Layer_IsDrawDepthForced();
float Layer_ForcedDrawDepth();
// Back to no forced depth and no target room (a new run).
void Layer_ResetBuiltinState();
