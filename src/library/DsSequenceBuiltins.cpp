/*
 * Script built-ins for stacks, queues and priority queues. Apart from creation, each takes an
 * index from argument 0, finds the container in the table of its kind and forwards to the
 * container's own method. Creating, destroying, copying and reading text go through templates
 * shared by the three kinds; the rest use the DS_Check accessors, which raise the index error and
 * give null, so a missing container leaves the result untouched. The two functions at the end let
 * native code run the queue built-ins with a plain integer index.
 */
#include "library/DsBuiltinSupport.h"
#include "library/DsBuiltins.h"
#include "library/DsPriority.h"
#include "library/DsQueue.h"
#include "library/DsStack.h"

// Stacks, queues and priority queues belong to script code on the main thread: no lock.

namespace {

// AllocIndex does not mark the slot as taken; Set does. Until Set has run, another AllocIndex on
// the same table would hand out the same index again, so nothing that allocates may come between
// the two.
template <typename T> void Create(RValue& result, DsTable<T>& table)
{
    int32_t index = table.AllocIndex();
    table.Set(index, new T());
    DsResult_Real(result, index);
}

// The slot is emptied before the container is deleted, so a lookup made while the destructor runs
// finds nothing instead of a half-destroyed object.
template <typename T> void Destroy(DsTable<T>& table, int32_t index)
{
    T* container = table.Get(index);
    if (container == nullptr) {
        DS_IndexError(); // an empty slot is an error too
        return;
    }
    table.Clear(index);
    delete container;
}

// The destination is looked up first, so when both indices are wrong a single error is raised, for
// the destination. The returns after DS_IndexError matter only while errors are silenced, when
// that call comes back.
template <typename T> void Copy(DsTable<T>& table, RValue* args)
{
    T* destination = table.Get(Arg_GetInt32(args, 0));
    if (destination == nullptr) {
        DS_IndexError();
        return;
    }
    T* source = table.Get(Arg_GetInt32(args, 1));
    if (source == nullptr) {
        DS_IndexError();
        return;
    }
    destination->Copy(source);
}

// A refused text is no script error: it gives a console message carrying the built-in's name. The
// three containers decode the whole text before they clear themselves, so the old content survives
// a refused text.
template <typename T> void Read(DsTable<T>& table, int32_t argc, RValue* args, bool legacy, const char* name)
{
    T* container = table.Get(Arg_GetInt32(args, 0));
    if (container == nullptr) {
        DS_IndexError();
        return;
    }
    const char* text = Arg_GetString(args, 1);
    (void)argc;
    if (!container->ReadText(text, legacy)) OutputConsole_DsReadFailed(name);
}

} // namespace

// ---- stacks ----

void F_DsStackCreate(BUILTIN_ARGS)
{
    Create(result, DS_StackTable());
}
void F_DsStackDestroy(BUILTIN_ARGS)
{
    Destroy(DS_StackTable(), Arg_GetInt32(args, 0));
}
void F_DsStackClear(BUILTIN_ARGS)
{
    if (CDS_Stack* s = DS_CheckStack(Arg_GetInt32(args, 0))) s->Clear();
}
void F_DsStackCopy(BUILTIN_ARGS)
{
    Copy(DS_StackTable(), args);
}
void F_DsStackSize(BUILTIN_ARGS)
{
    if (CDS_Stack* s = DS_CheckStack(Arg_GetInt32(args, 0))) DsResult_Real(result, s->Size());
}
void F_DsStackEmpty(BUILTIN_ARGS)
{
    if (CDS_Stack* s = DS_CheckStack(Arg_GetInt32(args, 0))) DsResult_Real(result, s->Empty() ? 1 : 0);
}
void F_DsStackWrite(BUILTIN_ARGS)
{
    if (CDS_Stack* s = DS_CheckStack(Arg_GetInt32(args, 0))) DsResult_TakeText(result, s->WriteText());
}
void F_DsStackRead(BUILTIN_ARGS)
{
    Read(DS_StackTable(), argc, args, DsArg_LegacyInt(argc, args), "ds_stack_read");
}
void F_DsStackPush(BUILTIN_ARGS)
{
    // A push without a value is reported as an index error even when the stack exists. With
    // arguments (s, a, b) argc is 3, a is pushed first and b ends on top.
    if (argc < 2) {
        DS_IndexError();
        return;
    }
    if (CDS_Stack* s = DS_CheckStack(Arg_GetInt32(args, 0)))
        for (int32_t i = 1; i < argc; ++i)
            s->Push(&args[i]);
}
void F_DsStackPop(BUILTIN_ARGS)
{
    // Pop returns a slot still inside the stack's storage, which is valid only until the next
    // store, so the value is copied to the result at once.
    if (CDS_Stack* s = DS_CheckStack(Arg_GetInt32(args, 0))) DsResult_Copy(result, s->Pop());
}
void F_DsStackTop(BUILTIN_ARGS)
{
    if (CDS_Stack* s = DS_CheckStack(Arg_GetInt32(args, 0))) DsResult_Copy(result, s->Top());
}

// ---- queues ----

void F_DsQueueCreate(BUILTIN_ARGS)
{
    Create(result, DS_QueueTable());
}
void F_DsQueueDestroy(BUILTIN_ARGS)
{
    Destroy(DS_QueueTable(), Arg_GetInt32(args, 0));
}
void F_DsQueueClear(BUILTIN_ARGS)
{
    if (CDS_Queue* q = DS_CheckQueue(Arg_GetInt32(args, 0))) q->Clear();
}
void F_DsQueueCopy(BUILTIN_ARGS)
{
    Copy(DS_QueueTable(), args);
}
void F_DsQueueSize(BUILTIN_ARGS)
{
    if (CDS_Queue* q = DS_CheckQueue(Arg_GetInt32(args, 0))) DsResult_Real(result, q->Size());
}
void F_DsQueueEmpty(BUILTIN_ARGS)
{
    if (CDS_Queue* q = DS_CheckQueue(Arg_GetInt32(args, 0))) DsResult_Real(result, q->Empty() ? 1 : 0);
}
void F_DsQueueWrite(BUILTIN_ARGS)
{
    if (CDS_Queue* q = DS_CheckQueue(Arg_GetInt32(args, 0))) DsResult_TakeText(result, q->WriteText());
}
void F_DsQueueRead(BUILTIN_ARGS)
{
    Read(DS_QueueTable(), argc, args, DsArg_LegacyInt(argc, args), "ds_queue_read");
}
void F_DsQueueEnqueue(BUILTIN_ARGS)
{
    // Values go in by argument order. With the index alone the loop does not run, so unlike the
    // stack's push this is not an error.
    if (CDS_Queue* q = DS_CheckQueue(Arg_GetInt32(args, 0)))
        for (int32_t i = 1; i < argc; ++i)
            q->Enqueue(&args[i]);
}
void F_DsQueueDequeue(BUILTIN_ARGS)
{
    if (CDS_Queue* q = DS_CheckQueue(Arg_GetInt32(args, 0))) DsResult_Copy(result, q->Dequeue());
}
void F_DsQueueHead(BUILTIN_ARGS)
{
    if (CDS_Queue* q = DS_CheckQueue(Arg_GetInt32(args, 0))) DsResult_Copy(result, q->Head());
}
void F_DsQueueTail(BUILTIN_ARGS)
{
    if (CDS_Queue* q = DS_CheckQueue(Arg_GetInt32(args, 0))) DsResult_Copy(result, q->Tail());
}

// ---- priority queues ----

void F_DsPriorityCreate(BUILTIN_ARGS)
{
    Create(result, DS_PriorityTable());
}
void F_DsPriorityDestroy(BUILTIN_ARGS)
{
    Destroy(DS_PriorityTable(), Arg_GetInt32(args, 0));
}
void F_DsPriorityClear(BUILTIN_ARGS)
{
    if (CDS_Priority* p = DS_CheckPriority(Arg_GetInt32(args, 0))) p->Clear();
}
void F_DsPriorityCopy(BUILTIN_ARGS)
{
    Copy(DS_PriorityTable(), args);
}
void F_DsPrioritySize(BUILTIN_ARGS)
{
    if (CDS_Priority* p = DS_CheckPriority(Arg_GetInt32(args, 0))) DsResult_Real(result, p->Size());
}
void F_DsPriorityEmpty(BUILTIN_ARGS)
{
    if (CDS_Priority* p = DS_CheckPriority(Arg_GetInt32(args, 0))) DsResult_Real(result, p->Empty() ? 1 : 0);
}
void F_DsPriorityWrite(BUILTIN_ARGS)
{
    if (CDS_Priority* p = DS_CheckPriority(Arg_GetInt32(args, 0))) DsResult_TakeText(result, p->WriteText());
}
void F_DsPriorityRead(BUILTIN_ARGS)
{
    // The legacy flag counts only when there are exactly three arguments, and it is read as a
    // boolean, where the stack and queue versions use DsArg_LegacyInt.
    bool legacy = argc == 3 && Arg_GetBool(args, 2);
    Read(DS_PriorityTable(), argc, args, legacy, "ds_priority_read");
}
void F_DsPriorityAdd(BUILTIN_ARGS)
{
    if (CDS_Priority* p = DS_CheckPriority(Arg_GetInt32(args, 0))) p->Add(&args[1], &args[2]);
}
void F_DsPriorityChangePriority(BUILTIN_ARGS)
{
    if (CDS_Priority* p = DS_CheckPriority(Arg_GetInt32(args, 0))) p->ChangePriority(&args[1], &args[2]);
}
void F_DsPriorityFindPriority(BUILTIN_ARGS)
{
    if (CDS_Priority* p = DS_CheckPriority(Arg_GetInt32(args, 0))) DsResult_Copy(result, p->FindPriority(&args[1]));
}
void F_DsPriorityDeleteValue(BUILTIN_ARGS)
{
    if (CDS_Priority* p = DS_CheckPriority(Arg_GetInt32(args, 0))) p->DeleteValue(&args[1]);
}
void F_DsPriorityDeleteMin(BUILTIN_ARGS)
{
    if (CDS_Priority* p = DS_CheckPriority(Arg_GetInt32(args, 0))) {
        // The removed value is written straight into the result instead of being returned as a
        // slot, so DsResult_Copy is not involved and the ownership flags in the top bits of the
        // kind word are masked off here.
        p->DeleteMin(&result);
        result.kind &= RVALUE_KIND_MASK;
    }
}
void F_DsPriorityDeleteMax(BUILTIN_ARGS)
{
    if (CDS_Priority* p = DS_CheckPriority(Arg_GetInt32(args, 0))) {
        p->DeleteMax(&result);
        // As for the minimum: a kind word of 0x80000000 plus some kind becomes that kind alone, so
        // script code never receives the map-ownership bit.
        result.kind &= RVALUE_KIND_MASK;
    }
}
void F_DsPriorityFindMin(BUILTIN_ARGS)
{
    if (CDS_Priority* p = DS_CheckPriority(Arg_GetInt32(args, 0))) DsResult_Copy(result, p->FindMin());
}
void F_DsPriorityFindMax(BUILTIN_ARGS)
{
    if (CDS_Priority* p = DS_CheckPriority(Arg_GetInt32(args, 0))) DsResult_Copy(result, p->FindMax());
}

// ---- entry points of native services ----

void DsQueue_Dequeue(int32_t queueIndex, RValue* out)
{
    // A negative index stands for no queue: nothing is raised and *out keeps its value. An index
    // of 0 or more that names no queue still raises the index error inside the built-in.
    if (queueIndex < 0) return;
    RValue index = RValue_MakeReal(queueIndex);
    F_DsQueueDequeue(*out, nullptr, nullptr, 1, &index);
}

int32_t DsQueue_Size(int32_t queueIndex)
{
    if (queueIndex < 0) return 0;
    RValue index = RValue_MakeReal(queueIndex);
    // Starts as undefined so that a failed lookup, which writes nothing, can be told from a real
    // size below and gives 0.
    RValue size = RValue_MakeUndefined();
    F_DsQueueSize(size, nullptr, nullptr, 1, &index);
    // The cast truncates towards zero, so half a unit is added away from zero first to round to
    // the nearest integer: 3.0 becomes 3.5 and then 3.
    int32_t n = (size.kind & RVALUE_KIND_MASK) == KIND_REAL
                    ? static_cast<int32_t>(size.real + (size.real >= 0 ? 0.5 : -0.5))
                    : 0;
    RValue_Free(&size);
    return n;
}
