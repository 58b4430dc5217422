#include "io/FileBuiltins.h"

#include <cstdlib>

#include "core/ArgumentFetch.h"
#include "core/Console.h"
#include "core/Environment.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "io/FileAreaServices.h"
#include "io/FileOperations.h"
#include "io/LoadSaveFile.h"
#include "io/OpenFiles.h"
#include "runner/CommandLine.h"
#include "runner/Folders.h"
#include "script/BuiltinResults.h"
#include "script/BuiltinFunctions.h"

namespace {

#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
#define UNUSED_ARGS (void)result, (void)argc, (void)args

// ---- text files ----

BUILTIN(F_FileTextOpenRead)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, -1);
    Builtin_SetReal(result, FileText_OpenRead(Arg_GetString(args, 0)));
}

BUILTIN(F_FileTextOpenWrite)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, -1);
    Builtin_SetReal(result, FileText_OpenWrite(Arg_GetString(args, 0)));
}

BUILTIN(F_FileTextOpenAppend)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, -1);
    Builtin_SetReal(result, FileText_OpenAppend(Arg_GetString(args, 0)));
}

BUILTIN(F_FileTextOpenFromString)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, -1);
    if (RValue_Kind(&args[0]) != KIND_STRING) {
        DiagnosticConsole.Output("ERROR!!! :: wrong type for filename\n");
        return;
    }
    Builtin_SetReal(result, FileText_OpenFromString(Arg_GetString(args, 0)));
}

BUILTIN(F_FileTextClose)
{
    UNUSED_ARGS;
    FileText_Close(Arg_GetInt32(args, 0));
}

BUILTIN(F_FileTextReadString)
{
    UNUSED_ARGS;
    Builtin_SetText(result, "");
    if (LoadSaveFile* f = FileText_ForReading(Arg_GetInt32(args, 0))) Builtin_SetText(result, FileText_ReadString(f));
}

BUILTIN(F_FileTextReadReal)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, 0);
    if (LoadSaveFile* f = FileText_ForReading(Arg_GetInt32(args, 0))) Builtin_SetReal(result, LoadSave_ReadReal(f));
}

BUILTIN(F_FileTextReadln)
{
    UNUSED_ARGS;
    Builtin_SetText(result, "");
    if (LoadSaveFile* f = FileText_ForReading(Arg_GetInt32(args, 0))) Builtin_SetText(result, FileText_ReadLine(f));
}

BUILTIN(F_FileTextEof)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, 0);
    if (LoadSaveFile* f = FileText_ForReading(Arg_GetInt32(args, 0))) Builtin_SetReal(result, LoadSave_feof(f) ? 1 : 0);
}

BUILTIN(F_FileTextEoln)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, 0);
    if (LoadSaveFile* f = FileText_ForReading(Arg_GetInt32(args, 0)))
        Builtin_SetReal(result, LoadSave_IsEndOfLine(f) ? 1 : 0);
}

BUILTIN(F_FileTextWriteString)
{
    UNUSED_ARGS;
    if (LoadSaveFile* f = FileText_ForWriting(Arg_GetInt32(args, 0))) LoadSave_fputs(f, Arg_GetString(args, 1));
}

BUILTIN(F_FileTextWriteReal)
{
    UNUSED_ARGS;
    if (LoadSaveFile* f = FileText_ForWriting(Arg_GetInt32(args, 0))) FileText_WriteReal(f, Arg_GetReal(args, 1));
}

BUILTIN(F_FileTextWriteln)
{
    UNUSED_ARGS;
    if (LoadSaveFile* f = FileText_ForWriting(Arg_GetInt32(args, 0))) LoadSave_fputs(f, "\n");
}

// ---- binary files ----

BUILTIN(F_FileBinOpen)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, -1);
    const char* name = Arg_GetString(args, 0);
    Builtin_SetReal(result, FileBin_Open(name, Arg_GetInt32(args, 1)));
}

BUILTIN(F_FileBinRewrite)
{
    UNUSED_ARGS;
    FileBin_Rewrite(Arg_GetInt32(args, 0));
}

BUILTIN(F_FileBinClose)
{
    UNUSED_ARGS;
    FileBin_Close(Arg_GetInt32(args, 0));
}

BUILTIN(F_FileBinPosition)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, 0);
    if (LoadSaveFile* f = FileBin_Get(Arg_GetInt32(args, 0), nullptr)) Builtin_SetReal(result, LoadSave_ftell(f));
}

BUILTIN(F_FileBinSize)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, 0);
    if (LoadSaveFile* f = FileBin_Get(Arg_GetInt32(args, 0), nullptr)) Builtin_SetReal(result, FileBin_Size(f));
}

BUILTIN(F_FileBinSeek)
{
    UNUSED_ARGS;
    int32_t position = Arg_GetInt32(args, 1);
    if (LoadSaveFile* f = FileBin_Get(Arg_GetInt32(args, 0), nullptr))
        LoadSave_fseek(f, position > 0 ? position : 0, 0);
}

BUILTIN(F_FileBinReadByte)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, 0);
    Builtin_SetReal(result, FileBin_ReadByte(Arg_GetInt32(args, 0)));
}

BUILTIN(F_FileBinWriteByte)
{
    UNUSED_ARGS;
    FileBin_WriteByte(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}

// ---- file system ----

BUILTIN(F_FileExists)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, File_Exists(Arg_GetString(args, 0)) ? 1 : 0);
}

BUILTIN(F_FileDelete)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, File_Delete(Arg_GetString(args, 0)) ? 1 : 0);
}

BUILTIN(F_FileRename)
{
    UNUSED_ARGS;
    const char* from = Arg_GetString(args, 0);
    const char* to = Arg_GetString(args, 1);
    int32_t moved = File_Rename(from, to);
    if (moved >= 0) Builtin_SetReal(result, moved);
}

BUILTIN(F_FileCopy)
{
    UNUSED_ARGS;
    const char* from = Arg_GetString(args, 0);
    const char* to = Arg_GetString(args, 1);
    Builtin_SetReal(result, File_Copy(from, to));
}

BUILTIN(F_FileAttributes)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, File_Attributes(Arg_GetString(args, 0)));
}

BUILTIN(F_FileFindFirst)
{
    UNUSED_ARGS;
    const char* mask = Arg_GetString(args, 0);
    Builtin_SetText(result, File_FindFirst(mask, Arg_GetInt32(args, 1)));
}

BUILTIN(F_FileFindNext)
{
    UNUSED_ARGS;
    Builtin_SetText(result, File_FindNext());
}

BUILTIN(F_FileFindClose)
{
    UNUSED_ARGS;
    File_FindClose();
}

BUILTIN(F_DirectoryExists)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, Directory_Exists(Arg_GetString(args, 0)) ? 1 : 0);
}

BUILTIN(F_DirectoryCreate)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, Directory_Create(Arg_GetString(args, 0)) ? 1 : 0);
}

BUILTIN(F_DirectoryDestroy)
{
    UNUSED_ARGS;
    Directory_Destroy(Arg_GetString(args, 0));
}

BUILTIN(F_FilenameName)
{
    UNUSED_ARGS;
    Builtin_SetText(result, FileName_GetName(Arg_GetString(args, 0)));
}

BUILTIN(F_FilenamePath)
{
    UNUSED_ARGS;
    Builtin_SetText(result, FileName_Path(Arg_GetString(args, 0)));
}

BUILTIN(F_FilenameDir)
{
    UNUSED_ARGS;
    Builtin_SetText(result, FileName_Dir(Arg_GetString(args, 0)));
}

BUILTIN(F_FilenameDrive)
{
    UNUSED_ARGS;
    Builtin_SetText(result, FileName_GetDrive(Arg_GetString(args, 0)));
}

BUILTIN(F_FilenameExt)
{
    UNUSED_ARGS;
    Builtin_SetText(result, FileName_GetExtension(Arg_GetString(args, 0)));
}

BUILTIN(F_FilenameChangeExt)
{
    UNUSED_ARGS;
    const char* name = Arg_GetString(args, 0);
    Builtin_SetText(result, FileName_ChangeExt(name, Arg_GetString(args, 1)));
}

// ---- program ----

BUILTIN(F_ParameterCount)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, CommandLine_ParameterCount());
}

BUILTIN(F_ParameterString)
{
    UNUSED_ARGS;
    const char* p = CommandLine_Parameter(Arg_GetInt32(args, 0));
    Builtin_SetText(result, p != nullptr ? p : "");
}

BUILTIN(F_EnvironmentGetVariable)
{
    UNUSED_ARGS;
    char* value = Platform_GetEnv(Arg_GetString(args, 0));
    Builtin_SetText(result, value != nullptr ? value : "");
    if (value != nullptr) MM_FREE(value);
}

} // namespace

const BuiltinTableEntry* Io_FileBuiltinTable(size_t* count)
{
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
    OpenFiles_Reset();
    FileArea_InstallOwnServices();
    size_t count = 0;
    const BuiltinTableEntry* table = Io_FileBuiltinTable(&count);
    for (size_t i = 0; i < count; ++i)
        Code_Function_Add(table[i].name, table[i].routine, table[i].argumentCount, 1);
}
