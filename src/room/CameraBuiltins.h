// The script-visible camera and view built-ins.
#pragma once

// Registers the camera_ and view_ built-ins (the cameras module of start-up).
void InitCameraFunctions();
