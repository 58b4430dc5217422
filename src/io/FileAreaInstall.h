// The file area's routines behind the data-structure library's file-area services (library/FileAreaServices.h).
#pragma once

// Installs the file area's own routines (called when the file built-ins are registered).
void FileArea_InstallOwnServices();
