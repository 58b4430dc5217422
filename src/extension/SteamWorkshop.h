// Workshop items: creating and updating them, querying lists and details, subscribing, downloading content,
// their install and download state, and the notifications of subscription changes and installs. An installed
// item's folder joins the file sandbox's write whitelist. Asynchronous operations return an id at once and raise
// async event 69 with the same "id" (none when the store refuses the call).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

void Steam_UGC_Init();
void Steam_UGC_Shutdown();
// Adds an installed item's folder (a legacy item's file's folder) to the write whitelist once.
void Workshop_WhitelistItem(uint64_t item);

double SteamUGC_CreateItem(int32_t consumerApp, int32_t fileType);
int64_t SteamUGC_StartItemUpdate(int32_t app, int64_t item);
double SteamUGC_SetItemTitle(int64_t update, const char* title);
double SteamUGC_SetItemDescription(int64_t update, const char* text);
double SteamUGC_SetItemVisibility(int64_t update, int32_t visibility);
// 0 without any tag (the store is then not called).
double SteamUGC_SetItemTags(int64_t update, const std::vector<std::string>& tags);
double SteamUGC_SetItemContent(int64_t update, const char* directory);
double SteamUGC_SetItemPreview(int64_t update, const char* file);
double SteamUGC_SubmitItemUpdate(int64_t update, const char* changeNote);
double SteamUGC_GetItemUpdateProgress(int64_t update, int32_t map);

int64_t SteamUGC_CreateQueryUser(int32_t listType, int32_t matchType, int32_t sortOrder, int32_t page);
int64_t SteamUGC_CreateQueryUserEx(int32_t listType, int32_t matchType, int32_t sortOrder, int32_t page,
                                   int32_t accountId, int32_t creatorApp, int32_t consumerApp);
int64_t SteamUGC_CreateQueryAll(int32_t queryType, int32_t matchType, int32_t page);
int64_t SteamUGC_CreateQueryAllEx(int32_t queryType, int32_t matchType, int32_t page, int32_t creatorApp,
                                  int32_t consumerApp);
// The query setters, by the built-in's name without "steam_ugc_query_".
double SteamUGC_QuerySetting(const char* setting, int64_t query, const char* text, int32_t number);
double SteamUGC_SendQuery(int64_t query);
double SteamUGC_RequestItemDetails(int64_t item, int32_t maxAgeSeconds);

double SteamUGC_SubscribeItem(int64_t item);
double SteamUGC_UnsubscribeItem(int64_t item);
double SteamUGC_NumSubscribedItems();
double SteamUGC_GetSubscribedItems(int32_t list);
double SteamUGC_GetItemInstallInfo(int64_t item, int32_t map);
double SteamUGC_GetItemUpdateInfo(int64_t item, int32_t map);
double SteamUGC_Download(int64_t content, const char* destination);
