/*
 * Builds a grid from comma-separated text in two passes: the first measures the text so that the
 * grid can be created, the second hands over each field to be stored as a string.
 */
#include "io/Csv.h"

#include <string>
#include <vector>

#include "core/CSV.h"
#include "core/StringValues.h"
#include "io/LoadSave.h"
#include "library/DsBuiltins.h"
#include "library/DsGrid.h"
#include "library/DsTables.h"

namespace {

void StoreField(void* user, int column, int row, const char* field, size_t length)
{
    auto* grid = static_cast<CDS_Grid*>(user);
    // A field that falls outside the measured grid is dropped.
    if (!grid->Inside(column, row)) return;
    RValue v = RValue_MakeUndefined();
    RValue_InitString(&v, nullptr);
    // The string is made from a pointer and a length, so the field needs no closing zero.
    RValue_TakeString(&v, RefString::Create(field, static_cast<int32_t>(length)));
    grid->StoreCell(column, row, &v);
    RValue_Free(&v);
}

} // namespace

int32_t Support_CSVToGrid(const char* text, size_t length)
{
    CSVShape shape = Support_CSVShape(text, length);
    int32_t index = DsGrid_Create(shape.width, shape.height);
    CDS_Grid* grid = DS_GridTable().Get(index);
    if (grid != nullptr && grid->CellCount() > 0) Support_CSVForEachField(text, length, shape.width, StoreField, grid);
    return index;
}

int32_t Support_LoadCSV(const char* name)
{
    std::vector<uint8_t> bytes;
    // A save-area file that exists but cannot be read gives -1; the bundle is not tried.
    bool found = LoadSave_ExistsInSaveArea(name) ? LoadSave_ReadSaveFile(name, bytes)
                                                 : LoadSave_ExistsInBundle(name) && LoadSave_ReadBundleFile(name, bytes);
    if (!found) return -1;
    return Support_CSVToGrid(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
