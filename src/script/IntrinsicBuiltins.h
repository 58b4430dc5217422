// The built-ins with reserved names that the script compiler turns language constructs into: struct and array
// literals, new, typeof, delete, throw, the values self, other, global and null, and the test-harness names.
// They are ordinary entries of the built-in function table, so compiled code reaches them by index.
#pragma once

// Registers every intrinsic, in its fixed order.
void JS_RegisterIntrinsics();
