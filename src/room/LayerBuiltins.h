// The layer built-ins and the registration of every layer, element, tilemap and tile built-in.
#pragma once

// The layer family, the last registration group of the program, comes in two halves with the tileset texture
// built-ins (graphics) between them: a game's function ids depend on that order, so the program's registration
// list calls InitLayerFunctions, InitTilesetTextureFunctions, InitLayerFunctionsAfterTilesets.
// First half: the layer, background, sprite and tilemap element built-ins and the first tilemap built-ins.
void InitLayerFunctions();
// Second half: the rest of the tilemap built-ins, the tile elements, the sequence elements and the query.
void InitLayerFunctionsAfterTilesets();

// Forced draw depth of layer drawing: while forced, every layer draws at the returned depth.
bool Layer_IsDrawDepthForced();
float Layer_ForcedDrawDepth();
// Back to no forced depth and no target room (a new run).
void Layer_ResetBuiltinState();
