// Leaderboards by name. A board's handle comes only from an asynchronous lookup, so the names looked up are kept
// in a table and uploads and downloads wait in a queue until their board's lookup answers. Every upload and
// download reports as async event 69 under the id it returned at once (a download's id is its async request's).
#pragma once

#include <cstddef>
#include <cstdint>

// Names are significant up to this many bytes.
constexpr size_t STEAM_LEADERBOARD_NAME_BYTES = 128;
constexpr int32_t STEAM_LEADERBOARD_MAX_ENTRIES = 100;
constexpr int32_t STEAM_LEADERBOARD_MAX_DETAILS = 64;

void SteamLeaderboards_Init();
void SteamLeaderboards_Shutdown();

// 1 when the find-or-create was issued (or the board is known or in flight), 0 when not logged on.
double Steam_CreateLeaderboard(const char* name, int32_t sortMethod, int32_t displayType);
// The upload id, or -1 when not logged on. bufferIndex -1: no extra data.
double Steam_UploadScore(const char* name, int32_t score, int32_t bufferIndex, bool forceUpdate);
// The request id, or -1 when not logged on. kind: 0 global, 1 around the user, 2 friends.
double Steam_DownloadScores(const char* name, int32_t kind, int32_t start, int32_t end);

// For tests: the number of names in the table and of requests waiting.
int32_t SteamLeaderboards_TableCount();
int32_t SteamLeaderboards_PendingCount();
