// Where the object model joins the seams core keeps for it: core's default property hooks
// (ZBObjectBase_SetDefaultHooks) and its object hooks (core/ObjectHooks.h). Core makes objects, converts them
// and calls their methods before any standard object exists (the prototypes of native classes and errors, the
// core suites), so the object model fills them when the program starts, from a static registrar in
// CoreHooks.cpp; every program that links the runner keeps that file (src/CMakeLists.txt).
#pragma once

// Fills core's seams with the object model's routines. Runs at program start; calling it again changes nothing.
void JS_InstallCoreHooks();
