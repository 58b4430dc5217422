// Reading CSV text for the grid loader.
//
// The text is cut into its non-empty lines (any run of CR and LF characters
// ends a line; the last line needs no terminator). Within a line a comma ends
// a field unless it lies in a quoted section: a double quote at the start of a
// field opens one, and inside it a double quote followed by a comma or by the
// end of the line closes it. Any other double quote is dropped and the next
// such quote is written as a literal one, so that "" yields ". The grid is as
// wide as the first line has fields and as high as the text has lines; fields
// beyond that width are dropped.
#pragma once

#include <cstddef>

struct CSVShape
{
    int width;  // fields of the first line
    int height; // non-empty lines
};

// The grid shape of a text; {0, 0} for a text without any line.
CSVShape Support_CSVShape(const char* text, size_t length);

// Calls cell(user, column, row, field, fieldLength) for every field that fits in
// the shape's width, in reading order. The field text is not terminated.
using CSVCellCallback = void (*)(void* user, int column, int row, const char* field, size_t length);
void Support_CSVForEachField(const char* text, size_t length, int width, CSVCellCallback cell, void* user);
