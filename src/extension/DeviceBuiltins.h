// The device, operating-system and online-service group of built-ins and the operating-system variables.
#pragma once

// Registers the group: the device and OS queries, URLs, hashes and Base64, the online services with the
// achievement cache, the phone-tile and clickable stubs and the names of the shared platform stub.
void InitZuboFunctions();
// Installs the routines of os_type, os_device, os_version, os_browser, browser_width and browser_height.
void OS_ProvideVariables();
// Registers the operating-system, device, browser, online-service, asset-type, data-structure and (newer tool
// only) virtual-keyboard constants; the constant table runs it at the end of its built-in list.
void OS_RegisterConstants();
