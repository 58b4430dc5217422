#include "objectmodel/NumberObject.h"

#include "core/GCHeap.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/Properties.h"

ZBObjectBase* g_JSNumberPrototype = nullptr;

ZBObjectBase* JS_NewNumberObject(double value)
{
    ZBObjectBase* o = JS_NewPlainObject();
    o->m_prototype = g_JSNumberPrototype;
    GC_WriteBarrier(o, g_JSNumberPrototype);
    o->m_className = "Number";
    o->AddReal("[[PrimitiveValue]]", value, 0);
    return o;
}
