#include "library/DsBuiltinSupport.h"
#include "library/DsBuiltins.h"
#include "library/DsPriority.h"
#include "library/DsQueue.h"
#include "library/DsStack.h"

// Stacks, queues and priority queues belong to script code on the main thread: no lock.

namespace {

template <typename T> void Create(RValue& result, DsTable<T>& table)
{
    int32_t index = table.AllocIndex();
    table.slots[index] = new T();
    DsResult_Real(result, index);
}

template <typename T> void Destroy(DsTable<T>& table, int32_t index)
{
    T* container = table.Get(index);
    if (container == nullptr) {
        DS_IndexError(); // an empty slot is an error too
        return;
    }
    table.slots[index] = nullptr;
    delete container;
}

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

DS_BUILTIN(F_DsStackCreate)
{
    Create(result, DS_StackTable());
}
DS_BUILTIN(F_DsStackDestroy)
{
    Destroy(DS_StackTable(), Arg_GetInt32(args, 0));
}
DS_BUILTIN(F_DsStackClear)
{
    if (CDS_Stack* s = DS_CheckStack(Arg_GetInt32(args, 0))) s->Clear();
}
DS_BUILTIN(F_DsStackCopy)
{
    Copy(DS_StackTable(), args);
}
DS_BUILTIN(F_DsStackSize)
{
    if (CDS_Stack* s = DS_CheckStack(Arg_GetInt32(args, 0))) DsResult_Real(result, s->Size());
}
DS_BUILTIN(F_DsStackEmpty)
{
    if (CDS_Stack* s = DS_CheckStack(Arg_GetInt32(args, 0))) DsResult_Real(result, s->Empty() ? 1 : 0);
}
DS_BUILTIN(F_DsStackWrite)
{
    if (CDS_Stack* s = DS_CheckStack(Arg_GetInt32(args, 0))) DsResult_TakeText(result, s->WriteText());
}
DS_BUILTIN(F_DsStackRead)
{
    Read(DS_StackTable(), argc, args, DsArg_LegacyInt(argc, args), "ds_stack_read");
}
DS_BUILTIN(F_DsStackPush)
{
    if (argc < 2) {
        DS_IndexError();
        return;
    }
    if (CDS_Stack* s = DS_CheckStack(Arg_GetInt32(args, 0)))
        for (int32_t i = 1; i < argc; ++i)
            s->Push(&args[i]);
}
DS_BUILTIN(F_DsStackPop)
{
    if (CDS_Stack* s = DS_CheckStack(Arg_GetInt32(args, 0))) DsResult_Copy(result, s->Pop());
}
DS_BUILTIN(F_DsStackTop)
{
    if (CDS_Stack* s = DS_CheckStack(Arg_GetInt32(args, 0))) DsResult_Copy(result, s->Top());
}

// ---- queues ----

DS_BUILTIN(F_DsQueueCreate)
{
    Create(result, DS_QueueTable());
}
DS_BUILTIN(F_DsQueueDestroy)
{
    Destroy(DS_QueueTable(), Arg_GetInt32(args, 0));
}
DS_BUILTIN(F_DsQueueClear)
{
    if (CDS_Queue* q = DS_CheckQueue(Arg_GetInt32(args, 0))) q->Clear();
}
DS_BUILTIN(F_DsQueueCopy)
{
    Copy(DS_QueueTable(), args);
}
DS_BUILTIN(F_DsQueueSize)
{
    if (CDS_Queue* q = DS_CheckQueue(Arg_GetInt32(args, 0))) DsResult_Real(result, q->Size());
}
DS_BUILTIN(F_DsQueueEmpty)
{
    if (CDS_Queue* q = DS_CheckQueue(Arg_GetInt32(args, 0))) DsResult_Real(result, q->Empty() ? 1 : 0);
}
DS_BUILTIN(F_DsQueueWrite)
{
    if (CDS_Queue* q = DS_CheckQueue(Arg_GetInt32(args, 0))) DsResult_TakeText(result, q->WriteText());
}
DS_BUILTIN(F_DsQueueRead)
{
    Read(DS_QueueTable(), argc, args, DsArg_LegacyInt(argc, args), "ds_queue_read");
}
DS_BUILTIN(F_DsQueueEnqueue)
{
    if (CDS_Queue* q = DS_CheckQueue(Arg_GetInt32(args, 0)))
        for (int32_t i = 1; i < argc; ++i)
            q->Enqueue(&args[i]);
}
DS_BUILTIN(F_DsQueueDequeue)
{
    if (CDS_Queue* q = DS_CheckQueue(Arg_GetInt32(args, 0))) DsResult_Copy(result, q->Dequeue());
}
DS_BUILTIN(F_DsQueueHead)
{
    if (CDS_Queue* q = DS_CheckQueue(Arg_GetInt32(args, 0))) DsResult_Copy(result, q->Head());
}
DS_BUILTIN(F_DsQueueTail)
{
    if (CDS_Queue* q = DS_CheckQueue(Arg_GetInt32(args, 0))) DsResult_Copy(result, q->Tail());
}

// ---- priority queues ----

DS_BUILTIN(F_DsPriorityCreate)
{
    Create(result, DS_PriorityTable());
}
DS_BUILTIN(F_DsPriorityDestroy)
{
    Destroy(DS_PriorityTable(), Arg_GetInt32(args, 0));
}
DS_BUILTIN(F_DsPriorityClear)
{
    if (CDS_Priority* p = DS_CheckPriority(Arg_GetInt32(args, 0))) p->Clear();
}
DS_BUILTIN(F_DsPriorityCopy)
{
    Copy(DS_PriorityTable(), args);
}
DS_BUILTIN(F_DsPrioritySize)
{
    if (CDS_Priority* p = DS_CheckPriority(Arg_GetInt32(args, 0))) DsResult_Real(result, p->Size());
}
DS_BUILTIN(F_DsPriorityEmpty)
{
    if (CDS_Priority* p = DS_CheckPriority(Arg_GetInt32(args, 0))) DsResult_Real(result, p->Empty() ? 1 : 0);
}
DS_BUILTIN(F_DsPriorityWrite)
{
    if (CDS_Priority* p = DS_CheckPriority(Arg_GetInt32(args, 0))) DsResult_TakeText(result, p->WriteText());
}
DS_BUILTIN(F_DsPriorityRead)
{
    bool legacy = argc == 3 && Arg_GetBool(args, 2);
    Read(DS_PriorityTable(), argc, args, legacy, "ds_priority_read");
}
DS_BUILTIN(F_DsPriorityAdd)
{
    if (CDS_Priority* p = DS_CheckPriority(Arg_GetInt32(args, 0))) p->Add(&args[1], &args[2]);
}
DS_BUILTIN(F_DsPriorityChangePriority)
{
    if (CDS_Priority* p = DS_CheckPriority(Arg_GetInt32(args, 0))) p->ChangePriority(&args[1], &args[2]);
}
DS_BUILTIN(F_DsPriorityFindPriority)
{
    if (CDS_Priority* p = DS_CheckPriority(Arg_GetInt32(args, 0))) DsResult_Copy(result, p->FindPriority(&args[1]));
}
DS_BUILTIN(F_DsPriorityDeleteValue)
{
    if (CDS_Priority* p = DS_CheckPriority(Arg_GetInt32(args, 0))) p->DeleteValue(&args[1]);
}
DS_BUILTIN(F_DsPriorityDeleteMin)
{
    if (CDS_Priority* p = DS_CheckPriority(Arg_GetInt32(args, 0))) {
        p->DeleteMin(&result);
        result.kind &= RVALUE_KIND_MASK;
    }
}
DS_BUILTIN(F_DsPriorityDeleteMax)
{
    if (CDS_Priority* p = DS_CheckPriority(Arg_GetInt32(args, 0))) {
        p->DeleteMax(&result);
        result.kind &= RVALUE_KIND_MASK;
    }
}
DS_BUILTIN(F_DsPriorityFindMin)
{
    if (CDS_Priority* p = DS_CheckPriority(Arg_GetInt32(args, 0))) DsResult_Copy(result, p->FindMin());
}
DS_BUILTIN(F_DsPriorityFindMax)
{
    if (CDS_Priority* p = DS_CheckPriority(Arg_GetInt32(args, 0))) DsResult_Copy(result, p->FindMax());
}

// ---- entry points of native services ----

void DsQueue_Dequeue(int32_t queueIndex, RValue* out)
{
    if (queueIndex < 0) return;
    RValue index = RValue_MakeReal(queueIndex);
    F_DsQueueDequeue(*out, nullptr, nullptr, 1, &index);
}

int32_t DsQueue_Size(int32_t queueIndex)
{
    if (queueIndex < 0) return 0;
    RValue index = RValue_MakeReal(queueIndex);
    RValue size = RValue_MakeUndefined();
    F_DsQueueSize(size, nullptr, nullptr, 1, &index);
    int32_t n = (size.kind & RVALUE_KIND_MASK) == KIND_REAL
                    ? static_cast<int32_t>(size.real + (size.real >= 0 ? 0.5 : -0.5))
                    : 0;
    RValue_Free(&size);
    return n;
}
