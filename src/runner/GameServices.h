// Installs what the library built-ins need from event dispatch, object types, alarms and the frame timer.
#pragma once

void Runner_InstallLibraryServices();
