/*
 * Adapts script calls on files, folders, file names, parameters and environment variables to the
 * C++ functions that do the work. A handler takes its arguments out of args by index, calls one or
 * two functions and stores the answer in result. Text reads and writes first turn the script's
 * handle into a LoadSaveFile pointer, and a null pointer means the operation is skipped.
 * File_BuiltinTable pairs the script names with the handlers, and InitFileFunctions registers that
 * table after open-file state is reset. Nothing is remembered here between calls; open files and
 * the running search belong to the functions being called.
 */
#include "io/FileBuiltins.h"

#include <cstdlib>

#include "core/ArgumentFetch.h"
#include "core/CommandLine.h"
#include "core/Console.h"
#include "core/Environment.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "io/FileAreaInstall.h"
#include "io/FileOperations.h"
#include "io/Folders.h"
#include "io/LoadSaveFile.h"
#include "io/OpenFiles.h"
#include "script/BuiltinFunctions.h"
#include "script/BuiltinResults.h"

namespace {

// ---- text files ----

void F_FileTextOpenRead(BUILTIN_ARGS)
{
    // Stores the failure value before the argument is fetched, so result already holds -1 while
    // the name is read and the file opened; the next line replaces it with what the open call
    // returns.
    Builtin_SetReal(result, -1);
    Builtin_SetReal(result, FileText_OpenRead(Arg_GetString(args, 0)));
}

void F_FileTextOpenWrite(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    Builtin_SetReal(result, FileText_OpenWrite(Arg_GetString(args, 0)));
}

void F_FileTextOpenAppend(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    Builtin_SetReal(result, FileText_OpenAppend(Arg_GetString(args, 0)));
}

void F_FileTextOpenFromString(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    // A number is not converted to text here: any kind other than a string leaves the -1 in place
    // and opens nothing.
    if (RValue_Kind(&args[0]) != KIND_STRING) {
        DiagnosticConsole.Output("ERROR!!! :: wrong type for filename\n");
        return;
    }
    Builtin_SetReal(result, FileText_OpenFromString(Arg_GetString(args, 0)));
}

void F_FileTextClose(BUILTIN_ARGS)
{
    // Leaves result untouched, so a script gets no success value from this handler.
    FileText_Close(Arg_GetInt32(args, 0));
}

void F_FileTextReadString(BUILTIN_ARGS)
{
    // The empty text is the answer when the handle yields no file open for reading; the same
    // pattern with a type-matching default is used by the other text readers.
    Builtin_SetText(result, "");
    if (LoadSaveFile* f = FileText_ForReading(Arg_GetInt32(args, 0))) Builtin_SetText(result, FileText_ReadString(f));
}

void F_FileTextReadReal(BUILTIN_ARGS)
{
    Builtin_SetReal(result, 0);
    // The number 0 therefore stands both for a handle that cannot be read and for a real 0 in the
    // file.
    if (LoadSaveFile* f = FileText_ForReading(Arg_GetInt32(args, 0))) Builtin_SetReal(result, LoadSave_ReadReal(f));
}

void F_FileTextReadln(BUILTIN_ARGS)
{
    Builtin_SetText(result, "");
    if (LoadSaveFile* f = FileText_ForReading(Arg_GetInt32(args, 0))) Builtin_SetText(result, FileText_ReadLine(f));
}

void F_FileTextEof(BUILTIN_ARGS)
{
    // A handle without a readable file reports 0, the same answer as "not at the end yet".
    Builtin_SetReal(result, 0);
    if (LoadSaveFile* f = FileText_ForReading(Arg_GetInt32(args, 0))) Builtin_SetReal(result, LoadSave_feof(f) ? 1 : 0);
}

void F_FileTextEoln(BUILTIN_ARGS)
{
    Builtin_SetReal(result, 0);
    // The condition is turned into exactly 1 or 0, because scripts receive a real rather than a
    // C++ bool.
    if (LoadSaveFile* f = FileText_ForReading(Arg_GetInt32(args, 0)))
        Builtin_SetReal(result, LoadSave_IsEndOfLine(f) ? 1 : 0);
}

void F_FileTextWriteString(BUILTIN_ARGS)
{
    // The text argument is fetched only once the handle has given a writable file; otherwise the
    // call does nothing.
    if (LoadSaveFile* f = FileText_ForWriting(Arg_GetInt32(args, 0))) LoadSave_fputs(f, Arg_GetString(args, 1));
}

void F_FileTextWriteReal(BUILTIN_ARGS)
{
    if (LoadSaveFile* f = FileText_ForWriting(Arg_GetInt32(args, 0))) FileText_WriteReal(f, Arg_GetReal(args, 1));
}

void F_FileTextWriteln(BUILTIN_ARGS)
{
    // The two write handlers above pass on only the script's value, so a script ends a line by
    // calling this one.
    if (LoadSaveFile* f = FileText_ForWriting(Arg_GetInt32(args, 0))) LoadSave_fputs(f, "\n");
}

// ---- binary files ----

void F_FileBinOpen(BUILTIN_ARGS)
{
    // Same order as the text openers: -1 first, then the name and the mode are fetched, then the
    // outcome overwrites it.
    Builtin_SetReal(result, -1);
    const char* name = Arg_GetString(args, 0);
    Builtin_SetReal(result, FileBin_Open(name, Arg_GetInt32(args, 1)));
}

void F_FileBinRewrite(BUILTIN_ARGS)
{
    FileBin_Rewrite(Arg_GetInt32(args, 0));
}

void F_FileBinClose(BUILTIN_ARGS)
{
    FileBin_Close(Arg_GetInt32(args, 0));
}

void F_FileBinPosition(BUILTIN_ARGS)
{
    Builtin_SetReal(result, 0);
    // A handle with no file behind it keeps the 0 from above, which is also the position at the
    // start of a file.
    if (LoadSaveFile* f = FileBin_Get(Arg_GetInt32(args, 0), nullptr)) Builtin_SetReal(result, LoadSave_ftell(f));
}

void F_FileBinSize(BUILTIN_ARGS)
{
    Builtin_SetReal(result, 0);
    if (LoadSaveFile* f = FileBin_Get(Arg_GetInt32(args, 0), nullptr)) Builtin_SetReal(result, FileBin_Size(f));
}

void F_FileBinSeek(BUILTIN_ARGS)
{
    // Negative positions are clamped before seeking: -5 becomes 0, while 12 stays 12. No upper
    // limit is applied here, so a position past the end reaches LoadSave_fseek unchanged.
    int32_t position = Arg_GetInt32(args, 1);
    if (LoadSaveFile* f = FileBin_Get(Arg_GetInt32(args, 0), nullptr))
        LoadSave_fseek(f, position > 0 ? position : 0, 0);
}

void F_FileBinReadByte(BUILTIN_ARGS)
{
    Builtin_SetReal(result, 0);
    // The raw handle is passed on, unlike in the size and position handlers, so looking it up is
    // left to FileBin_ReadByte.
    Builtin_SetReal(result, FileBin_ReadByte(Arg_GetInt32(args, 0)));
}

void F_FileBinWriteByte(BUILTIN_ARGS)
{
    FileBin_WriteByte(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}

// ---- file system ----

void F_FileExists(BUILTIN_ARGS)
{
    Builtin_SetReal(result, File_Exists(Arg_GetString(args, 0)) ? 1 : 0);
}

void F_FileDelete(BUILTIN_ARGS)
{
    Builtin_SetReal(result, File_Delete(Arg_GetString(args, 0)) ? 1 : 0);
}

void F_FileRename(BUILTIN_ARGS)
{
    const char* from = Arg_GetString(args, 0);
    const char* to = Arg_GetString(args, 1);
    // Three outcomes come back: 1 and 0 are stored, but -1 (old name not in the save area) leaves
    // result exactly as it was on entry.
    int32_t moved = File_Rename(from, to);
    if (moved >= 0) Builtin_SetReal(result, moved);
}

void F_FileCopy(BUILTIN_ARGS)
{
    const char* from = Arg_GetString(args, 0);
    const char* to = Arg_GetString(args, 1);
    // Success is 0 and failure is -1 here, the reverse sense of the 1 or 0 given by the exists,
    // delete and directory tests.
    Builtin_SetReal(result, File_Copy(from, to));
}

void F_FileAttributes(BUILTIN_ARGS)
{
    Builtin_SetReal(result, File_Attributes(Arg_GetString(args, 0)));
}

void F_FileFindFirst(BUILTIN_ARGS)
{
    const char* mask = Arg_GetString(args, 0);
    Builtin_SetText(result, File_FindFirst(mask, Arg_GetInt32(args, 1)));
}

void F_FileFindNext(BUILTIN_ARGS)
{
    // Takes no handle, because there is a single search at a time; it continues the one begun by
    // the latest File_FindFirst.
    Builtin_SetText(result, File_FindNext());
}

void F_FileFindClose(BUILTIN_ARGS)
{
    File_FindClose();
}

void F_DirectoryExists(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Directory_Exists(Arg_GetString(args, 0)) ? 1 : 0);
}

void F_DirectoryCreate(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Directory_Create(Arg_GetString(args, 0)) ? 1 : 0);
}

void F_DirectoryDestroy(BUILTIN_ARGS)
{
    // The bool from Directory_Destroy is dropped and result is not written, so a script has to
    // test the folder itself to learn the outcome.
    Directory_Destroy(Arg_GetString(args, 0));
}

void F_FilenameName(BUILTIN_ARGS)
{
    // The argument is converted to a std::string for the call, so the fetched pointer must not be
    // null.
    Builtin_SetText(result, FileName_GetName(Arg_GetString(args, 0)));
}

void F_FilenamePath(BUILTIN_ARGS)
{
    Builtin_SetText(result, FileName_Path(Arg_GetString(args, 0)));
}

void F_FilenameDir(BUILTIN_ARGS)
{
    Builtin_SetText(result, FileName_Dir(Arg_GetString(args, 0)));
}

void F_FilenameDrive(BUILTIN_ARGS)
{
    Builtin_SetText(result, FileName_GetDrive(Arg_GetString(args, 0)));
}

void F_FilenameExt(BUILTIN_ARGS)
{
    Builtin_SetText(result, FileName_GetExtension(Arg_GetString(args, 0)));
}

void F_FilenameChangeExt(BUILTIN_ARGS)
{
    const char* name = Arg_GetString(args, 0);
    Builtin_SetText(result, FileName_ChangeExt(name, Arg_GetString(args, 1)));
}

// ---- program ----

void F_ParameterCount(BUILTIN_ARGS)
{
    Builtin_SetReal(result, CommandLine_ParameterCount());
}

void F_ParameterString(BUILTIN_ARGS)
{
    const char* p = CommandLine_Parameter(Arg_GetInt32(args, 0));
    // A null pointer from the lookup becomes the empty text.
    Builtin_SetText(result, p != nullptr ? p : "");
}

void F_EnvironmentGetVariable(BUILTIN_ARGS)
{
    // The returned buffer belongs to this handler and must go back through MM_FREE. The release
    // comes last because Builtin_SetText still reads the buffer; a null value is neither read nor
    // freed.
    char* value = Platform_GetEnv(Arg_GetString(args, 0));
    Builtin_SetText(result, value != nullptr ? value : "");
    if (value != nullptr) MM_FREE(value);
}

} // namespace

const BuiltinTableEntry* File_BuiltinTable(size_t* count)
{
    // Static storage keeps the rows alive after the return, since callers get a bare pointer. A
    // new built-in needs a handler and a row, and the row's number must cover the arguments read:
    // file_bin_seek reads indexes 0 and 1 and has 2.
    static const BuiltinTableEntry table[] = {
        {"file_text_open_read", F_FileTextOpenRead, 1},
        {"file_text_open_write", F_FileTextOpenWrite, 1},
        {"file_text_open_append", F_FileTextOpenAppend, 1},
        {"file_text_open_from_string", F_FileTextOpenFromString, 1},
        {"file_text_close", F_FileTextClose, 1},
        {"file_text_read_string", F_FileTextReadString, 1},
        {"file_text_read_real", F_FileTextReadReal, 1},
        {"file_text_readln", F_FileTextReadln, 1},
        {"file_text_eof", F_FileTextEof, 1},
        {"file_text_eoln", F_FileTextEoln, 1},
        {"file_text_write_string", F_FileTextWriteString, 2},
        {"file_text_write_real", F_FileTextWriteReal, 2},
        {"file_text_writeln", F_FileTextWriteln, 1},
        {"file_bin_open", F_FileBinOpen, 2},
        {"file_bin_rewrite", F_FileBinRewrite, 1},
        {"file_bin_close", F_FileBinClose, 1},
        {"file_bin_position", F_FileBinPosition, 1},
        {"file_bin_size", F_FileBinSize, 1},
        {"file_bin_seek", F_FileBinSeek, 2},
        {"file_bin_read_byte", F_FileBinReadByte, 1},
        {"file_bin_write_byte", F_FileBinWriteByte, 2},
        {"file_exists", F_FileExists, 1},
        {"file_delete", F_FileDelete, 1},
        {"file_rename", F_FileRename, 2},
        {"file_copy", F_FileCopy, 2},
        {"file_attributes", F_FileAttributes, 2},
        {"file_find_first", F_FileFindFirst, 2},
        {"file_find_next", F_FileFindNext, 0},
        {"file_find_close", F_FileFindClose, 0},
        {"directory_exists", F_DirectoryExists, 1},
        {"directory_create", F_DirectoryCreate, 1},
        {"directory_destroy", F_DirectoryDestroy, 1},
        {"filename_name", F_FilenameName, 1},
        {"filename_path", F_FilenamePath, 1},
        {"filename_dir", F_FilenameDir, 1},
        {"filename_drive", F_FilenameDrive, 1},
        {"filename_ext", F_FilenameExt, 1},
        {"filename_change_ext", F_FilenameChangeExt, 2},
        {"parameter_count", F_ParameterCount, 0},
        {"parameter_string", F_ParameterString, 1},
        {"environment_get_variable", F_EnvironmentGetVariable, 1},
    };
    *count = sizeof table / sizeof table[0];
    return table;
}

void InitFileFunctions()
{
    // Registration comes last, so the open-file tables are empty and the area's services installed
    // before this call makes the handlers available to scripts.
    OpenFiles_Reset();
    FileArea_InstallOwnServices();
    size_t count = 0;
    const BuiltinTableEntry* table = File_BuiltinTable(&count);
    Code_Function_AddTable(table, count);
}
