// Script-facing members of the resource group that work on any asset or on scripts, registered in their places
// of the group: the script members, the two asset lookups and the tag members.
#pragma once

void InitScriptResourceFunctions(); // script_exists, script_get_name, script_execute, script_execute_ext
void InitAssetQueryFunctions();     // asset_get_index, asset_get_type (and the asset lookup of named constants)
void InitAssetTagFunctions();       // tag_get_asset_ids, tag_get_assets, asset_*_tags
