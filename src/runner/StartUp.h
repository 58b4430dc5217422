// One pass of the restart loop: module start, the start-up of the game (banner, loading, the header pass, the
// chunk walk), and shut-down.
#pragma once

// Module start; false when a script exception escaped.
bool Runner_InitModules();
// The start-up; false when the game could not be loaded (the reason is on the standard error stream and in the
// log). A missing game file ends the process with exit code 1 after "Unable to find game!!: <path>". Skeleton
// sprites that did not load end it at the start-up's end, as an uncaught run-time error ("Spine Errors
// Detected: ..."), also after a failed load or preparation.
bool RunnerStartUp();
// Prepares scripts, timelines, object types and rooms; false (message shown, no dialog under "-headless")
// when a step fails.
bool PrepareGame();
void Runner_FreeModules();
// Decides whether another pass follows ("-exit" file).
void Runner_SetupRestart();
