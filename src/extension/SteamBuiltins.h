// The store's script built-ins: InitSteamFunctions starts the client and registers the 81 steam_* names. While
// the client is not initialised every one gives its fixed result and calls nothing.
#pragma once

void InitSteamFunctions();
