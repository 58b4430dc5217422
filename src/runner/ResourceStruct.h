// The "resource" struct: every asset name of the loaded game with its index, on the global object.
#pragma once

// Builds it from the asset tables as the game data left them (called at the end of the chunk walk).
void Runner_PublishResourceStruct();
