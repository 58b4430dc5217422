// Registration of the platform stubs: the shared stub's names, the phone-tile and clickable stubs (both part of
// the device and OS group), the push notifications and the Windows 8 and store-shell group.
#pragma once

void InitSharedStubFunctions();
void InitWindowsPhoneFunctions();
void InitPushFunctions();
void InitStoreFunctions();

// The push group's shut-down: the cache of custom vertex formats is released.
void Push_Shutdown();
