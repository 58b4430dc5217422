// The global object of a game start: the standard objects in their fixed order, and the qm object, which holds
// the registered built-in functions, named constants and global built-in variables as script properties (the
// object model stands below the registries, so the global object is built here).
#pragma once

// Builds the standard objects on the global object in their fixed order (the later set-ups rely on the earlier
// ones): Function, the global functions, Object, Array, String, Math, Boolean, the seven error types, Number,
// Date, RegExp, JSON. Nothing happens while there is no global object.
void JS_InitGlobals();
