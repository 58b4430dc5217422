/*
 * Cuts CSV text in two layers: ForEachLine finds the non-empty lines and SplitLine cuts one line
 * into fields. Both public functions run on this same pair, so the shape measured first matches
 * the cells delivered later for the same text. No state is kept between calls.
 */
#include "core/CSV.h"

#include <string>

namespace {

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

// Splits one line into fields, calling emit(field) for each; returns the count.
template <typename Emit>
int SplitLine(const char* line, size_t length, Emit emit)
{
    std::string field;
    bool quoted = false;
    bool literalNext = false; // a dropped quote makes the next stray quote literal
    bool atFieldStart = true;
    int fields = 0;
    for (size_t i = 0; i < length; ++i) {
        char c = line[i];
        if (c == '"') {
            // Traced on "a""b",c: the first quote opens, the second is dropped, the third is
            // written, and the fourth, before the comma, closes, giving a"b and then c.
            bool closes = quoted && (i + 1 == length || line[i + 1] == ',');
            if (atFieldStart && !quoted) {
                quoted = true;
            } else if (closes) {
                quoted = false;
            } else if (literalNext) {
                field += '"';
                literalNext = false;
            } else {
                literalNext = true;
            }
            atFieldStart = false;
            continue;
        }
        if (c == ',' && !quoted) {
            emit(fields++, field);
            field.clear();
            literalNext = false;
            atFieldStart = true;
            continue;
        }
        field += c;
        atFieldStart = false;
    }
    // The last field has no comma behind it, so a line ending in a comma yields a final empty
    // field: "a," counts as 2.
    emit(fields++, field);
    return fields;
}

// Calls visit(line, length) for each non-empty line.
template <typename Visit>
void ForEachLine(const char* text, size_t length, Visit visit)
{
    size_t i = 0;
    while (i < length) {
        while (i < length && IsLineBreak(text[i])) ++i;
        size_t start = i;
        while (i < length && !IsLineBreak(text[i])) ++i;
        if (i > start) visit(text + start, i - start);
    }
}

} // namespace

CSVShape Support_CSVShape(const char* text, size_t length)
{
    CSVShape shape{0, 0};
    if (!text) return shape;
    ForEachLine(text, length, [&](const char* line, size_t n) {
        // Later lines are only counted, not split.
        if (shape.height++ == 0) shape.width = SplitLine(line, n, [](int, const std::string&) {});
    });
    return shape;
}

void Support_CSVForEachField(const char* text, size_t length, int width, CSVCellCallback cell, void* user)
{
    if (!text || !cell) return;
    int row = 0;
    ForEachLine(text, length, [&](const char* line, size_t n) {
        SplitLine(line, n, [&](int column, const std::string& field) {
            // The field's buffer is reused, so the callback must copy what it keeps. A short line
            // gives no calls for its absent columns.
            if (column < width) cell(user, column, row, field.data(), field.size());
        });
        ++row;
    });
}
