// What io installs at start-up for the areas below it.
#pragma once

// The message box (core's WindowMessages_ShowBox: too many built-in variables, a bad constant name, the graphics
// device's failure reports) is io's ShowMessageBox, captioned with the game's display name. The network's debug
// output follows "-networkdebug".
void IO_InstallServices();
