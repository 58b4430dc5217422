/*
 * Connects core's hooks to the object model's routines during static initialisation: the
 * constructor of a namespace-scope object sets up the property layer and then hands core a filled
 * table of function pointers.
 */
#include "objectmodel/CoreHooks.h"

#include "core/ObjectHooks.h"
#include "objectmodel/FunctionObjects.h"
#include "objectmodel/Properties.h"
#include "objectmodel/StandardObjects.h"
#include "objectmodel/TypeConversion.h"

void JS_InstallCoreHooks()
{
    JS_InitPropertyLayer();
    ObjectHooks hooks;
    hooks.newNativeFunction = JS_NewBuiltinFunction;
    hooks.callFunction = JS_CallFunctionObject;
    hooks.objectToNumber = F_JS_ToNumber;
    hooks.forgetStandardObjects = JS_ForgetStandardObjects;
    ObjectHooks_Install(hooks);
}

namespace {

struct Registrar
{
    Registrar() { JS_InstallCoreHooks(); }
};
Registrar g_registrar;

} // namespace
