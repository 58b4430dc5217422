/*
 * Connects the script's list functions to CDS_List. Each one takes the lock, turns its first
 * argument into a list through the table, and forwards the remaining arguments to one list method.
 * The lock is held until the function returns, so the list cannot be destroyed by another built-in
 * between lookup and use. CDS_List::Clear takes the same lock again, which means DS_Lock has to be
 * re-entrant.
 */
#include "core/Console.h"
#include "library/DsBuiltinSupport.h"
#include "library/DsBuiltins.h"
#include "library/DsList.h"

// Every list built-in takes the data-structure lock: the list table is also filled by the JSON reader and the
// native adders, which may run on other threads.

void F_DsListCreate(BUILTIN_ARGS)
{
    DS_Lock lock;
    // Reserving the index and filling the slot happen under one lock; otherwise another thread
    // could be given the same free slot in between.
    int32_t index = DsList_AllocIndex();
    DS_ListTable().Set(index, new CDS_List());
    DsResult_Real(result, index);
}

void F_DsListDestroy(BUILTIN_ARGS)
{
    DS_Lock lock;
    int32_t index = Arg_GetInt32(args, 0);
    // The range is tested against the table's slot count, not the number of live lists, so
    // destroying a list twice is not an index error.
    if (index < 0 || index >= DS_ListTable().count) {
        DS_IndexError();
        return;
    }
    DS_DestroyList(index); // an empty slot inside the table is ignored
}

void F_DsListClear(BUILTIN_ARGS)
{
    DS_Lock lock;
    if (CDS_List* list = DS_CheckList(Arg_GetInt32(args, 0))) list->Clear();
}

void F_DsListCopy(BUILTIN_ARGS)
{
    DS_Lock lock;
    // Both lists are resolved before Copy, so a bad source index leaves the destination's contents
    // in place.
    CDS_List* destination = DS_CheckList(Arg_GetInt32(args, 0));
    if (destination == nullptr) return;
    CDS_List* source = DS_CheckList(Arg_GetInt32(args, 1));
    if (source == nullptr) return;
    destination->Copy(source);
}

void F_DsListSize(BUILTIN_ARGS)
{
    DS_Lock lock;
    // Preset so that a bad index answers 0; F_DsListEmpty has no such preset and leaves result as
    // it was.
    DsResult_Real(result, 0);
    if (CDS_List* list = DS_CheckList(Arg_GetInt32(args, 0))) result.real = list->Size();
}

void F_DsListEmpty(BUILTIN_ARGS)
{
    DS_Lock lock;
    if (CDS_List* list = DS_CheckList(Arg_GetInt32(args, 0))) DsResult_Real(result, list->Empty() ? 1 : 0);
}

void F_DsListAdd(BUILTIN_ARGS)
{
    DS_Lock lock;
    // At least one value must follow the list. With four arguments, three values are appended in
    // the order given.
    if (argc < 2) {
        DS_IndexError();
        return;
    }
    if (CDS_List* list = DS_CheckList(Arg_GetInt32(args, 0)))
        for (int32_t i = 1; i < argc; ++i)
            list->Add(&args[i]);
}

void F_DsListInsert(BUILTIN_ARGS)
{
    DS_Lock lock;
    if (CDS_List* list = DS_CheckList(Arg_GetInt32(args, 0))) list->Insert(Arg_GetInt32(args, 1), &args[2]);
}

void F_DsListReplace(BUILTIN_ARGS)
{
    DS_Lock lock;
    if (CDS_List* list = DS_CheckList(Arg_GetInt32(args, 0))) list->Replace(Arg_GetInt32(args, 1), &args[2]);
}

void F_DsListDelete(BUILTIN_ARGS)
{
    DS_Lock lock;
    if (CDS_List* list = DS_CheckList(Arg_GetInt32(args, 0))) list->Delete(Arg_GetInt32(args, 1));
}

void F_DsListFindIndex(BUILTIN_ARGS)
{
    DS_Lock lock;
    // The answer is the position of the first equal element, or -1 if there is none.
    if (CDS_List* list = DS_CheckList(Arg_GetInt32(args, 0))) DsResult_Real(result, list->FindIndex(&args[1]));
}

void F_DsListFindValue(BUILTIN_ARGS)
{
    DS_Lock lock;
    if (CDS_List* list = DS_CheckList(Arg_GetInt32(args, 0))) DsResult_Copy(result, list->Get(Arg_GetInt32(args, 1)));
}

namespace {
// A nested map or list is an ordinary element whose kind carries an extra flag bit, and that bit
// is what is tested. A bad list or position leaves result unset.
void IsNested(RValue& result, RValue* args, uint32_t flag)
{
    DS_Lock lock;
    if (CDS_List* list = DS_CheckList(Arg_GetInt32(args, 0)))
        if (RValue* element = list->Get(Arg_GetInt32(args, 1))) DsResult_Bool(result, (element->kind & flag) != 0);
}

// Sets the flag on the stored element itself. From then on CDS_List::Clear can recognise the
// element as owning a structure and destroy it, so marking hands ownership to the list.
void MarkNested(RValue& result, RValue* args, uint32_t flag)
{
    DS_Lock lock;
    // Stays the answer if the list or the position does not exist; otherwise the marked element
    // replaces it.
    DsResult_Real(result, -1);
    if (CDS_List* list = DS_CheckList(Arg_GetInt32(args, 0))) {
        if (RValue* element = list->Get(Arg_GetInt32(args, 1))) {
            element->kind |= flag;
            DsResult_Copy(result, element);
        }
    }
}
} // namespace

void F_DsListIsMap(BUILTIN_ARGS)
{
    IsNested(result, args, DS_VALUE_FLAG_MAP);
}

void F_DsListIsList(BUILTIN_ARGS)
{
    IsNested(result, args, DS_VALUE_FLAG_LIST);
}

void F_DsListMarkAsList(BUILTIN_ARGS)
{
    MarkNested(result, args, DS_VALUE_FLAG_LIST);
}

void F_DsListMarkAsMap(BUILTIN_ARGS)
{
    MarkNested(result, args, DS_VALUE_FLAG_MAP);
}

void F_DsListSort(BUILTIN_ARGS)
{
    DS_Lock lock;
    if (CDS_List* list = DS_CheckList(Arg_GetInt32(args, 0))) list->Sort(Arg_GetBool(args, 1));
}

void F_DsListShuffle(BUILTIN_ARGS)
{
    DS_Lock lock;
    if (CDS_List* list = DS_CheckList(Arg_GetInt32(args, 0))) list->Shuffle();
}

void F_DsListWrite(BUILTIN_ARGS)
{
    DS_Lock lock;
    if (CDS_List* list = DS_CheckList(Arg_GetInt32(args, 0))) DsResult_TakeText(result, list->WriteText());
}

void F_DsListRead(BUILTIN_ARGS)
{
    DS_Lock lock;
    CDS_List* list = DS_CheckList(Arg_GetInt32(args, 0));
    if (list == nullptr) return;
    const char* text = Arg_GetString(args, 1);
    if (!list->ReadText(text, DsArg_LegacyInt(argc, args))) OutputConsole_DsReadFailed("ds_list_read");
}

void F_DsListSet(BUILTIN_ARGS)
{
    DS_Lock lock;
    int32_t index = Arg_GetInt32(args, 0);
    CDS_List* list = DS_CheckList(index);
    if (list == nullptr) return;
    int32_t position = Arg_GetInt32(args, 1);
    // A negative position is caught here and gives a console message, where CDS_List::Set would
    // raise a run-time error. Positions above kMaxIndex still raise one there.
    if (position < 0) {
        OutputConsole.Output("LIST %d index is negative (%d)\n", index, position);
        return;
    }
    list->Set(position, &args[2], nullptr);
}

void F_DsListSetPost(BUILTIN_ARGS)
{
    DS_Lock lock;
    if (CDS_List* list = DS_CheckList(Arg_GetInt32(args, 0))) {
        list->Set(Arg_GetInt32(args, 1), &args[2], &result);
        // The old element may have been marked as a nested map or list; the mark is removed so
        // that the returned value does not claim ownership.
        result.kind &= RVALUE_KIND_MASK;
    }
}

void F_DsListSetPre(BUILTIN_ARGS)
{
    DS_Lock lock;
    if (CDS_List* list = DS_CheckList(Arg_GetInt32(args, 0))) {
        list->Set(Arg_GetInt32(args, 1), &args[2], nullptr);
        // The answer is taken from the argument and not read back from the list.
        DS_CopyOut(&result, &args[2]);
    }
}
