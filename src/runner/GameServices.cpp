#include "runner/GameServices.h"

#include "core/CInstance.h"
#include "library/LibraryServices.h"
#include "runner/EventDispatch.h"
#include "runner/FrameTimer.h"
#include "runner/ObjectTypes.h"

namespace {

bool RunningEvent(int32_t* objectIndex, int32_t* eventType, int32_t* eventNumber)
{
    if (g_EventDepth <= 0) return false;
    *objectIndex = Current_Event_Object;
    *eventType = Current_Event_Type;
    *eventNumber = Current_Event_Number;
    return true;
}

int32_t ObjectParent(int32_t objectIndex)
{
    CObjectDef* def = Object_FindByIndex(objectIndex);
    return def != nullptr && def->m_parent != nullptr ? def->m_parentIndex : -1;
}

int32_t GetAlarm(CInstance* instance, int32_t index)
{
    return instance->GetAlarm(index);
}

void SetAlarm(CInstance* instance, int32_t index, int32_t value)
{
    instance->SetAlarm(index, value);
}

double TimerGetFPS()
{
    return g_FrameTimer.m_setSpeed;
}

void TimerSetFPS(double fps)
{
    g_FrameTimer.SetFPS(fps);
}

} // namespace

void Runner_InstallLibraryServices()
{
    LibraryServices s = Library_Services();
    s.PerformEvent = PerformEvent;
    s.PerformEventSafe = PerformEventSafe;
    s.RunningEvent = RunningEvent;
    s.ObjectParent = ObjectParent;
    s.GetAlarm = GetAlarm;
    s.SetAlarm = SetAlarm;
    s.FrameTimer_GetFPS = TimerGetFPS;
    s.FrameTimer_SetFPS = TimerSetFPS;
    Library_SetServices(s);
}
